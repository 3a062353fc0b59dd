/*
 * Makes, copies, edits and removes engine meshes while the game runs. The world finds or creates a
 * mesh by name, sees to it that an entity's body holds it, and hands back a ge_MeshEdit whose
 * pointers reach straight into the engine's record. Edits write through those pointers and are
 * checked against the counts taken when the view was filled, so lowering a count leaves that
 * view's limits as they were. The view is a plain record for its caller to delete, while the
 * entity behind it stays registered in the world until DeleteMeshEdit or DeleteEntity removes it.
 */
#include "game/wrappers/mesh_edit.h"

#include "base/core/osi_log.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

e3dWord Word(const void *p) { return e3dWord_FromPtr(p); }

void SetBits(uint32_t &word, uint32_t bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

} // namespace

ge_MeshEdit::ge_MeshEdit()
    : scene(nullptr), mesh(nullptr), entity(nullptr), initialVertices(0), initialFaces(0),
      initialGroups(0), name(nullptr), vertexCount(0), faceCount(0), groupCount(0),
      positions(nullptr), vertexExtras(nullptr), faces(nullptr), faceExtras(nullptr),
      matrix(nullptr), pivot(nullptr) {}

// Takes each count twice: the initial one stays as the limit for later edits, the other follows
// SetCounts. The limit is the mesh's count at this moment, so a view filled after 100 vertices
// were lowered to 60 accepts indices below 60.
GE_ENGINE_RECORDS void ge_MeshEdit::Fill(e3dScene *s, e3dMesh *m, ge_NodeHandle *h) {
    scene = s;
    mesh = m;
    entity = h;
    initialVertices = vertexCount = m->vertexCount;
    initialFaces = faceCount = m->faceCount;
    initialGroups = groupCount = m->groupCount;
    name = m->name;
    positions = m->vertices;
    vertexExtras = m->baseColours;
    faces = m->faces;
    faceExtras = m->cornerUV;
    matrix = &m->mainMatrix;
    pivot = &m->position;
}

// Nulling entity makes a second call return at once, and nulling mesh makes SetFlags, SetCounts
// and Prepare return early.
void ge_MeshEdit::Release(ge_World *world) {
    if (!entity)
        return;
    // The handle is still needed to take its objects out of the engine, so this comes before the
    // delete.
    entity->RemoveFromEngine(world);
    delete entity;
    entity = nullptr;
    mesh = nullptr;
}

// The mask picks which flags change and `on` is the one state for all of them; flags outside the
// mask keep their value. The two sensor masks work inverted: mask 0x5 with on = 1 hides the mesh
// and clears sensor A.
GE_ENGINE_RECORDS void ge_MeshEdit::SetFlags(int32_t mask, int32_t on) {
    if (!mesh)
        return;
    bool set = on != 0;
    if (mask & GE_MESHEDIT_HIDDEN)
        SetBits(mesh->flags, e3dMESH_HIDDEN, set);
    if (mask & GE_MESHEDIT_RECALC_NORMALS)
        SetBits(mesh->flags, e3dMESH_RECALC_NORMALS, set);
    if (mask & GE_MESHEDIT_SENSOR_A_OFF)
        SetBits(mesh->flags, e3dMESH_SENSOR_A, !set);
    if (mask & GE_MESHEDIT_SENSOR_B_OFF)
        SetBits(mesh->flags, e3dMESH_SENSOR_B, !set);
}

// Hidden is tested first and falls through when clear, so mask 0x3 gives 1 when either flag is
// set. The sensor masks are not looked at: 0x4 alone gives 0 whatever the mesh holds.
GE_ENGINE_RECORDS int32_t ge_MeshEdit::TestFlags(int32_t mask) {
    if (!mesh)
        return 0;
    if ((mask & GE_MESHEDIT_HIDDEN) && (mesh->flags & e3dMESH_HIDDEN))
        return 1;
    if (mask & GE_MESHEDIT_RECALC_NORMALS)
        return (mesh->flags & e3dMESH_RECALC_NORMALS) ? 1 : 0;
    return 0;
}

