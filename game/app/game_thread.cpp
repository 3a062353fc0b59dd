// The game thread: passes (loading a place) and the frame loop with its engine callbacks, the
// loading progress thread and the cooperative stop.

#include "game/app/game_thread.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/mapped_file.h"
#include "base/text/macro.h"
#include "game/app/shutdown.h"
#include "game/app/startup.h"
#include "game/audio/audio.h"
#include "game/core/engine_settings.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/ticks.h"
#include "game/core/units.h"
#include "game/core/user_notes.h"
#include "game/input/key_feed.h"
#include "game/input/typed_text.h"
#include "game/screen/cursor.h"
#include "game/screen/overlay.h"
#include "game/script/random.h"
#include "game/script/script.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/triangle_tree.h"
#include "game/world/room.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

ge_GameThreadParts *Parts() { return ge_GetGameThreadParts(); }

// The game thread itself: made once, never destroyed (a thread object destroyed while joinable
// would end the process).
std::thread *gameThread = nullptr;
// Never destroyed: a fatal stop inside the engine ends the process from the game thread (exit),
// and the exit's destructors must not wait on the shutdown that waits on these.
std::mutex &endMutex = *new std::mutex;
std::condition_variable &endSignal = *new std::condition_variable;
bool threadEnded = true;

// The progress thread and its stop.
std::thread *progressThread = nullptr;
std::atomic<int32_t> progressStop{0};

// DirectInput codes the frame reads directly.
constexpr int kKeyP = 25;
constexpr int kKeyF1 = 59;
constexpr int kRowAbort = 45;
constexpr int kRowSkip = 48;

// The keyboard of a tick: the engine's read through the key recorder's mode, while the engine
// window is in front (a headless window always is).
bool EngineWindowInFront() {
    if (os::IsHeadless())
        return true;
    window::HWND hwnd = reinterpret_cast<window::HWND>(ge_EngineGet(2));
    return hwnd && window::GetForegroundWindow() == hwnd;
}

void ReadThroughRecorder(uint8_t *state, int32_t mode) {
    if (mode == 0)
        ge_ReadKeyboard(state);
    else
        ge_GetGameServices()->RunKeyRecorder(mode);
}

const ge_KeyboardSource engineKeyboard = {EngineWindowInFront, ReadThroughRecorder};

// The engine is closing, or the shutdown asks the thread to stop.
bool EngineClosing() {
    int32_t ch = 0, key = 0;
    ge_PolledInput &in = ge_LastInput;
    return ge_PollInput(&ch, &key, &in.x, &in.y, &in.left, &in.right) == 0;
}

// The quit path: System.gsc, the flag, the shutdown (on this thread, once unwound).
[[noreturn]] void QuitPath() {
    ge_GetGame().WriteSystemConfig("System.gsc");
    ge_Thread.gameThreadQuit = 1;
    throw ge_ThreadStop{true};
}

// The place of the first pass is one folder name under the data root, as a saved game's is: an
// empty one would read the gameplay files from the root of the file system, and a path would
// run a place outside the data folder. A line for the user names the value and its file, the
// fatal stop follows; false after it.
bool CheckConfiguredPlace(const ge_Game &game) {
    char value[GE_PATH_MAX + 4] = "";
    if (game.place[0])
        snprintf(value, sizeof value, "\"%s\" ", game.place);
    const char *why = game.placeTooLong                   ? "is too long (more than 255 characters)"
                      : !game.place[0] && !game.allInRoot ? "is missing or empty"
                      : game.place[0] && !ge_IsPlaceName(game.place)
                          ? "is not one folder name of at most 31 characters"
                          : nullptr;
    if (!why)
        return true;
    ge_NameCause("No place to start: StartMainplace: %sin %s/Config.gsc %s (the data folder is "
                 "%s)",
                 game.placeTooLong ? "" : value, game.configFolder, why, game.gamePath);
    osi_FatalError("No place to start");
    return false;
}

