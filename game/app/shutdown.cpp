// Start-up (display, DirectDraw interfaces, fonts, screen saver) and the ordered shutdown.

#include "game/app/shutdown.h"

#include "base/core/osi_log.h"
#include "base/text/macro.h"
#include "game/app/game_thread.h"
#include "game/audio/audio.h"
#include "game/core/engine_settings.h"
#include "game/core/keys.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/startup/startup_choices.h"
#include "game/startup/startup_dialog.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int32_t ge_ScreenSaverOff = 0;

namespace {

ge_StartupDialogFn dialog = ge_RunStartupDialog;
std::atomic<bool> shutDownDone{false};
int32_t audioStarted = 0;

// How long the main thread's shutdown waits for the game thread to reach a stop point.
constexpr int32_t kStopWaitMs = 10000;

// Renders the printable glyphs of the car display's and the demo banner's fonts while the
// place loads, instead of in the first frame. Never destroyed: a run that ends without the
// shutdown leaves it be.
std::thread *glyphMaker = nullptr;

void FinishGlyphs() {
    if (glyphMaker && glyphMaker->joinable())
        glyphMaker->join();
}

// The four text fonts: the car display, two for the demo banner, one kept.
void StartUpFonts() {
    ge_StartupFonts[0] = ge_NewFont("lucida", 5.0f);
    ge_StartupFonts[1] = ge_NewFont("lucida", 6.0f);
    ge_StartupFonts[2] = ge_NewFont("lucida", 4.0f);
    ge_StartupFonts[3] = ge_NewFont("times", 10.0f);
    FinishGlyphs();
    std::vector<text::HFONT> fonts;
    for (int i = 0; i < 3; ++i)
        if (ge_StartupFonts[i])
            fonts.push_back(ge_StartupFonts[i]->font);
    if (fonts.empty())
        return;
    delete glyphMaker;
    glyphMaker = new std::thread([fonts] {
        char printable[96];
        for (int c = 32; c < 127; ++c)
            printable[c - 32] = char(c);
        printable[95] = 0;
        for (text::HFONT font : fonts)
            text::Font_PrepareGlyphs(font, printable);
    });
}

} // namespace

int32_t ge_GameLogSwitch() { return ge_EngineSettings ? ge_EngineSettings->logs : 0; }

void ge_SetStartupDialog(ge_StartupDialogFn fn) { dialog = fn ? fn : ge_RunStartupDialog; }

int32_t ge_StartUp(int32_t skipDialog) {
    ge_ClearKeyState();
    ge_SetEngineLogs(ge_GameLogSwitch());
    ge_SetWindowCloseCallback(ge_ShutDown);
    ge_StartupChoicesT &choices = ge_StartupChoices;
    bool dialogShown = false;
    if (!skipDialog) {
        if (!dialog(choices)) {
            osi_ErrorLog("Dialog Error");
            const char *why = dialog == ge_RunStartupDialog ? ge_StartupDialogFailure() : "";
            std::fprintf(stderr, "Dialog Error%s%s\n", *why ? ": " : "", why);
            ge_CloseDisplay();
            exit(1);
        }
        dialogShown = true;
    } else {
        ge_AudioProbeDrivers();
        choices.videoDevice = 0;
        choices.audioDevice = 0;
        choices.audioQuality = 0;
        choices.audioDisabled = 0;
    }
    int32_t opened;
    if (dialogShown && choices.windowed == 0)
        opened = ge_OpenDisplay(choices.videoDevice < 0 ? 0 : choices.videoDevice,
                                choices.requestedMode, 0);
    else
        opened = ge_OpenDisplayWindow(choices.videoDevice < 0 ? 0 : choices.videoDevice, 640, 480,
                                      -1, 0);
    if (!opened)
        return 0;
    ge_AcquireDirectDraw();
    StartUpFonts();
    if (!os::IsHeadless()) {
        os::ScreenSaver_Enable(false);
        ge_ScreenSaverOff = 1;
    }
    return 1;
}

int32_t ge_StartAudio() {
    ge_Game &game = ge_GetGame();
    const ge_StartupChoicesT &choices = ge_StartupChoices;
    audioStarted = 0;
    if (game.audioOn && choices.audioDevice >= 0 && choices.audioDisabled == 0)
        audioStarted = ge_AudioInit(choices.audioDevice, choices.audioQuality,
                                    reinterpret_cast<void *>(ge_EngineGet(2)))
                           ? 1
                           : 0;
    ge_GetGameThreadParts()->FilmInit(ge_EngineGet(0));
    return 1;
}

void ge_QuitGameThread() {
    ge_Game &game = ge_GetGame();
    game.quitRequest = 1;
    ge_Thread.gameThreadQuit = 1;
    if (ge_OnGameThread())
        throw ge_ThreadStop{true};
    ge_ShutDown();
}

int32_t ge_EndInOrder() {
    ge_ShutDown();
    if (!ge_JoinGameThread(kStopWaitMs))
        return 0;
    ge_UnloadEngine();
    return 1;
}

bool ge_ShutDownDone() { return shutDownDone.load(); }

void ge_ResetShutDown() { shutDownDone = false; }

void ge_ShutDown() {
    // 1.
    if (shutDownDone.exchange(true))
        return;
    FinishGlyphs();
    // 2. On another thread than the game thread, the game thread is asked to stop at its next
    // stop point and joined, also when it is already on its own way out (nothing is torn down
    // under it). One that never gets there keeps what it uses: nothing is torn down then.
    if (!ge_OnGameThread()) {
        ge_Thread.stopRequested = 1;
        if (!ge_JoinGameThread(kStopWaitMs)) {
            osi_ErrorLog("The game thread did not stop");
            window::PostQuitMessage(ge_ExitCode);
            return;
        }
    }
    ge_Game &game = ge_GetGame();
    ge_GameThreadParts &parts = *ge_GetGameThreadParts();
    // 3 - 8.
    game.ClearScriptLists();
    parts.FreeDoors(game.world);
    parts.FreeCutScenes();
    ge_FreeSceneWorld(game.world);
    e3dMacros_Reset();
    game.world.Reset();
    // 9 - 11.
    parts.FilmShutdown();
    for (ge_NamedRecord *r = game.images.first; r; r = r->next)
        ge_GetGameServices()->ReleaseOverlayImage(r);
    // 11 - 13: the snapshot and cursor surfaces, then the DirectDraw interface.
    ge_ReleaseDirectDraw();
    // 14.
    if (audioStarted)
        ge_AudioShutdown();
    ge_AudioClose();
    // 15.
    if (ge_ScreenSaverOff) {
        os::ScreenSaver_Enable(true);
        ge_ScreenSaverOff = 0;
    }
    // 16.
    if (auto hwnd = reinterpret_cast<window::HWND>(ge_EngineGet(2)))
        window::PostMessage(hwnd, window::WM_CLOSE, 0, 0);
}
