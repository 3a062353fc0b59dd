#pragma once
// The vertex routines: rotate and translate points, then project them around the viewport
// centre (optionally with clip flags against the viewport edges) or keep them in view space.
// The engine calls them through three library-wide pointers chosen for the processor kind.
// Game thread only: the pointers and the edges are library-wide.

#include "base/core/vector.h"
#include "engine/abi/transformed_vertex_layout.h"

#include <cstdint>

// (rotation: 9 floats row by row, translation: 3 floats, count, source points, destination).
// The hand-tuned routines read the source point and destination record after the last one,
// so both arrays must hold one element beyond count. A count of 0 or less transforms nothing.
using e3dTransformHookT = void (*)(const float *rotation, const float *translation,
                                   std::int32_t count, const e3dVector *source,
                                   e3dTransformedVertex *destination);

// What the projecting routines project around and clip against, in pixels, and the near clip
// distance; the render interface copies the viewport and ClipFront here before it transforms.
struct e3dTransformEdges {
    float centreX, centreY;
    float left, top, right, bottom;
    float nearClip;
};
// Starts as the initial 320 x 200 viewport, centre (160, 100), near clip distance 0.0001.
extern e3dTransformEdges e3dTransformEdge;

// The edge bits (e3dCLIP_LEFT, _RIGHT, _TOP, _BOTTOM) of a projected point outside the edges.
inline std::uint32_t e3dTransformEdges_ClipCode(const e3dTransformEdges &e, float x, float y) {
    std::uint32_t clip = 0;
    if (x < e.left)
        clip |= e3dCLIP_LEFT;
    if (x > e.right)
        clip |= e3dCLIP_RIGHT;
    if (y < e.top)
        clip |= e3dCLIP_TOP;
    if (y > e.bottom)
        clip |= e3dCLIP_BOTTOM;
    return clip;
}

// The three routine pointers. Switched at run time: e3dSelectTransformRoutines picks them for
// the processor kind (the portable ones until then).
extern e3dTransformHookT e3dTransformProjectHook;
extern e3dTransformHookT e3dTransformClipHook;
extern e3dTransformHookT e3dTransformViewHook;

// Portable routines, computed from the plain expressions (x / z).
void e3dTransformProject_Portable(const float *rotation, const float *translation,
                                  std::int32_t count, const e3dVector *source,
                                  e3dTransformedVertex *destination);
void e3dTransformClip_Portable(const float *rotation, const float *translation, std::int32_t count,
                               const e3dVector *source, e3dTransformedVertex *destination);
void e3dTransformView_Portable(const float *rotation, const float *translation, std::int32_t count,
                               const e3dVector *source, e3dTransformedVertex *destination);

// Project-and-clip of points that are first scaled each by its own factor: rotation x
// (point x scale[i]) + translation, then as e3dTransformClip_Portable. Nothing in the engine
// calls them. The second takes 16-byte points (x, y, z and a fourth float it does not read).
// scale holds count factors; a count of 0 or less transforms nothing.
void e3dTransformClipScaled(const float *rotation, const float *translation, std::int32_t count,
                            const e3dVector *source, const float *scale,
                            e3dTransformedVertex *destination);
void e3dTransformClipScaled16(const float *rotation, const float *translation, std::int32_t count,
                              const float *source, const float *scale,
                              e3dTransformedVertex *destination);

// Hand-tuned routines: each product and sum rounded to a float in a fixed order, x' times
// 1 / z', and edge tests on the floats' bit patterns (a point on the right or bottom edge is
// outside).
void e3dTransformProject_Fast(const float *rotation, const float *translation, std::int32_t count,
                              const e3dVector *source, e3dTransformedVertex *destination);
void e3dTransformClip_Fast(const float *rotation, const float *translation, std::int32_t count,
                           const e3dVector *source, e3dTransformedVertex *destination);
void e3dTransformPoints_Fast(const float *rotation, const float *translation, std::int32_t count,
                             const e3dVector *source, e3dTransformedVertex *destination);

// Sets the three pointers for the processor kind e3dGetCpuKind reports.
void e3dSelectTransformRoutines();
// The same for a given kind: kinds 1, 3 and 4 take the hand-tuned project and
// project-and-clip routines, every other kind the portable ones; view space stays portable.
void e3dSelectTransformRoutinesFor(std::int32_t cpuKind);