// "A, B and C" of the gameplay files' names with the extension.
std::string GameplayFileList(const char *const *names, const char *ext) {
    std::string list;
    for (const char *const *n = names; *n; ++n)
        list += std::string(n == names ? "" : n[1] ? ", " : " and ") + *n + ext;
    return list;
}

// A save killed before its rename leaves its ".tmp" beside the slot; the slot itself is whole.
void RemoveStaleSaves(const ge_Game &game) {
    char folder[GE_PATH_MAX + 8];
    snprintf(folder, sizeof folder, "%s/Save", game.gamePath);
    if (int n = os::RemoveStaleReplacements(folder))
        osi_WarningLog("Save: removed %d unfinished save file(s) in %s", n, folder);
}

// With one tick per frame, the frame loop waits after the last frame until the engine takes
// the close event (5 s at most), so that no frame follows it and every run shows the same.
// The main thread takes it within a few tenths of a millisecond: look often.
void AwaitClose() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!EngineClosing() && std::chrono::steady_clock::now() < until) {
        ge_GameThreadStopPoint();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The scripted keys and typed text of the frame; a close event for the engine window once
// the configured number of frames ran.
void CountFrame() {
    ++ge_Thread.framesRun;
    ge_KeyFeed_AfterFrame(ge_Thread.framesRun);
    ge_TypedText_AfterFrame(ge_Thread.framesRun);
    if (ge_Thread.closeAfterFrame > 0 && ge_Thread.framesRun == ge_Thread.closeAfterFrame) {
        window::HWND hwnd = reinterpret_cast<window::HWND>(ge_EngineGet(2));
        if (hwnd)
            window::Script_Close(hwnd);
        else
            window::PostQuitMessage(0);
        if (ge_Thread.tickPerFrame)
            AwaitClose();
    }
}

// A stop raised inside an engine callback: the engine lets no exception through, so the stop
// waits here until the engine call returns, and the rest of that update's callbacks do nothing.
bool stopPending = false;
bool stopPendingShutdown = false;

template <class Fn> void Guarded(Fn fn) {
    if (stopPending)
        return;
    try {
        fn();
    } catch (const ge_ThreadStop &stop) {
        stopPending = true;
        stopPendingShutdown = stop.runShutdown;
    }
}

void RethrowPendingStop() {
    if (!stopPending)
        return;
    stopPending = false;
    throw ge_ThreadStop{stopPendingShutdown};
}

void InputFrame();
void PostFrame();

// Frames faster than the scene's rate wait for their time, so that the loop does not spin
// (every frame is one tick at most then); with one tick per frame, frames follow at once and
// the headless sound plays the tick's share.
void PaceFrame() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point next;
    const Clock::time_point now = Clock::now();
    if (ge_Thread.tickPerFrame || !(ge_SceneFps > 1.0f)) {
        if (ge_Thread.tickPerFrame)
            ge_AudioTick(ge_SceneFps);
        next = now;
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(ge_SceneFps)));
    if (next < now - period) // late (loading, a slow frame): start afresh
        next = now;
    next += period;
    if (next > now)
        std::this_thread::sleep_until(next);
}

void MarkEnded() {
    std::lock_guard<std::mutex> hold(endMutex);
    threadEnded = true;
    endSignal.notify_all();
}

} // namespace

void ge_FreeSceneWorld(ge_Scene &scene) {
    ge_World *world = scene.world;
    if (!world)
        return;
    Parts()->FreeDoors(scene);
    scene.ForgetWorld();
    ge_GetSceneEngine()->DeleteWorld(world);
}

void ge_StartSimClock() {
    if (!g_physicsWorld || !g_physicsWorld->clock)
        return;
    g_physicsWorld->clock->Reset();
    g_physicsWorld->clock->Start();
}

