// The software cursor.

#include "game/screen/cursor.h"

#include "game/core/units.h"
#include "game/screen/image2d.h"
#include "game/wrappers/ge_display.h"
#include "platform/window/window.h"

using namespace surface;

// Tracks pointer movement and idle time in one shared state and blits the cursor picture from it.
// A new position resets the idle count and shows the cursor, while idle ticks count up to the
// time-out and then hide it. A picture needs ge_DirectDraw, and the surface held here must be
// released before that object goes.
ge_CursorStateT ge_Cursor = {nullptr, 0, 0, 1, 0, -1, -1, 0};

void ge_ReleaseCursorSurface() {
    if (ge_Cursor.surface) {
        ge_Cursor.surface->Release();
        ge_Cursor.surface = nullptr;
    }
}

void ge_LoadCursorBitmap(const char *file) {
    if (!ge_DirectDraw)
        return;
    ge_ReleaseCursorSurface();
    // The old picture is already gone, so a failed load leaves none and ge_DrawCursor draws
    // nothing.
    ge_Cursor.surface = ge_LoadBitmapSurface(file, &ge_Cursor.width, &ge_Cursor.height);
}

void ge_InitCursor() {
    window::ShowCursor(false);
    ge_Cursor.shown = 1;
    ge_Cursor.idleTicks = 0;
}

void ge_ShowCursor(int32_t on) {
    if (on == 1) {
        ge_Cursor.shown = 1;
    } else if (on == 0 && ge_Cursor.shown) {
        // Clearing shown first makes repeated calls harmless to the count: one hide is recorded
        // for each change from shown to hidden. Several can add up, since an idle tick may set
        // shown again without a movement.
        ge_Cursor.shown = 0;
        window::ShowCursor(false);
        ++ge_Cursor.pointerHides;
    }
}

void ge_CursorPointerAt(int32_t x, int32_t y) {
    if (x == ge_Cursor.lastX && y == ge_Cursor.lastY)
        return;
    ge_ShowCursor(1);
    // Nothing draws the software cursor: the system pointer is the one the player sees.
    for (; ge_Cursor.pointerHides > 0; --ge_Cursor.pointerHides)
        window::ShowCursor(true);
    ge_Cursor.idleTicks = 0;
    ge_Cursor.lastX = x;
    ge_Cursor.lastY = y;
}

void ge_DrawCursor(int32_t x, int32_t y) {
    ge_CursorPointerAt(x, y);
    const int32_t w = ge_Display.screenWidth, h = ge_Display.screenHeight;
    if (x > w)
        x = w;
    if (y > h)
        y = h;
    RECT dst = {x, y, x + ge_Cursor.width, y + ge_Cursor.height};
    RECT src = {0, 0, ge_Cursor.width, ge_Cursor.height};
    // The source is cut by the same amount as the destination, so the picture is clipped and not
    // squeezed. At x = -10 the blit starts at source column 10.
    if (dst.left < 0) {
        src.left -= dst.left;
        dst.left = 0;
    }
    if (dst.top < 0) {
        src.top -= dst.top;
        dst.top = 0;
    }
    if (dst.right > w) {
        src.right -= dst.right - w;
        dst.right = w;
    }
    if (dst.bottom > h) {
        src.bottom -= dst.bottom - h;
        dst.bottom = h;
    }
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!ge_Cursor.shown || !ge_Cursor.surface || !back)
        return;
    if (src.left >= src.right || src.top >= src.bottom)
        return; // wholly off the display
    DDBLTFX fx;
    fx.ddckSrcColorkey = ge_OverlayColorKey(ge_Cursor.surface->Format());
    back->Blt(&dst, ge_Cursor.surface, &src, DDBLT_WAIT | DDBLT_KEYSRCOVERRIDE, &fx);
}

void ge_CursorIdleTick() {
    // Five seconds of ticks; a scene rate that is no number or out of range counts as 70.
    const double ticks = double(ge_SceneFps) * 5.0;
    // A rate of 60 gives 300 ticks. The range is tested before the cast because converting a
    // double that does not fit is undefined; a NaN fails both comparisons.
    const uint32_t timeout = ticks >= 0.0 && ticks < 4.0e9 ? uint32_t(ticks) : 350;
    if (ge_Cursor.idleTicks < timeout) { // a count past a lowered rate's time-out hides too
        ge_ShowCursor(1);
        ++ge_Cursor.idleTicks;
    } else {
        ge_ShowCursor(0);
    }
}
