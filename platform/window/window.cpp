// The window layer's shared part: classes, windows, the message queue and the loop. The back
// ends only create native windows and report device events.

#include "platform/input/input.h"
#include "platform/os/os.h"
#include "platform/window/keymap.h"
#include "platform/window/window_local.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace window {

namespace {

// Provides Win32-style windows, messages and a message loop on top of an exchangeable back end.
// Device events enter through Deliver, which updates the window records and queues messages;
// GetMessage and PeekMessage run queued tasks, pump the back end and take a message, and
// DispatchMessage hands it to the window's procedure. All of this shares one Layer with two locks,
// one for windows and names and one for the queues, which are not held together. Both are released
// before a window procedure, a task or the back end's window calls run, so those may call back in.
struct Task {
    void (*fn)(void *);
    void *arg;
};

// Makes names that differ only in case the same key: "Main" and "MAIN" find one class.
struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Layer {
    std::recursive_mutex lock; // windows, classes, registered messages
    std::map<std::string, WNDPROC, NoCase> classes;
    std::map<std::string, uint32_t, NoCase> registered;
    std::map<uint32_t, WindowRec> windows;
    // Starts at 1 because id 0 stands for no window.
    uint32_t nextId = 1;
    std::atomic<uint32_t> foreground{0};
    // The pointer shows while this is 0 or more, so one hide from the start is enough to remove
    // it.
    int32_t cursorCount = 0;

    std::mutex queueLock; // messages, quit request, tasks
    std::deque<MSG> messages;
    // Kept apart from messages, so that a quit request cannot overtake messages already queued.
    bool quitPending = false;
    int32_t quitCode = 0;
    std::deque<Task> tasks;

    // Pointer state for MSG.pt and MK_ flags; main thread only.
    int32_t mouseX = 0, mouseY = 0;
    uint32_t buttons = 0;

    std::atomic<BackendImpl *> backend{nullptr};
    // The thread that last called GetMessage or PeekMessage; 0 until one has.
    std::atomic<uint64_t> pumpThread{0};
    int32_t virtualWidth = 1024, virtualHeight = 768;
};

// Never destroyed: exit handlers and threads still running at exit may post and look up
// windows while the process ends.
Layer &L() {
    static Layer *layer = new Layer;
    return *layer;
}

BackendImpl *Current() { return L().backend.load(); }

// The back end of the first window: headless when asked or when SDL video does not start.
BackendImpl *EnsureBackend() {
    Layer &l = L();
    if (BackendImpl *b = l.backend.load())
        return b;
    std::unique_ptr<BackendImpl> b;
    if (!os::IsHeadless()) {
        // Windows and dialogs nobody could see are worse than none: without a screen now,
        // the process runs headless.
        b.reset(StartSdlBackendOnScreen());
        if (!b)
            os::SetHeadless(true);
    }
    if (!b) {
        b.reset(NewHeadlessBackend());
        b->Start();
    }
    // The layer owns the back end from here on; SelectBackend deletes it when it puts another in
    // its place.
    l.backend.store(b.get());
    return b.release();
}

// Wakes a pump that may be waiting; the pumping thread itself looks at the queue before it
// waits, so it need not wake itself.
void WakePump() {
    Layer &l = L();
    BackendImpl *b = l.backend.load();
    if (b && os::Thread_CurrentId() != l.pumpThread.load())
        b->Wake();
}

void NotePumpThread() { L().pumpThread.store(os::Thread_CurrentId()); }

// Hands out a copy, so callers can go on to call procedures or the back end without the lock. The
// copy does not follow later changes. With a null copy it only tests that the window exists.
bool Lookup(HWND hwnd, WindowRec *copy) {
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.windows.find(IdOf(hwnd));
    if (it == l.windows.end())
        return false;
    if (copy)
        *copy = it->second;
    return true;
}

WNDPROC ProcOf(HWND hwnd) {
    WindowRec w;
    return Lookup(hwnd, &w) ? w.proc : nullptr;
}

// Stamps the message with the time and the last known pointer position. front puts it ahead of
// everything waiting, which TranslateMessage needs for its characters.
void Enqueue(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, bool front = false) {
    Layer &l = L();
    MSG m{hwnd, message, wParam, lParam, os::GetTickCount(), {l.mouseX, l.mouseY}};
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        if (front)
            l.messages.push_front(m);
        else
            l.messages.push_back(m);
    }
    WakePump();
}