int32_t ge_Game::LoadGameplayScripts(const char *const *names, const char *extension) {
    if (!names || !names[0])
        return 0;
    for (const char *const *n = names; *n; ++n) {
        ge_GameThreadStopPoint();
        ge_SceneSetDataDirectory(gamePath);
        ge_ChangeDirectory(gamePath);
        const char *ext = extension ? extension : "";
        char path[GE_PATH_MAX * 2 + 64];
        if (allInRoot)
            snprintf(path, sizeof path, "%s%s", *n, ext);
        else
            snprintf(path, sizeof path, "%s/gameplay/%s%s", place, *n, ext);
        if (!world.Load(path)) {
            // A file that opens holds a mistake, which the loader named by its line. The load
            // may have changed the folders the name is taken in.
            ge_SceneSetDataDirectory(gamePath);
            ge_ChangeDirectory(gamePath);
            e3dMappedFile *file = e3dMappedFile_Open(path);
            e3dMappedFile_Close(file);
            char folder[GE_PATH_MAX + 16];
            snprintf(folder, sizeof folder, "%s/gameplay", place);
            if (!file && osi_FileExists(path) && e3dFileLength(path) == 0)
                ge_NameCause("%s/%s is empty: a gameplay file holds \"Begin\" and \"End.\" at "
                             "least",
                             gamePath, path);
            else if (!file && (allInRoot || n != names || os::PathExists(folder)))
                // The place is there (an earlier file of it was read): the file is what lacks.
                ge_NameCause("%s/%s cannot be read: %s holds %s", gamePath, path,
                             allInRoot ? "with AllInRoot the data folder"
                                       : "a place's gameplay "
                                         "folder",
                             GameplayFileList(names, ext).c_str());
            else if (!file && placeOrigin[0])
                ge_NameCause("No place to start: %s/%s cannot be read; %s names no place of the "
                             "data folder %s",
                             gamePath, path, placeOrigin, gamePath);
            else if (!file)
                ge_NameCause("No place to start: %s/%s cannot be read; StartMainplace: \"%s\" "
                             "in %s/Config.gsc names no place of the data folder %s",
                             gamePath, path, place, configFolder, gamePath);
            osi_FatalError("Error loading script file %s%s", *n, ext);
            return 0;
        }
        progress += 1;
    }
    return 1;
}

// ---- the pass ----

