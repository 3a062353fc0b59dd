// Vertices transformed and lit per second: the hand-tuned and portable routines, and the four
// vertex-lighting routines over one mesh (omni lights one and four vertices at a time).

#include "engine/abi/mesh_layout.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/objects/transform.h"
#include "platform/device3d/device3d_xform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A 64 x 64 grid, the shape Points() lays out; changing the count changes the number of rows,
// since the row length of 64 is fixed there.
constexpr int kVertices = 4096;

// Gives one point more than kVertices. x and y step through -32 to 31 a row at a time and z cycles
// through 100 to 104, so every point has a positive depth: i = 67 gives (-29, -31, 102). The extra
// point, i = 4096, starts a new row at (-32, 32, 101).
std::vector<e3dVector> Points() {
    std::vector<e3dVector> v(kVertices + 1);
    for (int i = 0; i <= kVertices; i++)
        v[i] = {static_cast<float>(i % 64) - 32, static_cast<float>(i / 64) - 32, 100.0f + (i % 5)};
    return v;
}

// Runs one routine over the same points and matrix as the others, so their rates compare directly.
// Both buffers hold one element more than the count passed to fn.
void Transform(benchmark::State &state, e3dTransformHookT fn) {
    const float m[9] = {0.9f, 0.1f, 0, -0.1f, 0.9f, 0, 0, 0, 1};
    const float t[3] = {1, 2, 3};
    std::vector<e3dVector> src = Points();
    std::vector<e3dTransformedVertex> dst(kVertices + 1);
    for (auto _ : state) {
        fn(m, t, kVertices, src.data(), dst.data());
        // Nothing else reads dst, so this keeps the results in use.
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_ProjectFast(benchmark::State &s) { Transform(s, e3dTransformProject_Fast); }
void BM_ClipFast(benchmark::State &s) { Transform(s, e3dTransformClip_Fast); }
void BM_ProjectPortable(benchmark::State &s) { Transform(s, e3dTransformProject_Portable); }
void BM_ClipPortable(benchmark::State &s) { Transform(s, e3dTransformClip_Portable); }
void BM_ViewPortable(benchmark::State &s) { Transform(s, e3dTransformView_Portable); }
BENCHMARK(BM_ProjectFast);
BENCHMARK(BM_ClipFast);
BENCHMARK(BM_ProjectPortable);
BENCHMARK(BM_ClipPortable);
BENCHMARK(BM_ViewPortable);

// The 3D device's transform to screen (positions to x, y, z, 1/w) of a mesh of range(1)
// vertices, range(0) at a time (1, 4, 8 or 16).
void BM_DeviceTransform(benchmark::State &state) {
    if (!device3d::UseVertexLanes(static_cast<int>(state.range(0)))) {
        state.SkipWithError("not on this CPU");
        return;
    }
    const auto count = static_cast<std::uint32_t>(state.range(1));
    // Read with row vectors, the matrix sets w to the point's z and depth to 1.01 z - 10.1: z =
    // 100 gives 90.9, or 0.909 after the divide. With z at 100 or more, w stays well away from
    // zero.
    device3d::VertexTransform t{
        {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -10.1f, 0}, 0, 0, 320, 240, 0, 1};
    std::vector<e3dVector> src = Points();
    // Four floats a vertex match the 16-byte output stride below. The size is for the larger
    // count, so a run of 37 fills only the front.
    std::vector<float> dst(4 * std::size_t(kVertices));
    for (auto _ : state) {
        device3d::TransformVertices(t, reinterpret_cast<const std::uint8_t *>(src.data()),
                                    sizeof(e3dVector), reinterpret_cast<std::uint8_t *>(dst.data()),
                                    16, count);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The lane choice is not tied to this run's objects, so it is reset for whatever runs next.
    device3d::UseVertexLanes(0);
}
// 37 is no multiple of 4, 8 or 16: it leaves 1, 5 and 5 vertices over, so the short runs show the
// cost of the remainder, which 4096 does not have.
BENCHMARK(BM_DeviceTransform)->ArgsProduct({{1, 4, 8, 16}, {37, kVertices}});

// Fills a mesh that has vertices and normals but no faces, with one normal for each vertex.
void LitMesh(e3dMesh &mesh) {
    mesh.Allocate(kVertices, 0, 0);
    std::vector<e3dVector> src = Points();
    // Stops at kVertices because src holds one point more than the mesh.
    for (int i = 0; i < kVertices; i++)
        mesh.vertices[i] = src[i];
    mesh.mainMatrix.SetIdentity();
    mesh.ComputeBounds();
    mesh.AllocateNormals(kVertices);
    for (int i = 0; i < kVertices; i++) {
        // The points lie at z 100 to 104 and the lights at z 0, so a normal along -z faces the
        // lights.
        mesh.normals[i] = {0, 0, -1};
        mesh.normalRecords[i].renderFlags = 0x1;
    }
}

// The flags must be set before the routine is looked up, because the lookup goes by the light. The
// points are about 100 to 114 units from the source, inside the 10 to 1000 range, and at most
// about 24 degrees off the axis to the target.
void Light(benchmark::State &state, std::uint32_t flags) {
    e3dMesh mesh;
    LitMesh(mesh);
    e3dLight light;
    light.flags = flags;
    light.colour[0] = light.colour[1] = light.colour[2] = 0.5f;
    light.view.Source = {0, 0, 0};
    light.view.Target = {0, 0, 100};
    light.nearRange = 10;
    light.farRange = 1000;
    light.hotSpot = 30;
    light.fallOff = 60;
    e3dLightRoutine routine = e3dLight_RoutineFor(&light);
    // Argument 0: one vertex at a time; 1: four at a time where the CPU has it.
    if (!e3dLight_UseLanes(state.range(0) != 0)) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    for (auto _ : state) {
        routine(&light, &mesh, 0, nullptr);
        benchmark::DoNotOptimize(mesh.lightColours);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    // Argument 0 turns lanes off beyond this run, so they go back on for later benchmarks.
    e3dLight_UseLanes(true);
}

void BM_LightOmni(benchmark::State &s) { Light(s, 0); }
void BM_LightOmniAttenuated(benchmark::State &s) { Light(s, e3dLIGHT_ATTENUATION); }
void BM_LightSpot(benchmark::State &s) { Light(s, e3dLIGHT_SPOT); }
void BM_LightSpotAttenuated(benchmark::State &s) { Light(s, e3dLIGHT_SPOT | e3dLIGHT_ATTENUATION); }
BENCHMARK(BM_LightOmni)->Arg(0)->Arg(1);
BENCHMARK(BM_LightOmniAttenuated)->Arg(0)->Arg(1);
BENCHMARK(BM_LightSpot)->Arg(0);
BENCHMARK(BM_LightSpotAttenuated)->Arg(0);

// Two omni lights on a mesh as a render pass lights it (items: vertex-lights), four at a
// time: argument 0 one light after the other, 1 in a batch (both lights in one pass).
void BM_LightTwoOmni(benchmark::State &state) {
    e3dMesh mesh;
    LitMesh(mesh);
    e3dLight lights[2];
    for (int k = 0; k < 2; k++) {
        lights[k].colour[0] = lights[k].colour[1] = lights[k].colour[2] = 0.5f;
        lights[k].view.Source = {float(k) * 50.0f, 0, 0};
    }
    // Lanes are on for both arguments, so the two results differ only by the batching.
    if (!e3dLight_UseLanes(true)) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    const bool batch = state.range(0) != 0;
    for (auto _ : state) {
        if (batch)
            e3dLight_BeginBatch();
        e3dLight_LightOmni(&lights[0], &mesh, 0, nullptr);
        e3dLight_LightOmni(&lights[1], &mesh, ~0u, nullptr);
        // The batch closes inside the timed loop and before the colours are used, so any work left
        // until the end of the batch is counted.
        if (batch)
            e3dLight_EndBatch();
        benchmark::DoNotOptimize(mesh.lightColours);
    }
    // Each pass counts 4096 x 2 = 8192 items, which keeps the rate comparable with the one-light
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * kVertices * 2);
}
BENCHMARK(BM_LightTwoOmni)->Arg(0)->Arg(1);

} // namespace
