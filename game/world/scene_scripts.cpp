// The scene's per-frame scripts and the start-up run of a pass.

#include "game/world/scene_scripts.h"

#include "game/script/script.h"
#include "game/shell/game.h"
#include "game/shell/keys.h"
#include "game/world/scene.h"
#include "game/world/scene_load.h"

#include "base/osi_log.h"
#include "base/token_stream.h"

#include <cstdio>

// Runs the scene's programs each frame, and the characters' start programs in a separate start-up
// run. A frame draws its texts first, then runs the first-frame programs, a requested cut-scene,
// the programs of shortcut keys just pressed and last the script threads. The members firstFrame
// and cutSceneRequest hold work that is still due and are cleared once it is dealt with. This
// variable holds a cut-scene request back for as long as it is not zero.
int32_t ge_ReservedExecution = 0;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;

// Compiles text into program, links and runs it once; a text that links badly shows the
// message and is not run.
void CompileLinkRun(ge_Scene &scene, ge_ScriptProgram *program, const char *text) {
    ge_ScriptClear(program);
    e3dTokenStream stream;
    stream.OpenString(text, -1);
    const int32_t compiled =
        ge_ScriptCompile(program, stream, &scene, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    stream.Close();
    if (!compiled)
        return;
    if (!ge_ScriptLinkAll(&scene)) {
        osi_ShowMessage("Error Post Compiling Scripts");
        return;
    }
    ge_ScriptRun(program);
}

} // namespace

void ge_DrawDemoBanner() {
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    engine.DrawText(75.0f, 90.0f, kWhite, 6, "ALL TRACKS");
    engine.DrawText(0.0f, 94.0f, kWhite, 6, "Korvane 2002");
    engine.DrawText(74.0f, 96.0f, kWhite, 4, "Physics Engine demo v1.0");
}

int32_t ge_Scene::RunScripts() {
    ge_Game &game = ge_GetGame();
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    ge_DrawDemoBanner();
    if (currentVehicle)
        readers.DrawVehicleHud(*this);
    if (game.messageTicks > 0)
        ge_GetSceneEngine()->DrawText(25.0f, 50.0f, kYellow, 0, game.message);
    if (game.consoleOpen)
        readers.DrawConsoleLine();

    // With any other load state the block is passed over and firstFrame stays set, so these
    // programs wait for a later frame.
    if (firstFrame && game.loadState == GE_LOAD_NONE) {
        if (menu) {
            ge_ScriptProgram *startUp = readers.MenuStartUpProgram(menu);
            if (startUp && startUp->first)
                ge_ScriptRun(startUp);
        }
        ge_ScriptRun(&runtimeProgram);
        // Cleared even when there is no new text, so a one-off program from an earlier pass does
        // not stay behind.
        ge_ScriptClear(&game.oneOffProgram);
        if (game.oneOffText[0])
            CompileLinkRun(*this, &game.oneOffProgram, game.oneOffText);
        // Emptied after its run, so the same text is not compiled a second time.
        game.oneOffText[0] = 0;
        firstFrame = 0;
    }
    if (game.loadState == GE_LOAD_DONE) {
        // After a load in place the first-frame programs do not run again.
        game.loadState = GE_LOAD_NONE;
        game.oneOffText[0] = 0;
        // The first-frame block above needs GE_LOAD_NONE, which is set only after it has been
        // passed; with firstFrame 0 it is passed over in the next frame too.
        firstFrame = 0;
    }

    // While execution is reserved the request stays pending and is tried again next frame. A name
    // that no cut-scene has drops the request without running anything.
    if (cutSceneRequest && !ge_ReservedExecution) {
        if (readers.FindCutScene(cutSceneName)) {
            char text[256];
            snprintf(text, sizeof text,
                     "reserve_execut begin_thread \n play_cut %s \n wait_cut %s\n free_execut \n "
                     "end_thread \n end",
                     cutSceneName, cutSceneName);
            CompileLinkRun(*this, &cutSceneLauncher, text);
        }
        cutSceneRequest = 0;
    }

    for (int32_t i = 0; i < GE_SHORTCUTS; ++i) {
        const int32_t code = shortcutKeys[i] & 0xFF;
        const int32_t down = ge_KeyState[code] & GE_KEY_DOWN;
        // Runs on the press only: previous 0 and key down starts the program, and in the next
        // frame previous is set, so a held key does not start it again until it has been released.
        if (!shortcutPrevious[i] && down)
            ge_ScriptRun(&shortcutPrograms[i]);
        shortcutPrevious[i] = down;
    }

    ge_ScriptRunRThreads();
    return 1;
}

int32_t ge_Scene::RunCharacterScripts() {
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    for (ge_NamedRecord *character = characters.first; character; character = character->next) {
        // Done before the start program, so a position the program sets is the one that stays. It
        // is also done for characters without a program.
        readers.PlaceMainCharacterAtStart(*this, character);
        ge_ScriptProgram *start = readers.CharacterStartProgram(character);
        if (!start || !start->first)
            continue;
        int32_t runs = 0;
        // A result other than 0 means the program still waits, and it is run again at once, with
        // no frame in between.
        while (ge_ScriptRun(start)) {
            if (++runs >= GE_START_PROGRAM_RUNS_MAX) {
                osi_ErrorLog("start program of %s still waits after %d runs", character->name,
                             runs);
                break;
            }
        }
    }
    ge_ScriptRun(&begintimeProgram);
    if (world)
        ge_GetSceneEngine()->PlayFirstSequences(world);
    return 1;
}
