// The keyboard walking step: a probe ahead of the character tested against the walls of the
// room's walk map and the collision polygons of its active objects, sliding along a wall met
// at an angle; the touch tests against objects and the push away from other characters.

#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/move_math.h"
#include "game/people/object.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/walk/walk_bsp.h"
#include "game/walk/walk_geometry.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <algorithm>
#include <cmath>

namespace {

// The slide at the end of Walk works on the angle between the heading and the wall's line, from 0
// to 90 degrees. Above 20 degrees the character is turned, by 5 degrees or by what is left to 90
// if that is less; at 20 or below it is only marked as blocked.
constexpr float kSlideMinAngle = 0.3490658f; // 20 degrees
constexpr float kSlideMaxTurn = 0.0872665f;  // 5 degrees
constexpr float kSlideCapAngle = 1.4835298f; // 85 degrees
constexpr float kRightAngle = 1.5707963f;

bool KeyDown(const char *binding) { return (*ge_KeyStateByteFor(binding) & GE_KEY_DOWN) != 0; }

// The nearest crossing so far of the probe with a wall.
struct WallHit {
    ge_Line2d wall;
    // Squared distance from the probe's start to the crossing. A negative value means no hit yet,
    // and Walk and FindWallHit both test for it.
    double distance2 = -1.0;

