// Binary scene files: opening a file and walking its chunks. Each chunk's object is made,
// read by its own reader and only then linked into the scene, so a broken chunk leaves
// nothing of itself behind; what loaded before it stays.

#include "engine/readers/binary_scene.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/mapped_file.h"
#include "base/text/token_stream.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/controller.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/objects/object_kinds.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/ri.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Turns the bytes of a scene file into live objects: ReadBinaryFile maps the file and passes it to
// LoadBinary, which checks the magic and sends each tagged, named chunk to one of the Read
// functions. These share one contract: they get the bytes after the name and return the first byte
// they did not use, or null, which ends the whole load. Words are put together byte by byte, low
// byte first, so chunk data needs no alignment. Order in the file matters, since an animation
// chunk needs its body to exist already.
std::uint32_t U32At(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Frees an object that was made for a chunk and never linked.
void DropUnlinked(e3dNamedObject *node) {
    e3dObject_Release(node);
    e3dObject_Destroy(node);
}

const std::uint8_t *ReadMaterial(e3dScene *scene, const char *name, const std::uint8_t *p,
                                 std::size_t size) {
    e3dExtraLog("load material %s", name);
    RI *ri = scene->ri[0];
    e3dObject *made = ri ? ri->NewMaterial() : nullptr;
    // A cast of null gives null, so the one test below covers a missing interface, a failed
    // creation and an object of another type; deleting null is harmless.
    e3dMaterial *m = dynamic_cast<e3dMaterial *>(made);
    if (!m) {
        delete made;
        osi_ErrorLog("e3d: material %s: render interface 0 makes no materials", name);
        return nullptr;
    }
    e3dName_Set(m->name, name);
    m->kind = e3dTAG_MATERIAL;
    // The low 16 bits of the scene's default move to the upper half of the flags: 0x0003 sets
    // 0x00030000. This happens before the read, so the material's reader already sees them.
    m->flags |= (scene->defaultMaterialFlags & 0xFFFF) << 16;
    const std::uint8_t *after = m->ReadBinary(scene, p, size);
    if (!after) {
        DropUnlinked(m);
        return nullptr;
    }
    // A material can only exist here if ri was not null, so the list needs no further check.
    e3dObjectList_Append(&ri->materials, m);
    return after;
}

const std::uint8_t *ReadCamera(e3dScene *scene, const char *name, const std::uint8_t *p,
                               std::size_t size) {
    e3dExtraLog("load camera %s", name);
    e3dObject *made = scene->currentRI ? scene->currentRI->NewCamera() : nullptr;
    // The plain camera stands in only when there is no current interface or it makes nothing. An
    // object that is not a camera gives null here and is deleted below.
    e3dCamera *camera = made ? dynamic_cast<e3dCamera *>(made) : new (std::nothrow) e3dCamera;
    if (!camera) {
        delete made;
        return nullptr;
    }
    e3dName_Set(camera->name, name);
    camera->kind = e3dTAG_CAMERA;
    camera->flags |= scene->defaultCameraFlags;
    const std::uint8_t *after = camera->ReadBinary(scene, p, p + size);
    if (!after) {
        DropUnlinked(camera);
        return nullptr;
    }
    e3dObjectList_Append(&scene->cameras, camera);
    return after;
}

const std::uint8_t *ReadLight(e3dScene *scene, const char *name, const std::uint8_t *p,
                              std::size_t size) {
    e3dExtraLog("load light %s", name);
    e3dLight *light = new (std::nothrow) e3dLight;
    if (!light)
        return nullptr;
    e3dName_Set(light->name, name);
    light->flags |= scene->defaultLightFlags;
    // This reader reports a byte count rather than a pointer, with 0 as failure; the count is
    // turned into the shared pointer form at the end.
    std::size_t used = e3dLight_ReadBinary(light, scene, p, size);
    if (!used) {
        delete light;
        return nullptr;
    }
    e3dObjectList_Append(&scene->lights, light);
    return p + used;
}

const std::uint8_t *ReadMesh(e3dScene *scene, const char *name, const std::uint8_t *p,
                             std::size_t size) {
    e3dExtraLog("load mesh %s", name);
    e3dMesh *mesh = e3dMesh_Create(scene, name);
    if (!mesh)
        return nullptr;
    const std::uint8_t *after = mesh->ReadBinary(scene, p, size);
    if (!after) {
        DropUnlinked(mesh);
        return nullptr;
    }
    // Scene-wide settings are added to whatever flags the read left, and only for a mesh that
    // loaded.
    if (scene->flags & e3dSCENE_FACE_SORTED)
        mesh->flags |= e3dMESH_FACE_SORTED;
    if (scene->flags & e3dSCENE_NEW_MESH_FLAG_1000)
        mesh->flags |= e3dMESH_NEW_1000;
    e3dObjectList_Append(&scene->meshes, mesh);
    return after;
}

const std::uint8_t *ReadBody(e3dScene *scene, const char *name, const std::uint8_t *p,
                             std::size_t size) {
    // A duplicate name is an error, not a replacement: the null returned here stops the load and
    // the existing body is left alone.
    if (scene->FindBody(name)) {
        osi_ErrorLog("Body %s already exist!", name);
        return nullptr;
    }
    e3dBody *body = e3dScene_NewBody(scene, name);
    if (!body)
        return nullptr;
    const std::uint8_t *after = body->ReadBinary(scene, p, size);
    if (!after) {
        // The meshes its nodes took must not keep pointing at them.
        for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
            // The list links named headers, so each one is converted back to its full object
            // before the node fields are used.
            auto *node = static_cast<e3dController *>(e3dObject_FromHeader(n));
            e3dMesh *mesh = node->nodeKind == e3dTAG_MESH ? e3dMesh_Known(node->object) : nullptr;
            // Only a back pointer to this very node is cleared; a mesh that points at another node
            // keeps that link.
            if (mesh && mesh->bodyNode == node)
                mesh->bodyNode = nullptr;
        }
        // Has to follow the loop, which still walks the body's nodes.
        scene->RemoveBody(body);
    }
    return after;
}

