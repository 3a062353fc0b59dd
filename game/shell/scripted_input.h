#pragma once
// Input for headless runs, from the environment: VESKAR_KEYS holds key events "FRAME:CODE+"
// (down) and "FRAME:CODE-" (up), DirectInput codes; VESKAR_TEXT holds typed characters
// "FRAME:TEXT". Entries are separated by commas or blanks. Each entry applies after that
// presented frame (counted from 1), before the next tick: keys go into the input layer's key
// state, characters through the engine window's event queue as typed text.

#include <cstdint>
#include <string>
#include <vector>

struct ge_ScriptedInputEvent {
    int32_t frame;
    bool isText;
    uint8_t code; // keys
    bool down;    // keys
    std::string text;
};

// The entries of the two texts (either may be null) in frame order, keys before text within a
// frame. A malformed entry is logged and left out.
std::vector<ge_ScriptedInputEvent> ge_ScriptedInput_Parse(const char *keys, const char *text);
// Reads both settings for the run. Main thread, before the game thread starts.
void ge_ScriptedInput_Load();
// Applies the entries of that frame on the main thread and waits (at most two seconds) until
// they are applied. Game thread.
void ge_ScriptedInput_AfterFrame(int32_t frame);
