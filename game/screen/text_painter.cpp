/*
 * Draws and measures text on a DirectDraw surface through its GDI context. Each public text call
 * is bracketed by Begin, which takes the context and selects the font and colours, and End, which
 * undoes the selection and releases it; dc is valid only between the two. When Begin fails nothing
 * is held, so the callers return without End. Colours and background mode are plain fields read by
 * Begin, so they must be set before the call.
 */
#include "game/screen/text_painter.h"

#include <cstring>
#include <string>

ge_TextPainter::~ge_TextPainter() { text::DeleteObject(font); }

bool ge_TextPainter::SetFont(const char *face, int32_t height) {
    if (font) {
        // End has put the context's earlier font back after each call, so the font being deleted
        // is not selected anywhere by this painter.
        text::DeleteObject(font);
        font = nullptr;
    }
    font = text::CreateFontA(height, 0, 0, 0, text::FW_DONTCARE, 0, 0, 0, text::DEFAULT_CHARSET,
                             text::OUT_TT_PRECIS, text::CLIP_DEFAULT_PRECIS, text::PROOF_QUALITY,
                             text::DEFAULT_PITCH | text::FF_DONTCARE, face);
    return font != nullptr;
}

bool ge_TextPainter::Begin(surface::DirectDrawSurface *target, surface::HRESULT *failure) {
    dc = nullptr;
    *failure = target ? target->GetDC(&dc) : surface::DDERR_INVALIDPARAMS;
    if (surface::Failed(*failure) || !dc) {
        dc = nullptr;
        return false;
    }
    previousFont = text::SelectObject(dc, font);
    // Set anew on every call, because End restores only the font.
    text::SetBkMode(dc, backgroundMode);
    text::SetBkColor(dc, backgroundColour);
    text::SetTextColor(dc, textColour);
    return true;
}

surface::HRESULT ge_TextPainter::End(surface::DirectDrawSurface *target) {
    // The font must be put back while the context is still held; after ReleaseDC the handle may no
    // longer be used.
    text::SelectObject(dc, previousFont);
    previousFont = nullptr;
    const surface::HRESULT result = target->ReleaseDC(dc);
    dc = nullptr;
    return result;
}

surface::HRESULT ge_TextPainter::DrawText(surface::DirectDrawSurface *target, int32_t x, int32_t y,
                                          const char *str) {
    surface::HRESULT failure;
    if (!Begin(target, &failure))
        return failure;
    if (str)
        text::TextOutA(dc, x, y, str, int(strlen(str)));
    return End(target);
}

surface::HRESULT ge_TextPainter::DrawTextInRect(surface::DirectDrawSurface *target, int32_t x,
                                                int32_t y, const surface::RECT &rect,
                                                const char *str) {
    surface::HRESULT failure;
    if (!Begin(target, &failure))
        return failure;
    const int length = str ? int(strlen(str)) : 0;
    text::SIZE size = {0, 0};
    text::GetTextExtentPoint32A(dc, str ? str : "", length, &size);
    int64_t px = x > rect.left ? x : rect.left;
    // The right edge is tested last and so wins over the left. In a rectangle from 100 to 200,
    // text 30 wide asked for at 190 moves to 170; text 150 wide starts at 50, left of the
    // rectangle.
    if (px + size.cx > rect.right)
        px = int64_t(rect.right) - size.cx;
    int64_t py = y > rect.top ? y : rect.top;
    if (py + size.cy > rect.bottom)
        py = int64_t(rect.bottom) - size.cy;
    if (length > 0)
        text::TextOutA(dc, int(px), int(py), str, length);
    return End(target);
}

int32_t ge_TextPainter::TextWidth(surface::DirectDrawSurface *target, const char *str) {
    surface::HRESULT failure;
    if (!Begin(target, &failure))
        return 0;
    text::SIZE size = {0, 0};
    if (str)
        text::GetTextExtentPoint32A(dc, str, int(strlen(str)), &size);
    End(target);
    return size.cx;
}

// Only blanks split words, and a run of them counts as one gap, since x moves on by a single blank
// after each word. The layout is the same with draw 0, which lets callers measure first; the
// surface's context is taken then too.
int32_t ge_TextPainter::DrawWrapped(surface::DirectDrawSurface *target, int32_t left, int32_t top,
                                    int32_t right, const char *str, int32_t draw) {
    surface::HRESULT failure;
    if (!Begin(target, &failure))
        return top;
    text::SIZE blank = {0, 0};
    text::GetTextExtentPoint32A(dc, " ", 1, &blank);
    const std::string copy = str ? str : "";
    // 64-bit pens: a long text on a narrow limit must not wrap the coordinates around.
    int64_t x = left, y = top, height = blank.cy;
    size_t pos = 0;
    while (pos < copy.size()) {
        if (copy[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = copy.find(' ', pos);
        if (end == std::string::npos)
            end = copy.size();
        const char *word = copy.c_str() + pos;
        const int length = int(end - pos);
        text::SIZE size = {0, 0};
        text::GetTextExtentPoint32A(dc, word, length, &size);
        height = size.cy;
        // A word ending exactly at the limit still fits. With left 0, right 100 and a blank of 5,
        // words 40 and 50 wide stand at 0 and 45; the next begins at 100 and goes to a new line.
        if (x + size.cx > right) {
            y += size.cy;
            x = left;
        }
        if (draw)
            text::TextOutA(dc, int(x), int(y), word, length);
        x += int64_t(size.cx) + blank.cx;
        pos = end;
    }
    End(target);
    // Height is that of the last word, or of a blank when there was none, so empty text still
    // moves down one line.
    const int64_t next = y + height;
    return int32_t(next > INT32_MAX ? INT32_MAX : next);
}
