// The DirectDraw display in palettised 8-bit modes: the modes it offers, the palette made from
// the engine's table and set on the surfaces, its one upload, pictures shown through it, and
// the retries and refusals of opening a screen.

#include "../engine_state_guard.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fresh DirectDraw display state whose presenter dumps every frame into a folder; the
// desktop depth and the video memory are set for the test and put back after it.
struct Palettised : ::testing::Test {
    test::TempDir dir;
    std::int32_t backSurfaces = 0;
    void SetUp() override {
        backSurfaces = giBackSurfaces;
        gi_ReleaseDirectDraw();
        setenv("VESKAR_DUMP_DIR", dir.Path().c_str(), 1);
        setenv("VESKAR_DUMP_FRAMES", "all", 1);
    }
    void TearDown() override {
        gi_ReleaseDirectDraw();
        test::DrainClosedDisplays();
        unsetenv("VESKAR_DUMP_DIR");
        unsetenv("VESKAR_DUMP_FRAMES");
        unsetenv("VESKAR_DESKTOP_DEPTH");
        surface::DirectDraw::SetVideoMemoryTotal(std::size_t(64) << 20);
        giBackSurfaces = backSurfaces;
    }
    // Pixel (x, y) of dumped frame n as 0xRRGGBB.
    std::uint32_t Dumped(int n, int x, int y) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.tga", n);
        raster::Frame f;
        EXPECT_TRUE(raster::Tga_Read(dir.File(name).c_str(), &f)) << name;
        if (f.pixels.empty())
            return 0xDEADBEEF;
        return f.pixels[std::size_t(y) * f.width + x] & 0xFFFFFF;
    }
    static std::uint32_t TableColour(int i) {
        const float *t = gi_PaletteTable() + 4 * i;
        return std::uint32_t(t[0] * 255.0f) << 16 | std::uint32_t(t[1] * 255.0f) << 8 |
               std::uint32_t(t[2] * 255.0f);
    }
    static std::uint32_t Entry(surface::DirectDrawSurface *s, int i) {
        surface::DirectDrawPalette *p = nullptr;
        if (surface::Failed(s->GetPalette(&p)))
            return 0xDEADBEEF;
        surface::PALETTEENTRY e;
        p->GetEntries(0, std::uint32_t(i), 1, &e);
        p->Release();
        return std::uint32_t(e.peRed) << 16 | std::uint32_t(e.peGreen) << 8 | e.peBlue;
    }
};

TEST_F(Palettised, TheModeListsOfferEightBitModes) {
    e3dPixelFormat eight;
    eight.bitsPerPixel = 8;
    giVideoModeTable *modes = GetVideoModes(0, 0, &eight);
    ASSERT_NE(modes, nullptr);
    const std::int32_t n = modes->count - 1;
    EXPECT_EQ(std::size_t(n), surface::DisplayModes().size() / 2);
    for (std::int32_t i = 0; i < n; ++i) {
        const giVideoMode &m = modes->Records()[i];
        EXPECT_EQ(m.valid, 1);
        EXPECT_EQ(m.format.bitsPerPixel, 8);
        EXPECT_EQ(m.format.bytesPerPixel, 1);
        EXPECT_TRUE(m.format.IsIndexed());
    }
    std::free(modes);
    // The 3D device does not draw in them: its own list leaves them out.
    giVideoModeTable *device = gi7_GetVideoModes(0, 0, &eight);
    ASSERT_NE(device, nullptr);
    for (std::int32_t i = 0; i + 1 < device->count; ++i)
        EXPECT_EQ(device->Records()[i].valid, 0);
    std::free(device);
}

