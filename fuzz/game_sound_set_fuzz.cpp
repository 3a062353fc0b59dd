// Sound-set lines of room and track blocks, then the audio lines of a saved game, read from
// the same bytes (audio stays off, so no file is opened for a sample).

#include "base/text/token_stream.h"
#include "game/audio/sound_set.h"
#include "game/state/game.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    ge_Scene *scene = &ge_GetGame().world;
    {
        ge_SoundSet set;
        e3dTokenStream stream;
        if (stream.OpenString(data, (int32_t)size)) {
            std::vector<char> word((size_t)stream.TokenLimit() + 1);
            for (int n = 0; n < 10000 && stream.ReadToken(0, word.data()) >= 0; n++)
                ge_SoundSet_ParseLine(&set, nullptr, scene, stream, word.data());
            stream.Close();
        }
        ge_SoundSet_Activate(&set);
        ge_AudioUpdate(0);
        ge_SoundSet_Clear(&set);
    }
    e3dTokenStream stream;
    if (stream.OpenString(data, (int32_t)size)) {
        ge_ReadAudioState(stream);
        stream.Close();
    }
    ge_AudioReset();
    return 0;
}
