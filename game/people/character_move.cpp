// Placing a character on the floor: at a shape's point, at a height read from a shape or a
// ramp, at a point; the standby pose and the touch test against the other characters.

#include "base/core/matrix.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/move_math.h"
#include "game/people/portal_views.h"
#include "game/people/sensors.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/walk/walk_geometry.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <memory>

namespace {

// The floor-plane direction from a to b made length 1; zero when the points coincide.
void FloorDirection(const ge_ShapePoint &a, const ge_ShapePoint &b, float &dx, float &dz) {
    dx = b.x - a.x;
    dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Written as a negated comparison so that a NaN length also ends in a zero direction instead
    // of a division. For a normal case, a step of (3, 4) has length 5 and becomes (0.6, 0.8).
    if (!(length > 0.0f)) {
        dx = dz = 0.0f;
        return;
    }
    dx /= length;
    dz /= length;
}

} // namespace

// Gives the height of the entity's origin above the floor, taken from the start position of the
// standby sequence and multiplied by the entity's y scale. A start height of 90 at scale 1.1 gives
// 99. Without an entity, sequences or a table the result is 0, which puts the origin on the floor
// itself.
float ge_Character::StandingHeight() {
    if (!entity || entity->SequenceCount() < 1)
        return 0.0f;
    ge_AnimInfo *table = entity->GetAnimTable(nullptr, nullptr, 0, 0);
    if (!table)
        return 0.0f;
    int32_t sequence = slots ? slots[GE_SLOT_STANDBY].sequence[0] : -1;
    // A missing or out-of-range standby sequence falls back to sequence 0, which exists because
    // the count was tested above.
    if (sequence < 0 || sequence >= entity->SequenceCount())
        sequence = 0;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    entity->GetScale(scale);
    return scale[1] * table[sequence].startPosition.y;
}

void ge_Character::StorePosition(const float p[3]) {
    // All five remembered positions are set together, so none of them still holds the place the
    // character has left.
    for (int i = 0; i < 3; ++i)
        placed[i] = last[i] = reference[i] = saved[i] = placedOnShape[i] = p[i];
}

// Puts the character on the shape's point a, facing point b. When both points coincide on the
// floor plane the angle is 0.
void ge_Character::SetPosVector(const ge_Shape &shape) {
    if (!entity)
        return;
    float dx = 0.0f, dz = 0.0f;
    FloorDirection(shape.a, shape.b, dx, dz);
    // The angle between (0, 0, -1) and d; towards +x turns clockwise seen from above.
    float angle = (dx == 0.0f && dz == 0.0f) ? 0.0f
                                             : std::acos(std::fmax(-1.0f, std::fmin(1.0f, -dz)));
    // The arc cosine gives only the size of the turn, from 0 to pi, and the sign of dx supplies
    // the side: a direction of (1, 0) becomes -pi/2 and (-1, 0) becomes +pi/2.
    if (dx > 0.0f)
        angle = -angle;
    const float turn[3] = {0.0f, angle, 0.0f};
    entity->RotateV(3, turn, 0.0f);
    const float p[3] = {shape.a.x, shape.a.y + StandingHeight(), shape.a.z};
    entity->SetVectorV(p, GE_VEC_POSITION);
    StorePosition(p);
    if (scene && scene->mainCharacter == this)
        scene->cameraRefresh = 1;
}

