// Loads arbitrary text as a scene file into a scene, with the game's readers and script world
// and an engine that makes a world whose every entity is one empty handle, then links and runs
// the scene's scripts for a few frames.

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/macro.h"
#include "game/app/game_seams.h"
#include "game/app/script_driver.h"
#include "game/app/startup.h"
#include "game/core/keys.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"
#include "game_fuzz.h"
#include "platform/os/os.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// quit_game ends the game thread, whose shutdown resets the scene; here, off any game thread,
// that would free the running program, so the command only ends its program.
ge_ScriptInstruction *EndProgram(ge_ScriptProgram *, ge_ScriptInstruction *) { return nullptr; }
int NoExit(const char *, va_list) { return 0; }

// A world that exists (without an engine scene: its sets are empty and its surfaces are not
// found), engine files that load, and entities: every name finds the same empty handle (no
// body), also the copies of entity shapes. Render sets and cameras take the base's no-ops.
class Engine : public ge_SceneEngine {
public:
    ge_World *NewWorld(const char *) override { return &storage; }
    int32_t LoadSceneFile(ge_World *, const char *, int32_t) override { return 1; }
    int32_t Prepare(ge_World *) override { return 1; }
    ge_NodeHandle *FindEntity(ge_World *world, const char *) override {
        return world ? &entity : nullptr;
    }
    ge_NodeHandle *CopyMeshEntity(ge_World *world, const char *, const char *) override {
        return world ? &entity : nullptr;
    }
    ge_World storage;
    ge_NodeHandle entity{nullptr, nullptr};
};

Engine &TheEngine() {
    static Engine engine;
    return engine;
}

} // namespace

// The one-time set-up runs before the first input, so the first input's run frees what it
// allocates, like every other, and libFuzzer does not run it a second time to look for a leak.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::QuietLogsAndBoxes();
    ge_RegisterScriptCommands();
    // Threads that loop without waiting stop sooner than in the game (see game_script_fuzz).
    ge_ScriptStepLimit = fuzz::kScriptSteps;
    // Each token costs the instrumented loader microseconds: macro output that the game takes
    // in tens of milliseconds would take this target a second a run.
    e3dMacros_LimitOutput(512, 2048);
    osi_EnableDebugLog(0);
    osi_ErrorHandler = NoExit;
    ge_InitKeyBindings();
    if (const ge_ScriptCommand *quit = ge_ScriptFindCommand("quit_game"))
        const_cast<ge_ScriptCommand *>(quit)->handler = EndProgram;
    ge_SetSceneEngine(&TheEngine());
    ge_SetSceneReaders(&ge_GetGameReaders());
    ge_ScriptSetWorld(&ge_GetGameScriptWorld());
    // Nested file lists and directories stay inside a folder that holds nothing.
    ge_Game &game = ge_GetGame();
    snprintf(game.gamePath, sizeof game.gamePath, "/nonexistent");
    snprintf(game.place, sizeof game.place, "none");
    e3dPath_SetNoChangeDirMarker("fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ge_Scene &scene = ge_GetGame().world;
    ge_ScriptDriver driver(&scene);
    driver.NewPass();
    std::string text(reinterpret_cast<const char *>(data), size);
    scene.Load(text.c_str(), 1);
    driver.Link();
    scene.RunCharacterScripts();
    for (int frame = 0; frame < 3; ++frame) {
        driver.Tick(true);
        scene.RunScripts();
    }
    ge_ScriptClearThreadTables();
    ge_ScriptClearPendingLinks();
    scene.Reset();
    ge_GetGame().loadState = 0;
    // The input's macros go too: the next input starts with none, and the run frees all it
    // allocated, so libFuzzer has no leak to look for (a whole-heap scan a run).
    e3dMacros_Reset();
    return 0;
}
