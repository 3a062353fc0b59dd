// Dialog blocks on arbitrary text, as the character reader hands them a stream: a few dialogs
// of one owner in a scene listing two characters, then starts and sentence changes of each.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/startup.h"
#include "game/core/text_table.h"
#include "game/people/character.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/story/dialog.h"
#include "game_fuzz.h"
#include "platform/os/os.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogsAndBoxes();
        ge_RegisterScriptCommands();
        ge_GetGame().speechTracingOnlyCutScene = 0;
        return true;
    }();
    (void)once;
    // Exactly 65536 bytes still pass; anything longer is skipped to keep each run short.
    if (size > (1u << 16))
        return 0;
    {
        // Lives in an inner block so that the scene is gone before the text tables are cleared and
        // speech is reset.
        ge_Scene scene;
        auto *hero = new ge_Character("Hero");
        scene.characters.Append(hero);
        scene.characters.Append(new ge_Character("Guard"));
        auto *table = new TextTable("T");
        table->Add("line");
        // This list is global, not the scene's, so it is cleared at the end; otherwise each input
        // would add another table T.
        ge_TextTables().Append(table);
        e3dTokenStream s;
        s.OpenString(data, int32_t(size));
        const char *names[] = {"A", "B", "C", "D"};
        for (const char *name : names) {
            auto *d = new ge_Dialog(name);
            // Appended before parsing, so a dialog whose text fails is still listed. If B fails, A
            // and B are there but C and D are not, and the loop below still asks for all four.
            hero->dialogs.Append(d);
            if (!d->Parse(scene, hero, s) || s.AtEnd())
                break;
        }
        for (const char *name : names) {
            ge_Character_StartDialog(hero, name);
            ge_Character_ModifyDialogSentence(hero, name, -7, "T", 0);
            ge_Character_ModifyDialogSentence(hero, name, 3, "T", 40);
        }
        s.Close();
        ge_ScriptClearThreadTables();
        ge_ScriptClearPendingLinks();
    }
    ge_TextTables_Clear();
    ge_Speech_Reset();
    return 0;
}
