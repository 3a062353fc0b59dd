// The process entry and the game's main routine.

#include "game/app/user_main.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/app/shutdown.h"
#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/core/user_notes.h"
#include "game/input/key_feed.h"
#include "game/input/typed_text.h"
#include "game/screen/overlay.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

uintptr_t instanceHandle = 0;
// The argument vector: made once, kept until the process ends.
char **argumentVector = nullptr;
int32_t showCommandGiven = 0;

constexpr char kProgramName[] = "app.exe";

// The first SIGINT or SIGTERM asks for the same ordered shutdown as closing the window: a
// close event for the engine window. Before that window exists nothing is running that could
// be stopped in order, and the process ends at once.
// The engine window, once start-up opened it; the signal watcher reads it on its own thread.
std::atomic<window::HWND> engineWindow{nullptr};

void StopOnSignal(int signal) {
    const char *name = signal == 2 ? "SIGINT" : signal == 15 ? "SIGTERM" : "a signal";
    window::HWND hwnd = engineWindow.load();
    if (!hwnd) {
        fprintf(stderr, "veskar: %s before the game started: ending\n", name);
        fflush(nullptr);
        _exit(128 + signal);
    }
    fprintf(stderr, "veskar: %s: stopping in order (a second one ends at once)\n", name);
    window::Script_Close(hwnd);
}

} // namespace

void ge_SetInstance(uintptr_t instance, int32_t showCommand) {
    instanceHandle = instance;
    showCommandGiven = showCommand;
}

char **ge_SplitCommandLine(int32_t *count, const char *commandLine) {
    if (!commandLine)
        commandLine = "";
    const size_t length = strlen(commandLine);
    const size_t slots = GE_ARG_SLOTS * sizeof(char *);
    size_t size = 4 * (7 + length) + 1028;
    if (size < slots + sizeof kProgramName + length + 1)
        size = slots + sizeof kProgramName + length + 1;
    char **vector = static_cast<char **>(calloc(1, size));
    if (!vector)
        return nullptr;
    char *name = reinterpret_cast<char *>(vector) + slots;
    memcpy(name, kProgramName, sizeof kProgramName);
    char *line = name + sizeof kProgramName;
    memcpy(line, commandLine, length + 1);
    vector[0] = name;
    int32_t n = 1;
    bool inWord = false;
    bool inQuote = false;
    for (char *c = line; *c; ++c) {
        if (*c == ' ' && !inQuote) {
            if (inWord) {
                *c = 0;
                inWord = false;
            }
        } else if (*c == '"') {
            if (inQuote) {
                *c = 0;
                inQuote = false;
                inWord = false;
            } else {
                inQuote = true;
            }
        } else if (*c == ' ' && inQuote && !inWord) {
            // A blank right after an opening quote is skipped.
        } else {
            if (!inWord) {
                if (n >= GE_ARG_SLOTS)
                    break; // no slot left: the rest of the line is dropped
                vector[n++] = c;
            }
            inWord = true;
        }
    }
    *count = n;
    return vector;
}

void ge_JoinArguments(int argc, char **argv, char *out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const bool quote = strchr(argv[i], ' ') != nullptr;
        int w = snprintf(out + used, size - used, "%s%s%s%s", used ? " " : "", quote ? "\"" : "",
                         argv[i], quote ? "\"" : "");
        if (w < 0 || static_cast<size_t>(w) >= size - used)
            break;
        used += static_cast<size_t>(w);
    }
}

int ge_UserMainFaultHandler(const char *fmt, va_list args) {
    char message[OSI_TEXT_MAX];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(message, sizeof message, fmt ? fmt : "", copy);
    va_end(copy);
    ge_StateStopCause(message);
    osi_DebugLog("osi: UserMain Fault Handler");
    osi_DebugLog("osi: UserMain end&exit(1)");
    if (ge_OnGameThread()) {
        // The main thread sits in the engine's message loop: it ends the process, once this
        // thread has unwound, with the shutdown and exit code 1.
        ge_ExitCode = 1;
        window::PostQuitMessage(1);
        throw ge_ThreadStop{false};
    }
    // A fatal error while the process already ends (in the shutdown or the unbinding) ends it
    // at once.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true) || !ge_EndInOrder()) {
        fflush(nullptr);
        _exit(1);
    }
    exit(1);
}

