#pragma once
// A Windows font drawn on a DirectDraw surface through the surface's drawing context: one
// font with its colours and background mode, drawn at a point, kept inside a rectangle, or
// word-wrapped. Game thread only (the loading progress thread draws with painters the game
// thread does not use meanwhile); the context is held only during one call.

#include "platform/surface/surface.h"
#include "platform/text/text.h"

#include <cstdint>

struct ge_TextPainter {
    surface::HDC dc = nullptr;           // the surface's context while a call runs
    text::COLORREF backgroundColour = 0; // used with the opaque background mode
    text::COLORREF textColour = text::RGB(255, 255, 255);
    int32_t backgroundMode = text::TRANSPARENT; // TRANSPARENT or OPAQUE
    text::HFONT font = nullptr;                 // null until the first SetFont
    text::HGDIOBJ previousFont = nullptr;       // put back at the end of each call

    ge_TextPainter() = default;
    ge_TextPainter(const ge_TextPainter &) = delete;
    ge_TextPainter &operator=(const ge_TextPainter &) = delete;
    ~ge_TextPainter();

    // Replaces the font by the face at a cell height in pixels. False when no font was made;
    // the painter then has none and draws in the context's stock font.
    bool SetFont(const char *face, int32_t height);
    // Draws text with its top-left at (x, y). The surface's GetDC failure, else ReleaseDC's
    // result.
    surface::HRESULT DrawText(surface::DirectDrawSurface *target, int32_t x, int32_t y,
                              const char *text);
    // Draws at (x, y) moved so that the text stays inside rect; a text wider (taller) than
    // rect ends at its right (bottom) edge. Results as DrawText.
    surface::HRESULT DrawTextInRect(surface::DirectDrawSurface *target, int32_t x, int32_t y,
                                    const surface::RECT &rect, const char *text);
    // Word-wraps text from (left, top) at the right limit: words split at blanks, a word that
    // does not fit starts a new line. Draws only when draw is non-zero. Returns the top of the
    // next line, or top when the surface's context cannot be taken.
    int32_t DrawWrapped(surface::DirectDrawSurface *target, int32_t left, int32_t top,
                        int32_t right, const char *text, int32_t draw);
    // Width in pixels of text on one line; 0 when the surface's context cannot be taken.
    int32_t TextWidth(surface::DirectDrawSurface *target, const char *text);

private:
    bool Begin(surface::DirectDrawSurface *target, surface::HRESULT *failure);
    surface::HRESULT End(surface::DirectDrawSurface *target);
};