int32_t ge_GamePass(int32_t restart) {
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    ++ge_Thread.passes;
    // 1.
    if (EngineClosing())
        QuitPath();
    // 2, 3.
    ge_Environment_Renew(scene);
    if (!g_physicsWorld)
        new ge_PhysicsWorld();
    if (g_physicsWorld) {
        g_physicsWorld->Init();
        if (g_physicsWorld->clock)
            g_physicsWorld->clock->SetStep(5);
        ge_StartSimClock();
    }
    // 4.
    ge_MakeDefaultWheelContact();
    // 5.
    game.progress = 0;
    ge_SetProgressCounter(reinterpret_cast<int32_t *>(&game.progress));
    ge_SetFrameRate(0.0f);
    // 6, 7.
    if (restart)
        game.ResetForRestart();
    scene.Reset();
    // Saved games name programs by their number: every pass numbers them from 0 again.
    ge_ScriptProgramRegister.count = 0;
    // 8.
    if (restart) {
        snprintf(game.place, sizeof game.place, "%s", game.restartPlace);
        if (game.restartOrigin[0])
            snprintf(game.placeOrigin, sizeof game.placeOrigin, "%s", game.restartOrigin);
        else
            snprintf(game.placeOrigin, sizeof game.placeOrigin, "the restart into \"%s\"",
                     game.restartPlace);
        game.restartOrigin[0] = 0;
    } else {
        game.placeOrigin[0] = 0;
        if (ge_Thread.argc <= 1)
            snprintf(game.place, sizeof game.place, "%s", ge_StartTrackPlace(ge_StartupChoices));
    }
    if (!restart && !CheckConfiguredPlace(game))
        return 0;
    // What start-up logged is no cause of what fails from here on.
    osi_MarkCauses();
    if (!restart)
        RemoveStaleSaves(game);
    // 9.
    ge_SetEngineLogs(ge_GameLogSwitch());
    // 10, 11, 12.
    game.progress += 1;
    game.restartRequest = 0;
    static const char *const files[] = {"Scene", "Track", "Vehicle", nullptr};
    game.LoadGameplayScripts(files, game.scriptExtension);
    game.progress += 2;
    ge_Room_WarnPortalsToNoRoom(scene);
    Parts()->FindStartVehicle(scene);
    // The place's files are read: what their reading logged is no cause of a later stop.
    osi_MarkCauses();
    // 13.
    game.pointerEntity = nullptr;
    if (game.toolMode) {
        ge_NodeHandle *pointer = ge_GetSceneEngine()->FindEntity(scene.world, "Tobrin");
        if (!pointer) {
            osi_ErrorLog("Can't find pointer entity");
            throw ge_ThreadStop{false};
        }
        game.pointerEntity = pointer;
        pointer->PlaySequence(0, 0);
    }
    // 14.
    if (scene.currentVehicle)
        Parts()->StartVehicleOnTrack(scene, ge_Thread.cameraType);
    // 15.
    // Empty: the entities drawn in every place are the game's to add.
    delete scene.otherEntities;
    scene.otherEntities = new ge_EntitySet("OtherEntities");
    // 16.
    ge_LoadCursorBitmap("cursor.bmp");
    game.LoadNamedImage("cursor.bmp");
    game.LoadNamedImage("info.bmp");
    // 17.
    srand(123456);
    ge_RandomSeed(123456);
    Parts()->PlaceRandomObjects(scene, game.startTime);
    // 18.
    if (!ge_ScriptLinkAll(&scene)) {
        osi_ShowMessage("Error Post Compiling Scripts");
        throw ge_ThreadStop{false};
    }
    // 19, 20.
    scene.RunCharacterScripts();
    Parts()->StartVehicleEntities(scene);
    // 21.
    ge_World::MakeCurrent(scene.world);
    ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    // 22.
    game.progress += 1;
    if (scene.world)
        scene.world->ParseText(" NoPickableMeshes ");
    // 23.
    scene.mainCharacter = nullptr;
    ge_SetFrameRate(ge_SceneFps);
    // One tick per frame: the simulation's real time follows the ticks.
    if (ge_Thread.tickPerFrame && g_physicsWorld && g_physicsWorld->clock)
        g_physicsWorld->clock->FollowTicks(ge_SceneFps);
    // 24.
    if (scene.world)
        scene.world->ParseText(" SpecialClipFront 10.0 ");
    // 25.
    if (game.loadState != GE_LOAD_NONE)
        game.loadState = GE_LOAD_NOW;
    // 26.
    osi_ErrorLog("PBarStatus: %d", game.progress.load());
    game.progressDone = 1;
    ge_JoinProgressThread();
    // 27, 28.
    if (scene.currentTrack)
        Parts()->PlaceVehiclesOnGrid(scene);
    if (g_physicsWorld)
        g_physicsWorld->ResetLapTimes();
    // 29.
    if (ge_Thread.framesRun == 0)
        ge_KeyFeed_AfterFrame(0);
    // The place loaded: what its loading logged is no cause of a stop while it runs.
    osi_MarkCauses();
    bool quit = false;
    while (!game.restartRequest) {
        if (EngineClosing() || game.quitRequest) {
            quit = true;
            break;
        }
        ge_GameThreadStopPoint();
        const ge_PolledInput in = ge_LastInput;
        // A movement shows the pointer the idle time-out hid, paused too.
        ge_CursorPointerAt(in.x, in.y);
        ge_GameFrame(scene, in.x, in.y, in.left, in.right);
        PaceFrame();
    }
    // 30.
    ge_FreeSceneWorld(scene);
    e3dMacros_Reset();
    ge_ClearKeyState();
    if (quit || !game.restartRequest)
        QuitPath();
    return 1;
}

