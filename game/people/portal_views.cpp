// Portal crossing, the views through portals and doors, and the random placement of objects.

#include "game/people/portal_views.h"

#include "base/core/osi_log.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/script/random.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/walk/walk_geometry.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Moves characters from room to room as they cross portal segments, decides which portals the
// camera sees and rebuilds the render sets to match, and places objects at random markers. The
// geometry is done on the floor plane with x and z, so height plays no part in it. Crossing and
// views share each portal's visibility value: a crossing by the main character zeroes it, and the
// view update compares against it and redraws only on a difference. While doorFlag is set, the
// crossing test and the per-frame view update stand aside.
constexpr double kEps = 0.001;
constexpr float kDegToRad = 0.017453292519943295f;
constexpr int32_t kLightOnProperty = 0x20000;
constexpr int32_t kPlacedProperty = 0x2000000;
constexpr const char *kMarkerPattern = "Rnd_*";
// In a marker named Rnd_01_Hall the room name Hall starts at index 7.
constexpr size_t kMarkerRoomAt = 7; // "Rnd_", two characters and "_"

// World z becomes the plane's y, so the y of a ge_Point2d made here is a z.
ge_Point2d PlanePoint(float x, float z) { return {static_cast<double>(x), static_cast<double>(z)}; }

// The horizontal direction from `from` to `to`, unit length (zero stays zero).
void Direction(const float from[3], float tx, float tz, double out[2]) {
    out[0] = tx - from[0];
    out[1] = tz - from[2];
    const double len = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    if (len > 0.0) {
        out[0] /= len;
        out[1] /= len;
    }
}

void AddCharactersOf(ge_Scene &scene, const char *roomName, int32_t flag) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (c->entity && (c->flags & flag) && c->place && ge_NameEquals(c->place->name, roomName))
            ge_GetSceneEngine()->AddToRender(scene.world, c->entity);
}

// Where a marker stands. Nothing has animated the world when a world loads, so a marker with
// animations stands at the start pose of its first one.
void MarkerPose(ge_NodeHandle *marker, float position[3], e3dMatrix &orientation) {
    // A marker without sequences, or without a table, falls through to its present position and
    // orientation.
    ge_AnimInfo *table = marker->SequenceCount() > 0 ? marker->GetAnimTable(nullptr, nullptr, 0, 0)
                                                     : nullptr;
    if (table) {
        position[0] = table[0].startPosition.x;
        position[1] = table[0].startPosition.y;
        position[2] = table[0].startPosition.z;
        orientation = table[0].startOrientation;
        return;
    }
    marker->GetVector(position, GE_VEC_POSITION);
    marker->GetOrientation(orientation);
}

void AddSet(ge_Scene &scene, ge_EntitySet *set) {
    if (set)
        ge_GetSceneEngine()->AddSetToRender(scene.world, set);
}

} // namespace

// ---- crossing portals ----

int32_t ge_Scene::CheckPortals(ge_Character *character) {
    if (!character || !character->entity)
        return 1;
    e3dVector pos = {0, 0, 0};
    ge_NodeHandle_Position(character->entity, &pos);
    const ge_Point2d p = PlanePoint(pos.x, pos.z);
    // The step made since the last call; last is brought up to date at the end of this function.
    const ge_Line2d move(PlanePoint(character->last[0], character->last[2]), p);
    // A door opening takes the characters to the room behind it itself.
    ge_Room *room = ge_GetGame().doorFlag ? nullptr : currentRoom;
    for (ge_Portal *portal = room ? room->portals.First() : nullptr; portal;) {
        // Taken before the crossing is handled. room stays the one the loop began with, so the
        // walk goes on over its portals even after SetPlace.
        ge_Portal *following = ge_NamedList<ge_Portal>::Next(portal);
        const float *s = portal->segment;
        const ge_Line2d door(PlanePoint(s[0], s[2]), PlanePoint(s[3], s[5]));
        const ge_Point2d mid = {(door.a.x + door.b.x) * 0.5, (door.a.y + door.b.y) * 0.5};
        // The character must be within half the door's length of its middle: for a door from (0,
        // 0) to (2, 0) the middle is (1, 0), so a character at (1, 0.3) can pass and one at (2.5,
        // 0) cannot.
        bool crossing = ge_Point2d_Distance(p, mid) <= door.Length() * 0.5 &&
                        move.ClassifySegment(door, kEps) == GE_SEGMENT_SPANNING;
        if (crossing) {
            bool nonParallel = false;
            const double t = door.Intersect(move, &nonParallel, nullptr, kEps);
            // The character must end in front of the segment, so walking through it the other way
            // does not trigger this portal.
            crossing = t >= 0.0 && t <= 1.0 && door.IsFront(p, kEps);
        }
        ge_Room *target = crossing ? FindRoom(portal->targetRoom) : nullptr;
        if (target && character == mainCharacter) {
            // Read before SetPlace moves the scene to the target, and written to the then current
            // room below.
            ge_NodeHandle *camera = currentRoom ? currentRoom->camera : nullptr;
            character->setplace(target);
            SetPlace(target, 0);
            // Zeroed so that the next visibility update finds a difference for each portal in view
            // and rebuilds the render sets.
            for (ge_Portal *q = currentRoom->portals.First(); q;
                 q = ge_NamedList<ge_Portal>::Next(q))
                q->visibility = 0;
            character->place = target;
            currentRoom->camera = camera;
            // With the room cameras the new room's camera, now the focus camera, shows it.
            if (cameraMode == 0)
                SetCameraMode(character, 0);
            if (ge_GetGame().portalViews)
                ge_UpdateSegmentVisibility(*this);
        } else if (target) {
            // Other characters change place alone; the scene's room, camera and portal visibility
            // are left as they are.
            character->setplace(target);
        }
        portal = following;
    }
    // Stored whether or not a portal was crossed; with an old start point the same crossing could
    // count again.
    character->last[0] = pos.x;
    character->last[2] = pos.z;
    return 1;
}

