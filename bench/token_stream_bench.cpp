// Raw stream reads: byte by byte from memory and from a mapped file, as the token reader
// takes them, and 4-byte binary values.
#include "base/text/token_stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Times draining the same text through e3dTokenStream in three ways: single bytes from memory,
// single bytes from a file, and 4-byte values from memory. The values read are summed and the sum
// is handed to DoNotOptimize, so the compiler cannot drop the reads.
constexpr size_t SIZE = 1 << 20;

const std::string &Text() {
    static const std::string text = [] {
        // The fixed seed gives the same text on each run, which keeps results comparable.
        std::mt19937 rng(5);
        std::string s;
        while (s.size() < SIZE)
            s += "Mesh box" + std::to_string(rng() % 100) + " { pos: 1.0 2.0 3.0 }\n";
        // The last line appended can overshoot; the cut makes the length exactly the SIZE that the
        // byte rates are computed from.
        s.resize(SIZE);
        return s;
    }();
    return text;
}

// Needs a freshly opened stream and leaves it at its end, so callers reopen it for each pass.
void ReadBytes(e3dTokenStream &s, benchmark::State &state) {
    uint64_t sum = 0;
    char c;
    while (!s.AtEnd() && s.Read(&c, 1))
        sum += (uint8_t)c;
    benchmark::DoNotOptimize(sum);
}

void MemoryBytes(benchmark::State &state) {
    e3dTokenStream s;
    for (auto _ : state) {
        s.OpenString(Text().data(), (int32_t)Text().size());
        ReadBytes(s, state);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SIZE);
}

void MappedFileBytes(benchmark::State &state) {
    const char *name = "token_stream_bench.tmp";
    FILE *f = fopen(name, "wb");
    if (!f) {
        state.SkipWithError("cannot write the temporary file");
        return;
    }
    fwrite(Text().data(), 1, Text().size(), f);
    fclose(f);
    e3dTokenStream s;
    for (auto _ : state) {
        // Opening and closing are timed along with the reads.
        if (!s.OpenRead(name)) {
            state.SkipWithError("cannot open the temporary file");
            break;
        }
        ReadBytes(s, state);
        s.Close();
    }
    remove(name);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SIZE);
}

void MemoryWords(benchmark::State &state) {
    e3dTokenStream s;
    for (auto _ : state) {
        s.OpenMemory(Text().data(), (int32_t)Text().size());
        uint32_t sum = 0, v = 0;
        // SIZE is a multiple of 4, so 262144 reads use up the text with no tail. The unsigned sum
        // may wrap, which does no harm.
        while (!s.AtEnd() && s.Read(&v, 4))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SIZE);
}

BENCHMARK(MemoryBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(MappedFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryWords)->Unit(benchmark::kMillisecond);

} // namespace