void ge_GameThread() {
    ge_Game &game = ge_GetGame();
    ge_SetKeyboardSource(&engineKeyboard);
    ge_SceneLoadStopCheckHook = ge_GameThreadStopPoint;
    try {
        ge_StartAudio();
        ge_GetGameServices()->SetMusicVolume(4.0f * static_cast<float>(game.musicVolume));
        int32_t restart = 0;
        while (ge_GamePass(restart))
            restart = 1;
    } catch (const ge_ThreadStop &stop) {
        stopPending = false;
        ge_JoinProgressThread();
        if (stop.runShutdown)
            ge_ShutDown();
    }
    ge_SceneLoadStopCheckHook = nullptr;
    ge_Thread.exitCode = 11;
}

namespace {

// The game thread's life on the calling thread. The flags were cleared by whoever made the
// thread, before it ran: a stop asked for from then on is kept.
void RunAsGameThread() {
    const bool was = ge_SetOnGameThread(true);
    ge_Thread.running = 1;
    ge_PhysicsThread_Begin();
    ge_GameThread();
    // The cars' bodies live in the physics world, so they go first; the physics world belongs
    // to the thread that steps it.
    ge_Scene &scene = ge_GetGame().world;
    scene.currentVehicle = nullptr;
    scene.vehicles.DeleteAll();
    delete g_physicsWorld;
    ge_PhysicsThread_End();
    ge_Thread.running = 0;
    ge_SetOnGameThread(was);
}

void ClearThreadFlags() {
    ge_Thread.stopRequested = 0;
    ge_Thread.gameThreadQuit = 0;
    ge_Thread.exitCode = 0;
}

} // namespace

void ge_RunGameThread() {
    ClearThreadFlags();
    RunAsGameThread();
}

int32_t ge_StartGameThread() {
    if (gameThread)
        return 0;
    {
        std::lock_guard<std::mutex> hold(endMutex);
        threadEnded = false;
    }
    ClearThreadFlags();
    try {
        gameThread = new std::thread([] {
            RunAsGameThread();
            MarkEnded();
        });
    } catch (...) {
        gameThread = nullptr;
        MarkEnded();
        return 0;
    }
    return 1;
}

int32_t ge_JoinGameThread(int32_t timeoutMs) {
    if (!gameThread || ge_OnGameThread())
        return gameThread ? 0 : 1;
    {
        std::unique_lock<std::mutex> hold(endMutex);
        if (timeoutMs < 0)
            endSignal.wait(hold, [] { return threadEnded; });
        else if (!endSignal.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                     [] { return threadEnded; }))
            return 0;
    }
    if (gameThread->joinable())
        gameThread->join();
    delete gameThread;
    gameThread = nullptr;
    return 1;
}

// ---- the frame ----