// The 16-bit casts keep a negative x from spilling into the y half: (-1, 2) packs to 0x0002FFFF.
LPARAM PackPoint(int32_t x, int32_t y) {
    return (LPARAM)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}

bool AltDown() {
    return input::Keyboard_IsDown(input::DIK_LMENU) || input::Keyboard_IsDown(input::DIK_RMENU);
}

// Makes a window the foreground one (or none, id 0) and tells the windows concerned, at once
// (send) or through the queue.
void SetForeground(uint32_t id, bool send) {
    Layer &l = L();
    // Swapping in one step gives the old id and sets the new one together; setting the same id
    // again tells nobody.
    uint32_t old = l.foreground.exchange(id);
    if (old == id)
        return;
    auto tell = [send](uint32_t w, uint32_t msg, WPARAM wp) {
        if (!w)
            return;
        if (send)
            SendMessage(HandleOf(w), msg, wp, 0);
        else
            Enqueue(HandleOf(w), msg, wp, 0);
    };
    // Keys are released first, since their release events may now go elsewhere. Moving from window
    // 3 to 5 sends only the two WM_ACTIVATE messages; WM_ACTIVATEAPP is added when going to or
    // from no window at all.
    if (old) {
        input::Keyboard_ReleaseAll();
        tell(old, WM_ACTIVATE, WA_INACTIVE);
        if (!id)
            tell(old, WM_ACTIVATEAPP, 0);
    }
    if (id) {
        if (!old)
            tell(id, WM_ACTIVATEAPP, 1);
        tell(id, WM_ACTIVATE, WA_ACTIVE);
    }
}

// Alt+Enter on a resizable window switches it between window and full screen. Its Enter is
// taken whole, press to release, so the game never sees it.
bool TakeAltEnter(const Event &e) {
    // One slot for the main Enter and one for the keypad's, so that releasing one does not end the
    // hold on the other.
    static bool taken[2] = {false, false};
    if (e.dik != input::DIK_RETURN && e.dik != input::DIK_NUMPADENTER)
        return false;
    bool &held = taken[e.dik == input::DIK_NUMPADENTER];
    // A release is taken only if its press was; otherwise it goes on as a normal key.
    if (!e.down) {
        const bool was = held;
        held = false;
        return was;
    }
    // Repeats of a taken press are taken too, even if Alt has been let go meanwhile.
    if (held)
        return true;
    WindowRec w;
    if (!AltDown() || !Lookup(HandleOf(e.window), &w) || !(w.style & WS_THICKFRAME))
        return false;
    held = true;
    if (!e.repeat)
        Current()->SetFullScreen(w, !Current()->IsFullScreen(w));
    return true;
}

void DeliverKey(const Event &e) {
    // Code 0 is a key without a row in the key table.
    if (e.dik == 0 || TakeAltEnter(e))
        return;
    // Fed before AltDown is asked, so the state includes this very event: pressing Alt sets the
    // Alt bit in its own message. Releasing the only held Alt clears it, and the test for VK_MENU
    // still makes that a system message.
    input::Keyboard_Feed(e.dik, e.down);
    uint8_t vk = VirtualKeyFromDik(e.dik);
    bool alt = AltDown();
    bool sys = vk == VK_MENU || vk == VK_F10 || alt;
    // Repeat count 1, scan code from bit 16, extended flag in bit 24. Code 0xCD pressed without
    // Alt gives 0x014D0001, and its release, with bits 30 and 31 added, 0xC14D0001.
    uint32_t lp = 1u | (uint32_t)(e.dik & 0x7F) << 16;
    if (e.dik & 0x80)
        lp |= 1u << 24;
    if (alt)
        lp |= 1u << 29;
    if (e.repeat || !e.down)
        lp |= 1u << 30;
    if (!e.down)
        lp |= 1u << 31;
    uint32_t msg = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Enqueue(HandleOf(e.window), msg, vk, (LPARAM)lp);
}

