// The walk-area file reader, then a few queries on whatever it kept and the builders on its
// walk scene.

#include "game/walk/walk_file.h"
#include "game/walk/walk_path.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ge_WalkReader in(data, size);
    ge_PathGraph graph;
    ge_PathGraph::Read(in, graph);
    const ge_Point2d probes[] = {{0, 0}, {1, 1}, {5, 5}, {-3, 2}, {100, 100}};
    for (const ge_Point2d &a : probes) {
        graph.LocatePoint(a, GE_WALK_EPS);
        graph.LocateRegion(a, GE_WALK_EPS);
        for (const ge_Point2d &b : probes) {
            graph.TestSegment(ge_Line2d(a, b), GE_WALK_EPS);
            graph.FindPath(a, b);
        }
    }
    ge_PointList corners;
    for (size_t r = 0; r < graph.mesh.regions.size() && r < 16; ++r)
        graph.mesh.GetPolygonPoints((int)r, &corners);
    ge_WalkWriter out;
    ge_PathGraph::Write(out, graph);

    // The builders on the scene read, while it is small enough for their offline cost.
    size_t points = graph.scene.outline.size();
    for (const ge_WalkPolygon &o : graph.scene.obstacles)
        points += o.size();
    if (points > 0 && points <= 12) {
        ge_PathGraph built(graph.scene);
        built.BuildGraph();
        for (const ge_Point2d &a : probes)
            for (const ge_Point2d &b : probes)
                built.FindPath(a, b);
    }
    return 0;
}
