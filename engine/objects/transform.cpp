/*
 * Turns arrays of points into vertices, either projected around the centre held in
 * e3dTransformEdge or left in view space. Callers go through the three hook pointers, and the
 * projecting routines read the shared edges during the call, so these have to be set beforehand.
 * The portable routines are built on Rotate and ProjectClip, the fast ones on RotateFast and Bits,
 * which fix the rounding and compare bit patterns. A projected record carries 1 / z in its last
 * field, while a near-clipped or view-space one carries z, so check the flags before using that
 * field.
 */
#include "engine/objects/transform.h"

#include "engine/display/cpu.h"

#include <cstring>

e3dTransformEdges e3dTransformEdge = {160.0f, 100.0f, 0.0f, 0.0f, 320.0f, 200.0f, 0.0001f};

e3dTransformHookT e3dTransformProjectHook = e3dTransformProject_Portable;
e3dTransformHookT e3dTransformClipHook = e3dTransformClip_Portable;
e3dTransformHookT e3dTransformViewHook = e3dTransformView_Portable;

namespace {

struct Point {
    float x, y, z;
};

// Row-major matrix, one whole expression per axis. The language lets such an expression keep more
// precision than a float, so the last bits can differ from those of RowFast.
Point Rotate(const float *m, const float *t, const e3dVector &p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + t[0],
            m[3] * p.x + m[4] * p.y + m[5] * p.z + t[1],
            m[6] * p.x + m[7] * p.y + m[8] * p.z + t[2]};
}

// One row of the hand-tuned transform: every product and every sum is a float, in this
// order: (r0 x + r1 y) + r2 z, then + t.
float RowFast(const float *r, float t, const e3dVector &p) {
    float a = r[0] * p.x;
    float b = r[1] * p.y;
    a = a + b;
    float c = r[2] * p.z;
    a = a + c;
    return a + t;
}

Point RotateFast(const float *m, const float *t, const e3dVector &p) {
    return {RowFast(m, t[0], p), RowFast(m + 3, t[1], p), RowFast(m + 6, t[2], p)};
}

// The float's bit pattern as a signed integer: orders non-negative floats like their values,
// and puts every negative float (-0 included) below them.
std::int32_t Bits(float f) {
    std::int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

// A rotated point projected around the centre with its clip flags against the edges, or kept
// in view space with e3dCLIP_NEAR when it is not beyond the near clip distance.
e3dTransformedVertex ProjectClip(const e3dTransformEdges &e, const Point &v) {
    // Written as a negation so that a NaN depth counts as near too, as does a depth equal to the
    // near distance. Such a point is not divided by its z.
    if (!(v.z > e.nearClip))
        return {e3dCLIP_NEAR, v.x, v.y, v.z};
    // With the centre (160, 100), the point (2, 1, 4) lands at (160.5, 100.25) with 1 / z = 0.25.
    float x = v.x / v.z + e.centreX;
    float y = v.y / v.z + e.centreY;
    return {e3dTransformEdges_ClipCode(e, x, y), x, y, 1.0f / v.z};
}

} // namespace

// Has no near test, so it suits points known to lie in front: z = 0 gives infinities or NaN, and a
// negative z mirrors the point through the centre.
void e3dTransformProject_Portable(const float *rotation, const float *translation,
                                  std::int32_t count, const e3dVector *source,
                                  e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        Point v = Rotate(rotation, translation, source[i]);
        destination[i] = {0, v.x / v.z + e.centreX, v.y / v.z + e.centreY, 1.0f / v.z};
    }
}

void e3dTransformClip_Portable(const float *rotation, const float *translation, std::int32_t count,
                               const e3dVector *source, e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        destination[i] = ProjectClip(e, Rotate(rotation, translation, source[i]));
    }
}

void e3dTransformClipScaled(const float *rotation, const float *translation, std::int32_t count,
                            const e3dVector *source, const float *scale,
                            e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        const e3dVector &p = source[i];
        // The factor acts before the rotation, so the translation is not scaled.
        const e3dVector scaled{p.x * scale[i], p.y * scale[i], p.z * scale[i]};
        destination[i] = ProjectClip(e, Rotate(rotation, translation, scaled));
    }
}