const std::uint8_t *ReadAnimation(e3dScene *scene, const char *name, const std::uint8_t *p,
                                  std::size_t size) {
    e3dObject *found = scene->FindBody(name);
    e3dBody *body = found ? dynamic_cast<e3dBody *>(found) : nullptr;
    if (!body)
        return nullptr;
    // What the animation adds is taken back when it breaks off.
    std::int32_t animationsBefore = body->animations.count;
    // One key set count per node, in list order. An animation extends an existing body, so undoing
    // it means going back to these counts rather than dropping an object.
    std::vector<std::int32_t> keySetsBefore;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next)
        keySetsBefore.push_back(
            static_cast<e3dController *>(e3dObject_FromHeader(n))->keySets.count);
    const std::uint8_t *after = body->ReadAnimation(scene, p, size);
    if (after)
        return after;
    std::size_t i = 0;
    // Nodes are matched to their saved counts by position. A node that had 3 key sets and now has
    // 5 is passed 3; the bound on i stops at the nodes that were counted.
    for (e3dNamedObject *n = body->nodes.head; n && i < keySetsBefore.size(); n = n->next, ++i)
        e3dController_DropKeySets(static_cast<e3dController *>(e3dObject_FromHeader(n)),
                                  keySetsBefore[i]);
    // Pops from the tail until the old count is back: with 4 before and 6 now, two are freed. Both
    // ends of the list are kept right, even when it becomes empty.
    while (body->animations.count > animationsBefore && body->animations.tail) {
        e3dAnimation *last = body->animations.tail;
        body->animations.tail = last->prev;
        if (last->prev)
            last->prev->next = nullptr;
        else
            body->animations.head = nullptr;
        --body->animations.count;
        std::free(last);
    }
    // The lookup tables are rebuilt by the next scene preparation.
    if (body->animationTable == body->animations.index)
        body->animationTable = nullptr;
    // The body's table pointer may share this buffer, so it is cleared first; capacity then goes
    // to 0 to agree with the null index.
    std::free(body->animations.index);
    body->animations.index = nullptr;
    body->animations.capacity = 0;
    return nullptr;
}

} // namespace

