// Cut-scene timelines on arbitrary text, as the definition reader hands them its stream: a few
// timelines in a row into one cut-scene, each then started and stepped without a world (every
// entry fires), and stopped.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/startup.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/story/cutscene.h"
#include "game_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        ge_RegisterScriptCommands();
        osi_ErrorHandler = [](const char *, va_list) { return 0; };
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    e3dTokenStream s;
    fuzz::OpenText(s, data, size);
    ge_Scene &scene = ge_GetGame().world;
    for (int timeline = 0; timeline < 3 && !s.AtEnd(); ++timeline) {
        ge_CutScene cut("fuzz");
        cut.scene = &scene;
        cut.ParseCutFile(s);
        cut.Start(nullptr, timeline == 1, 0);
        for (int step = 0; step < 64 && cut.running; ++step)
            cut.Frame(nullptr, 1, step == 63);
        ge_ScriptClearThreadTables();
    }
    s.Close();
    ge_ScriptClearPendingLinks();
    ge_Speech_Reset();
    osi_SetQuitFlag(0);
    return 0;
}
