// Process mode: the command language of e3dProcessCommand_, its queue and the render thread.
//
// Two threads share the engine here: the host's thread runs the commands and the render
// thread runs the queued ones and draws. One engine lock is held by the render thread for each
// round and by the host's thread around every command text (and the callbacks and status
// word), and the queue has a lock of its own, so a wait never holds the engine.

#include "engine/dispatch/process.h"

#include "base/core/osi_clock.h"
#include "base/core/osi_keyboard.h"
#include "base/core/osi_log.h"
#include "base/core/osi_pump.h"
#include "base/text/token_stream.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/device_ops.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/language/parser.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"
#include "engine/scene/scene_life.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int CODE_SIZE = 32;
constexpr int EXECUTE_SLOTS = 64;
// The status word's bit for a released engine.
constexpr std::uint32_t STATUS_RELEASED = 0x1;
constexpr const char *SHELL_CLASS = "Appz";

struct QueuedCommand {
    char code[CODE_SIZE]; // entry type first: '#', '.', ':' or '@'
    std::string data;
    bool hasData = false;
};

struct ExecuteSlot {
    char name[CODE_SIZE];
    e3dExecuteFn fn;
};

// Never destroyed: the host may call in while the process ends.
std::recursive_mutex &gEngineLock = *new std::recursive_mutex;

std::mutex gQueueLock;
std::condition_variable gQueueChanged;
std::deque<QueuedCommand> gQueue;

std::atomic<int> gRunning{0};
std::atomic<int> gGo{0};
std::atomic<int> gPaused{0};

std::mutex gThreadLock;
os::Thread *gThread;
std::atomic<bool> gThreadAlive{false};

ExecuteSlot gExecute[EXECUTE_SLOTS];

window::HWND gShellWindow;
std::uint8_t gShellFlag;

// Destroyed before the queue and the locks above: the render thread ends while they exist.
struct ThreadGuard {
    ~ThreadGuard() { e3dProcess_Shutdown(); }
} gThreadGuard;

void Enqueue(char type, const char *word, const char *data) {
    QueuedCommand entry;
    std::snprintf(entry.code, sizeof entry.code, "%c%s", type, word ? word : "");
    if (data) {
        entry.data = data;
        entry.hasData = true;
    }
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueue.push_back(std::move(entry));
    gQueueChanged.notify_all();
}

// The head entry, copied; it stays queued until it has run, so a wait sees the queue empty
// only once the last command is done.
bool PeekHead(QueuedCommand *out) {
    std::lock_guard<std::mutex> g(gQueueLock);
    if (gQueue.empty())
        return false;
    *out = gQueue.front();
    return true;
}

void PopHead() {
    std::lock_guard<std::mutex> g(gQueueLock);
    if (!gQueue.empty())
        gQueue.pop_front();
    gQueueChanged.notify_all();
}

void NotifyQueue() {
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueueChanged.notify_all();
}

e3dExecuteFn FindExecute(const char *name) {
    for (ExecuteSlot &slot : gExecute)
        if (slot.fn && !strcasecmp(slot.name, name))
            return slot.fn;
    return nullptr;
}

// The process camera's screen is the viewport's size, its field of view kept.
void FitCamera(e3dObject *camera) {
    if (!camera)
        return;
    auto *c = static_cast<e3dCamera *>(camera);
    c->SetScreen(e3dViewport.right - e3dViewport.left, e3dViewport.bottom - e3dViewport.top, 0.0f,
                 0.0f);
    c->UpdateRotation();
}

void RunEntry(e3dScene *scene, const QueuedCommand &entry) {
    const char *data = entry.hasData ? entry.data.c_str() : nullptr;
    switch (entry.code[0]) {
    case '#':
        e3dProcessSceneCommand(scene, entry.code + 1, data);
        break;
    case '.':
        if (data)
            e3dLoadByExtension(scene, data);
        break;
    case ':':
        if (data)
            if (e3dExecuteFn fn = FindExecute(data))
                fn();
        break;
    case '@':
        if (data && !scene->ParseScript(data, 1, e3dScriptCallback))
            osi_ShowMessage("error parsing %s", data);
        break;
    default:
        break;
    }
}

