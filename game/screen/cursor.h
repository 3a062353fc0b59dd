#pragma once
// The software mouse cursor: a picture blitted with the overlay colour key at the pointer,
// hidden after five seconds of ticks without a pointer movement. Game thread.

#include "platform/surface/surface.h"

#include <cstdint>

struct ge_CursorStateT {
    surface::DirectDrawSurface *surface; // the picture, or null
    int32_t width, height;
    int32_t shown;      // 1 while the software cursor is drawn
    uint32_t idleTicks; // whole ticks since the pointer last moved
    int32_t lastX, lastY;
    int32_t pointerHides; // system pointer hides by ge_ShowCursor not yet undone by a movement
};
extern ge_CursorStateT ge_Cursor;

// Loads the picture (a .bmp) in place of the current one; nothing without ge_DirectDraw.
void ge_LoadCursorBitmap(const char *file);
void ge_ReleaseCursorSurface();
// Hides the system pointer, shows the software cursor and clears the idle count.
void ge_InitCursor();
void ge_ShowCursor(int32_t on);
// The pointer at (x, y), in pixels: a position other than the last one is a movement, which
// shows the cursor, shows the system pointer again where ge_ShowCursor hid it and restarts the
// idle count. The frame loop calls it with each poll; ge_DrawCursor too.
void ge_CursorPointerAt(int32_t x, int32_t y);
// Draws the cursor with its top-left at the pointer (x, y), clipped to the display.
void ge_DrawCursor(int32_t x, int32_t y);
// One whole tick of the cursor's idle time-out (ge_CursorTick calls it).
void ge_CursorIdleTick();