// Sets the height on a sloping shape: a line square to the ramp is drawn from the character, and
// the place where it meets the ramp gives the share of the climb. If they do not meet, the
// character stays where it is.
void ge_Character::SetYInterpVector(const ge_Shape &shape) {
    if (!entity)
        return;
    float dx = 0.0f, dz = 0.0f;
    FloorDirection(shape.a, shape.b, dx, dz);
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    const ge_Line2d ramp({shape.a.x, shape.a.z}, {shape.b.x, shape.b.z});
    // The probe is 100 units long and goes to one side only. For a ramp running towards +x it
    // points towards +z, so it reaches the ramp from smaller z values and not from larger ones.
    const ge_Line2d probe({p[0], p[2]}, {p[0] - 100.0f * dz, p[2] + 100.0f * dx});
    if (ramp.ClassifySegment(probe, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
        return;
    bool crosses = false;
    const double t = ramp.Intersect(probe, &crosses, nullptr, GE_WALK_EPS);
    if (!crosses)
        return;
    // For a ramp from (0, 0) to (200, 0) rising from 0 to 40, a character at (50, -30) meets it at
    // t = 0.25, so the floor there is 10 and StandingHeight is added to that.
    p[1] = shape.a.y + static_cast<float>(t) * (shape.b.y - shape.a.y) + StandingHeight();
    entity->SetVectorV(p, GE_VEC_POSITION);
    StorePosition(p);
}

void ge_Character::SetYVector(const ge_Shape &shape) {
    if (!entity)
        return;
    float p[3] = {};
    // Read first so that x and z keep their values; only the height comes from the shape.
    entity->GetVector(p, GE_VEC_POSITION);
    p[1] = shape.a.y + StandingHeight();
    entity->SetVectorV(p, GE_VEC_POSITION);
    StorePosition(p);
}

void ge_Character::ResetPosition(float x, float y, float z, int32_t add) {
    if (!entity)
        return;
    // With add set, y is a floor height and the standing height goes on top; without it, y is
    // already the height of the entity's origin.
    const float p[3] = {x, add ? y + StandingHeight() : y, z};
    entity->SetVectorV(p, GE_VEC_POSITION);
    StorePosition(p);
    if (scene && scene->mainCharacter == this)
        scene->cameraRefresh = 1;
}

// Changes only the animation; the state and any walk in progress stay as they are.
void ge_Character::ForceStay() {
    if (entity && slots && slots[GE_SLOT_STANDBY].sequence[0] >= 0)
        entity->PlaySequence(slots[GE_SLOT_STANDBY].sequence[0], 0);
}

int32_t ge_Character::CollidesWithOthers() {
    if (!entity || !scene)
        return 0;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    int32_t touching = 0;
    for (ge_Character *q = scene->characters.First(); q; q = scene->characters.Next(q)) {
        if (!Touches(q, p))
            continue;
        touching = 1;
        // Touching the main character counts for the result but not for collisionCount and
        // collisionSum. Both fields are only added to here, so they keep growing from call to call
        // until something else clears them.
        if (q != scene->mainCharacter) {
            ++collisionCount;
            for (int i = 0; i < 3; ++i)
                collisionSum[i] += q->last[i];
        }
    }
    return touching;
}

// Changes the character to another animation set in place. The old set's events are switched off
// first, while currentAnimSet and eventSequence still point at them; position and orientation then
// pass from the old entity to the new one before setplace reads the position.
int32_t ge_Character::SwitchEntity(ge_AnimSet *set) {
    if (!set)
        return 0;
    if (currentAnimSet) {
        ge_SensorEvents_AllOff(&currentAnimSet->defaultEvents);
        ge_SensorEvents_AllOff(currentAnimSet->SequenceEvents(eventSequence));
    }
    // Without an old entity these defaults are used, so the new one is placed at the origin,
    // unrotated.
    float p[3] = {};
    e3dMatrix m;
    m.SetIdentity();
    if (entity) {
        entity->GetVector(p, GE_VEC_POSITION);
        entity->GetOrientation(m);
    }
    // A set without its own entity keeps the present one, and only the slots, table and sub-object
    // flags change.
    if (set->entity) {
        entity = set->entity;
        entity->SetVectorV(p, GE_VEC_POSITION);
        entity->SetOrientation(3, m);
    }
    slots = set->slots;
    animTable = set->animTable;
    setplace(place);
    currentAnimSet = set;
    if (entity && set->hiddenSubObject[0])
        entity->SetChildMeshFlags(set->hiddenSubObject, 4, 1);
    if (entity && set->shownSubObject[0])
        entity->SetChildMeshFlags(set->shownSubObject, 4, 0);
    if (scene && place) {
        ge_GetSceneEngine()->ClearRenderSet(scene->world);
        scene->SetPlace(place, 1);
    }
    // The portals go back to 0 whether or not portal views are on; ge_UpdateSegmentVisibility then
    // runs only when they are.
    if (scene && scene->currentRoom)
        for (ge_Portal *q = scene->currentRoom->portals.First(); q;
             q = ge_NamedList<ge_Portal>::Next(q))
            q->visibility = 0;
    eventSequence = 0;
    if (scene && ge_GetGame().portalViews)
        ge_UpdateSegmentVisibility(*scene);
    return 1;
}

int32_t ge_Character::SwitchEntityByName(const char *setName) {
    // A null name reaches SwitchEntity as a null set, which returns 0 and changes nothing.
    return SwitchEntity(setName ? animSets.Find(setName) : nullptr);
}

int32_t ge_Character::IsWalkable(float x, float, float z) const {
    if (!place || !place->currentGraph || place->currentGraph->scene.IsEmpty())
        return 0;
    // The graph is flat: its second coordinate is the world's z, and the height is ignored. Only a
    // point classed as inside is accepted.
    return place->currentGraph->LocatePoint({x, z}, GE_WALK_EPS) == GE_PLACE_INSIDE;
}

// Stores the route as flat triples of x, 0 and z. The old route is cleared before any test, so
// when no way is found walkPath is empty and pathCursor is 0. The spare argument only reserves
// memory for further points.
void ge_Character::StartWalkTo(float x, float, float z, int32_t spare) {
    walkPath.clear();
    pathCursor = 0;
    pathFlags = 1;
    if (!entity || !place || !place->currentGraph)
        return;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    std::unique_ptr<ge_PointList> path = place->currentGraph->FindPath({p[0], p[2]}, {x, z});
    if (!path || path->size() < 2)
        return;
    walkPath.reserve(3 * (path->size() - 1 + (spare > 0 ? spare : 0)));
    // Point 0 is where the character already stands, so it is left out. A path of 4 points gives 9
    // floats and a pathCursor of 3.
    for (size_t k = 1; k < path->size(); ++k) {
        walkPath.push_back(static_cast<float>((*path)[k].x));
        walkPath.push_back(0.0f);
        walkPath.push_back(static_cast<float>((*path)[k].y));
    }
    pathCursor = static_cast<int32_t>(path->size() - 1);
}

namespace {

// The angle to turn to face (x, z) and the sign test; false when facing straight to or away.
bool TurnAngle(ge_NodeHandle *entity, float x, float z, float *angle, bool *positive) {
    float p[3] = {}, f[3] = {0.0f, 0.0f, -1.0f};
    entity->GetVector(p, GE_VEC_POSITION);
    entity->GetForward(f);
    float d[3] = {x - p[0], 0.0f, z - p[2]};
    ge_Normalise(d);
    ge_Normalise(f);
    const float c = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    // This also keeps the arc cosine within its domain when rounding pushes the product slightly
    // past 1.
    if (c >= 1.0f || c <= -1.0f)
        return false;
    *angle = std::acos(c);
    *positive = ge_CrossY(f, d) > 0.0f;
    return true;
}

} // namespace

// Measures in all three axes, so a difference in height counts. The -1 for a missing character or
// entity can't be mistaken for a distance, but a caller that tests for "closer than" must rule it
// out first.
float ge_Character::DistanceToTarget(const ge_Character *other) const {
    if (!other || !entity)
        return -1.0f;
    // To the other's entity, as DistanceTo.
    float p[3] = {}, q[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    if (other->entity)
        other->entity->GetVector(q, GE_VEC_POSITION);
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

int32_t ge_Character::FindNearestAlive(ge_Character **out, float radius) const {
    if (!out || !entity || !scene)
        return out && *out ? 1 : 0;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    // The radius is converted as in if_MainCharDistance: 3 becomes 300 units when ge_WorldScale is
    // 1.
    const float reach = radius * 100.0f * ge_WorldScale;
    for (ge_Character *q = scene->characters.First(); q; q = scene->characters.Next(q)) {
        // Only living characters with an entity in the same place are considered, and never the
        // character itself.
        if (q == this || !q->entity || q->place != place || !(q->flags & GE_CHAR_ALIVE))
            continue;
        float o[3] = {};
        q->entity->GetVector(o, GE_VEC_POSITION);
        const float d[3] = {o[0] - p[0], o[1] - p[1], o[2] - p[2]};
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= reach)
            *out = q;
    }
    return *out ? 1 : 0;
}

int32_t ge_Character::SeesMainCharacter() const {
    const ge_Character *main = scene ? scene->mainCharacter : nullptr;
    if (!main || !entity || !main->entity || main->place != place || !place ||
        !place->currentGraph || place->currentGraph->scene.IsEmpty())
        return 0;
    float p[3] = {}, q[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    main->entity->GetVector(q, GE_VEC_POSITION);
    const ge_Line2d segment({p[0], p[2]}, {q[0], q[2]});
    // The main character is seen when the straight floor line between the two stays inside the
    // walkable area. Heights play no part, and a line that leaves the area counts as blocked.
    return place->currentGraph->TestSegment(segment, GE_WALK_EPS) == GE_SEGMENT_INSIDE;
}

// Compares only the directions the two characters face, not where they stand. The result is 1 or 0
// for the side and -1 without another character; a missing entity counts as facing (0, 0, -1).
int32_t ge_Character::TurnSideTo(const ge_Character *other) const {
    if (!other)
        return -1;
    float f[3] = {0.0f, 0.0f, -1.0f}, g[3] = {0.0f, 0.0f, -1.0f};
    if (entity)
        entity->GetForward(f);
    if (other->entity)
        other->entity->GetForward(g);
    float n[3] = {g[0] - f[0], g[1] - f[1], g[2] - f[2]};
    ge_Normalise(n);
    return ge_CrossY(n, f) <= 0.0f ? 1 : 0;
}

// Makes the whole turn in one call. A result of 0 means nothing was turned, which includes already
// facing the point.
int32_t ge_Character::TurnTowards(float x, float, float z) {
    float angle = 0.0f;
    bool positive = false;
    if (!entity || !TurnAngle(entity, x, z, &angle, &positive))
        return 0;
    entity->Rotate(2, 0.0f, positive ? angle : -angle, 0.0f, 0.0f);
    return 1;
}

int32_t ge_Character::TurnTowardsLimited(float x, float, float z, float maxAngle) {
    float angle = 0.0f;
    bool positive = false;
    if (!entity || !TurnAngle(entity, x, z, &angle, &positive))
        return 0;
    // Returns 1 while the limit cuts the turn. With a limit of 0.1 and 0.25 to go, two calls turn
    // 0.1 and return 1, and the third turns the last 0.05 and returns 0.
    const bool limited = angle >= maxAngle;
    if (limited)
        angle = maxAngle;
    entity->Rotate(2, 0.0f, positive ? angle : -angle, 0.0f, 0.0f);
    return limited ? 1 : 0;
}

// Works in two phases, called once per step: first it turns by at most runPathIncAngle, then it
// runs the slot's sequence towards walkTarget. The result is 1 only while turning is left.
int32_t ge_Character::StepTowards(int32_t slot, float x, float y, float z) {
    if (!entity)
        return 0;
    if (turningPhase) {
        const int32_t more = TurnTowardsLimited(x, y, z, runPathIncAngle);
        entity->PlaySequence(0, 0);
        if (more)
            return 1;
        turningPhase = 0;
        float p[3] = {};
        entity->GetVector(p, GE_VEC_POSITION);
        walkTarget[0] = x;
        // The target takes the character's own height, so the y argument has no effect on the run.
        // It is fixed when the turn ends, and a later change of x or z counts only after the next
        // turning phase.
        walkTarget[1] = p[1];
        walkTarget[2] = z;
    }
    const int32_t sequence = slots && slot >= 0 && slot < GE_ANIM_SLOTS ? slots[slot].sequence[0]
                                                                        : -1;
    // A slot without a sequence, or a path run that returns 0, goes back to turning, so the next
    // call aims again at the point it is given.
    if (sequence < 0 || !entity->RunPathSequence(sequence, &walkTarget, 1))
        turningPhase = 1;
    return 0;
}