    // Takes the edge a-b when the probe crosses it within the edge, nearer than the best so
    // far; front: the edge's front side must face the probe's start.
    void Offer(const ge_Line2d &probe, const ge_Point2d &a, const ge_Point2d &b, bool front) {
        const ge_Line2d edge(a, b);
        if (edge.ClassifySegment(probe, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
            return;
        if (front && !edge.IsFront(probe.a, GE_WALK_EPS))
            return;
        bool crosses = false;
        // u is the position along the edge, 0 at a and 1 at b, so values outside that range cross
        // the edge's line beyond its ends and are no hit.
        const double u = edge.Intersect(probe, &crosses, nullptr, GE_WALK_EPS);
        if (!crosses || u < 0.0 || u > 1.0)
            return;
        const ge_Point2d at = edge.PointAt(u);
        const double dx = at.x - probe.a.x, dy = at.y - probe.a.y;
        const double d2 = dx * dx + dy * dy;
        // An equally distant crossing does not replace the stored one, so of two edges meeting at
        // a corner the first one offered stays.
        if (distance2 >= 0.0 && d2 >= distance2)
            return;
        distance2 = d2;
        wall = edge;
    }
};

} // namespace

// The test is not symmetric: crossRoomCollision on q lets it meet the main character from another
// place, but has no effect when any other character asks.
bool ge_Character::MeetsForCollision(const ge_Character *q) const {
    if (q == this || q->state == GE_STATE_WAITING || q->state == GE_STATE_WALK_TO)
        return false;
    const bool isMain = scene && scene->mainCharacter == this;
    if (q->place != place && !(isMain && q->crossRoomCollision))
        return false;
    if (!(q->flags & GE_CHAR_ALIVE) || q->state == GE_STATE_DEAD)
        return false;
    // A zero range on either side takes the pair out of collision altogether.
    return collisionRange != 0.0f && q->collisionRange != 0.0f;
}

bool ge_Character::Touches(const ge_Character *q, const float p[3]) const {
    if (!MeetsForCollision(q))
        return false;
    // The other character counts at its last accepted position, this one at the position passed
    // in. Height is ignored.
    const float dx = q->last[0] - p[0], dz = q->last[2] - p[2];
    // The ranges are scaled by 100 and the world scale: 0.3 and 0.4 at scale 1 touch at 70 units
    // or less.
    const float reach = (collisionRange + q->collisionRange) * 100.0f * ge_WorldScale;
    return std::sqrt(dx * dx + dz * dz) <= reach;
}

// Returns 1 when the entity's current position lies within the operation range of an active object
// that is examinable and not pickable. The range is compared as it stands, without the world
// scale, and a zero range excludes the object.
int32_t ge_Character::ObjectCollision() {
    if (!entity)
        return 0;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    for (ge_Object *o = activeObjects; o; o = o->nextActive) {
        if (!o->entity || o->entity == entity || (o->flags & GE_OBJ_PICKABLE) ||
            !(o->flags & GE_OBJ_EXAMINABLE) || o->operationRange == 0.0f)
            continue;
        float q[3] = {};
        o->entity->GetVector(q, GE_VEC_POSITION);
        const float dx = q[0] - p[0], dz = q[2] - p[2];
        if (std::sqrt(dx * dx + dz * dz) <= o->operationRange)
            return 1;
    }
    return 0;
}

int32_t ge_Character::PushAwayFromOthers() {
    if (!autoWalk || !entity || !scene || state == GE_STATE_WAITING || state == GE_STATE_WALK_TO)
        return 0;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    const ge_Character *met = nullptr;
    // The loop does not stop at the first contact, so with several characters touching, the last
    // one in the list sets the direction.
    for (ge_Character *q = scene->characters.First(); q; q = scene->characters.Next(q))
        if (Touches(q, p))
            met = q;
    if (!met)
        return 0;
    float d[3] = {p[0] - met->last[0], 0.0f, p[2] - met->last[2]};
    const float length = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // A positive count also lets Walk go on for a character that waits, is walking to a target or
    // stands still.
    knockFrames = 10;
    knockStep = ge_WorldScale * 20.0f * 0.1f;
    // Two characters on exactly the same spot give length 0; the direction then stays zero instead
    // of dividing by it.
    for (int k = 0; k < 3; ++k)
        knockDirection[k] = length > 0.0f ? -d[k] / length : 0.0f;
    return 1;
}

// Stores the corners as a flat list of x, 0, z triples, so four corners give 12 floats. A null
// polygon leaves the path empty.
void ge_Character::SetPathFromPolygon(const ge_Polygon *polygon) {
    walkPath.clear();
    pathCursor = 0;
    pathFlags = 0;
    if (!polygon)
        return;
    for (const ge_ShapePoint &q : polygon->points) {
        walkPath.push_back(q.x);
        walkPath.push_back(0.0f);
        walkPath.push_back(q.z);
    }
    pathCursor = polygon->Count();
}

// Tries every wall of the map, from either side, and keeps the nearest crossing. Without a hit it
// returns 0, writes -1 to distance2 and leaves the shared hit segment as it was; with one it
// publishes the wall there for ge_Bsp_GetLastHit.
int32_t ge_Character::FindWallHit(const ge_Line2d &segment, const ge_Bsp &map, double *distance2) {
    WallHit best;
    ge_WalkScene_ForEachWall(map.scene, [&](const ge_Point2d &a, const ge_Point2d &b) {
        best.Offer(segment, a, b, false);
    });
    if (distance2)
        *distance2 = best.distance2;
    if (best.distance2 < 0.0)
        return 0;
    ge_Bsp_SetHitSegment(static_cast<float>(best.wall.a.x), static_cast<float>(best.wall.a.y),
                         static_cast<float>(best.wall.b.x), static_cast<float>(best.wall.b.y));
    return 1;
}

// Accepts or refuses the step when no wall has to be slid along: 0 means the position is free and
// becomes last, 1 means blocked and last keeps the previous good position.
int32_t ge_Character::FreeStep(int32_t segmentResult, int32_t containing, const float p[3],
                               int32_t *objectCollision) {
    // Tested before the other conditions so that the caller learns of an object touched even when
    // something else blocks the step.
    const int32_t touchesObject = ObjectCollision();
    if (objectCollision)
        *objectCollision = touchesObject;
    if (segmentResult != GE_SEGMENT_INSIDE || containing || !IsWalkable(p[0], p[1], p[2]) ||
        touchesObject || CollidesWithOthers())
        return 1;
    last[0] = p[0];
    // The height comes from the placing and its offset, not from the entity's current position.
    last[1] = placed[1] + offset[1];
    last[2] = p[2];
    return 0;
}

// Returns 1 when the step is blocked and 0 when it is free or nothing had to be tested. Most early
// exits with 0 leave last untouched.
int32_t ge_Character::Walk(int32_t *objectCollision) {
    if (objectCollision)
        *objectCollision = 0;
    ge_Game &game = ge_GetGame();
    // Done ahead of the exits below, so portals are checked even with collision switched off.
    if (game.portalViews && scene && scene->mainCharacter == this)
        scene->CheckPortals(this);
    if (!game.collision || !entity)
        return 0;
    if ((state == GE_STATE_WAITING || state == GE_STATE_WALK_TO) && knockFrames <= 0)
        return 0;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    const ge_PathGraph *map = place ? place->currentGraph : nullptr;
    // Without walls to test, only objects and other characters can block, and last takes the
    // entity's full position, height included.
    if (!map || map->scene.IsEmpty()) {
        const int32_t touchesObject = ObjectCollision();
        if (objectCollision)
            *objectCollision = touchesObject;
        if (touchesObject || CollidesWithOthers())
            return 1;
        for (int k = 0; k < 3; ++k)
            last[k] = p[k];
        return 0;
    }
    const int32_t sequence = entity->CurrentSequenceNumber();
    // A sequence number outside the table counts as standing still, which also keeps the index
    // valid.
    const bool still = !animTable || sequence < 0 || sequence >= entity->SequenceCount() ||
                       animTable[sequence].travelDistance == 0.0f;
    if (still && !blockedAhead && knockFrames <= 0)
        return 0;

    // The probe ahead, by the keys held.
    float f[3] = {0.0f, 0.0f, -1.0f};
    entity->GetForward(f);
    const bool back = KeyDown("Backstep");
    const bool running = KeyDown("Run") || KeyDown("Other run key");
    float reach = back ? -5.5f : !running ? 16.5f : 5.5f;
    // After a block the probe is longer, for instance 49.5 instead of 16.5 when walking forward,
    // so the wall is still found from further off. A negative reach puts the probe behind the
    // character.
    if (blockedAhead)
        reach = back ? -49.5f : !running ? 49.5f : 27.5f;
    reach *= ge_WorldScale;
    const ge_Line2d probe({p[0], p[2]}, {p[0] + reach * f[0], p[2] + reach * f[2]});

    // Cleared first so that a wall from an earlier probe cannot pass for this one's.
    ge_Bsp_SetHitSegment(0.0f, 0.0f, 0.0f, 0.0f);
    const int32_t segmentResult = map->TestSegment(probe, GE_WALK_EPS);
    int32_t containing = 0;
    for (ge_Object *o = activeObjects; o; o = o->nextActive)
        if ((o->flags & GE_OBJ_COLLISION) && o->polygon && o->polygon->Contains(p[0], p[1], p[2]))
            ++containing;

    const bool moving = state == GE_STATE_WALK || state == GE_STATE_RUN;
    // Outside the walk and run states there is no sliding: the step is just accepted or refused.
    if (!moving) {
        blockedAhead = 0;
        return FreeStep(segmentResult, containing, p, objectCollision);
    }

    WallHit best;
    // Inside an object's polygon no wall is searched for. The best hit stays empty, and FreeStep
    // refuses the step because containing is not zero.
    if (!containing) {
        for (ge_Object *o = activeObjects; o; o = o->nextActive) {
            if (!(o->flags & GE_OBJ_COLLISION) || !o->polygon)
                continue;
            const std::vector<ge_ShapePoint> &points = o->polygon->points;
            for (size_t k = 0; k < points.size(); ++k) {
                // The modulo closes the polygon with the edge from its last point to its first.
                const ge_ShapePoint &a = points[k], &b = points[(k + 1) % points.size()];
                best.Offer(probe, {a.x, a.z}, {b.x, b.z}, true);
            }
        }
        double wallDistance2 = -1.0;
        if (segmentResult == GE_SEGMENT_CROSSES && FindWallHit(probe, *map, &wallDistance2) &&
            (best.distance2 < 0.0 || wallDistance2 < best.distance2)) {
            // The wall is read back from the segment FindWallHit has just published, so nothing
            // that sets that segment may come between the two calls.
            ge_Bsp_GetLastHit(&best.wall);
            best.distance2 = wallDistance2;
        }
    }
    if (best.distance2 < 0.0) {
        const int32_t blocked = FreeStep(segmentResult, containing, p, objectCollision);
        // A refused step keeps the flag, and with it the longer probe.
        if (!blocked)
            blockedAhead = 0;
        return blocked;
    }

    // Along the wall: a wall met at an angle turns the character by at most 5 degrees a step
    // so that it slides along it; one met nearly along its line stops it. The angle is the
    // one to the wall's line, whichever way the wall was drawn.
    float n[3] = {static_cast<float>(best.wall.b.x - best.wall.a.x), 0.0f,
                  static_cast<float>(best.wall.b.y - best.wall.a.y)};
    ge_Normalise(n);
    float g[3] = {f[0], f[1], f[2]};
    ge_Normalise(g);
    float along = g[0] * n[0] + g[1] * n[1] + g[2] * n[2];
    if (along < 0.0f) {
        for (float &v : n)
            v = -v;
        along = -along;
    }
    // Rounding can lift the product of two unit vectors slightly above 1, where acos gives no
    // number.
    float b = std::acos(std::clamp(along, -1.0f, 1.0f));
    if (b > kSlideMinAngle) {
        blockedAhead = 0;
        // Meeting the wall at 60 degrees leaves 30 to the right angle, so b becomes 85 and the
        // turn is 5 degrees; at 87 degrees the turn is the remaining 3.
        if (kRightAngle - b > kSlideMaxTurn)
            b = kSlideCapAngle;
        // A turn to the left (positive) leaves the wall on the right.
        const bool left = ge_CrossY(g, n) > 0.0f;
        // Holding the opposite turn key suppresses the automatic turn, so the two do not fight.
        // The step counts as blocked either way.
        if (!KeyDown(left ? "Turn right" : "Turn left"))
            entity->Rotate(2, 0.0f, left ? kRightAngle - b : b - kRightAngle, 0.0f, 0.0f);
        return 1;
    }
    // At 20 degrees or less there is no turn; the flag makes the next step probe further.
    blockedAhead = 1;
    return 1;
}
