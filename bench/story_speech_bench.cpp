// Speech registration: 1,024 different lines of one speaker registered into an empty table
// (target: under 20 ms on one core; each new line is compared with every earlier one).

#include "game/speech/speech.h"
#include "game/state/game.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

void BM_RegisterOneSpeakersLines(benchmark::State &state) {
    ge_Game &game = ge_GetGame();
    game.speechTracing = 0;
    std::vector<std::vector<char>> texts(GE_SPEECH_LINES, std::vector<char>(256));
    for (auto _ : state) {
        state.PauseTiming();
        ge_Speech_Reset();
        for (int i = 0; i < GE_SPEECH_LINES; ++i)
            snprintf(texts[i].data(), texts[i].size(), "Sentence number %d of the hero.", i);
        state.ResumeTiming();
        for (auto &t : texts)
            benchmark::DoNotOptimize(
                ge_Speech_RegisterLine("Hero", t.data(), static_cast<int32_t>(t.size())));
    }
    ge_Speech_Reset();
}
BENCHMARK(BM_RegisterOneSpeakersLines)->Unit(benchmark::kMillisecond);

} // namespace
