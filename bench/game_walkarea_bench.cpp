// Path queries on a walk area of 500 outline points (a star of 250 spikes with a ring of eight
// pillars) and on a 40-point star of the same kind; only queries that need the A* search count.

#include "game/walk/walk_path.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

ge_WalkScene StarScene(int spikes) {
    ge_WalkScene s;
    for (int i = 0; i < 2 * spikes; ++i) {
        double a = M_PI * i / spikes;
        double r = i % 2 ? 60.0 : 100.0;
        s.outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int k = 0; k < 8; ++k) {
        double a = 2 * M_PI * k / 8, cx = 30 * std::cos(a), cy = 30 * std::sin(a);
        s.obstacles.push_back(
            {{cx - 2, cy - 2}, {cx - 2, cy + 2}, {cx + 2, cy + 2}, {cx + 2, cy - 2}});
    }
    return s;
}

struct Area {
    ge_PathGraph graph;
    std::vector<std::pair<ge_Point2d, ge_Point2d>> queries; // pairs that need a search
    explicit Area(int spikes) {
        graph.BuildBsp(StarScene(spikes));
        graph.BuildGraph();
        uint32_t state = 123456;
        auto next = [&] {
            state = state * 214013u + 2531011u;
            return ((state >> 16) & 0x7FFF) / 32767.0 * 200.0 - 100.0;
        };
        while (queries.size() < 256) {
            ge_Point2d a{next(), next()}, b{next(), next()};
            if (graph.LocatePoint(a, GE_WALK_EPS) != GE_PLACE_INSIDE ||
                graph.LocatePoint(b, GE_WALK_EPS) != GE_PLACE_INSIDE)
                continue;
            if (graph.IsBlocked(ge_Line2d(a, b)))
                queries.push_back({a, b});
        }
    }
};

Area &TheArea(int spikes) {
    static Area big(250), small(20);
    return spikes == 250 ? big : small;
}

// state.range(0): spikes of the star (two outline points each).
void BM_FindPath(benchmark::State &state) {
    Area &area = TheArea((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const auto &q = area.queries[i++ % area.queries.size()];
        auto path = area.graph.FindPath(q.first, q.second);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["nodes"] = (double)area.graph.nodes.size() - 2;
    state.counters["regions"] = (double)area.graph.mesh.regions.size();
}
BENCHMARK(BM_FindPath)->Arg(250)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
