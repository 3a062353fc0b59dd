// The "Mesh" and "Sprite" blocks of the scene language: the mesh named (the scene's prefix put
// before it) is the scene's own, or one its main render interface makes.

#include "engine/readers/mesh_reader.h"

#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "base/text/token_stream.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/mesh_factory.h"

#include <cstring>
#include <string>

namespace {

// Gives the mesh a sprite record (fresh when asked), binds it and reads the block.
std::int32_t SpriteBlock(e3dScene *scene, e3dMesh *mesh, e3dTokenStream *stream, bool fresh) {
    // A named block asks for a fresh sprite record even if the mesh has one. A pattern block keeps
    // the existing record and attaches one where there is none.
    e3dSprite *sprite = e3dMesh_Sprite(mesh);
    if (fresh || !sprite)
        sprite = e3dSprite_Attach(mesh);
    if (!sprite) {
        osi_ErrorLog("Error creating the sprite %s", mesh->name);
        return 0;
    }
    sprite->Bind(mesh);
    // Checked after binding and before the block is read: a mesh with fewer than five vertices is
    // refused with none of its words applied.
    if (!sprite->mesh || mesh->vertexCount < 5)
        return 0;
    return mesh->ReadScript(scene, stream);
}

std::int32_t ReadSpriteBlock(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    e3dTokenStream *stream = context->stream;
    // A space in the name also selects the pattern path, because it is one of the characters
    // searched for, next to '*' and '?'.
    if (std::strpbrk(name, "* ?")) {
        std::string pattern = scene->PrefixedName(name);
        e3dSet all, chosen;
        e3dObjectList_FillSet(&all, &scene->meshes, e3dTAG_MESH);
        chosen.SelectMatching(all, pattern.c_str(), e3dTAG_MESH);
        // The one block serves every chosen mesh: the position after the name is kept, and the
        // stream goes back to it before each mesh reads the same words. A failure stops the run,
        // while meshes already done keep their changes.
        std::int32_t after = stream->Tell();
        for (e3dSetNode *n = chosen.head; n; n = n->next) {
            e3dMesh *mesh = e3dMesh_Known(reinterpret_cast<void *>(n->value));
            if (!mesh)
                continue;
            stream->SeekAbsolute(after);
            if (!SpriteBlock(scene, mesh, stream, false))
                return 0;
        }
        return 1;
    }
    const char *full = scene->PrefixedName(name);
    e3dMesh *mesh = e3dMesh_Known(scene->FindMesh(full));
    if (!mesh) {
        mesh = e3dMesh_Create(scene, full);
        if (!mesh)
            return 0;
        e3dObjectList_Append(&scene->meshes, mesh);
        // Set before the block is read, so the mesh already carries them while its script runs.
        // Meshes that existed before do not get them here.
        if (scene->flags & e3dSCENE_FACE_SORTED)
            mesh->flags |= e3dMESH_FACE_SORTED;
        if (scene->flags & e3dSCENE_NEW_MESH_FLAG_1000)
            mesh->flags |= e3dMESH_NEW_1000;
    }
    return SpriteBlock(scene, mesh, stream, true);
}

} // namespace

std::int32_t e3dMesh_BlockReader(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    const char *full = scene->PrefixedName(name);
    e3dNamedObject *found = e3dObjectList_Find(&scene->meshes, full);
    e3dMesh *mesh = found ? e3dMesh_Known(e3dObject_FromHeader(found)) : nullptr;
    if (!mesh) {
        mesh = e3dMesh_Create(scene, full);
        if (!mesh)
            return 0;
        e3dObjectList_Append(&scene->meshes, mesh);
    }
    // The script's result is not passed on: once there is a mesh, the reader gives 1.
    mesh->ReadScript(scene, context->stream);
    // Set after reading and for found meshes as well as new ones, so the block's own words cannot
    // leave these bits cleared.
    if (scene->flags & e3dSCENE_FACE_SORTED)
        mesh->flags |= e3dMESH_FACE_SORTED;
    if (scene->flags & e3dSCENE_NEW_MESH_FLAG_1000)
        mesh->flags |= e3dMESH_NEW_1000;
    return 1;
}

void e3dSprite_Install() { e3dSceneLanguage_SetReader("Sprite", ReadSpriteBlock); }
