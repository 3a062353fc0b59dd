// Track evaluations per second: a body node evaluates one position, one scale and one
// rotation track per frame. Each benchmark walks a 30-key track from its start to its end
// and over again; items are evaluations.
#include "engine/bodies/key_track.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const int kKeys = 30;
const int kFrames = 10; // per segment

void Put(std::vector<std::uint8_t> &b, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; i++)
        b.push_back((std::uint8_t)(bits >> (8 * i)));
}

// Full keys: frame, tension, continuity, bias, then the values of key i.
std::vector<std::uint8_t> Keys(int values) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < kKeys; i++) {
        Put(b, (float)(i * kFrames));
        Put(b, 0.1f);
        Put(b, -0.2f);
        Put(b, 0.3f);
        for (int v = 0; v < values; v++)
            Put(b, values == 4 && v < 3 ? (v == 1 ? 1.0f : 0.0f) : std::sin(i * 0.7f + v));
    }
    return b;
}

void FloatTrack(benchmark::State &state) {
    std::vector<std::uint8_t> b = Keys(1);
    e3dFloatTrack t = {};
    e3dTrack_BuildFloat(t, 1, kKeys, b.data(), b.size(), 0, 0, 0);
    float v = 0;
    for (auto _ : state) {
        if (!e3dTrack_Evaluate(t, v, 1))
            e3dTrack_Rewind(t);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    e3dTrack_Free(t);
}

void VectorTrack(benchmark::State &state) {
    std::vector<std::uint8_t> b = Keys(3);
    e3dVectorTrack t = {};
    e3dTrack_BuildVector(t, 1, kKeys, b.data(), b.size(), 1, 0, 0);
    e3dVector v = {0, 0, 0};
    for (auto _ : state) {
        if (!e3dTrack_EvaluateVector(t, v, 1))
            e3dTrack_Rewind(t);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    e3dTrack_Free(t);
}

void RotationTrack(benchmark::State &state) {
    std::vector<std::uint8_t> b = Keys(4);
    e3dRotationTrack t = {};
    e3dTrack_BuildRotation(t, 1, kKeys, b.data(), b.size(), 0, 0);
    e3dMatrix m;
    for (auto _ : state) {
        if (!e3dTrack_EvaluateRotation(t, m, 1))
            e3dTrack_Rewind(t);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations());
    e3dTrack_Free(t);
}

} // namespace

BENCHMARK(FloatTrack);
BENCHMARK(VectorTrack);
BENCHMARK(RotationTrack);