// The cast to e3dObject must happen before Word, which takes a void pointer: from there on the
// compiler can no longer adjust the address to the base class.
GE_ENGINE_RECORDS void ge_MeshEdit::ComputeNormals() {
    if (mesh)
        ge_Do(e3dDO_MESH_NORMALS, Word(static_cast<e3dObject *>(mesh)));
}

GE_ENGINE_RECORDS e3dMeshGroup *ge_MeshEdit::FaceGroup(int32_t index, int32_t *first,
                                                       int32_t *count) {
    if (!mesh || !mesh->groups || index < 0 || index >= initialGroups) {
        osi_ErrorLog("Mesh %s: no face group %d", name ? name : "", index);
        return nullptr;
    }
    e3dMeshGroup *g = &mesh->groups[index];
    // The engine stores a group's start as a byte offset into the face array. With 6 bytes per
    // face, offset 60 is face 10; SetFaceGroupRange does the reverse.
    if (first)
        *first = g->firstFaceOffset / static_cast<int32_t>(sizeof(e3dFace));
    if (count)
        *count = g->faceCount;
    return g;
}

GE_ENGINE_RECORDS void ge_MeshEdit::SetFaceGroup(int32_t index, const char *groupName,
                                                 int32_t first, int32_t count) {
    if (!mesh || !mesh->groups || index < 0 || index >= initialGroups) {
        osi_ErrorLog("Mesh %s: no face group %d", name ? name : "", index);
        return;
    }
    SetFaceGroupRange(index, first, count);
    // A null name changes the range alone. The "%s" format keeps percent signs in a name from
    // being read as conversions, and snprintf cuts the name to the field with its terminator.
    if (groupName)
        std::snprintf(mesh->groups[index].material, sizeof mesh->groups[index].material, "%s",
                      groupName);
}

GE_ENGINE_RECORDS void ge_MeshEdit::SetFaceGroupRange(int32_t index, int32_t first, int32_t count) {
    if (!mesh || !mesh->groups || index < 0 || index >= initialGroups) {
        osi_ErrorLog("Mesh %s: no face group %d", name ? name : "", index);
        return;
    }
    // Compares with the faces left after `first` instead of adding, since first + count could
    // overflow. With 100 faces, (90, 10) and (100, 0) pass and (90, 11) is refused.
    if (first < 0 || count < 0 || first > initialFaces || count > initialFaces - first) {
        osi_ErrorLog("Mesh %s: face group %d (%d, %d) is past the %d faces", name ? name : "",
                     index, first, count, initialFaces);
        return;
    }
    mesh->groups[index].firstFaceOffset = first * static_cast<int32_t>(sizeof(e3dFace));
    mesh->groups[index].faceCount = count;
}

GE_ENGINE_RECORDS void ge_MeshEdit::SetCounts(int32_t vertices, int32_t facesWanted,
                                              int32_t groups) {
    if (!mesh)
        return;
    // One row per count: the engine's field and the view's copy are written together so that they
    // stay equal.
    struct Count {
        int32_t value, limit;
        int32_t *meshCount, *own;
        const char *what;
    };
    Count counts[] = {{vertices, initialVertices, &mesh->vertexCount, &vertexCount, "vertices"},
                      {facesWanted, initialFaces, &mesh->faceCount, &faceCount, "faces"},
                      {groups, initialGroups, &mesh->groupCount, &groupCount, "groups"}};
    for (Count &c : counts) {
        // A negative value means leave this count alone. Rows are independent, so a refused one
        // does not stop the others.
        if (c.value < 0)
            continue;
        // The limit is the initial count, not the present one: a mesh of 100 vertices cut to 60
        // can go back to 100, but not to 101.
        if (c.value > c.limit) {
            osi_ErrorLog("Mesh %s: %d %s are more than its arrays hold (%d)", name ? name : "",
                         c.value, c.what, c.limit);
            continue;
        }
        *c.meshCount = c.value;
        *c.own = c.value;
    }
}