TEST_F(Palettised, AScreenTakesTheEnginePaletteAndShowsThroughIt) {
    giGfxInterface selector("ddraw doublebuffer");
    giWindow *s = selector.OpenScreen(640, 480, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format.bitsPerPixel, 8);
    ASSERT_TRUE(s->format.IsIndexed());
    ASSERT_NE(s->format.palette, nullptr);
    EXPECT_EQ(std::memcmp(s->format.palette, gi_PaletteTable(), 256 * 16), 0);
    EXPECT_EQ(s->pitch, 640);
    ASSERT_NE(s->info.palette, nullptr);
    // Set on the primary and the back buffer.
    for (int i : {0, 37, 255}) {
        EXPECT_EQ(Entry(s->info.front, i), TableColour(i)) << i;
        EXPECT_EQ(Entry(s->info.back, i), TableColour(i)) << i;
    }
    EXPECT_EQ(s->paletteUploaded, 0);

    // The display's palette is uploaded by the first Update, once.
    s->format.palette[4 * 9 + 0] = 1.0f, s->format.palette[4 * 9 + 1] = 0.0f,
                              s->format.palette[4 * 9 + 2] = 0.0f;
    auto *pixels = static_cast<std::uint8_t *>(s->Lock(0));
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 9;
    pixels[1] = 0xE3;
    s->Unlock();
    ASSERT_EQ(s->Update(), 1);
    EXPECT_EQ(s->paletteUploaded, 1);
    EXPECT_EQ(Entry(s->info.front, 9), 0xFF0000u);
    EXPECT_EQ(Dumped(1, 0, 0), 0xFF0000u);
    EXPECT_EQ(Dumped(1, 1, 0), TableColour(0xE3));
    s->format.palette[4 * 9 + 1] = 1.0f;
    ASSERT_EQ(s->Update(), 1);
    EXPECT_EQ(Entry(s->info.front, 9), 0xFF0000u);
    s->Close();
}

TEST_F(Palettised, AWindowOnAPalettisedDesktopShowsThroughThePrimarysPalette) {
    setenv("VESKAR_DESKTOP_DEPTH", "8", 1);
    giGfxInterface selector("ddraw");
    giWindow *w = selector.OpenWindow(0, 0, 32, 16);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->format.IsIndexed());
    EXPECT_EQ(w->pitch, 32);
    ASSERT_NE(w->info.palette, nullptr);
    EXPECT_EQ(Entry(w->info.front, 200), TableColour(200));
    surface::DirectDrawPalette *none = nullptr;
    EXPECT_TRUE(surface::Failed(w->info.back->GetPalette(&none)));
    auto *pixels = static_cast<std::uint8_t *>(w->Lock(0));
    ASSERT_NE(pixels, nullptr);
    pixels[5 * 32 + 3] = 0x1C; // full green
    w->Unlock();
    ASSERT_EQ(w->Update(), 1);
    EXPECT_EQ(w->paletteUploaded, 1);
    EXPECT_EQ(Dumped(1, 3, 5), 0x00FF00u);
    EXPECT_EQ(Dumped(1, 0, 0), 0x000000u);
    w->Close();
}

// Refused chains are tried again with one back buffer, then outside video memory.
TEST_F(Palettised, ARefusedChainIsRetriedAsCreateScreenSays) {
    struct Case {
        const char *what;
        std::int32_t backSurfaces;
        std::size_t videoMemory;
        bool inVideoMemory;
    };
    const Case cases[] = {
        {"two back buffers asked", 2, std::size_t(64) << 20, true},
        {"too little video memory", 1, 100000, false},
        {"both", 2, 100000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gi_ReleaseDirectDraw();
        giBackSurfaces = c.backSurfaces;
        surface::DirectDraw::SetVideoMemoryTotal(c.videoMemory);
        giWindow *s = gi_OpenByGeometry(640, 480, 8);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->info.back, nullptr);
        std::uint32_t caps = 0;
        s->info.front->GetCaps(&caps);
        EXPECT_EQ((caps & surface::DDSCAPS_VIDEOMEMORY) != 0, c.inVideoMemory);
        EXPECT_EQ(Entry(s->info.back, 1), TableColour(1));
        s->Close();
    }
}

// An 8-bit mode the display cannot give opens nothing and leaves nothing half made.
TEST_F(Palettised, AnEightBitModeTheDisplayCannotGiveOpensNothing) {
    giGfxInterface selector("ddraw doublebuffer");
    EXPECT_EQ(selector.OpenScreen(641, 480, 8), nullptr);
    EXPECT_EQ(selector.OpenScreen(640, 480, 7), nullptr);
    // Not even outside video memory: the chain is refused for good.
    surface::DirectDraw::SetVideoMemoryTotal(0);
    giBackSurfaces = 1;
    giWindow *s = selector.OpenScreen(640, 480, 8);
    ASSERT_NE(s, nullptr); // system memory still holds it
    s->Close();
    gi_ReleaseDirectDraw();
    // A 3D display has no palettised modes.
    giGfxInterface dx7("directx7");
    EXPECT_EQ(dx7.OpenScreen(640, 480, 8), nullptr);
}

} // namespace
