#pragma once
// For the tools that draw text: a font of the text layer's DejaVu faces and a 32-bit off-screen
// canvas to draw it on, read back pixel by pixel.

#include "platform/surface/surface.h"
#include "platform/text/text.h"

#include <cstdint>
#include <cstring>

namespace toolcanvas {

// A text-layer font; Ready() is false when it cannot be made.
class Font {
public:
    Font(const char *face, int height, bool bold) {
        font = text::CreateFontA(height, 0, 0, 0, bold ? text::FW_BOLD : text::FW_NORMAL, 0, 0, 0,
                                 text::DEFAULT_CHARSET, text::OUT_TT_PRECIS,
                                 text::CLIP_DEFAULT_PRECIS, text::PROOF_QUALITY,
                                 text::DEFAULT_PITCH | text::FF_DONTCARE, face);
    }
    ~Font() {
        if (font)
            text::DeleteObject(font);
    }
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    bool Ready() const { return font != nullptr; }
    int CellHeight() const { return text::Font_Height(font); }
    text::HFONT Handle() const { return font; }

private:
    text::HFONT font = nullptr;
};

// A w x h canvas of X8R8G8B8 pixels; colours are 0xRRGGBB.
class Canvas {
public:
    Canvas() {
        if (surface::DirectDrawCreate(nullptr, &dd, nullptr) != surface::DD_OK)
            dd = nullptr;
    }
    ~Canvas() {
        if (canvas)
            canvas->Release();
        if (dd)
            dd->Release();
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    bool Ready() const { return dd != nullptr; }

    // The canvas made w x h (kept when it already is) and filled with the colour.
    bool Clear(int w, int h, uint32_t colour) {
        if (!Make(w, h))
            return false;
        surface::DDBLTFX fx;
        fx.dwFillColor = colour & 0xFFFFFF;
        return canvas->Blt(nullptr, nullptr, nullptr, surface::DDBLT_COLORFILL, &fx) ==
               surface::DD_OK;
    }

    // n characters of text at (x, y), the top of the cell, in the colour over what is there.
    bool Print(const Font &font, int x, int y, const char *s, int n, uint32_t colour) {
        surface::HDC dc = nullptr;
        if (!canvas || canvas->GetDC(&dc) != surface::DD_OK)
            return false;
        text::SelectObject(dc, font.Handle());
        text::SetBkMode(dc, text::TRANSPARENT);
        text::SetTextColor(dc,
                           text::RGB(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
        const bool drawn = text::TextOutA(dc, x, y, s, n);
        canvas->ReleaseDC(dc);
        return drawn;
    }

    // The advance of n characters of text; -1 when it cannot be measured.
    int Advance(const Font &font, const char *s, int n) {
        if (!canvas && !Make(1, 1))
            return -1;
        surface::HDC dc = nullptr;
        if (canvas->GetDC(&dc) != surface::DD_OK)
            return -1;
        text::SelectObject(dc, font.Handle());
        text::SIZE size = {0, 0};
        const bool measured = text::GetTextExtentPoint32A(dc, s, n, &size);
        canvas->ReleaseDC(dc);
        return measured ? int(size.cx) : -1;
    }

    // 0xRRGGBB of the pixel at (x, y), inside the canvas.
    uint32_t Pixel(int x, int y) const {
        const uint8_t *row = canvas->Pixels() + size_t(y) * size_t(canvas->Pitch());
        uint32_t v = 0;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }

private:
    bool Make(int w, int h) {
        if (canvas && canvas->Width() == w && canvas->Height() == h)
            return true;
        if (!dd)
            return false;
        if (canvas)
            canvas->Release();
        canvas = nullptr;
        surface::DDSURFACEDESC2 d;
        d.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                    surface::DDSD_PIXELFORMAT;
        d.dwWidth = uint32_t(w);
        d.dwHeight = uint32_t(h);
        d.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN;
        d.ddpfPixelFormat = surface::PixelFormat_X8R8G8B8();
        return dd->CreateSurface(&d, &canvas, nullptr) == surface::DD_OK && canvas;
    }

    surface::DirectDraw *dd = nullptr;
    surface::DirectDrawSurface *canvas = nullptr;
};

} // namespace toolcanvas