// A null hwnd accepts messages for every window, and a range of 0 to 0 accepts every number.
bool Matches(const MSG &m, HWND hwnd, uint32_t first, uint32_t last) {
    if (hwnd && m.hwnd != hwnd)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

// Takes (or, without remove, copies) the first matching message; WM_QUIT once nothing else
// matches and a quit was asked for.
bool Take(MSG *msg, HWND hwnd, uint32_t first, uint32_t last, bool remove) {
    Layer &l = L();
    std::lock_guard<std::mutex> g(l.queueLock);
    for (auto it = l.messages.begin(); it != l.messages.end(); ++it) {
        if (!Matches(*it, hwnd, first, last))
            continue;
        *msg = *it;
        if (remove)
            l.messages.erase(it);
        return true;
    }
    // The quit message ignores the filter: it is returned even when messages that do not match are
    // still waiting.
    if (!l.quitPending)
        return false;
    *msg = MSG{nullptr,
               WM_QUIT,
               (WPARAM)(intptr_t)l.quitCode,
               0,
               os::GetTickCount(),
               {l.mouseX, l.mouseY}};
    if (remove)
        l.quitPending = false;
    return true;
}

bool TasksWaiting() {
    Layer &l = L();
    std::lock_guard<std::mutex> g(l.queueLock);
    return !l.tasks.empty();
}

// Runs the tasks queued when it starts, in order; those they or other threads queue meanwhile
// wait for the next pump, so a thread that keeps queueing never keeps the messages waiting.
void RunTasks() {
    Layer &l = L();
    size_t count;
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        count = l.tasks.size();
    }
    for (; count > 0; --count) {
        Task t;
        {
            std::lock_guard<std::mutex> g(l.queueLock);
            // The queue can be shorter than counted, because a task may itself pump messages and
            // so run the tasks behind it.
            if (l.tasks.empty())
                return;
            t = l.tasks.front();
            l.tasks.pop_front();
        }
        // Called without the queue lock, so a task may post messages or queue further tasks.
        t.fn(t.arg);
    }
}

Event ScriptedEvent(Event::Kind kind, HWND hwnd, int32_t x = 0, int32_t y = 0, bool down = false) {
    Event e;
    e.kind = kind;
    e.window = IdOf(hwnd);
    e.x = x;
    e.y = y;
    e.down = down;
    return e;
}

// Scripted events go in through the back end instead of straight to Deliver. Without a live window
// or a back end they are dropped.
void ScriptEvent(const Event &e) {
    if (!IsWindow(HandleOf(e.window)))
        return;
    if (BackendImpl *b = Current())
        b->Script(e);
}

// The input layer asks whether a handle is a live window.
const bool windowCheckInstalled = (input::SetWindowCheck(IsWindow), true);

} // namespace

// ---- device events ----

