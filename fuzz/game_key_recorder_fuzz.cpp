// Feeds arbitrary bytes to the keyboard recorder as a file of recordings: every recording is
// loaded in turn and played to its end.
#include "game/core/key_recorder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ge_KeyTape tape;
    size_t offset = 0;
    ge_KeyRecordHeader header;
    uint8_t state[256] = {};
    for (int recordings = 0; recordings < 64; ++recordings) {
        size_t next = offset;
        if (tape.Load(data, size, offset, &header, &next, "fuzz") != ge_KeyTapeLoad::Loaded)
            break;
        while (tape.PlayFrame(state)) {
        }
        offset = next;
    }
    return 0;
}
