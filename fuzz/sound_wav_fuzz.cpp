// Loads arbitrary bytes as a WAV sound, as a sample and as a stream, through the sound layer's
// own reader of plain PCM files (libsndfile, a library of its own, is left out).
#include "fuzz_file.h"
#include "platform/sound/sound.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sound::WavThroughSndfile(false);
    sound::FSOUND_SetOutput(sound::OUTPUT_NONE);
    sound::FSOUND_Init(22050, 8, 0);
    sound::NullOutput_FollowClock(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::ProcessFile file("sound_wav_fuzz", ".wav");
    FILE *f = std::fopen(file.path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (sound::FSOUND_SAMPLE *s =
            sound::FSOUND_Sample_Load(sound::FSOUND_FREE, file.path.c_str(), sound::LOOP_OFF, 0))
        sound::FSOUND_Sample_Free(s);
    // A looping stream read past its end twice: the reader rewinds.
    if (sound::FSOUND_STREAM *s =
            sound::FSOUND_Stream_OpenFile(file.path.c_str(), sound::LOOP_NORMAL, 0)) {
        sound::FSOUND_Stream_Play(sound::FSOUND_FREE, s);
        int16_t out[2 * 512];
        for (int i = 0; i < 8; ++i)
            sound::NullOutput_Mix(out, 512);
        sound::FSOUND_Stream_Close(s);
    }
    return 0;
}
