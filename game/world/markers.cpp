// Marker meshes for lights, cameras and meshes.

#include "game/world/markers.h"

#include "base/core/osi_log.h"
#include "base/text/wildcard.h"
#include "engine/abi/mesh_layout.h"
#include "game/core/units.h"
#include "game/state/scene.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/mesh_edit.h"
#include "game/wrappers/world.h"

#include <cmath>
#include <cstdio>

namespace {

// Draws flat helper meshes that show where lights, cameras and meshes stand. ge_EntityMarkers
// selects the entities, keeps them in scene.entityMarkers and sees to a marker mesh for each;
// ge_MarkerMesh then fills those meshes from the entities' present positions. It has to run
// second, since it returns without the set and skips entities whose mesh does not exist. Circles
// and crosses are built from strips, which append to the mesh through vertex and face counters
// passed along by the caller.
constexpr int32_t kMarkerVertices = 100;
// A strip takes 4 vertices and 2 faces, so the arrays hold 25 strips. The largest marker, a camera
// with its range circle, needs 1 + 2 + 20 = 23 strips: 92 vertices and 46 faces.
constexpr int32_t kMarkerFaces = 50;

// Both steps find a marker by this name, so they must build it alike. After the prefix, 60
// characters of the entity's name fit.
void MarkerName(char (&out)[64], ge_NodeHandle *entity) {
    std::snprintf(out, sizeof out, "Gk_%s", entity->Name());
}

// The matcher returns 0 on a match, hence the negations. Leaving out "Gk_*" keeps markers from
// being given markers of their own.
bool Excluded(const char *name) {
    return !e3dWildcardMatchNoCase("*cam_spot*", name) || !e3dWildcardMatchNoCase("Gk_*", name) ||
           !e3dWildcardMatchNoCase("*.target", name);
}

e3dVector Vector(ge_NodeHandle *entity, int32_t index) {
    float v[3] = {};
    entity->GetVector(v, index);
    return {v[0], v[1], v[2]};
}

bool IsZero(const e3dVector &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

} // namespace

e3dVector ge_Vec3Sub(const e3dVector &a, const e3dVector &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void ge_MarkerStrip(ge_MeshEdit *mesh, const e3dVector &a, const e3dVector &b, int32_t *vertices,
                    int32_t *faces) {
    if (!mesh || (a.x == b.x && a.y == b.y && a.z == b.z))
        return;
    const int32_t v = *vertices;
    const int32_t f = *faces;
    // Checked before anything is written: a strip that does not fit is dropped whole and the
    // counters stay unchanged.
    if (v + 4 > mesh->initialVertices || f + 2 > mesh->initialFaces) {
        osi_ErrorLog("Marker %s: no room for a strip", mesh->name ? mesh->name : "");
        return;
    }
    // Height is left out of the direction so that the strip's width lies level; the end points
    // keep their own heights.
    e3dVector d{b.x - a.x, 0.0f, b.z - a.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    d = length > 0.0f ? e3dVector{d.x / length, 0.0f, d.z / length} : e3dVector{0, 0, 0};
    // Perpendicular to the direction, 3 units to each side. From (0,0,0) to (10,0,0) the corners
    // are (0,0,3), (0,0,-3), (10,0,3) and (10,0,-3).
    const e3dVector p{-d.z * 3.0f, 0.0f, d.x * 3.0f};
    mesh->positions[v] = {a.x + p.x, a.y, a.z + p.z};
    mesh->positions[v + 1] = {a.x - p.x, a.y, a.z - p.z};
    mesh->positions[v + 2] = {b.x + p.x, b.y, b.z + p.z};
    mesh->positions[v + 3] = {b.x - p.x, b.y, b.z - p.z};
    mesh->faces[f] = {{uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)}};
    // The corner order gives both triangles the same winding across their shared edge.
    mesh->faces[f + 1] = {{uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 2)}};
    *vertices = v + 4;
    *faces = f + 2;
}

void ge_MarkerCircle(ge_MeshEdit *mesh, const e3dVector &centre, float radius, int32_t segments,
                     int32_t *vertices, int32_t *faces) {
    if (segments <= 0)
        return;
    const float step = 360.0f / float(segments) * 0.017453292519943295f;
    auto point = [&](int32_t i) {
        // The first column of the rotation by i x step about y.
        const float angle = float(i) * step;
        return e3dVector{centre.x + radius * std::cos(angle), centre.y,
                         centre.z - radius * std::sin(angle)};
    };
    for (int32_t i = 0; i + 1 < segments; ++i)
        ge_MarkerStrip(mesh, point(i), point(i + 1), vertices, faces);
    // Closes the ring from the last point to the first, so n segments, from 2 up, take n strips.
    if (segments > 1)
        ge_MarkerStrip(mesh, point(segments - 1), point(0), vertices, faces);
}

// The size is the full length of an arm, and both arms lie level, along x and z.
void ge_MarkerCross(ge_MeshEdit *mesh, const e3dVector &c, float size, int32_t *vertices,
                    int32_t *faces) {
    const float h = size / 2.0f;
    ge_MarkerStrip(mesh, {c.x - h, c.y, c.z}, {c.x + h, c.y, c.z}, vertices, faces);
    ge_MarkerStrip(mesh, {c.x, c.y, c.z - h}, {c.x, c.y, c.z + h}, vertices, faces);
}

void ge_EntityMarkers(ge_Scene &scene, const char *pattern, int32_t flags) {
    ge_World *world = scene.world;
    if (!world || !world->entities.head)
        return;
    char name[64];
    if (scene.entityMarkers && scene.entityMarkers->head) {
        // Hides the markers of the previous selection first; those chosen again are shown again
        // further down.
        for (ge_EntitySet::Node *n = scene.entityMarkers->head; n; n = n->next) {
            MarkerName(name, n->handle);
            if (ge_NodeHandle *marker = world->entities.Find(name))
                marker->SetState(GE_STATE_FAKE, 1);
        }
        scene.entityMarkers->Clear();
    } else if (!scene.entityMarkers) {
        scene.entityMarkers = new ge_EntitySet("EntityMarkers");
    }
    if (!scene.temporaryActive)
        scene.temporaryActive = new ge_EntitySet("TmpActiveEntities");
    scene.temporaryActive->Clear();
    // Remembers what is being rendered now, because adding the marker bodies below may change the
    // render set.
    for (ge_EntitySet::Node *n = world->entities.head; n; n = n->next)
        if (n->handle->flags & GE_HANDLE_RENDERED)
            scene.temporaryActive->Add(n->handle);

    ge_EntitySet *chosen = world->MakeEntitySet(GE_SET_PATTERN, pattern, "createdset", 0, 0);
    for (ge_EntitySet::Node *n = chosen ? chosen->head : nullptr; n; n = n->next) {
        ge_NodeHandle *e = n->handle;
        if (Excluded(e->Name()))
            continue;
        if ((e->kind == GE_KIND_LIGHT && (flags & GE_MARKERS_LIGHTS)) ||
            (e->kind == GE_KIND_CAMERA && (flags & GE_MARKERS_CAMERAS)) || (flags & GE_MARKERS_ALL))
            scene.entityMarkers->Add(e);
    }
    // The chosen handles have been added to entityMarkers, so this temporary set is no longer
    // needed.
    delete chosen;

    for (ge_EntitySet::Node *n = scene.entityMarkers->head; n; n = n->next) {
        MarkerName(name, n->handle);
        // An existing marker is shown again and reused, so repeated calls do not create a second
        // mesh of the same name.
        if (ge_NodeHandle *marker = world->entities.Find(name)) {
            marker->SetState(GE_STATE_FAKE, 0);
            continue;
        }
        ge_MeshEdit *edit = world->GetMeshEdit(name);
        if (!edit)
            edit = world->CreateMesh(name, kMarkerVertices, kMarkerFaces, 1);
        // The counts stay at the arrays' size and the one group is kept with no faces (a view
        // of the mesh made later cannot grow them, and ge_MarkerMesh needs the group); nothing
        // draws until ge_MarkerMesh fills them.
        if (edit) {
            edit->SetFaceGroupRange(0, 0, 0);
            edit->Prepare();
        }
        delete edit;
    }
    world->AddNewBodies();

    // Puts the remembered entities back as the render set. With nothing remembered, the set is
    // neither cleared nor refilled.
    if (scene.temporaryActive->head) {
        world->AddNewBodies();
        world->ClearRenderSet();
        world->AddSetToRender(scene.temporaryActive);
        scene.temporaryActive->Clear();
    }
}

void ge_MarkerMesh(ge_Scene &scene) {
    ge_World *world = scene.world;
    if (!world || !scene.entityMarkers)
        return;
    char name[64];
    for (ge_EntitySet::Node *n = scene.entityMarkers->head; n; n = n->next) {
        ge_NodeHandle *e = n->handle;
        const e3dVector position = Vector(e, GE_VEC_POSITION);
        // The type selects the drawing: 1 a light with a target, 2 a light whose vector 1 is all
        // zero, 3 a camera, 4 a mesh. Entities left at 0 are skipped.
        int32_t type = 0;
        e3dVector target{0, 0, 0};
        if (e->kind == GE_KIND_LIGHT) {
            target = Vector(e, 1);
            type = IsZero(target) ? 2 : 1;
        } else if (e->kind == GE_KIND_CAMERA) {
            target = Vector(e, GE_VEC_TARGET);
            type = 3;
        } else if (e->kind == GE_KIND_MESH) {
            type = 4;
        }
        if (!type)
            continue;
        MarkerName(name, e);
        ge_MeshEdit *edit = world->GetMeshEdit(name);
        if (!edit)
            continue;
        // Counting restarts at 0, so each call overwrites the marker's earlier geometry.
        int32_t vertices = 0, faces = 0;
        const char *material = "ge_blu";
        switch (type) {
        case 1:
            ge_MarkerStrip(edit, position, target, &vertices, &faces);
            ge_MarkerCross(edit, position, 30.0f, &vertices, &faces);
            material = "ge_giallo";
            break;
        case 2:
            ge_MarkerCircle(edit, position, 40.0f, 10, &vertices, &faces);
            material = "ge_bianco";
            break;
        case 3: {
            e3dVector d = ge_Vec3Sub(target, position);
            d.Normalize(d);
            // Only the direction to the target is used; the line has a fixed length, however far
            // away the target is.
            const float reach = 300.0f * ge_WorldScale;
            const e3dVector end{position.x + d.x * reach, position.y + d.y * reach,
                                position.z + d.z * reach};
            ge_MarkerStrip(edit, position, end, &vertices, &faces);
            ge_MarkerCross(edit, position, 50.0f, &vertices, &faces);
            if (e->TestProperty(0x50000) && scene.mainCharacter) {
                const e3dVector ranges = Vector(e, GE_VEC_RANGES);
                ge_MarkerCircle(edit, position, ranges.x, 20, &vertices, &faces);
            }
            material = "ge_rosso";
            break;
        }
        default:
            ge_MarkerCross(edit, position, 30.0f, &vertices, &faces);
            break;
        }
        if (vertices > 0) {
            // Limits the mesh to what was filled in, so leftovers of a larger earlier marker are
            // not drawn.
            edit->SetCounts(vertices, faces, 1);
            edit->SetFaceGroup(0, material, 0, faces);
            edit->Prepare();
            world->AddSingle(edit->entity, 1);
        }
        delete edit;
    }
}
