#pragma once
// A display stand-in for the overlay tests: back and front surfaces of 16 or 32 bits made by
// the surface layer, handed to the game as its drawing surfaces, with the display size and
// ge_DirectDraw set; everything is put back afterwards.

#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/wrappers/ge_display.h"
#include "platform/text/surface_rig.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace overlaytest {

constexpr int kWidth = 320, kHeight = 240;

class OverlayFixture {
public:
    void Open(int bits, uint32_t fill = 0) {
        back = rig.Make(kWidth, kHeight, bits, fill);
        front = rig.Make(kWidth, kHeight, bits, fill);
        saved = ge_Display;
        ge_Display.displayOpen = 1;
        ge_Display.display = nullptr;
        ge_Display.screenWidth = kWidth;
        ge_Display.screenHeight = kHeight;
        ge_SetDrawSurfaces(back, front);
        savedDD = ge_DirectDraw;
        rig.dd->AddRef();
        ge_DirectDraw = rig.dd;
        ge_SetTextTarget(0, 0); // a target left by an earlier test is replaced
    }
    void Close() {
        if (!back)
            return;
        ge_SetTextTarget(0, 0);
        ge_SetDrawSurfaces(nullptr, nullptr);
        if (ge_SnapshotSurface) {
            ge_SnapshotSurface->Release();
            ge_SnapshotSurface = nullptr;
        }
        ge_DirectDraw->Release();
        ge_DirectDraw = savedDD;
        ge_Display = saved;
        ge_Text.target = nullptr;
        back->Release();
        front->Release();
        back = front = nullptr;
    }
    ~OverlayFixture() { Close(); }

    textrig::Rig rig;
    surface::DirectDrawSurface *back = nullptr, *front = nullptr;

private:
    ge_DisplayState saved{};
    surface::DirectDraw *savedDD = nullptr;
};

// A 24-bit bottom-up .bmp of w x h pixels; pixel(x, y) gives 0xRRGGBB.
template <class F> std::vector<uint8_t> Bmp24(int w, int h, F pixel) {
    const int row = (w * 3 + 3) & ~3;
    const uint32_t size = uint32_t(54 + row * h);
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t *p = &b[54 + size_t(h - 1 - y) * row + size_t(x) * 3];
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
    return b;
}

} // namespace overlaytest