void ge_GameFrame(ge_Scene &scene, int32_t x, int32_t y, int32_t left, int32_t right) {
    ge_Game &game = ge_GetGame();
    if (!ge_Thread.paused) {
        ge_World::MakeCurrent(scene.world);
        if (game.view3d)
            ge_BeginFrame(ge_Thread.tickPerFrame);
        ge_ResetFrameTicks();
        game.skipRequest = 0;
        if (Parts()->InterfaceScreenOpen(scene))
            Parts()->PasteScreenSnapshot();
        if (game.view3d) {
            ge_RunEngineFrame(ge_InputFrame, 0, ge_PostFrame, 0, ge_PreTick, 0, ge_MidTick, 0);
            RethrowPendingStop();
        } else {
            ge_PreTick(0);
            ge_InputFrame(0);
            RethrowPendingStop();
        }
        if (scene.mainCharacter && !Parts()->InterfaceScreenOpen(scene) &&
            !ge_GetGameServices()->MenuOpen() && game.portalViews)
            Parts()->UpdatePortalViews(scene);
        const int32_t fixedImage = Parts()->BlitFixedImage(scene);
        // Before a place of rooms has run its first-frame programs its camera and fade are not
        // set yet (the camera is the last room's read): that frame shows no world.
        const bool worldShown = !scene.firstFrame || game.loadState != GE_LOAD_NONE ||
                                scene.rooms.count == 0;
        if (game.view3d) {
            if (worldShown)
                ge_World::Render(scene.world);
            ge_World::DrawBackPixmaps(scene.world);
            if (worldShown)
                ge_World::RunPipeline(scene.world);
            ge_World::DrawFrontPixmaps(scene.world);
            ge_EndFrame();
        } else {
            ge_World::DrawBackPixmaps(scene.world);
            ge_World::DrawFrontPixmaps(scene.world);
            if (fixedImage)
                ge_EndFrame();
        }
        if (ge_KeyState[kKeyF1] & GE_KEY_DOWN)
            game.ShowNamedImage("info.bmp");
        Parts()->MenuCopyScreen(scene);
    } else {
        ge_SetFrameRate(ge_SceneFps);
        ge_ReadKeysForTick(game.keyRecorderMode);
    }
    Parts()->CombatFrame(scene);
    const int32_t pDown = (ge_KeyState[kKeyP] & GE_KEY_DOWN) != 0;
    if (pDown && !ge_Thread.prevPause)
        ge_TogglePause();
    if (ge_KeyBindingDown(kRowAbort))
        ge_QuitGameThread();
    ge_Thread.prevPause = pDown;
    if (!ge_Thread.paused) {
        Parts()->CharactersFrame(scene);
        scene.RunScripts();
        ge_DrawOverlayAndPresent();
    }
    // A paused frame presents nothing but counts, so scripted keys can end the pause and the
    // close setting still closes.
    CountFrame();
    (void)x;
    (void)y;
    (void)left;
    (void)right;
}

void ge_TogglePause() {
    // The racing model's clock stands still too: the steps of the paused time would otherwise
    // all be caught up after it, half a second a tick.
    ge_SimClock *clock = g_physicsWorld ? g_physicsWorld->clock : nullptr;
    if (ge_Thread.paused) {
        ge_SetFrameRate(ge_SceneFps);
        ge_Thread.paused = 0;
        if (clock)
            clock->Start();
    } else {
        ge_Thread.paused = 1;
        if (clock)
            clock->Stop();
    }
}

void ge_CursorTick() {
    ++ge_TickCounter;
    ++ge_FrameTicks;
    ge_CursorIdleTick();
    // The credits roll counts its display time while it has not finished.
    if (ge_Game *game = ge_GameIfBuilt())
        if (game->world.credits.state >= 0)
            ++game->world.credits.ticks;
}

void ge_InputFrame(e3dWord) { Guarded(InputFrame); }

void ge_PostFrame(e3dWord) { Guarded(PostFrame); }

