/*
 * Finds, makes and scripts the meshes of a scene. e3dMesh_New is the run-time path: it checks the
 * name, has e3dMesh_Create build the object, allocates its geometry and only then enters it in the
 * scene. ReadScript works on a mesh that already exists and changes its flags, user data, first
 * group's material and position from a block of words. What is asked about materials goes through
 * two function pointers, which start out on helpers that read the scene's render interface 0.
 */
#include "engine/core/mesh.h"
#include "engine/core/mesh_prepare.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/material.h"
#include "engine/abi/scene.h"
#include "engine/core/object_list.h"
#include "engine/core/scene.h"
#include "engine/render/ri.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

e3dMaterial *MaterialOf(RI *ri, std::int32_t number) {
    // The number is a position in the interface's material list, so with 3 materials only 0 to 2
    // pass.
    if (!ri || number < 0 || number >= ri->materials.count)
        return nullptr;
    e3dNamedObject *node = e3dObjectList_At(&ri->materials, number);
    return node ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)) : nullptr;
}

// Render mode of the material and of its sub-materials, from the main render interface.
std::uint32_t MainMaterialFlags(e3dScene *scene, std::int32_t number) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    e3dMaterial *material = MaterialOf(ri, number);
    if (!material)
        return 0;
    // Only the low 16 bits take part, here and for the sub-materials: flags 0x10004 and a
    // sub-material's 0x20001 give 0x0005. A sub-material whose number finds nothing adds nothing.
    std::uint32_t flags = material->flags & 0xFFFF;
    for (e3dSubMaterial *sub = material->subMaterials.head; sub; sub = sub->next)
        if (e3dMaterial *m = MaterialOf(ri, sub->number))
            flags |= m->flags & 0xFFFF;
    return flags;
}

const char *MainFirstMaterialName(e3dScene *scene) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    return ri && ri->materials.head ? ri->materials.head->name : nullptr;
}

} // namespace

e3dMaterialFlagsFn e3dMesh_MaterialRenderFlags = MainMaterialFlags;
e3dFirstMaterialNameFn e3dMesh_FirstMaterialName = MainFirstMaterialName;

e3dMesh *e3dMesh_Known(const void *address) {
    // The address may be anything, so it is looked up among the live objects before kind is read
    // through it.
    if (!e3dObject_IsLive(address))
        return nullptr;
    auto *object = static_cast<e3dObject *>(const_cast<void *>(address));
    if (object->kind != e3dTAG_MESH && object->kind != e3dTAG_PIVOT)
        return nullptr;
    return dynamic_cast<e3dMesh *>(object);
}

void e3dMesh_CallerCallback(e3dMesh *mesh, e3dMeshCallbackRecord *record, bool indices) {
    if (!mesh)
        return;
    // Pass and buffer are set before the early returns, so a hidden or culled mesh is also left on
    // pass 0.
    mesh->pass = 0;
    mesh->currentBuffer = mesh->passBuffers[0];
    if ((mesh->flags & e3dMESH_HIDDEN) || (mesh->passFlags[0] & e3dMESH_CULLED))
        return;
    if (!record || !record->function)
        return;
    // The callback runs with the unlit flag off. The whole word is put back afterwards, so any
    // flag the callback changes on the mesh is lost.
    std::uint32_t saved = mesh->flags;
    mesh->flags &= ~std::uint32_t(e3dMESH_UNLIT);
    // For 10 faces the callback gets 60 and 12 with indices, 0 and 10 without.
    if (indices)
        record->function(mesh, record, mesh->faceCount * 6, 12);
    else
        record->function(mesh, record, 0, mesh->faceCount);
    mesh->flags = saved;
}

// The mesh is in no list yet: the caller must list it or delete it. The name is taken as given,
// without the scene's prefix.
e3dMesh *e3dMesh_Create(e3dScene *scene, const char *name) {
    if (!scene)
        return nullptr;
    e3dMesh *mesh = nullptr;
    if (RI *ri = scene->GetRI(0)) {
        e3dObject *made = ri->NewMesh();
        mesh = dynamic_cast<e3dMesh *>(made);
        // An object that is no mesh is freed here, and a plain e3dMesh takes its place below.
        if (made && !mesh)
            delete made;
    }
    if (!mesh)
        mesh = new e3dMesh;
    mesh->kind = e3dTAG_MESH;
    e3dName_Set(mesh->name, name);
    // Computed from the stored name, not the argument, so that code and name agree.
    mesh->nameCode = e3dNameCode(mesh->name);
    mesh->flags |= scene->defaultMeshFlags;
    if (scene->subPrefix[0]) {
        std::memcpy(mesh->subPrefix, scene->subPrefix, sizeof mesh->subPrefix);
        mesh->subPrefix[sizeof mesh->subPrefix - 1] = 0;
    }
    return mesh;
}