int32_t ge_Scene::RenderThroughDoor(ge_RoomDoor *door) {
    if (!door)
        return 1;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    engine.ClearRenderSet(world);
    ge_Room *behind = FindRoom(door->room);
    if (behind)
        AddSet(*this, behind->objects);
    AddSet(*this, door->first);
    if (currentRoom)
        AddSet(*this, currentRoom->objects);
    // The test of c->place keeps characters without a place from matching a null behind.
    for (ge_Character *c = characters.First(); c; c = characters.Next(c))
        if (c->entity && (c->flags & GE_CHAR_VISIBLE) && c->place &&
            (c->place == behind || c->place == currentRoom))
            engine.AddToRender(world, c->entity);
    // Taken out last, so that entities also present in the sets added above do not remain in the
    // render set.
    if (world && door->second)
        world->RemSetFromRender(door->second);
    return 1;
}

int32_t ge_Scene::UpdateActiveObjects() {
    // currentRoom is read again for each character, so a change made by one update holds for the
    // next.
    for (ge_Character *c = characters.First(); c; c = characters.Next(c))
        if (currentRoom && c->place == currentRoom)
            c->UpdateActiveObjects(this);
    return 1;
}

// ---- portal views ----

int32_t ge_SegmentInCameraView(const ge_Portal &portal, const float cameraPosition[3],
                               const float cameraTarget[3], float fieldOfView) {
    double a[2], b[2], d[2];
    // An endpoint exactly at the camera keeps a zero direction, so its cosine is 0 and it counts
    // as 90 degrees off the axis.
    Direction(cameraPosition, portal.segment[0], portal.segment[2], a);
    Direction(cameraPosition, portal.segment[3], portal.segment[5], b);
    Direction(cameraPosition, cameraTarget[0], cameraTarget[2], d);
    // An endpoint straight ahead (or behind) is measured, not refused.
    const double cosA = std::clamp(a[0] * d[0] + a[1] * d[1], -1.0, 1.0);
    const double cosB = std::clamp(b[0] * d[0] + b[1] * d[1], -1.0, 1.0);
    const double angleA = std::acos(cosA), angleB = std::acos(cosB);
    const double half = fieldOfView * 0.5 * kDegToRad;
    // With a field of view of 90 degrees half is 45, so one endpoint 30 degrees off the axis is
    // enough.
    if (angleA <= half || angleB <= half)
        return 1;
    // The height components of d x a and d x b (x, z plane as x, y).
    const double crossA = d[1] * a[0] - d[0] * a[1];
    const double crossB = d[1] * b[0] - d[0] * b[1];
    // Equal signs mean that both endpoints lie on the same side of the view axis, so the segment
    // cannot span the view.
    if ((crossA < 0.0) == (crossB < 0.0))
        return 0;
    // The endpoints are on opposite sides, both outside the view. Angles of 60 and 60 degrees add
    // up to about 2.09 radians, so the segment passes in front and is seen; 100 and 100 give about
    // 3.49 and it passes behind.
    return angleA + angleB < 3.4 ? 1 : 0;
}

