// The game's dialog windows' picture, drawing and modal loop.

#include "game/startup/startup_dialog_draw.h"

#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/text/text.h"
#include "platform/window/window.h"

#include <cstring>

using namespace surface;

// Keeps a dialog's picture in system memory, draws on it and copies it to the window. Make comes
// first and Free last; between them the fills, frames, texts and lists change just the picture,
// and nothing reaches the screen until Show. Plain shapes go through colour fills, texts through a
// device context taken from the picture and given back in the same call. ge_Dialog_RunModal then
// pumps messages and shows the finished picture again while the queue is empty.
bool ge_DialogCanvas::Make(int32_t w, int32_t h) {
    width = w;
    height = h;
    if (Failed(DirectDrawCreate(nullptr, &dd, nullptr))) {
        dd = nullptr;
        return false;
    }
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = uint32_t(w);
    desc.dwHeight = uint32_t(h);
    desc.ddpfPixelFormat = PixelFormat_X8R8G8B8();
    font = text::CreateFontA(13, 0, 0, 0, text::FW_NORMAL, 0, 0, 0, text::DEFAULT_CHARSET,
                             text::OUT_DEFAULT_PRECIS, text::CLIP_DEFAULT_PRECIS,
                             text::DEFAULT_QUALITY, text::DEFAULT_PITCH, "MS Sans Serif");
    // Either one may fail alone, so Free clears up whatever was made.
    if (Failed(dd->CreateSurface(&desc, &picture, nullptr)) || !font) {
        Free();
        return false;
    }
    return true;
}

void ge_DialogCanvas::Free() {
    text::DeleteObject(font);
    font = nullptr;
    if (picture)
        picture->Release();
    // The pointers are nulled so that a second Free releases no surface twice, and the picture
    // goes before the dd that made it.
    picture = nullptr;
    if (dd)
        dd->Release();
    dd = nullptr;
}

void ge_DialogCanvas::Show(window::HWND hwnd) const {
    window::PaintClient(hwnd, picture->Pixels(), width, height, picture->Pitch());
}

