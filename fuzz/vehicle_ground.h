#pragma once
// The ground under the cars of the vehicle fuzz target and the vehicle value sweep.

#include "game/vehicle/triangle_tree.h"

namespace fuzz {

// A flat square side metres across at height 0, centred on the origin, in cells x cells quads
// of two upward-facing triangles, added to tree (which the caller builds).
inline void AddFlatGround(ge_TriangleTree &tree, float side, int cells) {
    const float step = side / float(cells);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const float x = -side / 2 + step * float(i), z = -side / 2 + step * float(j);
            const float a[3] = {x, 0, z}, b[3] = {x, 0, z + step}, c[3] = {x + step, 0, z},
                        d[3] = {x + step, 0, z + step};
            tree.AddTriangle(a, b, c, nullptr);
            tree.AddTriangle(c, b, d, nullptr);
        }
}

} // namespace fuzz