void Deliver(const Event &e) {
    Layer &l = L();
    HWND hwnd = HandleOf(e.window);
    // Events for windows already destroyed are dropped. The cases below index l.windows directly,
    // which would add an empty record for an unknown id. QuitAll names no window, so it is let
    // through.
    if (e.kind != Event::QuitAll && !IsWindow(hwnd))
        return;
    switch (e.kind) {
    case Event::Key:
        DeliverKey(e);
        break;
    case Event::Text: {
        LPARAM lp = 1 | (AltDown() ? (LPARAM)1 << 29 : 0);
        // Only characters that fit in one byte are passed on; others are dropped.
        if (e.ch > 0 && e.ch < 256)
            Enqueue(hwnd, WM_CHAR, e.ch, lp);
        break;
    }
    case Event::MouseMove:
        // Remembered because button and wheel messages take their position from here.
        l.mouseX = e.x;
        l.mouseY = e.y;
        Enqueue(hwnd, WM_MOUSEMOVE, l.buttons, PackPoint(e.x, e.y));
        break;
    case Event::MouseButton: {
        // For this kind of event x is the button number: 0 is left, anything else right.
        uint32_t bit = e.x == 0 ? MK_LBUTTON : MK_RBUTTON;
        // Changed before the message is built, so a press reports its own button as held and a
        // release does not.
        l.buttons = e.down ? (l.buttons | bit) : (l.buttons & ~bit);
        uint32_t msg = e.x == 0 ? (e.down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                : (e.down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        Enqueue(hwnd, msg, l.buttons, PackPoint(l.mouseX, l.mouseY));
        break;
    }
    case Event::Wheel: {
        // y is the number of notches. One notch back is -120, which becomes 0xFF88 in the high
        // word; the unsigned cast keeps the sign from spreading further.
        const WPARAM turn = WPARAM(uint16_t(int16_t(e.y * WHEEL_DELTA))) << 16;
        Enqueue(hwnd, WM_MOUSEWHEEL, turn | l.buttons, PackPoint(l.mouseX, l.mouseY));
        break;
    }
    case Event::Close: {
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            // Marks the window as asked, so a later Gone or QuitAll does not queue another
            // WM_CLOSE.
            l.windows[e.window].closeRequested = true;
        }
        Enqueue(hwnd, WM_CLOSE, 0, 0);
        break;
    }
    case Event::Moved: {
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            WindowRec &w = l.windows[e.window];
            w.x = e.x;
            w.y = e.y;
        }
        Enqueue(hwnd, WM_MOVE, 0, PackPoint(e.x, e.y));
        break;
    }
    case Event::Repaint: {
        WindowRec w;
        // Called at once instead of through the queue, so the picture is restored even if the
        // program is slow to take its messages.
        if (Lookup(hwnd, &w) && w.repaint)
            w.repaint(w.repaintArg);
        break;
    }
    case Event::Focus:
        // A loss counts only while this window is still the foreground one. If the next window's
        // gain arrives first, the late loss of the old one changes nothing.
        if (e.down)
            SetForeground(e.window, false);
        else if (l.foreground.load() == e.window)
            SetForeground(0, false);
        break;
    case Event::Gone: {
        // Nothing may draw into it any more; the program is asked to close it once.
        bool ask;
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            WindowRec &w = l.windows[e.window];
            w.gone = true;
            ask = !w.closeRequested;
            w.closeRequested = true;
        }
        if (ask)
            Enqueue(hwnd, WM_CLOSE, 0, 0);
        break;
    }
    case Event::QuitAll: {
        // The desktop asks the program to end: every window not yet asked gets WM_CLOSE.
        std::vector<uint32_t> ask;
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            for (auto &kv : l.windows)
                if (!kv.second.closeRequested) {
                    kv.second.closeRequested = true;
                    ask.push_back(kv.first);
                }
        }
        for (uint32_t id : ask)
            Enqueue(HandleOf(id), WM_CLOSE, 0, 0);
        break;
    }
    }
}

// Bytes C3 A9 decode as 3 << 6 | 0x29 = 0xE9. A sequence that breaks off yields its lead byte as
// the code point, and decoding goes on with the byte after it, so a lone E9 also gives 0xE9. A
// null string gives an empty list.
std::vector<uint32_t> DecodeUtf8(const char *utf8) {
    std::vector<uint32_t> out;
    if (!utf8)
        return out;
    const unsigned char *p = (const unsigned char *)utf8;
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t cp = more ? c & (0x3Fu >> more) : c;
        int i = 0;
        // A zero byte ends the loop, since it is no continuation byte.
        for (; i < more && (p[i] & 0xC0) == 0x80; i++)
            cp = cp << 6 | (p[i] & 0x3F);
        if (i == more)
            p += more;
        else
            cp = c;
        out.push_back(cp);
    }
    return out;
}

uint32_t WindowFromNative(uint32_t nativeId) {
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (auto &kv : l.windows)
        if (kv.second.nativeId == nativeId)
            return kv.first;
    return 0;
}