GE_ENGINE_RECORDS int32_t ge_MeshEdit::Prepare() {
    if (!mesh)
        return 0;
    mesh->flags &= ~uint32_t(e3dMESH_PREPARED);
    return e3dWord_Int(
        ge_Do(e3dDO_PREPARE_MESH, Word(scene), 0, 0, Word(static_cast<e3dObject *>(mesh))));
}

// Checks against the initial count, so vertices above a lowered count can be filled before
// SetCounts raises it again.
int32_t ge_MeshEdit::SetVertex(int32_t index, float x, float y, float z) {
    if (!positions || index < 0 || index >= initialVertices) {
        osi_ErrorLog("Mesh %s: vertex %d is past its %d vertices", name ? name : "", index,
                     initialVertices);
        return 0;
    }
    positions[index] = {x, y, z};
    return 1;
}

int32_t ge_MeshEdit::SetFace(int32_t index, int32_t a, int32_t b, int32_t c) {
    if (!faces || index < 0 || index >= initialFaces) {
        osi_ErrorLog("Mesh %s: face %d is past its %d faces", name ? name : "", index,
                     initialFaces);
        return 0;
    }
    // All three corners are checked before the write, so a refused face keeps its old indices.
    for (int32_t v : {a, b, c})
        if (v < 0 || v >= initialVertices) {
            osi_ErrorLog("Mesh %s: face %d names vertex %d of %d", name ? name : "", index, v,
                         initialVertices);
            return 0;
        }
    faces[index] = {{uint16_t(a), uint16_t(b), uint16_t(c)}};
    return 1;
}

// ---- the world's operations ----

GE_ENGINE_RECORDS int32_t ge_World::MeshInfo(const char *meshName, int32_t *vertices,
                                             int32_t *facesOut, int32_t *groups) {
    // These are the mesh's present counts, after any SetCounts. The outputs stay untouched when
    // the mesh is not found.
    e3dMesh *m = FindMesh(meshName);
    if (!m)
        return 0;
    if (vertices)
        *vertices = m->vertexCount;
    if (facesOut)
        *facesOut = m->faceCount;
    if (groups)
        *groups = m->groupCount;
    return 1;
}

ge_MeshEdit *ge_World::CreateMesh(const char *meshName, int32_t vertices, int32_t facesWanted,
                                  int32_t groups) {
    if (!scene || !meshName)
        return nullptr;
    // Faces hold 16-bit indices, so 65536 vertices is the most they can name: the last index is
    // 65535.
    if (vertices < 0 || facesWanted < 0 || groups < 0 || vertices > 65536) {
        osi_ErrorLog("Mesh %s: cannot make %d vertices, %d faces, %d groups", meshName, vertices,
                     facesWanted, groups);
        return nullptr;
    }
    if (!ge_Do(e3dDO_NEW_MESH, Word(scene), 0, Word(meshName), 0, 0, 0, 0,
               e3dWord_FromInt(vertices), e3dWord_FromInt(facesWanted), e3dWord_FromInt(groups)))
        return nullptr;
    return GetMeshEdit(meshName);
}

