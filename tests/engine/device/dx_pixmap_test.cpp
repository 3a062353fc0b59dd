// The Direct3D 7 render interface's back-buffer pixmap and its DirectDraw blits, the surface
// helpers of its textures, and what it frees and reports.

#include "engine/device/dx_pixmap.h"

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/blit.h"
#include "engine/display/gi.h"
#include "frame_util.h"
#include "platform/display/display.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Empties the thread's message queue without waiting: PeekMessage returns zero once nothing is
// queued, and PM_REMOVE takes each message out so that the loop can end.
void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A 32-bit DirectX 7 window with the back-buffer pixmap over it.
struct BackBuffer : ::testing::Test {
    RI_DirectX7 ri;
    giWindow *display = nullptr;
    dx_BackBufferPixmap *screen = nullptr;
    void SetUp() override {
        ri.SelectDevice(nullptr, 0);
        display = ri.OpenWindow(0, 0, 0, kWidth, kHeight, nullptr);
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(display->format.bytesPerPixel, 4);
        // NewPixmap(1) has to follow OpenWindow, since the pixmap it gives is tied to the attached
        // display and its back buffer. The cast is checked at run time, so a plain pixmap would
        // come back as null and stop the set-up.
        screen = dynamic_cast<dx_BackBufferPixmap *>(ri.NewPixmap(1));
        ASSERT_NE(screen, nullptr);
        // No size or format is passed, yet the pixmap ends up as wide as the window: those values
        // come from the display.
        screen->Create(nullptr, 0, 0, 0, nullptr, nullptr, 1, 1, 0);
    }
    void TearDown() override {
        // The pixmap goes before the display whose back buffer it refers to. When SetUp stopped
        // early both pointers may still be null; delete accepts that, and Close is guarded.
        delete screen;
        if (display)
            display->Close();
        Pump();
    }
    // A pixmap in the display's format: a pattern with a black (key) cross through it.
    e3dPixmap *Tile(int w, int h) {
        auto *p = new e3dPixmap;
        // The caller owns the pixmap and deletes it. It shares the display's format because a blit
        // to the back buffer refuses a source in another one.
        p->Create(&display->format, w, h, 0, nullptr, nullptr, 0, 1, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Red grows with x and green with y, so a shifted or mirrored blit changes the
                // picture: pixel (3, 2) is 0xFF433406. Red starts at 40 and green at 30, so in the
                // 20 x 12 tile no pixel outside the cross is black, and the largest values, 211,
                // 151 and 209, stay within their bytes.
                std::uint32_t v = 0xFF000000u | std::uint32_t(40 + 9 * x) << 16 |
                                  std::uint32_t(30 + 11 * y) << 8 | std::uint32_t((x * y) & 0xFF);
                if (x == w / 2 || y == h / 2)
                    v = 0xFF000000u;
                std::memcpy(p->PixelAddress(x, y, 0, -1), &v, 4);
            }
        return p;
    }
    surface::DirectDrawSurface *Back() { return screen->backSurface; }
};

TEST_F(BackBuffer, NewPixmapMakesTheBackBufferPixmapOverTheAttachedDisplay) {
    EXPECT_EQ(screen->owner, &ri);
    EXPECT_EQ(screen->display, display);
    EXPECT_EQ(screen->Kind(), 1);
    EXPECT_EQ(screen->backSurface, gi7Framework->GetBackBuffer());
    EXPECT_TRUE(
        surface::PixelFormat_Equal(screen->backFormat, gi7Framework->GetBackBuffer()->Format()));
    EXPECT_EQ(screen->width, std::uint32_t(kWidth));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(screen->blitters[k], dx_BackBufferBlitters[k]) << k;
    // The table is indexed by the source's copy mode, so exchanged entries would make opaque
    // copies skip black and keyed copies draw it.
    EXPECT_EQ(dx_BackBufferBlitters[e3dCOPY_MC], &dx_BackBufferPixmap::Blit);
    EXPECT_EQ(dx_BackBufferBlitters[e3dCOPY_COLORKEY_MC], &dx_BackBufferPixmap::BlitColorKey);
    e3dObject *plain = ri.NewPixmap(0);
    EXPECT_EQ(dynamic_cast<dx_BackBufferPixmap *>(plain), nullptr);
    delete plain;
}

