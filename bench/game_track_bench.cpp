// The track's two queries of every 5 ms car step, on a ground of 20,000 triangles made in
// memory (100 x 100 cells of 2 m with gentle bumps), along a car's path: the car body's box
// query with the swept box test on each triangle it reaches, and a wheel's ray cast down from
// a fresh contact. Targets on one core: at most 2 us per box query (BM_TrackBoxQuery), 0.5 us
// per ray cast.

#include "bench_ground.h"
#include "game/core/units.h"
#include "game/vehicle/swept_box.h"
#include "game/vehicle/track.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using bench_ground::Ground;
using bench_ground::Ground20k;
using bench_ground::kCell;
using bench_ground::kCells;

Ground20k &World() {
    static Ground20k g;
    return g;
}

// Where the car is at each 5 ms step: once round a circle of 60 m radius about the middle of
// the ground at 20 m/s (0.1 m a step), so that consecutive queries are near each other, as the
// car's are. x, z and the heading for each step.
std::vector<float> Path() {
    std::vector<float> p;
    const float centre = kCells * kCell / 2, radius = 60.0f;
    const int steps = int(2 * 3.14159265f * radius / 0.1f);
    for (int i = 0; i < steps; ++i) {
        const float a = float(i) / float(steps) * 2 * 3.14159265f;
        p.push_back(centre + radius * std::cos(a));
        p.push_back(centre + radius * std::sin(a));
        p.push_back(a + 3.14159265f / 2);
    }
    return p;
}

struct SweptContext {
    const ge_OrientedBox *box;
    const float *velocity;
    int32_t meets;
    int32_t tested;
};

int32_t OnBodyTriangle(ge_CollisionTriangle *t, void *context) {
    SweptContext &c = *static_cast<SweptContext *>(context);
    const float still[3] = {0, 0, 0};
    ++c.tested;
    if (ge_SweptBoxTriangleTest(0.005f, t->V(0), t->V(1), t->V(2), still, *c.box, c.velocity) ==
        GE_SWEPT_MEETS)
        ++c.meets;
    return 1;
}

// The car body's query along the path: its world box (a car-sized box turned to the heading)
// asks the tree, and each triangle reached gets the swept test. lift: the height of the box's
// bottom above the ground under its centre.
void BoxQueries(benchmark::State &state, float lift) {
    Ground20k &g = World();
    const std::vector<float> path = Path();
    ge_OrientedBox box;
    box.extents[0] = 0.9f, box.extents[1] = 0.6f, box.extents[2] = 2.1f;
    size_t i = 0;
    int64_t meets = 0, tested = 0;
    for (auto _ : state) {
        const float x = path[i], z = path[i + 1], heading = path[i + 2];
        i = (i + 3) % path.size();
        const float c = std::cos(heading), s = std::sin(heading);
        const float rotation[9] = {c, 0, s, 0, 1, 0, -s, 0, c}; // columns are the box axes
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                box.axes[a][k] = rotation[k * 3 + a];
        box.centre[0] = x;
        box.centre[1] = Ground(x, z) + box.extents[1] + lift;
        box.centre[2] = z;
        const float velocity[3] = {s * 20.0f, 0.0f, c * 20.0f};
        ge_Aabb q;
        ge_Aabb_FromOrientedBox(&q, box.centre, box.extents[0], box.extents[1], box.extents[2],
                                rotation);
        SweptContext context = {&box, velocity, 0, 0};
        g.track.tree->Query(q, OnBodyTriangle, &context);
        meets += context.meets;
        tested += context.tested;
        benchmark::DoNotOptimize(context.meets);
    }
    state.counters["tests/query"] =
        benchmark::Counter(double(tested), benchmark::Counter::kAvgIterations);
    state.counters["meets/query"] =
        benchmark::Counter(double(meets), benchmark::Counter::kAvgIterations);
}

// Resting on the ground: the bottom at the ground's height under the centre, so the bumps
// around reach into the box. The target case.
void BM_TrackBoxQuery(benchmark::State &state) { BoxQueries(state, 0.0f); }
BENCHMARK(BM_TrackBoxQuery);

// Sunk 5 cm into the ground, so most triangles reached meet it: the worst case.
void BM_TrackBoxQueryInContact(benchmark::State &state) { BoxQueries(state, -0.05f); }
BENCHMARK(BM_TrackBoxQueryInContact);

void BM_TrackRayCast(benchmark::State &state) {
    Ground20k &g = World();
    const std::vector<float> path = Path();
    ge_MakeDefaultWheelContact();
    size_t i = 0;
    for (auto _ : state) {
        // As a wheel does each step: a fresh contact, then the cast one unit above the wheel's
        // lowest point and two units down.
        ge_WheelContact w = g_defaultWheelContact;
        const float x = path[i], z = path[i + 1];
        i = (i + 3) % path.size();
        const float o[3] = {x, Ground(x, z) + 0.7f, z}, d[3] = {0, -2, 0};
        g.track.CastRay(o, d, &w);
        benchmark::DoNotOptimize(w.hitPoint[1]);
    }
}
BENCHMARK(BM_TrackRayCast);

} // namespace
