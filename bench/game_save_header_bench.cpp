// The header read of a saved game, as the menu's Load page does it for each slot every frame:
// a small save (8 KB of text, as a save of Track02) and a big one (12 MB of text: the poses of
// 78,000 entities), packed as the game packs them. "first" reads a file whose header was
// not read before, "unchanged" one read before; "whole" is a read of the whole text through the
// token stream, as every header read cost before it stopped at the header.
#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "base/files/mapped_file.h"
#include "base/text/token_stream.h"
#include "game/state/game.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The header lines, then entity lines with poses up to length bytes, then "End.".
std::string SaveText(size_t length) {
    std::string text = "KvreSaveGameFile \nImage: \"none\" \nMainPlace: Track02 Date: \"26/12/26 "
                       "10:00 Track 2\" \n";
    char line[256];
    for (int i = 0; text.size() < length; ++i) {
        const float x = float(i % 1000) * 1.25f, z = float(i / 1000) * -3.5f;
        snprintf(line, sizeof line,
                 "Ntt: %d 0 %d 22 2 %f 0.000000 %f 1.000000 0.000000 0.000000 0.000000 "
                 "1.000000 0.000000 0.000000 0.000000 1.000000 1.000000 1.000000 1.000000 \n",
                 i, i % 40, (double)x, (double)z);
        text += line;
    }
    return text + "End. \n";
}

// The save of length bytes of text as a file; its path.
const std::string &SaveFile(size_t length) {
    static std::string paths[2];
    std::string &path = paths[length > 100000 ? 1 : 0];
    if (path.empty()) {
        path = "/tmp/save_header_bench_" + std::to_string(getpid()) + "_" + std::to_string(length) +
               ".sav";
        const std::string text = SaveText(length);
        if (!osi_WritePackedFile(text.data(), int32_t(text.size()), path.c_str()))
            abort();
        atexit([] {
            for (const std::string &p : paths)
                if (!p.empty())
                    std::remove(p.c_str());
        });
    }
    return path;
}

size_t Length(const benchmark::State &state) {
    return state.range(0) ? size_t(12) << 20 : size_t(8) << 10;
}

void Count(benchmark::State &state, int64_t decoded) {
    state.counters["unpacked_per_read"] =
        benchmark::Counter(double(decoded) / double(state.iterations()));
    state.SetLabel(state.range(0) ? "big" : "small");
}

void BM_HeaderReadFirst(benchmark::State &state) {
    osi_EnableErrorLog(0);
    const std::string &path = SaveFile(Length(state));
    const int64_t before = e3dLzhuf_DecodedBytes();
    for (auto _ : state) {
        ge_ForgetSaveHeaders();
        ge_SaveHeader header;
        benchmark::DoNotOptimize(ge_ReadSaveHeader(path.c_str(), &header));
    }
    Count(state, e3dLzhuf_DecodedBytes() - before);
}
BENCHMARK(BM_HeaderReadFirst)->Arg(0)->Arg(1);

void BM_HeaderReadUnchanged(benchmark::State &state) {
    osi_EnableErrorLog(0);
    const std::string &path = SaveFile(Length(state));
    ge_SaveHeader header;
    ge_ReadSaveHeader(path.c_str(), &header);
    const int64_t before = e3dLzhuf_DecodedBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ge_ReadSaveHeader(path.c_str(), &header));
    Count(state, e3dLzhuf_DecodedBytes() - before);
}
BENCHMARK(BM_HeaderReadUnchanged)->Arg(0)->Arg(1);

void BM_WholeTextRead(benchmark::State &state) {
    osi_EnableErrorLog(0);
    const std::string &path = SaveFile(Length(state));
    const int64_t before = e3dLzhuf_DecodedBytes();
    for (auto _ : state) {
        e3dTokenStream stream;
        if (!stream.OpenRead(path.c_str()))
            abort();
        stream.flags &= ~(uint32_t)E3D_STREAM_MACROS;
        char word[E3D_STREAM_MAX_TOKEN + 1];
        while (stream.ReadToken(0, word) >= 0 && std::string(word) != "End.")
            ;
        stream.Close();
    }
    Count(state, e3dLzhuf_DecodedBytes() - before);
}
BENCHMARK(BM_WholeTextRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
