// Reads arbitrary text as a configuration file and writes nothing.

#include "base/core/osi_log.h"
#include "game/state/game.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        osi_EnableErrorLog(0);
        return true;
    }();
    (void)once;
    // One game serves every input, so what one text sets is still there for the next. The error
    // log is switched off before it is made.
    static std::unique_ptr<ge_Game> game = std::make_unique<ge_Game>();
    std::string text(reinterpret_cast<const char *>(data), size);
    game->ReadConfigFile(text.c_str(), 1);
    return 0;
}