const std::uint8_t *e3dScene::LoadBinary(const std::uint8_t *data, std::size_t size,
                                         const char *fileName) {
    if (!data || size < 4)
        return nullptr;
    std::uint32_t magic = U32At(data);
    if (magic == E3D_BINARY_MAGIC_OLD)
        osi_ErrorLog("WARNING! Old version! %s", fileName ? fileName : "Unknow file");
    else if (magic != E3D_BINARY_MAGIC)
        return nullptr;
    // Cleared before the first chunk, so a load that breaks off halfway also leaves the scene
    // marked as not prepared. A wrong magic returns earlier and leaves the flag as it was.
    flags &= ~std::uint32_t(e3dSCENE_PREPARED);
    const std::uint8_t *end = data + size;
    const std::uint8_t *p = data + 4;
    for (;;) {
        // Comparing the bytes left avoids forming a pointer past the end. Data that stops exactly
        // after a chunk fails too, because only the end tag finishes the walk.
        if (end - p < 4) {
            osi_ErrorLog("e3d: %s: chunks end without the end mark",
                         fileName ? fileName : "binary scene");
            return nullptr;
        }
        std::uint32_t tag = U32At(p);
        p += 4;
        if (tag == e3dTAG_END)
            break;
        e3dProgress_Step();
        if (tag == e3dTAG_BODY) {
            // This tag has 8 extra bytes before its name; the other body tag goes straight to the
            // name, and both then use ReadBody.
            if (std::size_t(end - p) < E3D_BODY_CHUNK_EXTRA) {
                osi_ErrorLog("e3d: %s: body chunk cut short", fileName ? fileName : "binary scene");
                return nullptr;
            }
            p += E3D_BODY_CHUNK_EXTRA;
        }
        if (end - p < E3D_NAME_SIZE) {
            osi_ErrorLog("e3d: %s: chunk name cut short", fileName ? fileName : "binary scene");
            return nullptr;
        }
        char name[E3D_NAME_SIZE];
        std::memcpy(name, p, E3D_NAME_SIZE);
        // A name that fills its whole field has no terminator of its own.
        name[E3D_NAME_MAX] = '\0';
        p += E3D_NAME_SIZE;
        // Everything up to the end of the data, not the chunk's own length, which the walk does
        // not know. That is why an unknown tag cannot be skipped and ends the load.
        std::size_t left = std::size_t(end - p);
        const std::uint8_t *after = nullptr;
        switch (tag) {
        case e3dTAG_MATERIAL:
            after = ReadMaterial(this, name, p, left);
            break;
        case e3dTAG_CAMERA:
            after = ReadCamera(this, name, p, left);
            break;
        case e3dTAG_LIGHT:
            after = ReadLight(this, name, p, left);
            break;
        case e3dTAG_MESH:
            after = ReadMesh(this, name, p, left);
            break;
        case e3dTAG_BODY_CHUNK:
        case e3dTAG_BODY:
            after = ReadBody(this, name, p, left);
            break;
        case e3dTAG_ANIMATION:
            after = ReadAnimation(this, name, p, left);
            break;
        default:
            osi_ErrorLog("CHUNK NOT FOUND!!!!");
            return nullptr;
        }
        // The walk may neither step back nor leave the data, whatever a reader returns.
        if (!after || after < p || after > end)
            return nullptr;
        p = after;
    }
    e3dExtraLog("end binay reading.........");
    return p;
}

std::int32_t e3dScene::ReadBinaryFile(const char *fileName, std::uint32_t expected) {
    if (!fileName)
        return 0;
    // A file that does not read is named with the reader's reason, not an older line.
    osi_MarkCauses();
    e3dProgress_Step();
    // As the parser does: the loose file is located before the working directory moves to
    // the file's folder; pack members go by base name.
    std::string open = fileName;
    // A relative result is made absolute here, so it still names the same file after AddPath.
    if (e3dFileLength(fileName) > 0) {
        open = e3dPath_LocateFile(fileName);
        if (!open.empty() && open[0] != '/')
            open = std::string(e3dPath_GetCwd()) + "/" + open;
    }
    AddPath(e3dPath_Directory(fileName));
    e3dMappedFile *file = e3dMappedFile_Open(open.c_str());
    if (!file)
        file = e3dMappedFile_Open(e3dPath_BaseName(fileName));
    if (!file) {
        if (e3dExtraLogs)
            osi_ErrorLog("e3d: Cant open %s file!", fileName);
        return 0;
    }
    e3dDumpFile(open.c_str());
    const std::uint8_t *data = file->data;
    // A zero or negative size becomes 0, which the length checks below then reject.
    std::size_t size = file->size > 0 ? std::size_t(file->size) : 0;
    // A nonzero expected word must come before the scene's own magic and is stripped: a 100-byte
    // file passes 96 bytes on. With 0 the data starts at the magic.
    if (expected) {
        if (size < 4 || U32At(data) != expected) {
            if (e3dExtraLogs)
                osi_ErrorLog("e3d: Cant open %s file!", fileName);
            e3dMappedFile_Close(file);
            return 0;
        }
        data += 4;
        size -= 4;
    }
    // The mapping is closed right after this, so loaded objects must copy what they keep. The
    // result is only tested for null afterwards, never read through.
    const std::uint8_t *after = LoadBinary(data, size, fileName);
    e3dMappedFile_Close(file);
    if (!after) {
        osi_NoteCause();
        osi_ErrorLog("e3d: Error reading %s file!", fileName);
        return 0;
    }
    return 1;
}