void DrawFrame(e3dScene *scene) {
    RI *ri = e3dCurrentRI;
    e3dObject *held = e3dCurrentCamera;
    ri->BeginFrame();
    float t = float(osi_FrameTick());
    if (e3dPreFrameCallback)
        reinterpret_cast<e3dWordCallback>(e3dPreFrameCallback)(0);
    e3dFrameCallbacks callbacks{};
    callbacks.tickBegin = reinterpret_cast<e3dWordCallback>(e3dProcessCallbackA);
    callbacks.tickEnd = reinterpret_cast<e3dWordCallback>(e3dProcessCallbackB);
    scene->Update(t, &callbacks);
    scene->Render(e3dCurrentCamera, 0);
    scene->DrawBackPixmaps();
    scene->RunPipeline(nullptr, 0);
    scene->DrawFrontPixmaps();
    ri->EndFrame();
    ri->Present(0);
    // The camera may have been removed during the frame: only a live one is put back.
    e3dCurrentCamera = held && e3dScene_FindObjectAnywhere(held) ? held : nullptr;
    if (!ri->display && e3dDisplay)
        e3dDisplay->Update();
}

// One round of the render thread.
void Round() {
    os::Sleep(10);
    std::lock_guard<std::recursive_mutex> engine(gEngineLock);
    e3dScene *scene = e3dCurrentScene;
    if (!scene)
        return;
    QueuedCommand entry;
    if (gGo.load() && PeekHead(&entry)) {
        RunEntry(scene, entry);
        PopHead();
        osi_StartStopwatch();
        scene = e3dCurrentScene;
        if (!scene)
            return;
    }
    if (!e3dDisplay || gPaused.load())
        return;
    if (!e3dCurrentRI || !(scene->flags & e3dSCENE_PREPARED)) {
        e3dDisplay->Update();
        return;
    }
    DrawFrame(scene);
}

std::uint32_t ProcessThread(void *) {
    while (osi_IsRunning() && gRunning.load())
        Round();
    gThreadAlive.store(false);
    NotifyQueue();
    return 0;
}

// The caller holds the engine lock.
void StartThread() {
    osi_StartStopwatch();
    gRunning.store(1);
    std::lock_guard<std::mutex> g(gThreadLock);
    if (gThreadAlive.load()) {
        osi_WarningLog("start_process: the render thread already runs");
        return;
    }
    if (gThread) {
        // A thread that ended by itself is joined before the next one starts.
        os::Thread_Join(gThread);
        gThread = nullptr;
    }
    gThreadAlive.store(true);
    gThread = os::Thread_Create(ProcessThread, nullptr, os::MinThreadStack);
    if (!gThread) {
        gThreadAlive.store(false);
        osi_ErrorLog("start_process: the render thread does not start");
    }
}

// Waits until the queue is empty. A queue that cannot empty (no render thread, or the go flag
// clear) ends the wait at once.
void WaitForQueue() {
    std::unique_lock<std::mutex> g(gQueueLock);
    gQueueChanged.wait(g, [] {
        return gQueue.empty() || !gThreadAlive.load() || !gRunning.load() || !gGo.load();
    });
}

// Reads one word argument; false (logged) when the text ends first.
bool ReadArgument(e3dTokenStream &stream, std::vector<char> &word, const char *command) {
    if (stream.ReadToken(0, word.data()) > 0)
        return true;
    osi_ErrorLog("e3dProcessCommand_: %s without its argument", command);
    return false;
}

void ReadInts(e3dTokenStream &stream, std::int32_t *out, int count, const char *command) {
    for (int i = 0; i < count; ++i)
        if (!stream.ReadInt(&out[i])) {
            osi_ErrorLog("e3dProcessCommand_: %s without its numbers", command);
            return;
        }
}

struct OpenRequest {
    std::int32_t device = -1;
    std::int32_t mode = -1;
    std::int32_t window[3] = {-1, -1, 0};
    std::uint32_t hwnd = 0;
};