uint32_t NativeOfWindow(uint32_t id) {
    WindowRec w;
    return Lookup(HandleOf(id), &w) ? w.nativeId : 0;
}

// ---- classes and windows ----

uint16_t RegisterClass(const WNDCLASS *cls) {
    if (!cls || !cls->lpfnWndProc || !cls->lpszClassName || !*cls->lpszClassName)
        return 0;
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto made = l.classes.emplace(cls->lpszClassName, cls->lpfnWndProc);
    // The name is taken. The same procedure again counts as a failure and returns 0.
    if (!made.second) {
        if (made.first->second == cls->lpfnWndProc)
            return 0;
        // Another module's class of the same name: its windows from now on get its procedure,
        // as each module has classes of its own; windows made before keep theirs.
        made.first->second = cls->lpfnWndProc;
    }
    // The first class gives 0xC001, so success is never 0 here.
    return (uint16_t)(0xC000 + l.classes.size());
}

HWND CreateWindowEx(uint32_t exStyle, const char *className, const char *title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height) {
    Layer &l = L();
    BackendImpl *b = EnsureBackend();
    WindowRec w;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto cls = className ? l.classes.find(className) : l.classes.end();
        if (cls == l.classes.end())
            return nullptr;
        w.proc = cls->second;
        // Taken under the lock, so two threads cannot get the same id. If the back end then fails,
        // the number is simply skipped.
        w.id = l.nextId++;
    }
    w.title = title ? title : "";
    w.style = style;
    w.exStyle = exStyle;
    w.defaultPlace = x == CW_USEDEFAULT || y == CW_USEDEFAULT;
    w.x = x == CW_USEDEFAULT ? 0 : x;
    w.y = y == CW_USEDEFAULT ? 0 : y;
    w.width = std::max(width, 1);
    w.height = std::max(height, 1);
    if (!b->Create(w))
        return nullptr;
    {
        // The record must be stored before WM_CREATE is sent, or the procedure could not look up
        // its own window by handle.
        std::lock_guard<std::recursive_mutex> g(l.lock);
        l.windows[w.id] = w;
    }
    HWND hwnd = HandleOf(w.id);
    // A procedure that returns -1 refuses the window. It is then destroyed in the normal way, so
    // the procedure also gets WM_DESTROY.
    if (w.proc(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

bool DestroyWindow(HWND hwnd) {
    Layer &l = L();
    WNDPROC proc = ProcOf(hwnd);
    if (!proc)
        return false;
    // Clears the foreground directly, so the dying window gets no WM_ACTIVATE.
    if (l.foreground.load() == IdOf(hwnd)) {
        l.foreground.store(0);
        input::Keyboard_ReleaseAll();
    }
    // Sent while the record still exists, so the procedure can still read its user data and
    // rectangle.
    proc(hwnd, WM_DESTROY, 0, 0);
    WindowRec w;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto it = l.windows.find(IdOf(hwnd));
        if (it == l.windows.end())
            return true; // destroyed again from inside WM_DESTROY
        w = it->second;
        l.windows.erase(it);
    }
    {
        // Done after the record is gone, since from then on PostMessage refuses the handle.
        // Messages left behind would name a dead window.
        std::lock_guard<std::mutex> g(l.queueLock);
        l.messages.erase(std::remove_if(l.messages.begin(), l.messages.end(),
                                        [hwnd](const MSG &m) { return m.hwnd == hwnd; }),
                         l.messages.end());
    }
    if (BackendImpl *b = Current())
        b->Destroy(w);
    return true;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

// Runs the procedure at once on the calling thread, past the queue. A dead window gives 0.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = ProcOf(hwnd);
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

bool ShowWindow(HWND hwnd, int32_t command) {
    Layer &l = L();
    bool show = command != SW_HIDE;
    WindowRec w;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto it = l.windows.find(IdOf(hwnd));
        if (it == l.windows.end())
            return false;
        // Copied before the change, so w.visible holds the earlier state, which is also the return
        // value.
        w = it->second;
        it->second.visible = show;
    }
    // The back end hears only of real changes, but showing a window already visible still brings
    // it to the foreground.
    if (w.visible != show)
        Current()->Show(w, show);
    if (show)
        SetForeground(w.id, true);
    else if (l.foreground.load() == w.id)
        SetForeground(0, true);
    return w.visible;
}

bool UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

bool GetClientRect(HWND hwnd, RECT *rect) {
    WindowRec w;
    if (!rect || !Lookup(hwnd, &w))
        return false;
    *rect = {0, 0, w.width, w.height};
    return true;
}

bool GetWindowRect(HWND hwnd, RECT *rect) {
    WindowRec w;
    if (!rect || !Lookup(hwnd, &w))
        return false;
    *rect = {w.x, w.y, w.x + w.width, w.y + w.height};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT *point) {
    WindowRec w;
    if (!point || !Lookup(hwnd, &w))
        return false;
    point->x += w.x;
    point->y += w.y;
    return true;
}

// The rectangle stays as it is: GetWindowRect and GetClientRect report the same size, so no frame
// has to be added.
bool AdjustWindowRectEx(RECT *rect, uint32_t style, bool menu, uint32_t exStyle) {
    return rect != nullptr;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
    Layer &l = L();
    WindowRec w;
    bool moved = false;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto it = l.windows.find(IdOf(hwnd));
        if (it == l.windows.end())
            return false;
        WindowRec &r = it->second;
        if (!(flags & SWP_NOMOVE) && (r.x != x || r.y != y)) {
            r.x = x;
            r.y = y;
            moved = true;
        }
        if (!(flags & SWP_NOSIZE)) {
            r.width = std::max(cx, 1);
            r.height = std::max(cy, 1);
        }
        w = r;
    }
    Current()->Place(w);
    // Sent directly and after the lock is released, and only if the position really changed.
    if (moved)
        SendMessage(hwnd, WM_MOVE, 0, PackPoint(w.x, w.y));
    return true;
}

