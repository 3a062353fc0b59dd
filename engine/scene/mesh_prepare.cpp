// Mesh preparation: bone linking across the scene, material numbers of the groups, normal
// records and their render flags, face-sort items and the body of a flesh mesh.

#include "engine/scene/mesh_prepare.h"

#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/parser.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Render options of a material's flags word (the option bits sit above the render mode).
constexpr std::uint32_t kUsedByMesh = 0x10u << 16;

e3dMaterial *MaterialAt(RI *ri, std::int32_t n) {
    if (!ri || n < 0 || n >= ri->materials.count)
        return nullptr;
    e3dNamedObject *node = e3dObjectList_At(&ri->materials, n);
    return node ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)) : nullptr;
}

// Render mode of the material and of its sub-materials, from the main render interface.
std::uint32_t MainMaterialFlags(e3dScene *scene, std::int32_t number) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    e3dMaterial *material = MaterialAt(ri, number);
    if (!material)
        return 0;
    std::uint32_t flags = material->flags & 0xFFFF;
    for (e3dSubMaterial *sub = material->subMaterials.head; sub; sub = sub->next)
        if (e3dMaterial *m = MaterialAt(ri, sub->number))
            flags |= m->flags & 0xFFFF;
    return flags;
}

// Position of the first material of that name (case ignored), or -1.
std::int32_t MaterialNumber(RI *ri, const char *name) {
    if (!ri)
        return -1;
    std::int32_t i = 0;
    for (e3dNamedObject *n = ri->materials.head; n && i < ri->materials.count; n = n->next, ++i)
        if (e3dName_Compare(n->name, name) == 0)
            return i;
    return -1;
}

e3dMesh *MeshOf(e3dNamedObject *node) {
    return node ? e3dMesh_Known(e3dObject_FromHeader(node)) : nullptr;
}

std::int32_t RealVertices(const e3dMesh *mesh) {
    return mesh->vertices ? e3dMesh_VertexSlots(mesh) - E3D_BOX_VERTICES : 0;
}

// Weights the skinning skips: past the bone's vertices, naming no vertex of the flesh, or no
// number. One line per bone that has any.
void ReportBadWeights(const e3dBone *bone) {
    std::int32_t boneVertices = RealVertices(bone->boneMesh);
    std::int32_t fleshVertices = RealVertices(bone->fleshMesh);
    std::int32_t bad = bone->weightCount > boneVertices ? bone->weightCount - boneVertices : 0;
    for (std::int32_t i = 0; bone->weights && i < bone->weightCount && i < boneVertices; ++i)
        if ((bone->weights[i].index & 0xFFFF) >= std::uint32_t(fleshVertices) ||
            !std::isfinite(bone->weights[i].weight))
            ++bad;
    if (boneVertices <= 0)
        osi_ErrorLog("e3d: bone %s has no vertices; it moves no flesh", bone->boneMesh->name);
    else if (bad)
        osi_ErrorLog("e3d: bone %s: %d of %d weights name no vertex of %s or are no number; they "
                     "are skipped",
                     bone->boneMesh->name, bad, bone->weightCount, bone->fleshMesh->name);
}

// Links every bone mesh of the scene to its flesh. 1, or 0 after the error line or box.
std::int32_t LinkBones(e3dScene *scene) {
    for (e3dNamedObject *n = scene->meshes.head; n; n = n->next) {
        e3dMesh *mesh = MeshOf(n);
        if (!mesh || !(mesh->flags & e3dMESH_BONE))
            continue;
        e3dBone *bone = e3dMesh_Bone(mesh);
        if (!bone)
            continue;
        // A bone linked by an earlier preparation keeps its flesh and its place in the list.
        if (bone->fleshMesh && e3dMesh_Known(bone->fleshMesh))
            continue;
        e3dMesh *flesh = e3dMesh_Known(scene->FindMesh(bone->name));
        if (!flesh) {
            osi_ErrorLog("Can't find Flesh mesh %s", bone->name);
            osi_NoteCause();
            return 0;
        }
        e3dFlesh *record = e3dMesh_Flesh(flesh);
        if (!record) {
            osi_ShowMessage("Bone %s has an invalid Flesh (%s), CHECK the xqj Conversion Project",
                            mesh->name, bone->name);
            return 0;
        }
        bone->fleshMesh = flesh;
        bone->boneMesh = mesh;
        e3dName_Set(bone->name, mesh->name);
        ReportBadWeights(bone);
        if (!e3dObjectList_Contains(&record->bones, bone))
            e3dObjectList_Append(&record->bones, bone);
    }
    scene->flags |= e3dSCENE_BONES_LINKED;
    return 1;
}

