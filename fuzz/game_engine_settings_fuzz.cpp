// The engine settings reader on arbitrary text: every field must stay terminated and within
// its size whatever the text holds.

#include "base/core/osi_log.h"
#include "game/core/engine_settings.h"
#include "game_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        osi_EnableDebugLog(0);
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    // Preprocessor directives would open files named by the input; the reader is what is
    // tested here.
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        if (c == '%' || c == '\0')
            c = ' ';
    ge_EngineCfg cfg;
    cfg.SetDefaults();
    cfg.ge_ReadEngineCfg(text.c_str(), 1);
    if (strnlen(cfg.rundll, sizeof cfg.rundll) >= sizeof cfg.rundll ||
        strnlen(cfg.script, sizeof cfg.script) >= sizeof cfg.script || !(cfg.fps >= 0))
        std::abort();
    return 0;
}
