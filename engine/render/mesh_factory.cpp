// Meshes made by a scene's main render interface: the device's own mesh class when it has
// one.

#include "engine/render/mesh_factory.h"

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/render/ri.h"

#include <cstring>

namespace {

// The name of the first material of the scene's main render interface, or null.
const char *MainFirstMaterialName(e3dScene *scene) {
    // Only interface 0 is asked. The null result for an empty material list becomes an empty
    // material name in e3dMesh_New.
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    return ri && ri->materials.head ? ri->materials.head->name : nullptr;
}

} // namespace

e3dMesh *e3dMesh_Create(e3dScene *scene, const char *name) {
    if (!scene)
        return nullptr;
    e3dMesh *mesh = nullptr;
    if (RI *ri = scene->GetRI(0)) {
        e3dObject *made = ri->NewMesh();
        // NewMesh returns a general object. One that is not an e3dMesh is deleted here, as nothing
        // else holds it, and the plain mesh below takes its place.
        mesh = dynamic_cast<e3dMesh *>(made);
        if (made && !mesh)
            delete made;
    }
    if (!mesh)
        mesh = new e3dMesh;
    mesh->kind = e3dTAG_MESH;
    e3dName_Set(mesh->name, name);
    // The code is computed from the name as stored, not from the argument, so the two agree.
    mesh->nameCode = e3dNameCode(mesh->name);
    mesh->flags |= scene->defaultMeshFlags;
    if (scene->subPrefix[0]) {
        // The copy has a fixed size, so the last byte is set to zero to end the string whatever
        // was copied.
        std::memcpy(mesh->subPrefix, scene->subPrefix, sizeof mesh->subPrefix);
        mesh->subPrefix[sizeof mesh->subPrefix - 1] = 0;
    }
    return mesh;
}

e3dMesh *e3dMesh_New(e3dScene *scene, const char *name, std::int32_t vertices, std::int32_t faces,
                     std::int32_t groups) {
    if (!scene || !name || !name[0])
        return nullptr;
    // The duplicate test uses the prefixed name, the same one the mesh is stored under.
    const char *full = scene->PrefixedName(name);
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
    // The mesh joins the scene's lists only after this succeeds, so a failure can simply delete
    // it. The log comes first because it reads the mesh's name.
    if (!mesh->Allocate(vertices, faces, groups)) {
        osi_ErrorLog("Mesh %s: no memory for %d vertices and %d faces\n", mesh->name, vertices,
                     faces);
        delete mesh;
        return nullptr;
    }
    if (mesh->groups && mesh->groupCount > 0) {
        const char *material = MainFirstMaterialName(scene);
        e3dName_Set(mesh->groups[0].material, material ? material : "");
        // The first group starts out covering the whole mesh: with 12 faces it has offset 0 and
        // count 12.
        mesh->groups[0].firstFaceOffset = 0;
        mesh->groups[0].faceCount = faces;
    }
    e3dObjectList_Append(&scene->meshes, mesh);
    // The key is the address of the e3dObject base, which can differ from the e3dMesh address, so
    // lookups need the same cast.
    scene->optimizedMeshes.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(mesh)));
    return mesh;
}
