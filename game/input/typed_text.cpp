// Typed characters from VESKAR_TEXT, typed into the engine window after game frames.

#include "game/input/typed_text.h"

#include "game/input/key_feed.h"
#include "game/wrappers/ge_display.h"
#include "platform/window/window.h"

#include <cctype>
#include <cstdlib>

namespace {

// Holds the scripted text entries and types those of a frame into the engine window.
// ge_TypedText_AfterFrame looks for an entry of the frame and, if there is one, has
// ge_TypedText_Type run on the main thread while the game thread waits. The list has no lock, so
// it must be set before the game thread starts.
std::vector<ge_TypedText> typed;

bool ReadEntry(const std::string &entry, ge_TypedText *out) {
    const size_t colon = entry.find(':');
    // At most nine digits are taken, so the frame number fits an int32_t.
    if (colon == std::string::npos || colon == 0 || colon > 9 || colon + 1 >= entry.size())
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (!isdigit(static_cast<unsigned char>(entry[i])))
            return false;
    out->frame = static_cast<int32_t>(strtol(entry.c_str(), nullptr, 10));
    // Splitting at the first colon lets the text hold more: "12:a:b" gives frame 12 and "a:b".
    out->text = entry.substr(colon + 1);
    return out->frame >= 1;
}

} // namespace

int32_t ge_TypedText_Parse(const char *text, std::vector<ge_TypedText> &out) {
    return ge_ParseSettingEntries("VESKAR_TEXT", text, out, ReadEntry);
}

void ge_TypedText_Set(const std::vector<ge_TypedText> &entries) { typed = entries; }

void ge_TypedText_Type(int32_t frame) {
    window::HWND hwnd = nullptr;
    for (const ge_TypedText &t : typed) {
        if (t.frame != frame)
            continue;
        hwnd = hwnd ? hwnd : reinterpret_cast<window::HWND>(ge_EngineGet(2));
        if (!hwnd)
            return;
        window::Script_Text(hwnd, t.text.c_str());
    }
    // The characters go to the window's procedure now, so the next tick sees them typed.
    window::MSG msg;
    // The filter takes character messages alone; other messages stay queued.
    while (hwnd &&
           window::PeekMessage(&msg, hwnd, window::WM_CHAR, window::WM_CHAR, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

void ge_TypedText_AfterFrame(int32_t frame) {
    for (const ge_TypedText &t : typed)
        if (t.frame == frame) {
            // One hand-over is enough, since ge_TypedText_Type goes through the whole list for the
            // frame.
            ge_ApplyOnMainThread("VESKAR_TEXT", frame, ge_TypedText_Type);
            return;
        }
}
