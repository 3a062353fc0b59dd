#pragma once
// The game thread's shared parts: what it does with the parts of the game that come with later
// work (an interface the game installs), the values it shares with other threads, and its
// cooperative stop: the thread is never killed; it stops at its stop points (each frame, each
// gameplay file, each scene-file keyword) by unwinding to its top. The thread itself, its
// passes and frames are in game/app/game_thread.h.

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
    virtual void BlitProgressImage(ge_Image2D *image, const int32_t src[4], const int32_t dst[4]);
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
    int32_t cameraType = 2;      // the vehicle camera type, 1 or 2
    int32_t tickPerFrame = 0;    // 1: every frame is one engine tick (VESKAR_TICK_PER_FRAME=1)
    int32_t closeAfterFrame = 0; // > 0: a close event after that many game frames
    int32_t framesRun = 0;       // game frames since the start, paused ones too
    int32_t passes = 0;          // passes begun since the start
};
extern ge_GameThreadState ge_Thread;

// The process's exit code as the ways out set it (0 unless a fatal error on the game thread
// asked for 1).
extern int32_t ge_ExitCode;

// How the game thread unwinds to its top: thrown by the stop points and ge_QuitGameThread.
struct ge_ThreadStop {
    bool runShutdown; // the game thread runs the shutdown once unwound
};

// True on the game thread (the thread ge_StartGameThread started, or a test's own thread that
// called ge_RunGameThread).
bool ge_OnGameThread();
// Marks the calling thread as the game thread (on) or not, for its start and end; returns
// what it was.
bool ge_SetOnGameThread(bool on);
// A stop point: on the game thread, unwinds to the thread's top when the shutdown asked it to
// stop. Does nothing elsewhere.
void ge_GameThreadStopPoint();
