#pragma once
// The game thread: it loads the current place pass by pass (one at start, one per restart) and
// runs every frame of the game in between. One frame begins the engine frame, runs one engine
// update with the four callbacks (the game's logic runs inside it, once per whole tick), draws
// and presents. Also the loading progress thread. Its shared parts and stop points are in
// game/state/game_thread_shared.h.

#include "engine/abi/abi.h"
#include "game/state/game_thread_shared.h"

#include <cstdint>

class ge_Scene;

// The game thread's procedure: audio start, then passes until the quit path. Returns when the
// thread ends (its exit code in ge_Thread.exitCode: 11).
void ge_GameThread();
// Runs ge_GameThread on the calling thread, as the game thread (tests).
void ge_RunGameThread();
// Starts the game thread; 1, or 0 when it could not be made.
int32_t ge_StartGameThread();
// Waits until the game thread has ended (up to timeoutMs; < 0 waits for ever) and joins it.
// 1 when it ended (or none runs), 0 on a time-out. Never from the game thread itself.
int32_t ge_JoinGameThread(int32_t timeoutMs);

// One pass of the game thread: loading, then the frame loop. Returns 1 when a restart is
// requested, 0 when the quit path follows.
int32_t ge_GamePass(int32_t restart);
// One frame of the frame loop.
void ge_GameFrame(ge_Scene &scene, int32_t x, int32_t y, int32_t left, int32_t right);
// The P key's pause on or off; while paused the racing model's clock stops as well.
void ge_TogglePause();

// The world of the pass cleared and freed (through the scene engine), and forgotten.
void ge_FreeSceneWorld(ge_Scene &scene);

// The engine callbacks (data words unused).
void ge_InputFrame(e3dWord data);
void ge_PostFrame(e3dWord data);
void ge_PreTick(e3dWord data);
void ge_MidTick(e3dWord data);

// The simulation clock of the physics world: reset and started.
void ge_StartSimClock();

// The loading progress thread: started for the scene's progress image, ended by the done flag
// (or a stop), joined before the next pass. Start does nothing when one already runs.
void ge_StartProgressThread(ge_Scene *scene);
void ge_JoinProgressThread();
// One drawing step of the progress thread: the strip between the drawn count and the counter.
// 1 when the total is reached (done). Nothing is drawn while the total is 0 or less.
int32_t ge_ProgressStep(ge_Scene &scene);

// The loading progress thread's procedure.
void ge_ProgressBarThread();

// The tick step: both tick counters (game/core/ticks.h) go up by one, the cursor's idle time
// by one tick, and the credits roll's time while it runs.
void ge_CursorTick();