intptr_t SetWindowLongPtr(HWND hwnd, int32_t index, intptr_t value) {
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.windows.find(IdOf(hwnd));
    if (it == l.windows.end() || index != GWLP_USERDATA)
        return 0;
    intptr_t old = it->second.userData;
    it->second.userData = value;
    return old;
}

intptr_t GetWindowLongPtr(HWND hwnd, int32_t index) {
    WindowRec w;
    if (index != GWLP_USERDATA || !Lookup(hwnd, &w))
        return 0;
    return w.userData;
}

int32_t GetSystemMetrics(int32_t index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    int32_t w = 0, h = 0;
    // May start the back end, as a program can ask for the screen size before it makes a window.
    EnsureBackend()->ScreenSize(w, h);
    return index == SM_CXSCREEN ? w : h;
}

bool SetFullScreen(HWND hwnd, bool on) {
    WindowRec w;
    if (!Lookup(hwnd, &w))
        return false;
    return Current()->SetFullScreen(w, on);
}

bool IsFullScreen(HWND hwnd) {
    WindowRec w;
    // The lookup comes first: a live window implies that CreateWindowEx has already set a back
    // end.
    return Lookup(hwnd, &w) && Current()->IsFullScreen(w);
}

int32_t GetScreenModes(POINT *sizes, int32_t capacity) {
    if (!sizes || capacity <= 0)
        return 0;
    return EnsureBackend()->ScreenModes(sizes, capacity);
}

// Centres the largest rectangle of the given proportions. For 640x480 in 1920x1080 the full width
// would need a height of 1440, so the height becomes 1080 and the width 1440, giving {240, 0,
// 1680, 1080}. The products are 64-bit so they cannot overflow.
RECT FitRect(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight) {
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return {0, 0, 0, 0};
    // The side that fills the area decides; the other is rounded down.
    int64_t w = areaWidth, h = int64_t(areaWidth) * height / width;
    if (h > areaHeight) {
        h = areaHeight;
        w = int64_t(areaHeight) * width / height;
    }
    const int32_t x = int32_t((areaWidth - w) / 2), y = int32_t((areaHeight - h) / 2);
    return {x, y, x + int32_t(w), y + int32_t(h)};
}

