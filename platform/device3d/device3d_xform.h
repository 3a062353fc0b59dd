// The vertex buffer's transform to screen: one vertex at a time, and several at once with the
// same float operations in the same order per vertex, so both give the same bits.

#pragma once

#include <cstddef>
#include <cstdint>

namespace device3d {

// The combined matrix (row-major, _11 to _44) and the viewport terms of one transform.
struct VertexTransform {
    float m[16];
    float x0, y0, halfW, halfH, minZ, zRange;
};

// Reads `count` positions (three floats) `srcStride` bytes apart and writes each as screen x,
// y, z and 1/w (four floats) `dstStride` bytes apart.
void TransformVertices(const VertexTransform &t, const std::uint8_t *src, std::size_t srcStride,
                       std::uint8_t *dst, std::size_t dstStride, std::uint32_t count);

// For tests and benchmarks: the most vertices done at once (1: one at a time, the reference;
// 4: SSE2; 8: AVX2; 16: AVX-512; 0: the default, 8 where the CPU has AVX2, else 4). True when that
// width is the one taken (false when the CPU lacks it, which leaves the width unchanged).
// Process-wide.
bool UseVertexLanes(int lanes);

} // namespace device3d
