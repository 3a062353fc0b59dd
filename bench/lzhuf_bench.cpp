// LZHUF encode and decode throughput on a megabyte of scene-like text and of random bytes.
#include "base/files/lzhuf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures LZHUF packing and unpacking on two inputs of 1,048,576 bytes, one repetitive and one
// close to incompressible. Both inputs come from fixed seeds and are built once, then shared
// read-only by the two benchmarks. Encode times the packing and reports the size ratio; Decode
// packs once beforehand, times only the unpacking and then compares the result with the input.
constexpr size_t SIZE = 1 << 20;

// Every line draws the name, all three numbers and the line kind, even those it does not print.
// Adding, dropping or reordering a draw therefore changes all the text after it, and with it the
// ratio and the timings.
std::vector<uint8_t> SceneText() {
    static const char *const names[] = {"wall", "floor", "door01", "lamp", "crate", "window"};
    std::mt19937 rng(3);
    std::string s;
    char buf[128];
    while (s.size() < SIZE) {
        const char *name = names[rng() % 6];
        int a = (int)(rng() % 100), b = (int)(rng() % 10), c = (int)(rng() % 50);
        switch (rng() % 6) {
        case 0:
            snprintf(buf, sizeof buf, "Mesh %s {\n  Material %s\n", name, name);
            break;
        case 1:
            snprintf(buf, sizeof buf, "  pos: %d.%d 0.0 %d.5\n", a, b, c);
            break;
        case 2:
            snprintf(buf, sizeof buf, "  rot: 0 %d 0\n", a);
            break;
        case 3:
            snprintf(buf, sizeof buf, "  diffuse %d.%d 0.5 1.0\n}\n", b, a);
            break;
        case 4:
            snprintf(buf, sizeof buf, "Light lamp%d { range: %d }\n", b, a);
            break;
        default:
            snprintf(buf, sizeof buf, "// %s room\n", name);
            break;
        }
        s += buf;
    }
    // The loop stops only after reaching SIZE, so the text may overshoot; the cut can fall in the
    // middle of a line.
    s.resize(SIZE);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> RandomBytes() {
    std::mt19937 rng(4);
    std::vector<uint8_t> b(SIZE);
    for (auto &c : b)
        c = (uint8_t)rng();
    return b;
}

// Both inputs are built at the first call, whichever is asked for. That call comes before the
// timed loop, and the reference stays valid until the program ends.
const std::vector<uint8_t> &Input(int which) {
    static const std::vector<uint8_t> text = SceneText();
    static const std::vector<uint8_t> random = RandomBytes();
    return which == 0 ? text : random;
}

void Encode(benchmark::State &state) {
    const std::vector<uint8_t> &in = Input((int)state.range(0));
    int32_t packed = 0;
    for (auto _ : state) {
        uint8_t *out = e3dLzhuf_Encode(in.data(), (int32_t)in.size(), &packed);
        benchmark::DoNotOptimize(out);
        // The encoder returns a new buffer on each pass, which the caller releases, so the time
        // includes allocation and release.
        free(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    // Packed size over original size: 0.25 would mean packed to a quarter. The input never
    // changes, so the last pass's size stands for them all.
    state.counters["ratio"] = (double)packed / (double)in.size();
    state.SetLabel(state.range(0) == 0 ? "scene text" : "random");
}

void Decode(benchmark::State &state) {
    const std::vector<uint8_t> &in = Input((int)state.range(0));
    int32_t packedSize = 0;
    uint8_t *packed = e3dLzhuf_Encode(in.data(), (int32_t)in.size(), &packedSize);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            e3dLzhuf_Decode(packed, packedSize, out.data(), (int32_t)out.size()));
    }
    free(packed);
    // Compared after the loop to keep it out of the timing; this checks what the last pass left in
    // the buffer.
    if (out != in)
        state.SkipWithError("decoded data differs");
    // Counts unpacked bytes, as Encode does, so the two rates can be set side by side.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.SetLabel(state.range(0) == 0 ? "scene text" : "random");
}

BENCHMARK(Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