namespace {

// The pointer as the count now says; on the pumping thread, where the device is used.
void ApplyPointer(void *) {
    Layer &l = L();
    bool show;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        show = l.cursorCount >= 0;
    }
    if (BackendImpl *b = Current())
        b->ShowPointer(show);
}

} // namespace

int32_t ShowCursor(bool show) {
    Layer &l = L();
    int32_t count;
    bool flipped;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        const int32_t before = l.cursorCount;
        count = l.cursorCount += show ? 1 : -1;
        // Only crossing between 0 and -1 changes the pointer; going from -1 to -2 just counts.
        flipped = (before >= 0) != (count >= 0);
    }
    if (flipped) {
        // Other threads leave the call to the pumping thread. ApplyPointer reads the count when it
        // runs, so a late call still applies the newest state.
        if (os::Thread_CurrentId() == l.pumpThread.load())
            ApplyPointer(nullptr);
        else
            RunOnMainThread(ApplyPointer, nullptr);
    }
    return count;
}

// ---- any thread ----

bool IsWindow(HWND hwnd) { return hwnd && Lookup(hwnd, nullptr); }

HWND GetForegroundWindow() { return HandleOf(L().foreground.load()); }

uint32_t RegisterWindowMessage(const char *name) {
    if (!name || !*name)
        return 0;
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.registered.find(name);
    if (it != l.registered.end())
        return it->second;
    // Entries are never removed, so the map's size always gives an unused number. Registering a
    // name again returns its first number.
    uint32_t number = WM_REGISTERED_FIRST + (uint32_t)l.registered.size();
    l.registered.emplace(name, number);
    return number;
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // A null handle is allowed: the message is queued for the thread, and DispatchMessage passes
    // it to no window.
    if (hwnd && !IsWindow(hwnd))
        return false;
    Enqueue(hwnd, message, wParam, lParam);
    return true;
}

void PostQuitMessage(int32_t exitCode) {
    Layer &l = L();
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        l.quitPending = true;
        l.quitCode = exitCode;
    }
    WakePump();
}

// Returns without waiting, so arg must stay valid until the task has run on the pumping thread.
void RunOnMainThread(void (*fn)(void *arg), void *arg) {
    if (!fn)
        return;
    Layer &l = L();
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        l.tasks.push_back({fn, arg});
    }
    WakePump();
}

// ---- the message loop ----

int32_t GetMessage(MSG *msg, HWND hwnd, uint32_t first, uint32_t last) {
    if (!msg)
        return -1;
    BackendImpl *b = EnsureBackend();
    // Recorded before pumping, because WakePump compares against it to decide whether a wake-up is
    // needed.
    NotePumpThread();
    for (;;) {
        RunTasks();
        b->Pump(false);
        if (Take(msg, hwnd, first, last, true)) {
            // A call queued before this message was posted runs before the message is seen.
            RunTasks();
            return msg->message == WM_QUIT ? 0 : 1;
        }
        // A task queued since RunTasks looked (its wake-up may have gone to the Pump above, or
        // it came from this thread, which wakes nobody) runs before any wait.
        if (!TasksWaiting())
            b->Pump(true);
    }
}

bool PeekMessage(MSG *msg, HWND hwnd, uint32_t first, uint32_t last, uint32_t remove) {
    if (!msg)
        return false;
    BackendImpl *b = EnsureBackend();
    NotePumpThread();
    RunTasks();
    b->Pump(false);
    // Without PM_REMOVE the message stays queued and the next call finds it again.
    if (!Take(msg, hwnd, first, last, (remove & PM_REMOVE) != 0))
        return false;
    RunTasks();
    return true;
}

bool TranslateMessage(const MSG *msg) {
    if (!msg || msg->message != WM_KEYDOWN)
        return false;
    switch (msg->wParam) {
    // Only these four keys become characters here; typed text arrives as Text events. The mask
    // keeps the repeat count and scan code and drops the flag bits.
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        // The character comes right after its key, as typed.
        Enqueue(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam & 0xFFFFFF, true);
        return true;
    default:
        return false;
    }
}

