#pragma once
// The game thread: it loads the current place pass by pass (one at start, one per restart) and
// runs every frame of the game in between. One frame begins the engine frame, runs one engine
// update with the four callbacks (the game's logic runs inside it, once per whole tick), draws
// and presents. Also the loading progress thread and the cooperative stop: the thread is never
// killed; it stops at its stop points (each frame, each gameplay file, each scene-file keyword)
// by unwinding to its top.

#include "engine/abi/abi.h"

#include <atomic>
#include <cstdint>

class ge_Scene;
class ge_StepClient;
class ge_NodeHandle;
class ge_Image2D;


// What the game thread does with the parts of the game that come with later work: vehicles and
// tracks, the vehicle cameras, characters' interface screens, menus, the combat judge, portal
// views and random placement, the software cursor, fixed images, doors, cut-scenes and films.
// The base has none of them: every call acts on an empty list or does nothing.
class ge_GameThreadParts {
public:
    virtual ~ge_GameThreadParts() = default;
    // The vehicle named by the scene's StartVehicle:, made current (null: none).
    virtual void *FindStartVehicle(ge_Scene &scene) { return nullptr; }
    // With a current vehicle: it goes on the start track, the track becomes current and the
    // cameras follow it with the given camera type.
    virtual void StartVehicleOnTrack(ge_Scene &scene, int32_t cameraType) {}
    // Every vehicle with an entity: sequence 0 looping, its position read from the entity.
    virtual void StartVehicleEntities(ge_Scene &scene) {}
    // With a current track: vehicles numbered, gearboxes automatic, grid position 0, only the
    // current vehicle's body enabled.
    virtual void PlaceVehiclesOnGrid(ge_Scene &scene) {}
    // The driving keys of a tick with a current vehicle: gearbox toggle, camera type, car
    // switch, grid keys, the vehicle's own keys.
    virtual void VehicleKeys(ge_Scene &scene, int32_t *cameraType, int32_t *gridCounter) {}
    // The current vehicle's fixed-step client (null: no physics steps this tick).
    virtual ge_StepClient *StepClient(ge_Scene &scene) { return nullptr; }
    // The current vehicle's engine and skid sounds stopped.
    virtual void StopVehicleSounds(ge_Scene &scene) {}
    // Random-position objects, seeded with the given time.
    virtual void PlaceRandomObjects(ge_Scene &scene, int64_t seed) {}
    // 1 while the main character's interface screen is open.
    virtual int32_t InterfaceScreenOpen(ge_Scene &scene) { return 0; }
    virtual void PasteScreenSnapshot() {}
    virtual void UpdatePortalViews(ge_Scene &scene) {}
    // The fixed image of show_fiximage; 1 when there is one (and it was blitted).
    virtual int32_t BlitFixedImage(ge_Scene &scene) { return 0; }
    // The open menu: its program one step; its delay counter; its screen copy request.
    virtual void MenuProgramStep(ge_Scene &scene) {}
    virtual void MenuDelayTick(ge_Scene &scene) {}
    virtual void MenuCopyScreen(ge_Scene &scene) {}
    // The combat judge's frame and work screen.
    virtual void CombatFrame(ge_Scene &scene) {}
    // Shutdown steps: doors, cut-scenes, the film player.
    virtual void FreeDoors(ge_Scene &scene) {}
    virtual void FreeCutScenes() {}
    virtual void FilmShutdown() {}
    // First thing on the game thread: the film player gets the back surface.
    virtual void FilmInit(e3dWord backSurface) {}
    // One blit of the progress image: source and destination rectangles (left, top, right,
    // bottom), then the frame presented. The base draws it through the image layer.
    virtual void BlitProgressImage(ge_Image2D *image, const int32_t src[4],
                                   const int32_t dst[4]);
    // Text tables and speech: once a tick (end of the tick's scripts) the speech of every
    // character advanced; once a frame (before the scene's scripts) every running dialog
    // stepped.
    virtual void CharactersTick(ge_Scene &scene) {}
    virtual void CharactersFrame(ge_Scene &scene) {}
    // Control modes: once a tick, first thing after the engine's animation step (before its
    // physics step and the key latch), every character's after-animation step.
    virtual void CharactersAfterAnimation(ge_Scene &scene) {}
};

ge_GameThreadParts *ge_GetGameThreadParts();
// Installs parts (null puts the base back); returns the previous ones (null for the base).
ge_GameThreadParts *ge_SetGameThreadParts(ge_GameThreadParts *parts);

// Values of the game thread shared with other threads.
struct ge_GameThreadState {
    std::atomic<int32_t> gameThreadQuit{0}; // the game thread asked for the shutdown itself
    std::atomic<int32_t> stopRequested{0};  // the shutdown asks the game thread to stop
    std::atomic<int32_t> running{0};        // between the thread's start and its end
    std::atomic<int32_t> exitCode{0};       // the thread's exit code once it ended (11)
    int32_t argc = 1;                       // the main routine's argument count
    int32_t paused = 0;
    int32_t prevPause = 0;
    int32_t prevSkip = 0;
    int32_t gridCounter = 0;
    int32_t cameraType = 2; // the vehicle camera type, 1 or 2
    int32_t tickPerFrame = 0; // 1: every frame is one engine tick (VESKAR_TICK_PER_FRAME=1)
    int32_t closeAfterFrame = 0; // > 0: a close event after that many game frames
    int32_t framesRun = 0;       // game frames since the start, paused ones too
    int32_t passes = 0; // passes begun since the start
};
extern ge_GameThreadState ge_Thread;

// How the game thread unwinds to its top: thrown by the stop points and ge_QuitGameThread.
struct ge_ThreadStop {
    bool runShutdown; // the game thread runs the shutdown once unwound
};

// True on the game thread (the thread ge_StartGameThread started, or a test's own thread that
// called ge_RunGameThread).
bool ge_OnGameThread();
// A stop point: on the game thread, unwinds to the thread's top when the shutdown asked it to
// stop. Does nothing elsewhere.
void ge_GameThreadStopPoint();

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
