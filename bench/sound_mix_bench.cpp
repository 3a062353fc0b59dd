// Mixing cost: one second of 32 looping channels at 44100 Hz through the null output, each
// channel at its own frequency so that every one resamples.

#include "platform/sound/sound.h"
#include "tests/platform/sound/wav_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes a generated sine WAV to a temporary file, loads it as a looping sample into a mixer
// started on the null output, and starts it on 32 channels. Only the pulls of mixed frames into a
// buffer are timed. Clock following is off while the loop runs, and is switched back on after the
// mixer closes.
void BM_Mix32Channels(benchmark::State &state) {
    const int rate = 44100;
    std::string path = "/tmp/veskar_sound_mix_bench.wav";
    std::string bytes = wavtest::SineWav(22050, 440, 1.0, 8000);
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
        // From 11025 for i = 0 up to 42025 for i = 31, so no channel matches the 44100 output
        // rate.
        sound::FSOUND_SetFrequency(ch, 11025 + i * 1000);
        sound::FSOUND_SetVolume(ch, 40);
    }
    // Two values per frame, 88200 in all; the mix call takes the count in frames.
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