LRESULT DispatchMessage(const MSG *msg) {
    if (!msg || !msg->hwnd)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- settings ----

bool SelectBackend(Backend backend) {
    Layer &l = L();
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        if (!l.windows.empty())
            return false;
    }
    BackendImpl *old = l.backend.load();
    if (old && old->Kind() == backend)
        return true;
    std::unique_ptr<BackendImpl> b(backend == Backend::Sdl ? NewSdlBackend()
                                                           : NewHeadlessBackend());
    // The new back end must start before the old one is touched, so a failure leaves everything as
    // it was.
    if (!b->Start())
        return false;
    l.backend.store(b.release());
    // The position and held buttons came from the old back end; a button left set would appear
    // held for good.
    l.mouseX = l.mouseY = 0;
    l.buttons = 0;
    if (old) {
        old->Stop();
        delete old;
    }
    return true;
}

Backend CurrentBackend() { return EnsureBackend()->Kind(); }

void SetVirtualScreenSize(int32_t width, int32_t height) {
    Layer &l = L();
    l.virtualWidth = width;
    l.virtualHeight = height;
}

void VirtualScreenSize(int32_t &width, int32_t &height) {
    width = L().virtualWidth;
    height = L().virtualHeight;
}

void SetRepaint(HWND hwnd, void (*fn)(void *), void *arg) {
    Layer &l = L();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.windows.find(IdOf(hwnd));
    if (it == l.windows.end())
        return;
    // Clearing works only with the arg that was registered, so one owner cannot remove a callback
    // that another has installed since.
    if (!fn && it->second.repaintArg != arg)
        return;
    it->second.repaint = fn;
    it->second.repaintArg = fn ? arg : nullptr;
}

void *GetNativeWindow(HWND hwnd) {
    WindowRec w;
    return Lookup(hwnd, &w) && !w.gone ? w.native : nullptr;
}

bool PaintClient(HWND hwnd, const void *pixels, int32_t width, int32_t height, int32_t pitch) {
    if (CurrentBackend() != Backend::Sdl)
        return false;
    void *native = GetNativeWindow(hwnd);
    return native && SdlPaintClient(native, pixels, width, height, pitch);
}

// ---- scripted events ----

void Script_Key(HWND hwnd, uint8_t dik, bool down, bool repeat) {
    Event e = ScriptedEvent(Event::Key, hwnd);
    e.dik = dik;
    e.down = down;
    e.repeat = repeat;
    ScriptEvent(e);
}

void Script_Text(HWND hwnd, const char *utf8) {
    // One event for each code point, in order.
    for (uint32_t c : DecodeUtf8(utf8)) {
        Event e = ScriptedEvent(Event::Text, hwnd);
        e.ch = c;
        ScriptEvent(e);
    }
}

void Script_MouseMove(HWND hwnd, int32_t x, int32_t y) {
    ScriptEvent(ScriptedEvent(Event::MouseMove, hwnd, x, y));
}

void Script_MouseButton(HWND hwnd, int32_t button, bool down) {
    // Any button other than 0 counts as the right one.
    ScriptEvent(ScriptedEvent(Event::MouseButton, hwnd, button == 0 ? 0 : 1, 0, down));
}

void Script_MouseWheel(HWND hwnd, int32_t notches) {
    ScriptEvent(ScriptedEvent(Event::Wheel, hwnd, 0, notches));
}

void Script_Close(HWND hwnd) { ScriptEvent(ScriptedEvent(Event::Close, hwnd)); }

void Script_Move(HWND hwnd, int32_t x, int32_t y) {
    ScriptEvent(ScriptedEvent(Event::Moved, hwnd, x, y));
}

void Script_Focus(HWND hwnd, bool gained) {
    ScriptEvent(ScriptedEvent(Event::Focus, hwnd, 0, 0, gained));
}

} // namespace window