// The opening steps after the words; the command's result.
const char *OpenDisplay(const OpenRequest &r) {
    std::lock_guard<std::recursive_mutex> engine(gEngineLock);
    osi_MeasureCpuFrequency();
    osi_SetFrameRate(70);
    if (!e3dDeviceList) {
        // The host has not fetched the device list: it is fetched here.
        e3dDevices_Register();
        std::int32_t count = 0;
        e3dDevices_List(&count);
    }
    std::int32_t width = 640, height = 480, depth = 0;
    if (r.mode >= 0) {
        const e3dDeviceRecord *record = nullptr;
        std::int32_t count = 0;
        for (const e3dDeviceRecord *p = e3dDeviceList; p && p->name[0] && count <= r.device;
             ++p, ++count)
            if (count == r.device)
                record = p;
        if (!record || r.mode >= record->modeCount || !record->modes || !record->modes[r.mode] ||
            std::sscanf(record->modes[r.mode], "%d %d %d", &width, &height, &depth) != 3) {
            osi_ErrorLog("e3dProcessCommand_: device %d has no mode %d", r.device, r.mode);
            return nullptr;
        }
    } else {
        if (r.window[0] > 0)
            width = r.window[0];
        if (r.window[1] > 0)
            height = r.window[1];
    }
    if (!e3dDevices_SelectRecord(r.device))
        return nullptr;
    e3dShellWindow();
    giWindow *display = e3dLib_Open(width, height, depth, e3dWord(r.hwnd));
    if (!display)
        return nullptr;
    e3dDisplay = display;
    for (int i = 0; i < 2; ++i) {
        display->Clear();
        display->Update();
    }
    e3dCurrentRI->SetState(e3dRI_STATE_CALLER_FRAMES, 0, 0, 0, 0);
    // The selection made the device's interface the default one: the scene draws with it over
    // the whole display.
    if (e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("e3dProcessScene"), 0))
        e3dCurrentScene = e3dWord_Ptr<e3dScene>(scene);
    osi_SetFrameRate(70);
    osi_StartStopwatch();
    return "ok";
}

bool HasExtension(const char *name, const char *extension) {
    const char *dot = std::strrchr(name, '.');
    return dot && !strcasecmp(dot, extension);
}

std::int32_t ReadBinary(e3dScene *scene, const char *name) {
    // Operation 28 clears the name prefix afterwards; a load by extension keeps it.
    char prefix[E3D_PREFIX_SIZE];
    std::memcpy(prefix, scene->namePrefix, sizeof prefix);
    e3dWord args[E3D_DO_ARGS + 1] = {};
    args[1] = e3dWord_FromPtr(scene);
    args[3] = e3dWord_FromPtr(name);
    std::int32_t ok = e3dDispatch_Do(e3dDO_LOAD_BINARY, args) ? 1 : 0;
    prefix[E3D_PREFIX_SIZE - 1] = '\0';
    scene->SetPrefix(prefix);
    return ok;
}

} // namespace

std::int32_t e3dLoadByExtension(e3dScene *scene, const char *name) {
    if (!scene || !name)
        return 0;
    static const char *const binary[] = {".p3d", ".anj"};
    static const char *const script[] = {".mat", ".scr", ".spr", ".seq", ".col",
                                         ".lit", ".scn", ".pil", ".shd", ".par"};
    const char *dot = std::strrchr(name, '.');
    const char *slash = std::strrchr(name, '/');
    const char *backslash = std::strrchr(name, '\\');
    if (dot && dot > slash && dot > backslash) {
        for (const char *ext : binary)
            if (HasExtension(name, ext))
                return ReadBinary(scene, name);
        for (const char *ext : script)
            if (HasExtension(name, ext))
                return scene->ParseScript(name, 0, nullptr) ? 1 : 0;
        return 1;
    }
    // Without an extension every one of the ten files must load.
    static const char *const parts[] = {".mat", ".spr", ".seq", ".col",
                                        ".scn", ".shd", ".lit", ".par"};
    std::string base = name;
    for (const char *ext : binary)
        if (!ReadBinary(scene, (base + ext).c_str()))
            return 0;
    for (const char *ext : parts) {
        std::int32_t ok = scene->ParseScript((base + ext).c_str(), 0, nullptr);
        scene->SetPrefix(nullptr);
        if (!ok)
            return 0;
    }
    return 1;
}