void ge_Dialog_Fill(DirectDrawSurface *s, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t colour) {
    // Right and bottom lie just outside the filled area: 13 pixels from x = 10 give the edges 10
    // and 23.
    RECT r = {x, y, x + w, y + h};
    DDBLTFX fx;
    fx.dwFillColor = colour;
    s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void ge_Dialog_Frame(DirectDrawSurface *s, int32_t x, int32_t y, int32_t w, int32_t h,
                     uint32_t light, uint32_t dark) {
    ge_Dialog_Fill(s, x, y, w, 1, light);
    ge_Dialog_Fill(s, x, y, 1, h, light);
    // Drawn after the light sides, so the top right and bottom left corners come out dark.
    ge_Dialog_Fill(s, x, y + h - 1, w, 1, dark);
    ge_Dialog_Fill(s, x + w - 1, y, 1, h, dark);
}

void ge_Dialog_Text(DirectDrawSurface *s, text::HFONT font, int32_t x, int32_t y, uint32_t rgb,
                    const char *t, int32_t maxWidth) {
    HDC dc = nullptr;
    if (Failed(s->GetDC(&dc)))
        return;
    text::SelectObject(dc, font);
    text::SetBkMode(dc, text::TRANSPARENT);
    text::SetTextColor(dc, text::RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
    int n = int(std::strlen(t));
    text::SIZE size = {0, 0};
    // Shortens the text by one byte from its end until it fits; a width of 0 skips the measuring,
    // and a failed measurement ends it with the length reached so far.
    while (maxWidth > 0 && n > 0 && text::GetTextExtentPoint32A(dc, t, n, &size) &&
           size.cx > maxWidth)
        --n;
    text::TextOutA(dc, x, y, t, n);
    s->ReleaseDC(dc);
}

int32_t ge_Dialog_TextWidth(DirectDrawSurface *s, text::HFONT font, const char *t) {
    HDC dc = nullptr;
    text::SIZE size = {0, 0};
    if (Failed(s->GetDC(&dc)))
        return 0;
    text::SelectObject(dc, font);
    text::GetTextExtentPoint32A(dc, t, int(std::strlen(t)), &size);
    s->ReleaseDC(dc);
    return size.cx;
}

void ge_Dialog_DrawCombo(const ge_DialogCanvas &c, int32_t x, int32_t y, int32_t w, const char *t,
                         bool focused, bool enabled) {
    DirectDrawSurface *s = c.picture;
    const int32_t row = ge_DialogRow;
    ge_Dialog_Fill(s, x, y, w, row, enabled ? GE_DLG_WHITE : GE_DLG_FACE);
    ge_Dialog_Frame(s, x, y, w, row, GE_DLG_SHADOW, GE_DLG_WHITE);
    // Inside the frame: a list 416 wide puts the button at 394 to 414 and leaves the frame's last
    // column, 415, alone.
    ge_Dialog_Fill(s, x + w - row, y + 1, row - 1, row - 2, GE_DLG_FACE); // the arrow button
    ge_Dialog_Text(s, c.font, x + w - row + 7, y + 4, enabled ? GE_DLG_BLACK : GE_DLG_GREY, "v");
    if (focused)
        ge_Dialog_Fill(s, x + 2, y + 2, w - row - 3, row - 4, GE_DLG_FOCUS);
    // Focus decides the colour before enabled does, as white is needed on the dark focus bar. The
    // text stops short of the arrow button.
    if (t)
        ge_Dialog_Text(s, c.font, x + 4, y + 4,
                       focused   ? GE_DLG_WHITE
                       : enabled ? GE_DLG_BLACK
                                 : GE_DLG_GREY,
                       t, w - row - 6);
}

void ge_Dialog_DrawOpenList(const ge_DialogCanvas &c, int32_t x, int32_t w,
                            const ge_OpenListPlace &p, const std::vector<std::string> &items,
                            int32_t selection) {
    DirectDrawSurface *s = c.picture;
    const int32_t row = ge_DialogRow;
    ge_Dialog_Fill(s, x, p.top, w, p.rows * row + 2, GE_DLG_WHITE);
    ge_Dialog_Frame(s, x, p.top, w, p.rows * row + 2, GE_DLG_BLACK, GE_DLG_BLACK);
    for (int32_t r = 0; r < p.rows; ++r) {
        // The place must come from the same items: its first plus its rows stays within their
        // count, which keeps i in range.
        const int32_t i = p.first + r;
        const bool sel = i == selection;
        if (sel)
            ge_Dialog_Fill(s, x + 1, p.top + 1 + r * row, w - 2, row, GE_DLG_FOCUS);
        ge_Dialog_Text(s, c.font, x + 4, p.top + 5 + r * row, sel ? GE_DLG_WHITE : GE_DLG_BLACK,
                       items[size_t(i)].c_str(), w - 8);
    }
    // More rows than show: a bar on the right says where the shown ones lie.
    const int32_t n = int32_t(items.size());
    if (p.rows < n) {
        // With 20 entries, 5 of them shown from entry 10, the track is 110 pixels, the bar starts
        // 55 down it and is 27 high.
        const int32_t track = p.rows * row;
        ge_Dialog_Fill(s, x + w - 6, p.top + 1 + track * p.first / n, 4, track * p.rows / n,
                       GE_DLG_SHADOW);
    }
}

bool ge_Dialog_RegisterOnce(bool &registered, const char *name, window::WNDPROC proc) {
    if (!registered) {
        window::WNDCLASS cls = {0, proc, name};
        // Set on success alone, so a failed registration is tried again at the next call.
        registered = window::RegisterClass(&cls) != 0;
    }
    return registered;
}

void ge_Dialog_RunModal(window::HWND hwnd, const ge_DialogCanvas &c,
                        const std::function<bool()> &done, const std::function<void()> &idle,
                        const std::function<void()> &quit) {
    window::MSG msg;
    int waits = 0;
    while (!done()) {
        if (!window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE)) {
            os::Sleep(10);
            if (idle)
                idle();
            // Every 25th empty look at the queue, about a quarter of a second or more apart, shows
            // the picture again. done is asked once more because idle may just have ended the
            // dialog.
            if (++waits % 25 == 0 && !done())
                c.Show(hwnd);
            continue;
        }
        if (msg.message == window::WM_QUIT) {
            quit();
            window::PostQuitMessage(int32_t(msg.wParam));
            // Without the break, and with done still false, the next round would take the message
            // just posted and the outer loop would not see it.
            break;
        }
        window::TranslateMessage(&msg);
        window::DispatchMessage(&msg);
    }
}