int32_t ge_UpdateSegmentVisibility(ge_Scene &scene) {
    ge_NodeHandle *camera = scene.currentCamera;
    ge_Room *room = scene.currentRoom;
    if (!camera || !room)
        return 1;
    // The first pass updates each portal before anything is redrawn, so one rebuild covers several
    // changes.
    bool changed = false;
    for (ge_Portal *p = room->portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p)) {
        float position[3] = {}, target[3] = {}, fov[3] = {};
        camera->GetVector(position, GE_VEC_POSITION);
        camera->GetVector(target, GE_VEC_TARGET);
        camera->GetVector(fov, GE_VEC_FOV);
        const int32_t seen = ge_SegmentInCameraView(*p, position, target, fov[0]);
        p->previousVisibility = seen;
        if (seen != p->visibility) {
            p->visibility = seen;
            changed = true;
        }
    }
    if (!changed)
        return 1;
    // Clearing must come first, then the room, then what lies behind the portals; clearing later
    // would drop the sets just added.
    ge_GetSceneEngine()->ClearRenderSet(scene.world);
    scene.SetPlace(room, 1);
    for (ge_Portal *p = room->portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p)) {
        if (!p->visibility)
            continue;
        AddSet(scene, p->entities);
        AddCharactersOf(scene, p->targetRoom, GE_CHAR_ALIVE);
    }
    return 1;
}

void ge_GameParts::UpdatePortalViews(ge_Scene &scene) {
    // A door opening draws its own sets with its own camera until it ends.
    if (!ge_GetGame().doorFlag)
        ge_UpdateSegmentVisibility(scene);
}

// ---- random placement ----

void ge_PlaceRandomPositionObjects(ge_Scene &scene, int64_t seed) {
    ge_Character *main = scene.mainCharacter;
    // The first match ends the search; scene.mainCharacter itself is not changed.
    for (ge_Character *c = scene.characters.First(); c && !main; c = scene.characters.Next(c))
        if (c->controlMode == GE_CONTROL_MAIN_PLAYER)
            main = c;
    if (!main || !scene.world)
        return;
    ge_EntitySet *markers =
        ge_GetSceneEngine()->MakeEntitySet(scene.world, kMarkerPattern, "createdset");
    if (!markers)
        return;
    std::vector<ge_NodeHandle *> pool;
    markers->BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *m = markers->Next())
        pool.push_back(m);
    // The pool goes on using the markers after this, so they must outlive the set that listed
    // them.
    delete markers;
    if (pool.empty())
        return;
    // Seeded once before the draws, so the same seed with the same markers and objects in the same
    // order gives the same placement.
    ge_RandomSeed(static_cast<uint32_t>(seed));
    for (ge_Object *o = main->objects.First(); o && !pool.empty();
         o = ge_NamedList<ge_Object>::Next(o)) {
        if (!(o->flags & GE_OBJ_RANDOMPOS))
            continue;
        // The drawn slot is filled with the front marker and the front is erased, so no marker
        // serves twice: from A, B, C, D a draw of 2 takes C and leaves B, A, D.
        const size_t r = static_cast<size_t>(ge_RandomNext()) % pool.size();
        ge_NodeHandle *marker = pool[r];
        pool[r] = pool.front();
        pool.erase(pool.begin());
        // An object without an entity has by now used up a marker and a draw.
        if (!o->entity)
            continue;
        float position[3] = {};
        e3dMatrix orientation;
        MarkerPose(marker, position, orientation);
        o->entity->SetProperty(kPlacedProperty, 1);
        o->entity->SetVectorV(position, GE_VEC_POSITION);
        o->entity->SetOrientation(3, orientation);
        const char *markerName = marker->Name();
        // A name of seven characters or fewer has no room part, so no room is looked up.
        ge_Room *room = std::strlen(markerName) > kMarkerRoomAt
                            ? scene.FindRoom(markerName + kMarkerRoomAt)
                            : nullptr;
        // The object stays at its marker even when no room is found; it just joins no room's set.
        if (!room)
            continue;
        if (!room->objects)
            room->objects = new ge_EntitySet("Objects");
        room->objects->Add(o->entity);
    }
}

void ge_GameParts::PlaceRandomObjects(ge_Scene &scene, int64_t seed) {
    ge_PlaceRandomPositionObjects(scene, seed);
}

void ge_LightsOffForAnimSets(ge_Scene &scene) {
    if (!scene.world || !scene.world->entities.memberCount)
        return;
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c)) {
        for (ge_AnimSet *s = c->animSets.First(); s; s = ge_NamedList<ge_AnimSet>::Next(s)) {
            // A name without "_" has no prefix (its blank would make the pattern "*", every
            // light of the world).
            if (!s->entity || !std::strchr(s->entity->Name(), '_'))
                continue;
            char prefix[GE_NAME_MAX];
            ge_NamePrefix(s->entity->Name(), prefix);
            char pattern[GE_NAME_MAX + 2];
            std::snprintf(pattern, sizeof pattern, "%s*", prefix);
            ge_EntitySet *set =
                ge_GetSceneEngine()->MakeEntitySet(scene.world, pattern, "createdset");
            if (!set)
                continue;
            // The set exists only for this call and is deleted in the same turn of the loop.
            set->SetPropertyAll(kLightOnProperty, 0);
            delete set;
        }
    }
}
