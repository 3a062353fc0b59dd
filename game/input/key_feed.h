#pragma once
// Scripted key events for headless and repeatable runs (the setting VESKAR_KEYS): entries
// "FRAME:CODE+" (key down) and "FRAME:CODE-" (key up), CODE a DirectInput key code, separated
// by commas or blanks. The events of frame N reach the keyboard after the N-th game frame
// (counted from 1, paused frames too; frame 0: before the first frame) and before the next tick:
// they are fed to the input layer on the main thread, where real keys arrive too.

#include <cstdint>
#include <string>
#include <vector>

struct ge_KeyEvent {
    int32_t frame; // 0 or more
    uint8_t code;  // DirectInput key code
    bool down;
};

// The entries of a run setting's text: the words between commas and blanks (null: none).
std::vector<std::string> ge_SettingEntries(const char *text);
// Reads each entry of text with read, appending what it gives to events; an entry read
// refuses gets a warning-log line naming the setting and the entry. The number refused.
template <typename Event>
int32_t ge_ParseSettingEntries(const char *setting, const char *text, std::vector<Event> &events,
                               bool (*read)(const std::string &, Event *));

// Reads the entries of text into events (appended, in text order). A malformed entry (no
// colon, a frame below 0, a code outside 0..255, a sign other than + or -) gets a warning-log
// line naming it and is skipped. Returns the number of entries skipped; null text reads none.
int32_t ge_KeyFeed_Parse(const char *text, std::vector<ge_KeyEvent> &events);

// The events that later frames feed; replaces what was there (main thread, before the game
// thread starts).
void ge_KeyFeed_Set(const std::vector<ge_KeyEvent> &events);
// Game thread: after the given game frame, the events of that frame go to the keyboard on
// the main thread; returns once they are there (see ge_ApplyOnMainThread). Nothing when the
// frame has no events.
void ge_KeyFeed_AfterFrame(int32_t frame);
// The events of a frame applied on the calling thread (what the main thread runs).
void ge_KeyFeed_Apply(int32_t frame);
// Game thread: runs apply(frame) on the main thread and returns once it ran, however long
// that takes; also when the game thread is asked to stop, and, with a warning-log line naming
// setting, when the main thread has not pumped for a minute.
void ge_ApplyOnMainThread(const char *setting, int32_t frame, void (*apply)(int32_t frame));

// Scripted mouse events (the setting VESKAR_MOUSE): entries "FRAME:X:Y" move the pointer to
// pixel (X, Y) of the engine window, "FRAME:X:Y+" also presses the left button there and
// "FRAME:X:Y-" releases it, separated by commas or blanks. They reach the engine window with
// the scripted keys of the same frame, moves and presses in entry order.
struct ge_MouseEvent {
    int32_t frame;  // 0 or more
    int32_t x, y;   // window pixels, 0..65535
    int32_t button; // 1 press, 0 release, -1 a move only
};
// As ge_KeyFeed_Parse, for mouse entries (warning lines name VESKAR_MOUSE).
int32_t ge_MouseFeed_Parse(const char *text, std::vector<ge_MouseEvent> &events);
// The mouse events that later frames feed; replaces what was there.
void ge_MouseFeed_Set(const std::vector<ge_MouseEvent> &events);

// The warning-log line of an entry a setting refuses.
void ge_SettingWarning(const char *setting, const std::string &entry);

template <typename Event>
int32_t ge_ParseSettingEntries(const char *setting, const char *text, std::vector<Event> &events,
                               bool (*read)(const std::string &, Event *)) {
    int32_t skipped = 0;
    for (const std::string &entry : ge_SettingEntries(text)) {
        Event event{};
        if (read(entry, &event)) {
            events.push_back(event);
        } else {
            ge_SettingWarning(setting, entry);
            ++skipped;
        }
    }
    return skipped;
}
