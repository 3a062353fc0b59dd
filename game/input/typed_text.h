#pragma once
// Typed characters for headless and repeatable runs (the setting VESKAR_TEXT): entries
// "FRAME:TEXT" separated by commas or blanks. After the FRAME-th game frame (counted from
// 1) and before the next tick, the characters of TEXT go to the engine window as typed text,
// through the window's own event queue, as a keyboard's characters do.

#include <cstdint>
#include <string>
#include <vector>

struct ge_TypedText {
    int32_t frame; // 1 or more
    std::string text;
};

// Reads the entries of text into out (appended, in text order). A malformed entry (no colon,
// no frame of 1 or more, no text) gets a warning-log line naming it and is skipped. Returns the
// number of entries skipped; null text reads none.
int32_t ge_TypedText_Parse(const char *text, std::vector<ge_TypedText> &out);
// The entries later frames type; replaces what was there (main thread, before the game thread
// starts).
void ge_TypedText_Set(const std::vector<ge_TypedText> &entries);
// Game thread: types the entries of that game frame on the main thread and returns once the
// engine window's procedure has had their characters (see ge_ApplyOnMainThread).
void ge_TypedText_AfterFrame(int32_t frame);
// The entries of a frame typed on the calling thread (what the main thread runs): posted to
// the engine window and its character messages dispatched.
void ge_TypedText_Type(int32_t frame);