// Material numbers of the groups and their marks. 1, or 0 after the error line.
std::int32_t PrepareGroups(e3dScene *scene, e3dMesh *mesh, bool *wantsNormals) {
    RI *ri = scene->GetRI(0);
    for (std::int32_t g = 0; mesh->groups && g < mesh->groupCount; ++g) {
        e3dMeshGroup &group = mesh->groups[g];
        // A mesh without faces draws no group by its material (a particle mesh names its
        // material later, or never).
        if (mesh->faceCount <= 0 && !group.material[0])
            continue;
        if (mesh->subPrefix[0]) {
            const char *swapped = e3dSwapNamePrefix(group.material, mesh->subPrefix);
            if (swapped && MaterialNumber(ri, swapped) >= 0)
                e3dName_Set(group.material, swapped);
        }
        group.materialNumber = MaterialNumber(ri, group.material);
        e3dMaterial *material = MaterialAt(ri, group.materialNumber);
        if (!material) {
            group.materialNumber = -1;
            osi_ErrorLog("Error nei mat gruppi non trovo %s nella scena %s", group.material,
                         scene->name);
            osi_NoteCause();
            return 0;
        }
        material->flags |= kUsedByMesh;
        if ((material->flags & e3dMATMODE_MASK) || (material->flags & e3dMAT_PARTICLES))
            *wantsNormals = true;
        for (e3dSubMaterial *sub = material->subMaterials.head; sub; sub = sub->next) {
            std::int32_t count = ri->materials.count;
            std::int32_t n = count > 0 ? ((sub->number % count) + count) % count : -1;
            if (e3dMaterial *m = MaterialAt(ri, n)) {
                m->flags |= kUsedByMesh;
                if (m->flags & e3dMATMODE_MASK)
                    *wantsNormals = true;
            }
        }
    }
    return 1;
}

// Sort items of a face-sorted mesh. 1, or 0 after the error line.
std::int32_t PrepareSortItems(e3dScene *scene, e3dMesh *mesh) {
    std::int32_t faces = e3dMesh_FaceSlots(mesh) - E3D_BOX_FACES;
    if (!mesh->sortItems && faces > 0) {
        mesh->sortItems = static_cast<e3dMeshSortItem *>(
            std::calloc(std::size_t(faces), sizeof(e3dMeshSortItem)));
        if (!mesh->sortItems) {
            osi_ErrorLog("errore allocando per il sorting");
            return 0;
        }
    }
    RI *ri = scene->GetRI(0);
    std::int32_t k = 0;
    for (std::int32_t g = 0; mesh->groups && g < mesh->groupCount; ++g) {
        const e3dMeshGroup &group = mesh->groups[g];
        if (e3dMaterial *m = MaterialAt(ri, group.materialNumber))
            m->flags |= kUsedByMesh;
        // Groups that claim more faces than the mesh has fill only the faces it has.
        for (std::int32_t f = 0; f < group.faceCount && k < faces; ++f, ++k)
            mesh->sortItems[k] = {0, std::uint16_t(group.materialNumber), std::uint32_t(6 * k),
                                  mesh};
    }
    return 1;
}

// The body whose nodes hold the flesh's first bone. 1, or 0 after the error line.
std::int32_t FindFleshBody(e3dScene *scene, e3dMesh *mesh) {
    e3dFlesh *flesh = e3dMesh_Flesh(mesh);
    e3dBone *first = flesh ? static_cast<e3dBone *>(flesh->bones.head) : nullptr;
    const char *boneName = first && first->boneMesh ? first->boneMesh->name : nullptr;
    for (e3dNamedObject *n = boneName ? scene->bodies.head : nullptr; n; n = n->next) {
        e3dBody *body = dynamic_cast<e3dBody *>(e3dObject_FromHeader(n));
        if (body && body->FindNode(boneName)) {
            flesh->body = body;
            return 1;
        }
    }
    osi_ErrorLog("Error preparing flesh&bones linking with body struct. %s", mesh->name);
    return 0;
}

} // namespace

