// The object record's defaults, its inside rule and its reference point and range.

#include "game/world/object.h"

#include "game/shell/entity.h"
#include "game/shell/units.h"
#include "game/world/shape.h"

#include <cmath>

// Decides whether a point lies within an object's reach, and gives the point and range that
// distance choices use. Both answers come from the object's anchors: UpdateInside tries polygon,
// range shape, then entity, and stores its result through SetInside, while GetPositionAndRange
// skips the polygon.
ge_Object::ge_Object(const char *name) : ge_NamedRecord(name), range(150.0f * ge_WorldScale) {}

int32_t ge_Object::SetInside(int32_t mode) {
    if (mode == 1)
        flags |= GE_OBJ_INSIDE;
    else if (mode == 0)
        flags &= ~GE_OBJ_INSIDE;
    return flags & GE_OBJ_INSIDE;
}

int32_t ge_Object::UpdateInside(float x, float y, float z) {
    if (polygon)
        return SetInside(polygon->Contains(x, y, z) ? 1 : 0);
    // With nothing to anchor it, the object cannot be stood in, so the flag is cleared.
    if (!entity && !rangeShape)
        return SetInside(0);
    float centre[3] = {};
    float reach = range;
    if (rangeShape) {
        centre[0] = rangeShape->a.x;
        centre[2] = rangeShape->a.z;
        reach = rangeShape->Radius();
    } else {
        entity->GetVector(centre, GE_VEC_POSITION);
    }
    const float dx = x - centre[0], dz = z - centre[2];
    return SetInside(std::sqrt(dx * dx + dz * dz) < reach ? 1 : 0);
}

void ge_Object::GetPositionAndRange(float point[3], float *outRange) {
    if (rangeShape) {
        point[0] = rangeShape->a.x;
        point[1] = rangeShape->a.y;
        point[2] = rangeShape->a.z;
        const float r = rangeShape->Radius();
        *outRange = r > 0.0f ? r : 0.0f;
        return;
    }
    *outRange = range;
    // Without a shape or entity the caller's point stays as it was; only the range is written.
    if (!entity)
        return;
    if (!(flags & GE_OBJ_DOOR)) {
        entity->GetVector(point, GE_VEC_POSITION);
        return;
    }
    entity->GetVector(point, GE_VEC_BOX_CENTRE);
    // The leaves' box centres are averaged: x of 100 and 300 gives 200.
    if (secondLeaf) {
        float other[3] = {point[0], point[1], point[2]};
        secondLeaf->GetVector(other, GE_VEC_BOX_CENTRE);
        for (int k = 0; k < 3; ++k)
            point[k] = (point[k] + other[k]) / 2.0f;
    }
}
