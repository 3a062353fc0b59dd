// Vector and matrix operations the engine runs per vertex, and the sorts and selections of
// its object sets.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "base/text/list.h"
#include "base/text/set.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times vector transforms with normalising, building matrices from Euler angles, and sorting and
// selecting by name in the engine's set and list. The inputs are computed, not random, so runs
// repeat exactly. The set and list hold bare pointers into the strings of MakeNames, so that
// vector must stay alive and unchanged while they are in use.
void BM_NormalizeTransform(benchmark::State &state) {
    e3dMatrix m;
    m.SetEuler(0.3f, 1.1f, -0.4f);
    std::vector<e3dVector> v(1024);
    // The constant z of 1.5 keeps every starting vector away from zero length; i = 10 gives (10,
    // 0, 1.5).
    for (size_t i = 0; i < v.size(); i++)
        v[i] = {(float)i, (float)(i % 7) - 3, 1.5f};
    for (auto _ : state) {
        for (e3dVector &p : v) {
            e3dVector t;
            p.Transform(t, m).Normalize(p);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_NormalizeTransform);

void BM_SetEuler(benchmark::State &state) {
    e3dMatrix m;
    float a = 0;
    for (auto _ : state) {
        m.SetEuler(a, a * 0.5f, a * 0.25f);
        // The angles move on at each pass, so the matrix cannot be computed once and reused.
        a += 0.001f;
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_SetEuler);

std::vector<std::string> MakeNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
        // 7919 is prime, so for the power-of-two sizes used here each number comes up exactly
        // once, in scattered order: with n = 256, i = 1 gives wall00239. Every third name is a
        // door, 86 of 256.
        char buf[32];
        snprintf(buf, sizeof buf, "%s%05d", i % 3 ? "wall" : "door", (i * 7919) % n);
        names.push_back(buf);
    }
    return names;
}

void BM_SetSortAndSelect(benchmark::State &state) {
    std::vector<std::string> names = MakeNames((int)state.range(0));
    e3dSet source, chosen;
    source.Reserve((int32_t)names.size());
    for (const std::string &n : names)
        source.Add(reinterpret_cast<uintptr_t>(n.c_str()));
    for (auto _ : state) {
        // The source is not refilled between passes, so only the first pass sorts the order in
        // which the names were added.
        source.Sort(0, nullptr);
        chosen.SelectMatching(source, "door* wall00001", 0);
        benchmark::DoNotOptimize(chosen.count);
    }
}
BENCHMARK(BM_SetSortAndSelect)->Arg(256)->Arg(2048);

void BM_ListSortByName(benchmark::State &state) {
    std::vector<std::string> names = MakeNames((int)state.range(0));
    e3dList list;
    for (const std::string &n : names)
        list.Append(list.NewNode(reinterpret_cast<uintptr_t>(n.c_str()), 0), 0);
    for (auto _ : state) {
        // Rebuilding the index is part of each timed pass, so the figure covers both steps.
        list.BuildIndex();
        list.Sort(E3D_LIST_TEXT_NOCASE);
        benchmark::DoNotOptimize(list.index);
    }
    list.Clear(true);
}
BENCHMARK(BM_ListSortByName)->Arg(256)->Arg(4096);

} // namespace