void e3dMesh::PrepareNormals(e3dScene *scene) {
    if (!(flags & e3dMESH_SEPARATE_NORMALS) && !AllocateNormals(normalCount))
        return;
    if (!normalRecords || !normalIndices)
        return;
    std::int32_t slots = normalCount + E3D_BOX_VERTICES;
    std::int32_t faceSlots = e3dMesh_FaceSlots(this);
    for (std::int32_t g = 0; groups && g < groupCount; g++) {
        std::uint32_t render = MainMaterialFlags(scene, groups[g].materialNumber);
        materialFlags |= render;
        std::int32_t first = groups[g].firstFaceOffset / 6;
        for (std::int32_t f = first; f >= 0 && f < first + groups[g].faceCount && f < faceSlots;
             f++)
            for (int k = 0; k < 3; k++)
                if (normalIndices[f].v[k] < slots)
                    normalRecords[normalIndices[f].v[k]].renderFlags |=
                        static_cast<std::uint16_t>(render);
    }
    for (std::int32_t f = 0; f < faceCount && f < faceSlots; f++)
        for (int k = 0; k < 3; k++)
            if (normalIndices[f].v[k] < slots)
                normalRecords[normalIndices[f].v[k]].faceShare += 1.0f;
    // A normal no face uses keeps a share of 0, so it averages to 0 rather than 0 x inf.
    for (std::int32_t i = 0; i < slots; i++)
        if (normalRecords[i].faceShare != 0.0f)
            normalRecords[i].faceShare = 1.0f / normalRecords[i].faceShare;
    flags |= e3dMESH_NORMALS_PREPARED;
}

std::int32_t e3dMesh_Prepare(e3dScene *scene, e3dMesh *mesh) {
    if (!scene || !mesh)
        return 0;
    if (mesh->flags & e3dMESH_PREPARED)
        return 1;
    if (!(scene->flags & e3dSCENE_BONES_LINKED) && !LinkBones(scene))
        return 0;
    if (mesh->flags & e3dMESH_BONE) {
        mesh->flags |= e3dMESH_PREPARED;
        return 1;
    }
    bool wantsNormals = false;
    if (!PrepareGroups(scene, mesh, &wantsNormals))
        return 0;
    // A mesh without normals (particle meshes keep only colours of their own) has none to
    // prepare.
    if (!(mesh->flags & e3dMESH_NORMALS_PREPARED) && mesh->normalCount > 0 &&
        (wantsNormals || (mesh->flags & e3dMESH_STATIC))) {
        mesh->PrepareNormals(scene);
        if (!(mesh->flags & e3dMESH_NORMALS_PREPARED)) {
            osi_ErrorLog("errore nelle normali");
            return 0;
        }
    }
    if ((mesh->flags & e3dMESH_FACE_SORTED) && !PrepareSortItems(scene, mesh))
        return 0;
    if ((mesh->flags & e3dMESH_FLESH) && !FindFleshBody(scene, mesh))
        return 0;
    if ((mesh->flags & e3dMESH_FLESH) && RealVertices(mesh) <= 0)
        osi_ErrorLog("e3d: flesh mesh %s has no vertices; it is not skinned", mesh->name);
    mesh->flags |= e3dMESH_PREPARED | e3dMESH_NORMALS_STALE;
    return 1;
}

std::int32_t e3dMesh::PrepareMesh(e3dScene *scene) { return e3dMesh_Prepare(scene, this); }

std::int32_t e3dScene_PrepareMeshes(e3dScene *scene) {
    if (!scene)
        return 0;
    for (e3dNamedObject *n = scene->meshes.head; n; n = n->next) {
        e3dMesh *mesh = MeshOf(n);
        if (!mesh)
            continue;
        if (!e3dMesh_Prepare(scene, mesh)) {
            osi_ErrorLog("Error Preparing Mesh %s", mesh->name);
            osi_NoteCause();
            return 0;
        }
        if (mesh->flags & e3dMESH_FACE_SORTED)
            scene->flags |= e3dSCENE_FACE_SORTED;
    }
    return 1;
}

// ---- operations and installation ----

std::int32_t e3dMesh_PrepareOperation(e3dScene *scene, e3dMesh *mesh) {
    if (!scene || !mesh)
        return 0;
    mesh->ComputeBounds();
    return e3dMesh_Prepare(scene, mesh);
}

