// Headless runs' key events and typed characters from the environment.

#include "game/shell/scripted_input.h"

#include "base/osi_log.h"
#include "game/shell/ge_display.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Reads key events and typed text from two environment variables and plays them back at given
// frames. Loading parses both into one list sorted by frame; after each frame the entries now due
// are gathered into a batch, which the main thread applies while the caller waits for a limited
// time. nextEvent marks the first entry not yet handed over.
std::vector<ge_ScriptedInputEvent> events;
size_t nextEvent = 0;

// "FRAME:" then the rest; false when the frame is no positive number.
bool SplitFrame(const std::string &entry, int32_t *frame, std::string *rest) {
    size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    char *end = nullptr;
    long n = std::strtol(entry.c_str(), &end, 10);
    // The number must end exactly at the colon, so "12x:28+" is refused.
    if (end != entry.c_str() + colon || n < 1 || n > 1000000000)
        return false;
    *frame = static_cast<int32_t>(n);
    *rest = entry.substr(colon + 1);
    return !rest->empty();
}

// Runs of separators give no empty entries, and a null text gives none at all. Typed text
// therefore cannot contain a space or a comma.
std::vector<std::string> Entries(const char *text) {
    std::vector<std::string> out;
    std::string current;
    for (const char *p = text; p && *p; ++p) {
        if (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

void ParseKeys(const char *keys, std::vector<ge_ScriptedInputEvent> *out) {
    for (const std::string &entry : Entries(keys)) {
        ge_ScriptedInputEvent e{0, false, 0, false, {}};
        std::string rest;
        char *end = nullptr;
        long code = -1;
        if (SplitFrame(entry, &e.frame, &rest) && rest.size() >= 2 &&
            (rest.back() == '+' || rest.back() == '-')) {
            // Base 0 accepts hexadecimal as well, so "0x1C+" gives 28. The number must stop right
            // before the final sign.
            code = std::strtol(rest.c_str(), &end, 0);
            if (end != rest.c_str() + rest.size() - 1)
                code = -1;
        }
        if (code < 1 || code > 255) {
            osi_WarningLog("VESKAR_KEYS: %s is no FRAME:CODE+ or FRAME:CODE- entry; skipped",
                           entry.c_str());
            continue;
        }
        e.code = static_cast<uint8_t>(code);
        e.down = rest.back() == '+';
        out->push_back(e);
    }
}

void ParseText(const char *text, std::vector<ge_ScriptedInputEvent> *out) {
    for (const std::string &entry : Entries(text)) {
        ge_ScriptedInputEvent e{0, true, 0, false, {}};
        if (!SplitFrame(entry, &e.frame, &e.text)) {
            osi_WarningLog("VESKAR_TEXT: %s is no FRAME:TEXT entry; skipped", entry.c_str());
            continue;
        }
        out->push_back(e);
    }
}

// One frame's entries, handed to the main thread.
struct Batch {
    std::vector<ge_ScriptedInputEvent> due;
    window::HWND hwnd;
    std::mutex lock;
    std::condition_variable doneSignal;
    // Guarded by lock, as the main thread sets it while the caller waits on it.
    bool done = false;
};

void ApplyOnMainThread(void *arg) {
    Batch *batch = static_cast<Batch *>(arg);
    for (const ge_ScriptedInputEvent &e : batch->due) {
        if (!e.isText)
            input::Keyboard_Feed(e.code, e.down);
        else if (batch->hwnd)
            window::Script_Text(batch->hwnd, e.text.c_str());
    }
    // Notifying under the lock keeps the waiter, which deletes the batch, from going on before
    // notify_all has returned.
    std::lock_guard<std::mutex> hold(batch->lock);
    batch->done = true;
    batch->doneSignal.notify_all();
}

} // namespace

std::vector<ge_ScriptedInputEvent> ge_ScriptedInput_Parse(const char *keys, const char *text) {
    std::vector<ge_ScriptedInputEvent> out;
    ParseKeys(keys, &out);
    ParseText(text, &out);
    // Stable, so that within a frame a press written before its release stays before it, and keys
    // come before text.
    std::stable_sort(out.begin(), out.end(),
                     [](const ge_ScriptedInputEvent &a, const ge_ScriptedInputEvent &b) {
                         return a.frame < b.frame;
                     });
    return out;
}

void ge_ScriptedInput_Load() {
    events = ge_ScriptedInput_Parse(std::getenv("VESKAR_KEYS"), std::getenv("VESKAR_TEXT"));
    nextEvent = 0;
}

void ge_ScriptedInput_AfterFrame(int32_t frame) {
    // Entries for frames that were skipped count as due too.
    if (nextEvent >= events.size() || events[nextEvent].frame > frame)
        return;
    // A batch the main thread never ran (it stopped pumping) is left behind on purpose.
    Batch *batch = new Batch;
    batch->hwnd = reinterpret_cast<window::HWND>(ge_EngineGet(2));
    while (nextEvent < events.size() && events[nextEvent].frame <= frame)
        batch->due.push_back(events[nextEvent++]);
    window::RunOnMainThread(ApplyOnMainThread, batch);
    std::unique_lock<std::mutex> hold(batch->lock);
    // The condition also covers a batch that finished before the wait began. After two seconds the
    // caller goes on without it.
    if (batch->doneSignal.wait_for(hold, std::chrono::seconds(2), [&] { return batch->done; })) {
        hold.unlock();
        delete batch;
    }
}
