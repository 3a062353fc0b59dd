// Scripted key and mouse events: reading VESKAR_KEYS and VESKAR_MOUSE and feeding the keyboard
// and the engine window after game frames.

#include "game/input/key_feed.h"

#include "base/core/osi_log.h"
#include "game/state/game_thread_shared.h"
#include "game/wrappers/ge_display.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::vector<ge_KeyEvent> scripted;
std::vector<ge_MouseEvent> mouse;

constexpr int kHandoffSliceMs = 50;    // how often a waiting game thread looks for a stop
constexpr int kHandoffLimitMs = 60000; // a main thread that never pumps again

// One hand-over to the main thread, owned by the game thread and the task until both let go
// (the task may run after the game thread stopped waiting).
struct Handoff {
    Handoff(void (*a)(int32_t), int32_t f) : apply(a), frame(f) {}
    void Release() {
        if (owners.fetch_sub(1) == 1)
            delete this;
    }
    void (*const apply)(int32_t frame);
    const int32_t frame;
    std::mutex lock;
    std::condition_variable done;
    bool applied = false;
    std::atomic<int> owners{2};
};

// Decimal digits only, or 0x and hex digits; the value in out.
bool ReadNumber(const std::string &text, long *out) {
    if (text.empty())
        return false;
    int base = 10;
    size_t from = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        from = 2;
    }
    for (size_t i = from; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (base == 10 ? !isdigit(c) : !isxdigit(c))
            return false;
    }
    if (text.size() - from > 9)
        return false;
    *out = strtol(text.c_str() + from, nullptr, base);
    return true;
}

bool ReadEntry(const std::string &entry, ge_KeyEvent *event) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.size() < colon + 3)
        return false;
    const char sign = entry.back();
    if (sign != '+' && sign != '-')
        return false;
    long frame = 0, code = 0;
    if (!ReadNumber(entry.substr(0, colon), &frame) ||
        !ReadNumber(entry.substr(colon + 1, entry.size() - colon - 2), &code))
        return false;
    if (code < 0 || code > 255)
        return false;
    event->frame = static_cast<int32_t>(frame);
    event->code = static_cast<uint8_t>(code);
    event->down = sign == '+';
    return true;
}

bool ReadMouseEntry(const std::string &entry, ge_MouseEvent *event) {
    std::string rest = entry;
    event->button = -1;
    if (!rest.empty() && (rest.back() == '+' || rest.back() == '-')) {
        event->button = rest.back() == '+' ? 1 : 0;
        rest.pop_back();
    }
    const size_t first = rest.find(':');
    const size_t second = first == std::string::npos ? first : rest.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    long frame = 0, x = 0, y = 0;
    if (!ReadNumber(rest.substr(0, first), &frame) ||
        !ReadNumber(rest.substr(first + 1, second - first - 1), &x) ||
        !ReadNumber(rest.substr(second + 1), &y))
        return false;
    if (x > 0xFFFF || y > 0xFFFF)
        return false;
    event->frame = static_cast<int32_t>(frame);
    event->x = static_cast<int32_t>(x);
    event->y = static_cast<int32_t>(y);
    return true;
}

// The mouse events of the frame, dispatched to the engine window's procedure at once, so the
// next poll reads them.
void ApplyMouse(int32_t frame) {
    window::HWND hwnd = nullptr;
    for (const ge_MouseEvent &e : mouse) {
        if (e.frame != frame)
            continue;
        hwnd = hwnd ? hwnd : reinterpret_cast<window::HWND>(ge_EngineGet(2));
        if (!hwnd)
            return;
        window::Script_MouseMove(hwnd, e.x, e.y);
        if (e.button >= 0)
            window::Script_MouseButton(hwnd, 0, e.button != 0);
    }
    window::MSG msg;
    while (hwnd && window::PeekMessage(&msg, hwnd, window::WM_MOUSEMOVE, window::WM_LBUTTONUP,
                                       window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

void ApplyOnMain(void *arg) {
    Handoff *h = static_cast<Handoff *>(arg);
    // No lock held: applying may pump the window's queue, which runs later tasks.
    h->apply(h->frame);
    {
        std::lock_guard<std::mutex> hold(h->lock);
        h->applied = true;
    }
    h->done.notify_all();
    h->Release();
}

} // namespace

std::vector<std::string> ge_SettingEntries(const char *text) {
    std::vector<std::string> entries;
    std::string entry;
    for (const char *c = text; c && *c; ++c) {
        if (*c == ',' || isspace(static_cast<unsigned char>(*c))) {
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += *c;
        }
    }
    if (!entry.empty())
        entries.push_back(entry);
    return entries;
}

void ge_SettingWarning(const char *setting, const std::string &entry) {
    osi_WarningLog("%s: bad entry \"%s\" skipped", setting, entry.c_str());
}

int32_t ge_KeyFeed_Parse(const char *text, std::vector<ge_KeyEvent> &events) {
    return ge_ParseSettingEntries("VESKAR_KEYS", text, events, ReadEntry);
}

int32_t ge_MouseFeed_Parse(const char *text, std::vector<ge_MouseEvent> &events) {
    return ge_ParseSettingEntries("VESKAR_MOUSE", text, events, ReadMouseEntry);
}

void ge_MouseFeed_Set(const std::vector<ge_MouseEvent> &events) { mouse = events; }

void ge_KeyFeed_Set(const std::vector<ge_KeyEvent> &events) { scripted = events; }

void ge_KeyFeed_Apply(int32_t frame) {
    for (const ge_KeyEvent &e : scripted)
        if (e.frame == frame)
            input::Keyboard_Feed(e.code, e.down);
    ApplyMouse(frame);
}

void ge_KeyFeed_AfterFrame(int32_t frame) {
    bool any = false;
    for (const ge_KeyEvent &e : scripted)
        any = any || e.frame == frame;
    for (const ge_MouseEvent &e : mouse)
        any = any || e.frame == frame;
    if (any)
        ge_ApplyOnMainThread("VESKAR_KEYS", frame, ge_KeyFeed_Apply);
}

void ge_ApplyOnMainThread(const char *setting, int32_t frame, void (*apply)(int32_t frame)) {
    Handoff *handoff = new Handoff(apply, frame);
    window::RunOnMainThread(ApplyOnMain, handoff);
    // However long a loaded machine keeps the main thread from it, the game thread goes on
    // only once the events are in, so the frames after them repeat; a shutdown ends the wait.
    std::unique_lock<std::mutex> hold(handoff->lock);
    const auto applied = [handoff] { return handoff->applied; };
    bool in = false;
    for (int waited = 0; !in && waited < kHandoffLimitMs && !ge_Thread.stopRequested.load();
         waited += kHandoffSliceMs)
        in = handoff->done.wait_for(hold, std::chrono::milliseconds(kHandoffSliceMs), applied);
    hold.unlock();
    if (!in && !ge_Thread.stopRequested.load())
        osi_WarningLog("%s: the events of frame %d were not applied in time", setting, frame);
    handoff->Release();
}