namespace {

void InputFrame() {
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    // 1.
    ge_ReadKeysForTick(game.keyRecorderMode);
    // 2.
    const int32_t skipDown = ge_KeyBindingDown(kRowSkip) ? 1 : 0;
    if (skipDown && !ge_Thread.prevSkip)
        game.skipRequest = 1;
    ge_Thread.prevSkip = skipDown;
    // 3.
    if (ge_GetGameServices()->MenuOpen()) {
        Parts()->MenuProgramStep(scene);
        // The keys that closed the menu wait for their release before the world sees them.
        if (!ge_GetGameServices()->MenuOpen()) {
            ge_HoldBackDownKeys();
            ge_ClearKeyState();
        }
    }
    // 4.
    if (scene.currentVehicle)
        Parts()->VehicleKeys(scene, &ge_Thread.cameraType, &ge_Thread.gridCounter);
    // 5.
    ge_CursorTick();
    ge_AudioUpdate(0);
    // 6.
    if (game.console)
        game.ConsoleKeys();
    // 7.
    if (scene.mainCharacter && !Parts()->InterfaceScreenOpen(scene) &&
        !ge_GetGameServices()->MenuOpen()) {
        ge_ScriptRunMainThreads();
        ge_ScriptRunOtherThreads();
    }
    ge_ScriptRunMainThreads();
    Parts()->CharactersTick(scene);
    // 8.
    Parts()->MenuDelayTick(scene);
    if (game.messageTicks > 0)
        game.messageTicks -= 1;
    else
        game.messageTicks = 0;
    // 9.
    if (g_physicsWorld && g_physicsWorld->clock)
        g_physicsWorld->clock->CountTick();
    if (scene.currentVehicle && g_physicsWorld)
        if (ge_StepClient *client = Parts()->StepClient(scene))
            g_physicsWorld->RunTick(*client);
}

void PostFrame() {
    ge_Game &game = ge_GetGame();
    Parts()->CharactersAfterAnimation(game.world);
    if (!game.busy && !game.doorFlag)
        ge_World::StepPhysics(game.world.world);
    game.playedLastTick = game.playing;
    game.playing = 0;
    game.busy = 0;
    game.DoPendingSaveLoad();
    ge_LatchKeyBindings();
}

} // namespace

void ge_PreTick(e3dWord) {}

void ge_MidTick(e3dWord) {}

// ---- the progress thread ----

int32_t ge_ProgressStep(ge_Scene &scene) {
    ge_Game &game = ge_GetGame();
    const int32_t total = game.progressTotal.load();
    const int32_t counter = game.progress.load();
    if (counter == 0 || !scene.progressImage || total <= 0)
        return 0;
    const int32_t cur = counter < total ? counter : total;
    const int32_t done = cur == total ? 1 : 0;
    const int32_t prev = game.progressDrawn.load();
    const double w = static_cast<double>(ge_Display.screenWidth);
    const double h = static_cast<double>(ge_Display.screenHeight);
    const double from = static_cast<double>(prev) / total;
    const double to = static_cast<double>(cur) / total;
    int32_t src[4] = {static_cast<int32_t>(std::floor(from * 800.0)), 0,
                      static_cast<int32_t>(std::ceil(to * 800.0)), 22};
    int32_t dst[4] = {static_cast<int32_t>(from * w), static_cast<int32_t>(h * 0.9633),
                      static_cast<int32_t>(to * w), static_cast<int32_t>(h)};
    for (int i = 0; i < 2; ++i)
        Parts()->BlitProgressImage(scene.progressImage, src, dst);
    game.progressDrawn = cur;
    return done;
}

void ge_ProgressBarThread() {
    ge_Game &game = ge_GetGame();
    while (!progressStop.load() && !game.progressDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (progressStop.load() || game.progressDone.load())
            break;
        if (ge_ProgressStep(game.world))
            game.progressDone = 1;
    }
}

void ge_StartProgressThread(ge_Scene *scene) {
    (void)scene;
    if (progressThread)
        return;
    ge_Game &game = ge_GetGame();
    game.progressDone = 0;
    progressStop = 0;
    try {
        progressThread = new std::thread(ge_ProgressBarThread);
    } catch (...) {
        progressThread = nullptr;
    }
}

void ge_JoinProgressThread() {
    if (!progressThread)
        return;
    progressStop = 1;
    if (progressThread->joinable())
        progressThread->join();
    delete progressThread;
    progressThread = nullptr;
}

// ---- the script command of the quit ----

namespace {

ge_ScriptInstruction *QuitGame(ge_ScriptProgram *, ge_ScriptInstruction *) {
    ge_QuitGameThread();
    return nullptr;
}

ge_ScriptCommand quitGameCommand{"quit_game", nullptr, QuitGame};

} // namespace

void ge_QuitGameCommand_Register() { ge_ScriptRegisterCommands(&quitGameCommand, 1); }
