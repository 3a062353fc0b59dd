// Reads arbitrary text as the header of a saved game.

#include "game/state/game.h"

#include "base/core/osi_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        osi_EnableErrorLog(0);
        return true;
    }();
    (void)once;
    std::string text(reinterpret_cast<const char *>(data), size);
    ge_SaveHeader header;
    ge_ReadSaveHeader(text.c_str(), &header, 1);
    return 0;
}
