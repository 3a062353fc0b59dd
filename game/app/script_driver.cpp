// The headless script driver.

#include "game/app/script_driver.h"

#include "game/app/game_thread.h"
#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "game/script/random.h"
#include "game/script/script.h"
#include "game/state/scene.h"

// Drives scripts by hand: NewPass empties the shared tables, Compile fills a program, Link
// resolves it, and Frame runs ticks before the program and the frame threads. Link has to come
// between Compile and the first run. The fixed random seed makes passes repeatable.
void ge_ScriptDriver::NewPass() {
    ge_ScriptClearThreadTables();
    if (scene_)
        scene_->Reset();
    ge_ScriptProgramRegister.count = 0;
    ge_RandomSeed(123456);
}

ge_ScriptProgram *ge_ScriptDriver::Compile(ge_ScriptProgram *program, const std::string &text,
                                           ge_Character *owner, int32_t audioClass) {
    ge_ScriptClear(program);
    e3dTokenStream source;
    source.OpenString(text.data(), static_cast<int32_t>(text.size()));
    // The compile result is dropped; the caller gets program back either way.
    ge_ScriptCompile(program, source, scene_, owner, "end", audioClass);
    return program;
}

void ge_ScriptDriver::Link() { ge_ScriptLinkAll(scene_); }

void ge_ScriptDriver::Tick(bool playerFree) {
    // The key state is the caller's, set before the tick as the game thread's reading sets it.
    ge_KeyLatchNewTick();
    ge_CursorTick();
    if (playerFree) {
        // With a free player the main threads run twice per tick, on both sides of the other
        // threads.
        ge_ScriptRunMainThreads();
        ge_ScriptRunOtherThreads();
    }
    ge_ScriptRunMainThreads();
}

int32_t ge_ScriptDriver::Frame(ge_ScriptProgram *program, int32_t ticks, bool playerFree) {
    ge_ResetFrameTicks();
    for (int32_t t = 0; t < ticks; ++t)
        Tick(playerFree);
    int32_t result = program ? ge_ScriptRun(program) : 0;
    ge_ScriptRunRThreads();
    return result;
}