namespace {

// Each sub-material entry gets the position of its material in the main list. 1, or the
// fatal path's result for a name that is not there.
std::int32_t ResolveSubMaterials(e3dScene *scene) {
    RI *ri = scene->GetRI(0);
    for (e3dNamedObject *n = ri ? ri->materials.head : nullptr; n; n = n->next) {
        e3dMaterial *material = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n));
        if (!material || !(material->flags & e3dMAT_SUB_MATERIALS))
            continue;
        for (e3dSubMaterial *sub = material->subMaterials.head; sub; sub = sub->next) {
            sub->number = MaterialNumber(ri, sub->name);
            if (sub->number < 0) {
                osi_FatalError("Cant Find sub Material %s", sub->name);
                return 0;
            }
        }
    }
    return 1;
}

// Light-map materials and the scene's material by their position in the main list.
void ResolveLightMaterials(e3dScene *scene) {
    RI *ri = scene->GetRI(0);
    for (e3dNamedObject *n = scene->lights.head; n; n = n->next) {
        if (n->kind != e3dTAG_LIGHT)
            continue;
        e3dLight *light = static_cast<e3dLight *>(n);
        if (light->lightMap)
            light->lightMapNumber = MaterialNumber(ri, light->lightMap->name);
    }
    if (scene->materialName)
        scene->materialIndex = MaterialNumber(ri, scene->materialName);
}

// Room for the pipeline's face-sorted triangles (the item addresses, then their sorted copy)
// and its deferred groups ({group, mesh} each). 1, or 0 when memory runs out.
std::int32_t AllocateSortBuffers(e3dScene *scene) {
    std::int32_t faces = 0, groups = 0;
    for (e3dNamedObject *n = scene->meshes.head; n; n = n->next) {
        e3dMesh *mesh = MeshOf(n);
        if (!mesh)
            continue;
        if (!(mesh->flags & e3dMESH_BONE))
            faces += mesh->faceCount > 0 ? mesh->faceCount : 0;
        groups += mesh->groups && mesh->groupCount > 0 ? mesh->groupCount : 0;
    }
    // A buffer made by an earlier preparation is made again when the meshes outgrew it.
    bool outgrown = faces > scene->faceSortCapacity;
    scene->faceSortCapacity = faces;
    if ((scene->flags & e3dSCENE_FACE_SORTED) && (!scene->faceSortBuffer || outgrown)) {
        std::free(scene->faceSortBuffer);
        scene->faceSortBuffer = std::calloc(std::size_t(faces) * 2 + 2, sizeof(void *));
        scene->sortedBuffer = nullptr;
        if (!scene->faceSortBuffer) {
            osi_ErrorLog("e3d: scene %s: no memory for sorting %d faces", scene->name, faces);
            return 0;
        }
        scene->sortedBuffer = static_cast<void **>(scene->faceSortBuffer) + faces + 1;
    }
    if (groups > 0) {
        scene->deferredCount = 0;
        std::free(scene->deferredBuffer);
        scene->deferredBuffer = std::calloc(std::size_t(groups), sizeof(e3dDeferredGroup));
        if (!scene->deferredBuffer) {
            osi_ErrorLog("e3d: scene %s: no memory for %d deferred groups", scene->name, groups);
            return 0;
        }
    }
    return 1;
}

std::int32_t PrepareSceneData(e3dScene *scene) {
    if (!e3dBody_BuildSceneTables(scene))
        return 0;
    if (!ResolveSubMaterials(scene))
        return 0;
    if (!e3dScene_PrepareMeshes(scene))
        return 0;
    ResolveLightMaterials(scene);
    return AllocateSortBuffers(scene);
}

} // namespace

void e3dMeshPrepare_Install() {
    e3dSceneHooks.prepareData = PrepareSceneData;
    e3dParserHooks.prepareMesh = [](e3dScene *scene, e3dObject *object) {
        return e3dMesh_Prepare(scene, e3dMesh_Known(object));
    };
    e3dParserHooks.blendMesh = [](e3dScene *scene, const char *target, const char *first,
                                  const char *second, float factor) {
        e3dMesh *t = e3dMesh_Known(scene->FindMesh(target));
        e3dMesh *a = e3dMesh_Known(scene->FindMesh(first));
        e3dMesh *b = e3dMesh_Known(scene->FindMesh(second));
        if (t && a && b && !t->Blend(a, b, factor))
            osi_ErrorLog("Error! blend of %s: out of memory", t->name);
    };
}