// The same blits, once by the software blitters onto a plain pixmap and once by DirectDraw
// onto the back buffer, give one picture.
TEST_F(BackBuffer, DirectDrawBlitsDrawWhatTheSoftwareBlitsDraw) {
    e3dPixmap *tile = Tile(20, 12);
    e3dPixmap canvas;
    canvas.Create(&display->format, kWidth, kHeight, 0, nullptr, nullptr, 0, 1, 0);
    // A copy mode and the left, top, right and bottom of the target. The source is the whole 20 x
    // 12 tile each time, so the target's size alone sets the scale.
    struct Draw {
        std::uint32_t mode;
        float d[4];
    };
    // The cut cases show whether clipping moves the source along with the target. At -8 and twice
    // the size, 8 target columns are lost, which is 4 source columns; the target ending at 100
    // loses 4 columns at the right edge, 96, and the one ending at 68 loses 4 rows at 64.
    const Draw draws[] = {
        {e3dCOPY, {2, 2, 22, 14}},             // natural size
        {e3dCOPY, {26, 2, 66, 26}},            // twice the size
        {e3dCOPY_COLORKEY, {70, 2, 90, 14}},   // the key skipped
        {e3dCOPY_COLORKEY, {-8, 30, 32, 54}},  // twice, cut at the left
        {e3dCOPY_COLORKEY, {80, 40, 100, 52}}, // cut at the right
        {e3dCOPY, {40, 56, 60, 68}},           // cut at the bottom
    };
    auto drawAll = [&](e3dPixmap *onto, const e3dBlitter *table) {
        // Not quite black on purpose of the comparison: a key pixel that was skipped shows this
        // colour, while one that was drawn shows pure black.
        const float black[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        onto->Clear(black, 0, 0, 1, 1);
        for (const Draw &d : draws) {
            tile->copyMode = d.mode;
            // A null table selects the software blitters, and the back buffer's own table selects
            // DirectDraw. Everything else is the same in both passes, so a difference can only
            // come from the blitters.
            tile->BlitWith(table, onto, d.d[0], d.d[1], d.d[2], d.d[3], 0, 0, 20, 12);
        }
    };
    drawAll(&canvas, nullptr);
    drawAll(screen, dx_BackBufferBlitters);
    // A DirectDraw blit leaves its surface wrapper on the source, so a null cache here would mean
    // that the second pass never went through DirectDraw and the comparison proved nothing.
    ASSERT_NE(tile->surfaceCache, nullptr);

    raster::Frame software;
    ASSERT_TRUE(raster::Frame_FromMemory(canvas.Lock(1, -1), kWidth, kHeight,
                                         std::int32_t(canvas.pitch), raster::Format::X8R8G8B8,
                                         &software));
    Back()->AddRef();
    raster::Frame directDraw = test::TakeSurfaceFrame(Back());
    // The software picture is also held against a stored one; comparing only the two passes would
    // miss a change that altered both alike.
    test::ExpectGoldenFrame(software, "backbuffer_blits32");
    // The tolerance is 0, so stretching has to pick the very same source pixel in both passes.
    raster::FrameDiff diff = raster::Frame_Compare(software, directDraw, 0, nullptr);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differing, 0) << "by up to " << diff.maxDelta;
    delete tile;
}

