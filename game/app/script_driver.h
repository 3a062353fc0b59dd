#pragma once
// Compiles and runs script text with no engine, on the schedule the game thread runs scripts:
// per engine tick the tick counters, the tick thread table (twice while the player is free) and
// the sensor thread table; per frame the frame's ticks, then the frame's programs and the frame
// thread table. Used by the tests, the fuzz target and the benchmark; the world stays whatever
// ge_ScriptWorld is installed. Game thread only.

#include "game/script/script.h"

#include <string>

class ge_Scene;

class ge_ScriptDriver {
public:
    explicit ge_ScriptDriver(ge_Scene *scene) : scene_(scene) {}

    // What the game thread does for the scripts at each start or restart pass: empties the
    // thread tables, resets the scene, sets the program register's count to 0 and seeds the
    // random generator with 123456.
    void NewPass();
    // Clears program, compiles text into it ("end" ends the block) and queues it for linking.
    ge_ScriptProgram *Compile(ge_ScriptProgram *program, const std::string &text,
                              ge_Character *owner = nullptr,
                              int32_t audioClass = GE_AUDIO_GAME_EVENTS);
    // The link pass over everything compiled since the last one.
    void Link();
    // One whole engine tick of the input callback.
    void Tick(bool playerFree = true);
    // One game frame of ticks engine ticks; then program (when given) runs once and the frame
    // thread table once. Returns the program's run result (0 without one).
    int32_t Frame(ge_ScriptProgram *program, int32_t ticks = 1, bool playerFree = true);

    ge_Scene *Scene() const { return scene_; }

private:
    ge_Scene *scene_;
};