std::int32_t e3dProcessSceneCommand(e3dScene *scene, const char *word, const char *) {
    if (!word)
        return 1;
    std::lock_guard<std::recursive_mutex> engine(gEngineLock);
    if (!strcasecmp(word, "post_stop")) {
        gGo.store(0);
        NotifyQueue();
    } else if (!strcasecmp(word, "FakePrepare")) {
        if (scene)
            scene->flags |= e3dSCENE_PREPARED;
    } else if (!strcasecmp(word, "prepare")) {
        if (!scene || !scene->Prepare()) {
            osi_ShowMessage("error preparing process scene");
            return 0;
        }
        e3dObject *camera = scene->CameraAt(0);
        e3dCurrentCamera = camera;
        FitCamera(camera);
        osi_StartStopwatch();
    } else if (!strcasecmp(word, "destroy")) {
        for (e3dNamedObject *n = e3dSceneList.head; n; n = n->next)
            static_cast<e3dScene *>(n)->Free();
        // Free drops the camera only when nothing holds it any more; a scene freed under it
        // must not leave the process camera behind.
        e3dCurrentCamera = nullptr;
        osi_StartStopwatch();
    } else if (!strcasecmp(word, "release")) {
        if (giWindow *display = e3dDisplay) {
            e3dDisplay = nullptr;
            display->Close();
        }
        e3dFreeAllScenes();
        e3dCurrentCamera = nullptr;
        osi_KeyboardClose();
        e3dSystemStatus |= STATUS_RELEASED;
    }
    return 1;
}

void e3dSetProcessCamera(const char *name) {
    std::lock_guard<std::recursive_mutex> engine(gEngineLock);
    e3dScene *scene = e3dCurrentScene;
    if (!scene)
        return;
    e3dObject *camera = name ? scene->FindCamera(name) : nullptr;
    if (!camera)
        camera = scene->CameraAt(0);
    if (!camera)
        return;
    e3dCurrentCamera = camera;
    FitCamera(camera);
}

std::int32_t e3dShellWindow() {
    if (gShellFlag)
        return gShellFlag;
    window::WNDCLASS cls{window::CS_HREDRAW | window::CS_VREDRAW, gi_WindowProc, SHELL_CLASS};
    window::RegisterClass(&cls); // 0 once the class exists, which is fine
    std::int32_t w = window::GetSystemMetrics(window::SM_CXSCREEN);
    std::int32_t h = window::GetSystemMetrics(window::SM_CYSCREEN);
    gShellWindow = window::CreateWindowEx(0, SHELL_CLASS, "Process",
                                          window::WS_POPUP | window::WS_CAPTION, 0, 0,
                                          w < 320 ? w : 320, h < 240 ? h : 240);
    if (!gShellWindow)
        return 0;
    window::ShowWindow(gShellWindow, window::SW_SHOWNORMAL);
    window::UpdateWindow(gShellWindow);
    osi_ErrorLog("LASTERROR %d", 0);
    gShellFlag = 1;
    return gShellFlag;
}

void e3dShellClose() {
    if (gShellWindow) {
        window::DestroyWindow(gShellWindow);
        gShellWindow = nullptr;
    }
}

bool e3dProcess_AddExecute(const char *name, e3dExecuteFn fn) {
    if (!name)
        return false;
    std::lock_guard<std::recursive_mutex> engine(gEngineLock);
    ExecuteSlot *free = nullptr;
    for (ExecuteSlot &slot : gExecute) {
        if (slot.fn && !strncasecmp(slot.name, name, CODE_SIZE - 1)) {
            slot.fn = fn;
            return true;
        }
        if (!slot.fn && !free)
            free = &slot;
    }
    if (!fn)
        return true;
    if (!free)
        return false;
    std::snprintf(free->name, sizeof free->name, "%s", name);
    free->fn = fn;
    return true;
}

std::recursive_mutex &e3dProcess_EngineLock() { return gEngineLock; }