TEST_F(BackBuffer, TheSurfaceCacheFollowsThePixelsAndGoesWithThem) {
    e3dPixmap *tile = Tile(8, 8);
    surface::DirectDraw *dd = gi7Framework->GetDirectDraw();
    // The display has surfaces of its own, so the test looks at the change in the count, not at
    // the count itself.
    const int before = dd->LiveSurfaces();
    const std::int32_t d[4] = {0, 0, 8, 8}, s[4] = {0, 0, 8, 8};
    ASSERT_TRUE(dx_BlitPixmapToSurface(Back(), tile, d, s, false));
    auto *first = static_cast<surface::DirectDrawSurface *>(tile->surfaceCache);
    ASSERT_NE(first, nullptr);
    // Equal addresses show that the wrapper uses the pixmap's memory directly. It must therefore
    // not outlive those pixels, which is what the rest of the test follows.
    EXPECT_EQ(first->Pixels(), tile->Lock(1, -1));
    EXPECT_EQ(dd->LiveSurfaces(), before + 1);
    ASSERT_TRUE(dx_BlitPixmapToSurface(Back(), tile, d, s, true));
    EXPECT_EQ(tile->surfaceCache, first); // made once
    // New pixels: the wrapper is made again over them.
    tile->Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0);
    ASSERT_TRUE(dx_BlitPixmapToSurface(Back(), tile, d, s, false));
    EXPECT_EQ(static_cast<surface::DirectDrawSurface *>(tile->surfaceCache)->Pixels(),
              tile->Lock(1, -1));
    // Still only one more than at the start: the old wrapper was released when the new one was
    // made.
    EXPECT_EQ(dd->LiveSurfaces(), before + 1);
    // Destroy drops the wrapper along with the pixels, while the pixmap object itself lives on
    // until the delete below.
    tile->Destroy();
    EXPECT_EQ(tile->surfaceCache, nullptr);
    EXPECT_EQ(dd->LiveSurfaces(), before);
    // A source in another format is refused rather than read as the back buffer's.
    e3dPixmap narrow;
    narrow.Create(&e3dPixelFormat_RGB565, 8, 8, 0, nullptr, nullptr, 0, 1, 0);
    EXPECT_FALSE(dx_BlitPixmapToSurface(Back(), &narrow, d, s, false));
    // The format is checked before any wrapper is made, so a refused source is left without a
    // cache.
    EXPECT_EQ(narrow.surfaceCache, nullptr);
    delete tile;
}

