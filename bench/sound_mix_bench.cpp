// Mixing cost: one second of 32 looping channels at 44100 Hz through the null output, each
// channel at its own frequency so that every one resamples.

#include "platform/sound/sound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Put16(std::string &s, uint32_t v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

void Put32(std::string &s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A mono 16-bit PCM WAV file of a sine, written field by field.
std::string SineWav(int rate, double hz, int frames) {
    std::string s = "RIFF";
    Put32(s, 36 + (uint32_t)frames * 2);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, 1);
    Put32(s, (uint32_t)rate);
    Put32(s, (uint32_t)rate * 2);
    Put16(s, 2);
    Put16(s, 16);
    s += "data";
    Put32(s, (uint32_t)frames * 2);
    for (int i = 0; i < frames; i++)
        Put16(s, (uint16_t)(int16_t)(8000 * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

void BM_Mix32Channels(benchmark::State &state) {
    const int rate = 44100;
    std::string path = "/tmp/veskar_sound_mix_bench.wav";
    std::string bytes = SineWav(22050, 440, 22050);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        state.SkipWithError("cannot write the sample");
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    sound::FSOUND_SetOutput(sound::OUTPUT_NONE);
    sound::FSOUND_SetMixer(sound::MIXER_16BIT);
    if (!sound::FSOUND_Init(rate, 41, 0)) {
        state.SkipWithError("mixer did not start");
        return;
    }
    sound::NullOutput_FollowClock(false);
    sound::FSOUND_SAMPLE *sample =
        sound::FSOUND_Sample_Load(sound::FSOUND_FREE, path.c_str(), sound::LOOP_NORMAL, 0);
    std::remove(path.c_str());
    for (int i = 0; i < 32; i++) {
        int ch = sound::FSOUND_PlaySound(sound::FSOUND_FREE, sample);
        sound::FSOUND_SetFrequency(ch, 11025 + i * 1000);
        sound::FSOUND_SetVolume(ch, 40);
    }
    std::vector<int16_t> out((size_t)rate * 2);
    for (auto _ : state) {
        sound::NullOutput_Mix(out.data(), rate);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("one second of output per iteration");
    sound::FSOUND_Close();
    sound::NullOutput_FollowClock(true);
}
BENCHMARK(BM_Mix32Channels)->Unit(benchmark::kMillisecond);

} // namespace
