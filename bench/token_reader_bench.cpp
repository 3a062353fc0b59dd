// Tokens per second of the token reader over about 1 MB of scene-like text, read straight and
// with the same vectors written as macro calls.

#include "base/text/macro.h"
#include "base/text/token_stream.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kTargetBytes = 1 << 20;

// Mesh blocks with comments, quoted names, number suffixes and vectors; with macros the
// vectors become calls of a three-parameter macro.
std::string SceneText(bool macros) {
    std::string text;
    if (macros)
        text += "%macro Vec x y z %do ( #x, #y, #z ) %end\n";
    for (int i = 0; text.size() < kTargetBytes; ++i) {
        std::string n = std::to_string(i);
        text += "// object " + n + "\nMesh Box" + n + " {\n";
        text += "    material \"Stone Wall " + n + "\" /* shared */\n";
        text += "    colour 128c 64c 32c alpha 50%\n";
        for (int v = 0; v < 8; ++v) {
            std::string a = std::to_string(v * 0.5), b = std::to_string(i % 97), c = "-1.25";
            if (macros)
                text += "    vertex %call Vec " + a + " " + b + " " + c + "\n";
            else
                text += "    vertex ( " + a + ", " + b + ", " + c + " )\n";
        }
        text += "    flags 0x1F smooth\n}\n";
    }
    return text;
}

void ReadAll(benchmark::State &state, bool macros) {
    std::string text = SceneText(macros);
    char buf[E3D_STREAM_MAX_TOKEN + 1];
    int64_t tokens = 0;
    for (auto _ : state) {
        e3dMacros_Reset();
        e3dTokenStream s;
        s.OpenString(text.data(), static_cast<int32_t>(text.size()));
        while (s.ReadToken(0, buf) > 0)
            ++tokens;
    }
    e3dMacros_Reset();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens/s"] =
        benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
    state.counters["tokens"] = static_cast<double>(tokens / state.iterations());
}

void BM_SceneTextPlain(benchmark::State &state) { ReadAll(state, false); }
void BM_SceneTextMacros(benchmark::State &state) { ReadAll(state, true); }

} // namespace

BENCHMARK(BM_SceneTextPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneTextMacros)->Unit(benchmark::kMillisecond);
