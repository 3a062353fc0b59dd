#pragma once
// What the last input poll read (pointer position in pixels of the engine window, button states
// 0 or 1) and the display's size in pixels. Written by the poll and the display opening on the
// game thread; readable until the next poll. The last character typed is written by the
// engine's character callback on the main thread.

#include <atomic>
#include <cstdint>

struct ge_PolledInput {
    int32_t x;
    int32_t y;
    int32_t left;
    int32_t right;
};

extern ge_PolledInput ge_LastInput;
extern int32_t ge_ScreenWidth;
extern int32_t ge_ScreenHeight;
extern std::atomic<int32_t> ge_LastCharacter;