// Every call allocates a new view, but views of the same mesh share the entity that holds it.
GE_ENGINE_RECORDS ge_MeshEdit *ge_World::GetMeshEdit(const char *meshName) {
    e3dMesh *m = FindMesh(meshName);
    if (!m)
        return nullptr;
    ge_NodeHandle *owner = nullptr;
    // Compares the address as well as looking up the name, because another entity may hold a
    // different mesh of the same name.
    for (ge_EntitySet::Node *n = entities.head; n && !owner; n = n->next)
        if (n->handle->ChildData(m->name) == static_cast<void *>(m))
            owner = n->handle;
    // No entity holds the mesh yet, so it gets a body of its own, registered in the entity set and
    // then as a single.
    if (!owner) {
        e3dWord body = ge_Do(e3dDO_NEW_BODY, Word(scene), 0, 0, Word(static_cast<e3dObject *>(m)));
        if (!body) {
            osi_ErrorLog("Mesh %s: the engine made no body for it", m->name);
            return nullptr;
        }
        owner = new ge_NodeHandle(static_cast<e3dBody *>(e3dWord_Ptr<e3dObject>(body)), &entities);
        if (!entities.Append(owner)) {
            delete owner;
            return nullptr;
        }
        AddSingle(owner, 0);
    }
    ge_MeshEdit *edit = new ge_MeshEdit;
    edit->Fill(scene, m, owner);
    // Runs on each call, so a sensor switched off through an earlier view is on again once a new
    // view is taken.
    m->flags |= e3dMESH_SENSOR_A | e3dMESH_SENSOR_B;
    return edit;
}

// Copies arrays, position, matrix and groups into a new mesh; the flags are not copied. Looking up
// the source through GetMeshEdit also gives it an entity if it had none.
GE_ENGINE_RECORDS ge_MeshEdit *ge_World::MakeMesh(const char *source, const char *newName) {
    int32_t vertices = 0, facesCount = 0, groups = 0;
    if (!MeshInfo(source, &vertices, &facesCount, &groups))
        return nullptr;
    ge_MeshEdit *made = CreateMesh(newName, vertices, facesCount, groups);
    if (!made)
        return nullptr;
    ge_MeshEdit *from = GetMeshEdit(source);
    // The new mesh is still returned, with nothing copied into it.
    if (!from)
        return made;
    // The smaller of the two counts bounds each copy, so neither array is overrun if the sizes
    // differ.
    int32_t nv = vertices < made->initialVertices ? vertices : made->initialVertices;
    int32_t nf = facesCount < made->initialFaces ? facesCount : made->initialFaces;
    if (from->positions && made->positions)
        std::memcpy(made->positions, from->positions, sizeof(e3dVector) * size_t(nv));
    if (from->vertexExtras && made->vertexExtras)
        std::memcpy(made->vertexExtras, from->vertexExtras, sizeof(e3dColour4) * size_t(nv));
    if (from->faces && made->faces)
        std::memcpy(made->faces, from->faces, sizeof(e3dFace) * size_t(nf));
    if (from->faceExtras && made->faceExtras)
        std::memcpy(made->faceExtras, from->faceExtras, sizeof(e3dCornerUV) * size_t(nf));
    *made->pivot = *from->pivot;
    *made->matrix = *from->matrix;
    // FaceGroup gives the start as a face index and SetFaceGroup turns it back into an offset,
    // checking the range against the new mesh's faces.
    if (from->mesh->groups && made->mesh->groups)
        for (int32_t g = 0; g < groups && g < made->initialGroups; g++) {
            int32_t first = 0, count = 0;
            e3dMeshGroup *src = from->FaceGroup(g, &first, &count);
            if (src)
                made->SetFaceGroup(g, src->material, first, count);
        }
    // Frees the view alone; the source mesh and its entity stay in the world.
    delete from;
    return made;
}

void ge_World::DeleteEntity(ge_NodeHandle *handle) {
    if (!handle)
        return;
    // Both lists must drop the handle before it is destroyed, or they would keep a dangling
    // pointer. For an entity that a ge_MeshEdit still refers to, use DeleteMeshEdit, which also
    // clears the view's pointer.
    RemSingle(handle);
    entities.Remove(handle);
    handle->RemoveFromEngine(this);
    delete handle;
}

// The same order as DeleteEntity, with Release destroying the handle. The view itself is not
// freed, and a second call finds no entity and returns.
void ge_World::DeleteMeshEdit(ge_MeshEdit *edit) {
    if (!edit || !edit->entity)
        return;
    RemSingle(edit->entity);
    entities.Remove(edit->entity);
    edit->Release(this);
}