void e3dTransformClipScaled16(const float *rotation, const float *translation, std::int32_t count,
                              const float *source, const float *scale,
                              e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        const float *p = source + 4 * i;
        const e3dVector scaled{p[0] * scale[i], p[1] * scale[i], p[2] * scale[i]};
        destination[i] = ProjectClip(e, Rotate(rotation, translation, scaled));
    }
}

void e3dTransformView_Portable(const float *rotation, const float *translation, std::int32_t count,
                               const e3dVector *source, e3dTransformedVertex *destination) {
    for (std::int32_t i = 0; i < count; i++) {
        Point v = Rotate(rotation, translation, source[i]);
        destination[i] = {0, v.x, v.y, v.z};
    }
}

// The hand-tuned routines read only the element in hand: giving exactly their results does
// not need the read-ahead, so callers' slack is kept but never touched here.
void e3dTransformProject_Fast(const float *rotation, const float *translation, std::int32_t count,
                              const e3dVector *source, e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        Point v = RotateFast(rotation, translation, source[i]);
        // One division and two multiplications; x * (1 / z) can differ in the last bit from the x
        // / z of the portable routine.
        float w = 1.0f / v.z;
        float x = v.x * w;
        float y = v.y * w;
        destination[i] = {0, x + e.centreX, y + e.centreY, w};
    }
}

void e3dTransformClip_Fast(const float *rotation, const float *translation, std::int32_t count,
                           const e3dVector *source, e3dTransformedVertex *destination) {
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < count; i++) {
        Point v = RotateFast(rotation, translation, source[i]);
        // Every negative depth has a smaller pattern than a non-negative near distance, so points
        // behind the viewer end here as well. The order would not hold for a negative near
        // distance.
        if (Bits(v.z) <= Bits(e.nearClip)) {
            destination[i] = {e3dCLIP_NEAR, v.x, v.y, v.z};
            continue;
        }
        float w = 1.0f / v.z;
        float x = v.x * w;
        x = x + e.centreX;
        float y = v.y * w;
        y = y + e.centreY;
        std::uint32_t clip = 0;
        // Negative zero sorts below +0, so with a left edge of 0 an x of -0 is flagged here but
        // not by e3dTransformEdges_ClipCode.
        if (Bits(x) < Bits(e.left))
            clip |= e3dCLIP_LEFT;
        // With the right edge at 320, x = 320 is flagged; e3dTransformEdges_ClipCode tests with >
        // and leaves it inside.
        if (Bits(x) >= Bits(e.right))
            clip |= e3dCLIP_RIGHT;
        if (Bits(y) < Bits(e.top))
            clip |= e3dCLIP_TOP;
        if (Bits(y) >= Bits(e.bottom))
            clip |= e3dCLIP_BOTTOM;
        destination[i] = {clip, x, y, w};
    }
}

void e3dTransformPoints_Fast(const float *rotation, const float *translation, std::int32_t count,
                             const e3dVector *source, e3dTransformedVertex *destination) {
    for (std::int32_t i = 0; i < count; i++) {
        Point v = RotateFast(rotation, translation, source[i]);
        destination[i] = {0, v.x, v.y, v.z};
    }
}

void e3dSelectTransformRoutinesFor(std::int32_t cpuKind) {
    // Back to the portable set first, so a later call with another kind undoes an earlier choice.
    e3dTransformProjectHook = e3dTransformProject_Portable;
    e3dTransformClipHook = e3dTransformClip_Portable;
    e3dTransformViewHook = e3dTransformView_Portable;
    if (cpuKind == 1 || cpuKind == 3 || cpuKind == 4) {
        e3dTransformProjectHook = e3dTransformProject_Fast;
        e3dTransformClipHook = e3dTransformClip_Fast;
    }
}

void e3dSelectTransformRoutines() { e3dSelectTransformRoutinesFor(e3dGetCpuKind()); }