e3dMesh *e3dMesh_New(e3dScene *scene, const char *name, std::int32_t vertices, std::int32_t faces,
                     std::int32_t groups) {
    if (!scene || !name || !name[0])
        return nullptr;
    const char *full = scene->PrefixedName(name);
    // Compared with the prefix applied. A duplicate gives null, not the mesh already there.
    if (e3dObjectList_Find(&scene->meshes, full))
        return nullptr;
    e3dMesh *mesh = e3dMesh_Create(scene, full);
    if (!mesh)
        return nullptr;
    if (scene->flags & e3dSCENE_FACE_SORTED)
        mesh->flags |= e3dMESH_FACE_SORTED;
    if (scene->flags & e3dSCENE_NEW_MESH_FLAG_1000)
        mesh->flags |= e3dMESH_NEW_1000;
    mesh->mainMatrix.SetIdentity();
    mesh->flags |= e3dMESH_CORNER_UV;
    mesh->state |= e3dMESHSTATE_MADE_AT_RUN_TIME;
    if (!mesh->Allocate(vertices, faces, groups)) {
        osi_ErrorLog("Mesh %s: no memory for %d vertices and %d faces\n", mesh->name, vertices, faces);
        // Nothing in the scene refers to the mesh yet, so it can simply be deleted.
        delete mesh;
        return nullptr;
    }
    if (mesh->groups && mesh->groupCount > 0) {
        const char *material = e3dMesh_FirstMaterialName ? e3dMesh_FirstMaterialName(scene) : nullptr;
        e3dName_Set(mesh->groups[0].material, material ? material : "");
        // The first group starts out covering all the faces.
        mesh->groups[0].firstFaceOffset = 0;
        mesh->groups[0].faceCount = faces;
    }
    e3dObjectList_Append(&scene->meshes, mesh);
    // The number kept is the address of the e3dObject part, which can differ from the e3dMesh
    // pointer; a lookup needs the same cast.
    scene->optimizedMeshes.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(mesh)));
    return mesh;
}

std::int32_t e3dMesh::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    // Under override these three flags start cleared, so the block alone decides them.
    if (scene && (scene->flags & e3dSCENE_OVERRIDE))
        flags &= ~std::uint32_t(e3dMESH_HIDDEN | e3dMESH_PICKABLE | e3dMESH_FAKE);
    struct Word {
        const char *word;
        std::uint32_t set, clear, sceneSet;
    };
    static const Word kWords[] = {
        {"two_side", e3dMESH_TWO_SIDED, 0, 0},
        {"one_side", 0, e3dMESH_TWO_SIDED, 0},
        {"outer_surface", e3dMESH_OUTER_SURFACE, 0, 0},
        {"normal_surface", 0, e3dMESH_OUTER_SURFACE, 0},
        {"pickable", e3dMESH_PICKABLE, 0, e3dSCENE_UPDATE_PICKABLE},
        {"static", e3dMESH_STATIC, 0, e3dSCENE_UPDATE_PICKABLE},
        {"dinamic", 0, e3dMESH_STATIC, 0},
        {"background_level", e3dMESH_BACKGROUND, 0, 0},
        {"no_recalc_normals", 0, e3dMESH_RECALC_NORMALS, 0},
        {"recalc_normals", e3dMESH_RECALC_NORMALS, 0, 0},
        {"hidden", e3dMESH_HIDDEN, 0, 0},
        {"visible", 0, e3dMESH_HIDDEN, 0},
        {"fake", e3dMESH_FAKE, 0, 0},
        {"nofake", 0, e3dMESH_FAKE, 0},
    };
    std::vector<char> token(static_cast<std::size_t>(stream ? stream->TokenLimit() : 0) + 1);
    bool pending = false; // token holds a word read while looking for a number
    while (stream && (pending || stream->ReadToken(0, token.data()) > 0)) {
        pending = false;
        // t points into the token buffer, so after each further ReadToken below it shows the new
        // word. The buffer must not be resized inside the loop.
        const char *t = token.data();
        if (!std::strcmp(t, "}"))
            break;
        // Braces are not counted: an opening one is skipped wherever it stands, and the first
        // closing one ends the block.
        if (!std::strcmp(t, "{"))
            continue;
        bool done = false;
        for (const Word &w : kWords) {
            if (e3dName_Compare(t, w.word) == 0) {
                // Words apply in reading order, so of "hidden" and "visible" the later one wins.
                flags = (flags | w.set) & ~w.clear;
                if (scene)
                    scene->flags |= w.sceneSet;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (e3dName_Compare(t, "userdata:") == 0) {
            stream->ReadInt(&userData);
        } else if (e3dName_Compare(t, "Material") == 0) {
            // The name is read first, so it is consumed even when the mesh has no group to take
            // it.
            if (stream->ReadToken(0, token.data()) > 0 && groups && groupCount > 0)
                e3dName_Set(groups[0].material, scene ? scene->PrefixedName(t) : t);
        } else if (e3dName_Compare(t, "Position") == 0) {
            // As many values as are numbers; a word after them is the next word of the block.
            float *axis[3] = {&position.x, &position.y, &position.z};
            for (float *a : axis) {
                if (stream->ReadToken(0, token.data()) <= 0)
                    break;
                char *end = nullptr;
                float v = std::strtof(t, &end);
                // The whole word must be a number. "Position 1 2 hidden" sets x and y, leaves z as
                // it was and hands "hidden" to the next round.
                if (end == t || *end) {
                    pending = true;
                    break;
                }
                *a = v;
            }
        } else {
            // Size, Aspect, locked and rect belong to sprites; other words are skipped.
            e3dSprite_ScriptWord(this, t, stream, token.data(), &pending);
        }
    }
    // Bones and sprites may lack geometry. Any other mesh without vertices or faces is reported,
    // yet the result is still 1.
    if ((vertexCount <= 0 || faceCount <= 0) && !(flags & (e3dMESH_BONE | e3dMESH_SPRITE)))
        osi_ShowMessage("Del tuo! la mesh %s esiste solo nel .scn...piallala!!!", name);
    return 1;
}