TEST_F(BackBuffer, OffscreenSurfacesWrapTheCallersMemory) {
    std::vector<std::uint32_t> pixels(6 * 4, 0x123456u);
    // The pitch is in bytes: 6 pixels of 4 bytes make 24, the smallest that fits, and 8 is refused
    // below. With null as the last argument the surface comes out as X8R8G8B8.
    surface::DirectDrawSurface *s = dx_CreateOffscreenSurface(6, 4, 24, pixels.data(), nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(surface::PixelFormat_Equal(s->Format(), surface::PixelFormat_X8R8G8B8()));
    EXPECT_EQ(s->Pixels(), reinterpret_cast<std::uint8_t *>(pixels.data()));
    s->Release();
    EXPECT_EQ(dx_CreateOffscreenSurface(6, 4, 8, pixels.data(), nullptr),
              nullptr); // pitch too small
    EXPECT_EQ(dx_CreateOffscreenSurface(0, 4, 24, pixels.data(), nullptr), nullptr);
}

TEST_F(BackBuffer, SurfaceDescriptionAndRGB24Blits) {
    std::int32_t w = 0, h = 0, pitch = 0;
    e3dPixelFormat format;
    surface::DDPIXELFORMAT dd;
    ASSERT_EQ(dx_GetSurfaceDesc(Back(), &format, &w, &h, &pitch, &dd), 1);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(pitch, Back()->Pitch());
    EXPECT_EQ(format.bytesPerPixel, 4);
    EXPECT_EQ(dd.dwRGBBitCount, 32u);
    // Each output may be null on its own account, but a null surface gives 0.
    EXPECT_EQ(dx_GetSurfaceDesc(Back(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(dx_GetSurfaceDesc(nullptr, &format, &w, &h, &pitch, &dd), 0);

    // 2 x 1 RGB pixels (blue, green, red in memory) stretched over the whole surface.
    const std::uint8_t rgb[8] = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01, 0, 0};
    struct Case {
        const void *pixels;
        std::int32_t width, pitch, wait, result;
    };
    // Two pixels of 3 bytes need a pitch of at least 6. So 8, with two bytes of padding, and a
    // tight 6 are accepted, while 4, null pixels and a zero width are refused.
    const Case cases[] = {{rgb, 2, 8, 1, 1},
                          {rgb, 2, 6, 0, 1},
                          {rgb, 2, 4, 1, 0},
                          {nullptr, 2, 8, 1, 0},
                          {rgb, 0, 8, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(dx_BlitRGB24ToSurface(Back(), c.pixels, c.width, 1, c.pitch, c.wait), c.result)
            << c.pitch;
    Back()->AddRef();
    raster::Frame f = test::TakeSurfaceFrame(Back());
    // Each source pixel fills 48 of the 96 columns. The top left shows the first, whose bytes
    // 0x30, 0x20, 0x10 read as 0x102030, and the bottom right, index 63 * 96 + 95, shows the
    // second. The refused calls came later and left the picture alone.
    EXPECT_EQ(f.pixels[0] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(f.pixels[std::size_t(kHeight - 1) * kWidth + kWidth - 1] & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(dx_BlitRGB24ToSurface(nullptr, rgb, 2, 1, 8, 1), 0);
}

TEST_F(BackBuffer, FurtherPixmapOperationsAnswerTrue) {
    EXPECT_TRUE(screen->Reserved1(7));
    EXPECT_TRUE(screen->Reserved2(1, 2));
    EXPECT_TRUE(screen->Reserved3(3, 4));
    EXPECT_EQ(screen->width, std::uint32_t(kWidth));
}

TEST(RI_DirectX7Resources, FreeResourcesReportsThePoolsTextureCount) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    RI_DirectX7 ri;
    dx_Texture a, b;
    dx_TexturePool_Add(&a);
    dx_TexturePool_Add(&b);
    // Read before FreeResources, to match the count that goes into the log. Other textures may
    // already be pooled, hence the check below for at least 2 and not exactly 2.
    const int pooled = dx_TexturePool.count;
    ri.FreeResources();
    // Both textures are locals, so they are taken out of the pool before the function ends.
    a.Release();
    b.Release();
    osi_EnableErrorLog(0);
    const std::string log = test::ReadFile(dir.File("error.txt"));
    char line[64];
    std::snprintf(line, sizeof line, " mem: %d , tpool %d", int(dx_Buffers.textureMemory), pooled);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_GE(pooled, 2);
}

// A display that the interface cannot bind is freed: refusals never use up the display
// records, and nothing keeps the refused display's address.
TEST(RI_DirectX7Resources, ARefusedDisplayIsFreed) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    giGfxInterface ddraw("ddraw");
    // Each round has two displays refused, a window and a screen, so a record lost at each refusal
    // would add up to 80.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(ri.OpenWindow(0, 0, 0, 64, 48, &ddraw), nullptr) << i;
        EXPECT_EQ(ri.attachedDisplay, nullptr);
        EXPECT_EQ(ri.display, nullptr);
        EXPECT_EQ(ddraw.LastOpened(), nullptr);
        ASSERT_EQ(ri.OpenScreen(0, 640, 480, 16, &ddraw), nullptr) << i;
    }
    giWindow *other = ddraw.OpenWindow(0, 0, 64, 48);
    ASSERT_NE(other, nullptr);
    // The window carries its display's address in its user data. Freeing the display has to set
    // that to zero, or a later message could lead back to the freed record.
    EXPECT_EQ(window::GetWindowLongPtr(other->window, window::GWLP_USERDATA),
              reinterpret_cast<intptr_t>(other));
    gi_FreeDisplay(other);
    EXPECT_EQ(window::GetWindowLongPtr(other->window, window::GWLP_USERDATA), 0);
    gi_ReleaseDirectDraw();
    // A freed display leaves its window: it goes with the test.
    window::DestroyWindow(other->window);
    test::DrainClosedDisplays();
}

} // namespace