const char *e3dProcess_Command(const char *text) {
    if (!text) {
        gGo.store(1);
        return "ok";
    }
    // The token stream uses the deliverable-wide reader and macro state, which the render
    // thread's parsing uses too: the whole command runs under the engine lock, made before the
    // stream and let go after it, but for a wait.
    std::unique_lock<std::recursive_mutex> engine(gEngineLock);
    e3dTokenStream stream;
    if (!stream.OpenString(text, -1))
        return "ok";
    std::vector<char> word(size_t(stream.TokenLimit()) + 1);
    std::vector<char> arg(size_t(stream.TokenLimit()) + 1);
    OpenRequest open;
    while (stream.ReadToken(0, word.data()) > 0) {
        const char *w = word.data();
        if (!std::strcmp(w, "{") || !std::strcmp(w, "}"))
            continue;
        if (!strcasecmp(w, "End."))
            break;
        if (!strcasecmp(w, "go")) {
            osi_StartStopwatch();
            gGo.store(1);
        } else if (!strcasecmp(w, "stop")) {
            gGo.store(0);
            NotifyQueue();
        } else if (!strcasecmp(w, "dev:")) {
            ReadInts(stream, &open.device, 1, w);
        } else if (!strcasecmp(w, "res:")) {
            ReadInts(stream, &open.mode, 1, w);
        } else if (!strcasecmp(w, "win:")) {
            ReadInts(stream, open.window, 3, w);
        } else if (!strcasecmp(w, "hwnd:")) {
            if (!stream.ReadUInt(&open.hwnd))
                osi_ErrorLog("e3dProcessCommand_: hwnd: without its number");
        } else if (!strcasecmp(w, "stop_process")) {
            gRunning.store(0);
            NotifyQueue();
        } else if (!strcasecmp(w, "start_process")) {
            StartThread();
        } else if (!strcasecmp(w, "parse")) {
            if (ReadArgument(stream, arg, w))
                Enqueue('@', "", arg.data());
        } else if (!strcasecmp(w, "directparse")) {
            if (ReadArgument(stream, arg, w) && e3dCurrentScene)
                e3dCurrentScene->ParseScript(arg.data(), 1, nullptr);
        } else if (!strcasecmp(w, "execute")) {
            if (ReadArgument(stream, arg, w))
                Enqueue(':', "", arg.data());
        } else if (!strcasecmp(w, "wait")) {
            // The render thread needs the engine to empty the queue; nothing more is read,
            // and the stream goes under the lock again.
            stream.Close();
            engine.unlock();
            WaitForQueue();
            engine.lock();
            gGo.store(0);
            return "wait_done";
        } else if (!strcasecmp(w, "load")) {
            if (ReadArgument(stream, arg, w))
                Enqueue('.', "", arg.data());
        } else if (!strcasecmp(w, "pause")) {
            gPaused.store(1);
        } else if (!strcasecmp(w, "continue")) {
            gPaused.store(0);
        } else if (!strcasecmp(w, "setcamera")) {
            if (ReadArgument(stream, arg, w))
                e3dSetProcessCamera(arg.data());
        } else if (!strcasecmp(w, "play_physics")) {
            if (e3dScene *scene = e3dCurrentScene) {
                e3dWord args[E3D_DO_ARGS + 1] = {};
                args[1] = e3dWord_FromPtr(scene);
                args[2] = 0xFFFFF;
                e3dDispatch_Do(e3dDO_PHYSICS_STEP, args);
            }
        } else {
            Enqueue('#', w, nullptr);
        }
    }
    if (open.device < 0)
        return "ok";
    return OpenDisplay(open);
}

std::int32_t e3dProcess_QueueCount() {
    std::lock_guard<std::mutex> g(gQueueLock);
    return std::int32_t(gQueue.size());
}

bool e3dProcess_ThreadRunning() { return gThreadAlive.load(); }

void e3dProcess_Shutdown() {
    gRunning.store(0);
    NotifyQueue();
    std::lock_guard<std::mutex> g(gThreadLock);
    if (gThread) {
        os::Thread_Join(gThread);
        gThread = nullptr;
    }
    std::lock_guard<std::mutex> q(gQueueLock);
    gQueue.clear();
}

void e3dProcess_Start() {
    e3dParserHooks.shellOpen = [] { e3dShellWindow(); };
    e3dParserHooks.shellClose = e3dShellClose;
}