int32_t WinMain(uintptr_t instance, uintptr_t, const char *commandLine, int32_t showCommand) {
    instanceHandle = instance;
    showCommandGiven = showCommand;
    osi_ErrorHandler = ge_UserMainFaultHandler;
    int32_t argc = 1;
    char **argv = ge_SplitCommandLine(&argc, commandLine);
    argumentVector = argv;
    if (!argv)
        argc = 1; // no vector: as if the command line were empty
    osi_DebugLog("+++++++++++++WinMain! %x %x", static_cast<unsigned>(instance),
                 static_cast<unsigned>(showCommand));
    const int32_t code = UserMain(argc, argv);
    osi_DebugLog("+++++++++++++FINE WinMain!");
    return code;
}

int32_t UserMain(int32_t argc, char **) {
    ge_Game &game = ge_GetGame();
    os::StopSignals_Install(StopOnSignal);
    ge_Thread.argc = argc;
    ge_InstallGameSeams();
    ge_Console.lifetime = 2.5f;
    const char *cwd = e3dPath_GetCwd();
    snprintf(game.gamePath, sizeof game.gamePath, "%s", cwd ? cwd : ".");
    snprintf(game.configFolder, sizeof game.configFolder, "%s", cwd ? cwd : ".");
    ge_SetDataPack("data.kvr");
    game.startTime = static_cast<int64_t>(time(nullptr));
    ge_InitKeyBindings();
    game.ReadConfigFile("Config.gsc");
    game.ReadConfigFile("System.gsc");
    ge_StartupChoices_FromConfig(game, ge_StartupChoices);
    if (!ge_StartUp(argc > 1 ? 1 : 0)) {
        ge_CloseDisplay();
        osi_FatalError("Error initializing the Game Engine");
        return 1;
    }
    engineWindow.store(reinterpret_cast<window::HWND>(ge_EngineGet(2)));
    ge_StartupChoices_ToConfig(ge_StartupChoices, game);
    game.WriteSystemConfig("System.gsc");
    if (const char *v = getenv("VESKAR_TICK_PER_FRAME"))
        ge_Thread.tickPerFrame = atoi(v) != 0 ? 1 : 0;
    ge_AudioFollowTicks(ge_Thread.tickPerFrame != 0);
    // The start time seeds the random placement of objects: runs of one tick per frame take a
    // fixed one, so that they repeat.
    if (ge_Thread.tickPerFrame)
        game.startTime = 0;
    if (const char *v = getenv("VESKAR_CLOSE_AFTER_FRAME"))
        ge_Thread.closeAfterFrame = atoi(v);
    if (const char *v = getenv("VESKAR_KEYS")) {
        std::vector<ge_KeyEvent> events;
        ge_KeyFeed_Parse(v, events);
        ge_KeyFeed_Set(events);
    }
    if (const char *v = getenv("VESKAR_MOUSE")) {
        std::vector<ge_MouseEvent> events;
        ge_MouseFeed_Parse(v, events);
        ge_MouseFeed_Set(events);
    }
    if (const char *v = getenv("VESKAR_TEXT")) {
        std::vector<ge_TypedText> typed;
        ge_TypedText_Parse(v, typed);
        ge_TypedText_Set(typed);
    }
    if (os::IsHeadless() && os::StartedFromTerminal())
        fprintf(stderr, "veskar: running headless, with no window; Ctrl+C or SIGTERM stops it\n");
    if (!ge_StartGameThread()) {
        osi_FatalError("Error initializing the Game Engine");
        return 1;
    }
    while (ge_MessageLoopStep())
        ;
    // A game thread that never reached a stop point is left behind, and the process ends
    // without the exit handlers.
    if (!ge_EndInOrder()) {
        fflush(nullptr);
        _exit(ge_ExitCode);
    }
    osi_ErrorLog("----------------------------------- end game engine");
    return ge_ExitCode;
}
