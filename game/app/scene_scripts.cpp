// The scene's per-frame scripts and the start-up run of a pass.

#include "game/app/scene_scripts.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/dialog.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Runs the scene's scripts at start-up and in each frame, and draws the text that goes with them.
// RunCharacterScripts handles the start-up programs; RunScripts draws first, then runs the
// first-frame programs, a requested cut scene, the shortcut programs and last the frame's threads.
// Text that arrives at run time, the one-off text and the cut-scene launcher, goes through
// CompileLinkRun. The load state and firstFrame decide between them whether the first-frame
// programs run.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;

// Compiles text into program, links and runs it once; a text that links badly shows the
// message and is not run.
void CompileLinkRun(ge_Scene &scene, ge_ScriptProgram *program, const char *text) {
    // The same program object serves again and again, as the cut-scene launcher does, so its old
    // instructions go first.
    ge_ScriptClear(program);
    e3dTokenStream stream;
    stream.OpenString(text, -1);
    const int32_t compiled =
        ge_ScriptCompile(program, stream, &scene, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    stream.Close();
    if (!compiled)
        return;
    // The link pass is given the scene and not this program, so a link failure in another script
    // keeps this one from running too.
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

// The state is 0 before the start, 1 while rolling and -1 once over. The tick counter is reset
// here but not advanced.
void ge_CreditsStep(ge_Scene &scene) {
    ge_Game &game = ge_GetGame();
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    ge_CreditsTimer &credits = scene.credits;
    if (credits.state < 0)
        return;
    bool wrapped = false;
    if (credits.state == 0) {
        game.creditsTable = readers.FindTextTable("CREDITS");
        if (!game.creditsTable) {
            // A missing table ends the roll for good, so the lookup is not repeated each frame.
            credits.state = -1;
            return;
        }
        credits.state = 1;
        credits.ticks = 0;
        readers.RewindTextTable(game.creditsTable);
        readers.NextTextLine(game.creditsTable, game.creditsLine, sizeof game.creditsLine,
                             &wrapped);
    }
    // At 30 frames per second show is 90 and gap 150: ticks 0 to 89 draw the line, 90 to 150 draw
    // nothing, and 151 takes the next line.
    const int32_t show = static_cast<int32_t>(3.0f * ge_SceneFps);
    const int32_t gap = static_cast<int32_t>(5.0f * ge_SceneFps);
    if (credits.ticks > gap) {
        credits.ticks = 0;
        readers.NextTextLine(game.creditsTable, game.creditsLine, sizeof game.creditsLine,
                             &wrapped);
        // The line just read is the table's first again, so the roll ends before drawing it.
        if (wrapped) {
            credits.state = -1;
            return;
        }
    }
    // Counter values 0 to 3 s show the line (the frame that takes a line shows it too), up to
    // 5 s nothing.
    if (credits.ticks < show)
        ge_GetSceneEngine()->DrawText(1.0f, 94.0f, game.creditsColour, 0, game.creditsLine);
}

void ge_DrawRecorderState() {
    const int32_t mode = ge_GetGame().keyRecorderMode;
    if (mode == 1)
        ge_GetSceneEngine()->DrawText(0.0f, 50.0f, 0xFF0000, 0, "RECORDING");
    else if (mode == 2)
        ge_GetSceneEngine()->DrawText(0.0f, 50.0f, 0xFF0000, 0, "PLAYBACK");
}

void ge_DrawRoomInfo(ge_Scene &scene) {
    ge_DrawRecorderState();
    // Right Shift, Left Shift and R.
    for (int code : {54, 42, 19})
        if (!(ge_KeyState[code] & GE_KEY_DOWN))
            return;
    const char *room = ge_GetSceneReaders()->MainCharacterRoomName(scene);
    if (!scene.mainCharacter || !room)
        return;
    // The label takes 14 characters, so a room name longer than 49 is cut.
    char text[64];
    snprintf(text, sizeof text, "Current Room: %s", room);
    ge_GetSceneEngine()->DrawText(0.0f, 40.0f, 0xFFFF03, 0, text);
}

void ge_DrawSlotInfo(ge_Character *character) {
    // The capacity is passed as a count of numbers, not bytes; the rows below are drawn at 10, 16,
    // 22 and so on.
    int32_t numbers[GE_SCENE_TABLE * 4];
    const int32_t n = ge_GetSceneReaders()->CharacterSlots(
        character, numbers, static_cast<int32_t>(sizeof numbers / sizeof numbers[0]));
    for (int32_t i = 0; i < n; ++i) {
        char text[32];
        snprintf(text, sizeof text, "Slot : %d", numbers[i]);
        ge_GetSceneEngine()->DrawText(0.0f, 10.0f + 6.0f * static_cast<float>(i), 0x00FF00, 0,
                                      text);
    }
}

int32_t ge_Scene::RunScripts() {
    ge_Game &game = ge_GetGame();
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    // Listed answers take the banner's rows: the player must read the one to choose.
    if (!ge_DialogAnswersListed())
        ge_DrawDemoBanner();
    if (currentVehicle)
        readers.DrawVehicleHud(*this);
    if (game.messageTicks > 0)
        ge_GetSceneEngine()->DrawText(25.0f, 50.0f, kYellow, 0, game.message);
    if (game.consoleOpen)
        readers.DrawConsoleLine();

    // While a load is under way firstFrame stays set and these programs wait. The menu's program
    // runs before the scene's own.
    if (firstFrame && game.loadState == GE_LOAD_NONE) {
        if (menu) {
            ge_ScriptProgram *startUp = readers.MenuStartUpProgram(menu);
            if (startUp && startUp->first)
                ge_ScriptRun(startUp);
        }
        ge_ScriptRun(&runtimeProgram);
        ge_ScriptClear(&game.oneOffProgram);
        if (game.oneOffText[0])
            CompileLinkRun(*this, &game.oneOffProgram, game.oneOffText);
        // Emptied after the run, so the text runs once; anything written to it during that run is
        // dropped as well.
        game.oneOffText[0] = 0;
        firstFrame = 0;
    }
    if (game.loadState == GE_LOAD_DONE) {
        // After a load in place the first-frame programs do not run again.
        game.loadState = GE_LOAD_NONE;
        game.oneOffText[0] = 0;
        firstFrame = 0;
    }

    // While execution is reserved the request stays pending and is tried again next frame. An
    // unknown name drops it without a message.
    if (cutSceneRequest && !ge_ReservedExecution) {
        if (readers.FindCutScene(cutSceneName)) {
            char text[256];
            // For the name "intro" the thread reserves execution, plays intro, waits for it and
            // then frees execution; the last "end" closes the block for the compiler.
            snprintf(text, sizeof text,
                     "reserve_execut begin_thread \n play_cut %s \n wait_cut %s\n free_execut \n "
                     "end_thread \n end",
                     cutSceneName, cutSceneName);
            CompileLinkRun(*this, &cutSceneLauncher, text);
        }
        cutSceneRequest = 0;
    }

    // Every key-down runs its shortcut, with a menu or an interface screen open as well.
    for (int32_t i = 0; i < GE_SHORTCUTS; ++i) {
        const int32_t code = shortcutKeys[i] & 0xFF;
        const int32_t down = ge_KeyState[code] & GE_KEY_DOWN;
        // Only the change from up to down counts, so a held key runs its program once and must be
        // released before it can run again.
        if (!shortcutPrevious[i] && down)
            ge_ScriptRun(&shortcutPrograms[i]);
        shortcutPrevious[i] = down;
    }

    ge_ScriptRunRThreads();
    return 1;
}

int32_t ge_Scene::RunCharacterScripts() {
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    // The characters and the lip-sync materials are all made by now.
    BindLabialInfo();
    for (ge_NamedRecord *character = characters.first; character; character = character->next) {
        readers.PlaceMainCharacterAtStart(*this, character);
        ge_ScriptProgram *start = readers.CharacterStartProgram(character);
        if (!start || !start->first)
            continue;
        int32_t runs = 0;
        // A nonzero result means the program still waits. Reaching the limit gives up on this
        // character only; the next ones still get their run.
        while (ge_ScriptRun(start)) {
            if (++runs >= GE_START_PROGRAM_RUNS_MAX) {
                osi_ErrorLog("start program of %s still waits after %d runs", character->name,
                             runs);
                break;
            }
        }
    }
    // Comes after every character's start program and runs once; its result is not looked at, so a
    // wait is not repeated here.
    ge_ScriptRun(&begintimeProgram);
    if (world)
        ge_GetSceneEngine()->PlayFirstSequences(world);
    return 1;
}
