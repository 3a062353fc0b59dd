#pragma once
// What the game's own dialog windows share: a picture with the dialog font, frames, texts,
// closed and open lists drawn on it, and the modal message loop. Main thread only.

#include "game/startup/startup_dialog.h"
#include "platform/window/window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace surface {
class DirectDraw;
}
namespace text {
class Font;
}

// Dialog units to pixels.
constexpr int32_t ge_DialogPx(int32_t dlu) { return dlu * 2; }
// Height of a closed list and of an open list's entry, in pixels.
constexpr int32_t ge_DialogRow = 22;

// Colours as 0xRRGGBB pixels of X8R8G8B8.
enum : uint32_t {
    GE_DLG_FACE = 0xC0C0C0,
    GE_DLG_SHADOW = 0x808080,
    GE_DLG_WHITE = 0xFFFFFF,
    GE_DLG_BLACK = 0x000000,
    GE_DLG_GREY = 0x808080,
    GE_DLG_FOCUS = 0x000080,
};

// A dialog's picture (X8R8G8B8, width x height pixels) and its 13-pixel "MS Sans Serif" font.
struct ge_DialogCanvas {
    surface::DirectDraw *dd = nullptr;
    surface::DirectDrawSurface *picture = nullptr;
    text::Font *font = nullptr;
    int32_t width = 0, height = 0;

    // False, with nothing left made, when the picture or the font cannot be made.
    bool Make(int32_t width, int32_t height);
    void Free();
    // Paints the picture into the window's client area.
    void Show(window::WindowHandle *hwnd) const;
};

void ge_Dialog_Fill(surface::DirectDrawSurface *s, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t colour);
// A one-pixel frame, light on the top and left, dark on the bottom and right.
void ge_Dialog_Frame(surface::DirectDrawSurface *s, int32_t x, int32_t y, int32_t w, int32_t h,
                     uint32_t light, uint32_t dark);
// Draws t at (x, y), cut to the characters that fit in maxWidth pixels (0: all).
void ge_Dialog_Text(surface::DirectDrawSurface *s, text::Font *font, int32_t x, int32_t y,
                    uint32_t rgb, const char *t, int32_t maxWidth = 0);
int32_t ge_Dialog_TextWidth(surface::DirectDrawSurface *s, text::Font *font, const char *t);
// A closed drop-down list at (x, y) in pixels, w wide, showing t (null: nothing chosen).
void ge_Dialog_DrawCombo(const ge_DialogCanvas &c, int32_t x, int32_t y, int32_t w, const char *t,
                         bool focused, bool enabled);
// An open list of items at its place, x and w in pixels, the selection highlighted.
void ge_Dialog_DrawOpenList(const ge_DialogCanvas &c, int32_t x, int32_t w,
                            const ge_OpenListPlace &p, const std::vector<std::string> &items,
                            int32_t selection);
// Registers a dialog's window class the first time (registered remembers it); false when the
// class cannot be registered.
bool ge_Dialog_RegisterOnce(bool &registered, const char *name, window::WNDPROC proc);

// Runs the window's messages until done() is true. Between messages idle() runs and the
// picture is shown again now and then, so a window mapped after the first paint, or
// uncovered, does not stay blank. WM_QUIT (the program is asked to end) calls quit() and is
// posted again for the loop outside.
void ge_Dialog_RunModal(window::WindowHandle *hwnd, const ge_DialogCanvas &c,
                        const std::function<bool()> &done, const std::function<void()> &idle,
                        const std::function<void()> &quit);
