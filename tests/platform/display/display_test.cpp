/*
 * Checks the display layer from device listing to shown and dumped frames, by drawing a known
 * picture and reading pixels back. A test opens a window, initialises a Framework on it, draws
 * through the Direct3D device, calls ShowFrame, then examines LastFrame, the surfaces or a dumped
 * TGA. The pixel positions in the assertions depend on the triangle in DrawFrame: a point near its
 * corner must be red and a point far from it must have the clear colour. The device list and the
 * selected window back end are shared between tests, so a test that changes either puts it back
 * before it ends. The palette test works on a Presenter directly, without a framework or window.
 */
#include "platform/display/display.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace display;

// Leaves every message to the default handling, since the tests look at the framework's state and
// not at what the window received.
window::LRESULT Proc(window::HWND h, uint32_t m, window::WPARAM w, window::LPARAM l) {
    return window::DefWindowProc(h, m, w, l);
}

// A window of the current back end with a client area of the given size.
struct TestWindow {
    // Stays null when creation fails, which is why the destructor tests it before destroying the
    // window.
    window::HWND hwnd = nullptr;
    TestWindow(int w, int h, uint32_t style = window::WS_POPUP | window::WS_CAPTION) {
        // The class is registered again for every window and the result is ignored, so only the
        // window creation below decides whether setup worked.
        static const window::WNDCLASS cls = {window::CS_HREDRAW | window::CS_VREDRAW, Proc,
                                             "DisplayTest"};
        window::RegisterClass(&cls);
        hwnd = window::CreateWindowEx(0, "DisplayTest", "3D Application", style, 10, 20, w, h);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor. Construction goes on with a null handle and the
        // caller's Initialize fails next.
        EXPECT_NE(hwnd, nullptr);
    }
    ~TestWindow() {
        if (hwnd)
            window::DestroyWindow(hwnd);
    }
};

void Pump() {
    window::MSG msg;
    // A null window takes messages for any window of this thread, and PM_REMOVE makes the loop end
    // once the queue is empty.
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

// The framework in the full-screen 640 x 480 mode of that depth.
surface::HRESULT OpenFullScreen(Framework &f, const TestWindow &w, uint32_t bits) {
    // No FRAMEWORK_ZBUFFER flag is passed, so callers get a framework without a depth buffer and
    // may rely on DepthBufferType being 0.
    surface::DDSURFACEDESC2 mode;
    mode.dwWidth = 640;
    mode.dwHeight = 480;
    mode.ddpfPixelFormat.dwRGBBitCount = bits;
    return f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice, &mode,
                        FRAMEWORK_FULLSCREEN);
}

// Clears the back buffer and draws one red triangle through the device.
void DrawFrame(Framework &f, uint32_t background) {
    // Fetched anew for every frame, so no device pointer is carried over from an earlier
    // Initialize.
    device3d::Direct3DDevice *d = f.GetD3DDevice();
    d->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, background, 1.0f,
             0);
    d->BeginScene();
    // With culling off the winding of the three points does not matter.
    d->SetRenderState(device3d::D3DRENDERSTATE_CULLMODE, device3d::CULL_NONE);
    // TLVERTEX points are already in screen pixels, so no transform applies. The triangle covers
    // roughly x >= 2, y >= 2 and x + y < 32: pixel (5,5) is inside, (60,40) is outside. It fits a
    // 32 x 32 target, the smallest used here. Its depth of 0.5 is nearer than the 1.0 just
    // cleared, so it passes a depth test where there is one.
    raster::Vertex v[3] = {{2, 2, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                           {30, 2, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                           {2, 30, 0.5f, 1, 0xFFFF0000, 0, 0, 0}};
    d->DrawPrimitive(device3d::D3DPT_TRIANGLELIST, device3d::D3DFVF_TLVERTEX, v, 3,
                     device3d::D3DDP_WAIT);
    d->EndScene();
}

// Starts and ends with FreeDevices because the list outlives a single call: devices left by
// earlier code would otherwise count. A callback that turns every device down gives
// DDERR_NOTFOUND, while a null callback accepts what is found.
TEST(Display, EnumeratesTheSoftwareDeviceWithItsModes) {
    FreeDevices();
    EXPECT_EQ(EnumerateDevices(
                  [](const device3d::D3DDEVICEDESC7 *, const surface::GUID *) { return false; }),
              surface::DDERR_NOTFOUND);
    ASSERT_EQ(EnumerateDevices(nullptr), surface::DD_OK);
    const DeviceInfo *list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(GetDevices(&list, &count), surface::DD_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_LE(std::strlen(list[0].description), 40u);
    EXPECT_FALSE(list[0].hardware);
    EXPECT_FALSE(list[0].transformAndLight);
    EXPECT_EQ(list[0].driver, nullptr);
    bool has16 = false, has32 = false;
    // The pitch must be the bare row size, for example 640 x 16 / 8 = 1280 bytes. One 640-wide
    // mode at each depth is enough to set the two flags.
    for (const surface::DDSURFACEDESC2 &m : list[0].modes) {
        EXPECT_GE(m.dwWidth, 640u);
        EXPECT_GE(m.dwHeight, 480u);
        EXPECT_EQ(m.lPitch, int32_t(m.dwWidth * m.ddpfPixelFormat.dwRGBBitCount / 8));
        has16 |= m.dwWidth == 640 && m.ddpfPixelFormat.dwRGBBitCount == 16;
        has32 |= m.dwWidth == 640 && m.ddpfPixelFormat.dwRGBBitCount == 32;
    }
    EXPECT_TRUE(has16 && has32);
    FreeDevices();
    // Freeing must show as a count of 0. The list pointer from before FreeDevices is not read
    // again.
    GetDevices(&list, &count);
    EXPECT_EQ(count, 0u);
}

// One frame selection string, a frame number, and whether that frame is chosen by it.
struct FrameCase {
    const char *frames;
    uint64_t frame;
    bool selected;
};
TEST(Display, FrameSelection) {
    // Items are separated by commas and a range includes both ends, so "10-20" takes 20 but not
    // 21. An item that does not parse is passed over without spoiling the others: "x,4" still
    // takes 4. A number with trailing characters counts as no number, so "4x" does not take 4, and
    // an open range such as "5-" does not even take 5.
    const FrameCase cases[] = {
        {"all", 7, true},    {"3", 3, true},      {"3", 4, false},     {"1,5,9", 5, true},
        {"1,5,9", 6, false}, {"10-20", 10, true}, {"10-20", 20, true}, {"10-20", 21, false},
        {"x,4", 4, true},    {"4x", 4, false},    {"", 1, false},      {"5-", 5, false},
    };
    for (const FrameCase &k : cases)
        EXPECT_EQ(FrameSelected(k.frames, k.frame), k.selected) << k.frames << " " << k.frame;
}

TEST(Display, WindowedFramesAreCopiedAndKept) {
    // Declared before the framework so that it is destroyed after it; the framework holds this
    // window's handle.
    TestWindow w(64, 48);
    Framework f;
    // A null mode is accepted for a window: the buffers take their size from the 64 x 48 client
    // area.
    ASSERT_EQ(f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice, nullptr,
                           FRAMEWORK_ZBUFFER | FRAMEWORK_WINDOWED),
              surface::DD_OK);
    EXPECT_TRUE(f.Windowed());
    EXPECT_EQ(f.DepthBufferType(), 1u);
    ASSERT_NE(f.GetBackBuffer(), nullptr);
    EXPECT_EQ(f.GetBackBuffer()->Width(), 64);
    EXPECT_EQ(f.GetRenderSurface(), f.GetBackBuffer());
    EXPECT_EQ(f.GetFrontBuffer()->Height(), 48);
    // A window takes the desktop's format: 32 bits unless set otherwise.
    EXPECT_EQ(f.GetBackBuffer()->Format().dwRGBBitCount, uint32_t(surface::DesktopDepth()));
    window::RECT r = f.ScreenRect();
    EXPECT_EQ(r.right - r.left, 64);
    DrawFrame(f, 0x102030);
    ASSERT_EQ(f.ShowFrame(), surface::DD_OK);
    raster::Frame shown;
    ASSERT_TRUE(f.LastFrame(&shown));
    // Pixel (5,5), at index 5 * 64 + 5 = 325, lies in the triangle. The mask drops the top byte,
    // which carries no colour in this format.
    EXPECT_EQ(shown.pixels[5 * 64 + 5] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixels[40 * 64 + 60] & 0xFFFFFF, 0x102030u);
    // The back buffer keeps its picture in a window.
    raster::Frame back;
    raster::Frame_FromMemory(f.GetBackBuffer()->Pixels(), 64, 48, f.GetBackBuffer()->Pitch(),
                             raster::Format::X8R8G8B8, &back);
    EXPECT_EQ(back.pixels, shown.pixels);
    // Drawing the next frame leaves the shown one as it was, with or without a window.
    DrawFrame(f, 0x405060);
    ASSERT_TRUE(f.LastFrame(&shown));
    EXPECT_EQ(shown.pixels[40 * 64 + 60] & 0xFFFFFF, 0x102030u);
    // The argument is the new top left corner and the size stays, so the bottom edge is 200 + 48 =
    // 248.
    f.Move(100, 200);
    EXPECT_EQ(f.ScreenRect().left, 100);
    EXPECT_EQ(f.ScreenRect().bottom, 248);
    Pump();
    // Two frames were drawn but ShowFrame ran once, and the count follows the shows.
    EXPECT_EQ(f.Stats().shown, 1u);
    // After Destroy the object can still be called: the device reads as null and ShowFrame returns
    // an error.
    f.Destroy();
    EXPECT_EQ(f.GetD3DDevice(), nullptr);
    EXPECT_EQ(f.ShowFrame(), surface::DDERR_GENERIC);
}

TEST(Display, FullScreenFlipsInTheChosenMode) {
    TestWindow w(640, 480, window::WS_POPUP);
    Framework f;
    ASSERT_EQ(OpenFullScreen(f, w, 16), surface::DD_OK);
    EXPECT_FALSE(f.Windowed());
    EXPECT_EQ(f.DepthBufferType(), 0u);
    EXPECT_EQ(f.GetBackBuffer()->Format().dwRGBBitCount, 16u);
    EXPECT_EQ(f.GetFrontBuffer()->Width(), 640);
    DrawFrame(f, 0x0000FF);
    // Taken before the flip. Finding the same address in the front buffer afterwards proves that
    // the buffers changed places and that nothing was copied.
    uint8_t *drawn = f.GetBackBuffer()->Pixels();
    ASSERT_EQ(f.ShowFrame(), surface::DD_OK);
    EXPECT_EQ(f.GetFrontBuffer()->Pixels(), drawn);
    raster::Frame shown;
    ASSERT_TRUE(f.LastFrame(&shown));
    // The colours have channels of 0 or 255 only, so they survive 16 bits exactly: red 255 is
    // stored as 31 and widens back to 255. A value in between could come back changed.
    EXPECT_EQ(shown.pixels[5 * 640 + 5] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixels[400 * 640 + 600] & 0xFFFFFF, 0x0000FFu);
    // Without a depth buffer the device does not test depth.
    uint32_t z = 1;
    f.GetD3DDevice()->GetRenderState(device3d::D3DRENDERSTATE_ZENABLE, &z);
    EXPECT_EQ(z, 0u);
}

// Frame after frame the device and the surface code draw into the same back buffer, and the
// shown frame holds both.
TEST(Display, AfterEachFlipTheDeviceAndTheSurfaceCodeShareTheBackBuffer) {
    TestWindow w(640, 480, window::WS_POPUP);
    Framework f;
    ASSERT_EQ(OpenFullScreen(f, w, 32), surface::DD_OK);
    // Neighbouring frames differ in colour, so a frame shown from the wrong buffer would not match
    // its expected background.
    const uint32_t backgrounds[] = {0x0000FF, 0x00FF00, 0x0000FF};
    for (uint32_t background : backgrounds) {
        DrawFrame(f, background);
        // The square spans x 300 to 309 and y 10 to 19, away from the triangle and from the
        // background pixel (600,400), so the three checks below cannot disturb one another. Its
        // own sample is (305,15).
        surface::RECT r = {300, 10, 310, 20};
        surface::DDBLTFX fx;
        fx.dwFillColor = 0xFFFFFF;
        // The back buffer is asked for after DrawFrame in every round, so the fill goes to
        // whatever surface the framework names as current after the last flip.
        ASSERT_EQ(f.GetBackBuffer()->Blt(&r, nullptr, nullptr, surface::DDBLT_COLORFILL, &fx),
                  surface::DD_OK);
        ASSERT_EQ(f.ShowFrame(), surface::DD_OK);
        raster::Frame shown;
        ASSERT_TRUE(f.LastFrame(&shown));
        EXPECT_EQ(shown.pixels[5 * 640 + 5] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(shown.pixels[400 * 640 + 600] & 0xFFFFFF, background);
        EXPECT_EQ(shown.pixels[15 * 640 + 305] & 0xFFFFFF, 0xFFFFFFu);
    }
}

// A desktop of 1024 x 768 offers nothing larger; the screen's own sizes join the fixed ones.
TEST(Display, ModesForTheScreenAreTheSizesItCanShow) {
    // The sizes the screen reports, the desktop size that limits the result, and the expected
    // sizes, each listed once and ordered by width and then height.
    struct Case {
        const char *what;
        std::vector<window::POINT> screen;
        int32_t width, height;
        std::vector<std::pair<int, int>> sizes;
    } cases[] = {
        {"1024 x 768", {{1024, 768}}, 1024, 768, {{640, 480}, {800, 600}, {1024, 768}}},
        {"a wide desktop and its modes",
         {{1920, 1080}, {1280, 720}, {1280, 1024}, {320, 200}},
         1920,
         1080,
         {{640, 480},
          {800, 600},
          {1024, 768},
          {1152, 864},
          {1280, 720},
          {1280, 960},
          {1280, 1024},
          {1920, 1080}}},
        {"a desktop smaller than every fixed size but one", {}, 800, 600, {{640, 480}, {800, 600}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the wide case 320 x 200 is left out, 1280 x 720 and 1920 x 1080 join the list, and
        // 1280 x 1024 appears once. In the last case the desktop cuts off everything above 800 x
        // 600 although the screen reports no sizes.
        const std::vector<surface::DisplayMode> modes = ModesForScreen(c.screen, c.width, c.height);
        ASSERT_EQ(modes.size(), c.sizes.size() * 2);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            for (int depth = 0; depth < 2; ++depth) {
                // Every size stands twice in a row, 16 bits before 32: size 1 at depth 1 is entry
                // 3, which is 800 x 600 at 32 bits.
                const surface::DisplayMode &m = modes[i * 2 + depth];
                EXPECT_EQ(m.width, c.sizes[i].first);
                EXPECT_EQ(m.height, c.sizes[i].second);
                EXPECT_EQ(m.bpp, depth ? 32 : 16);
            }
    }
    // No desktop size: the fixed list, which headless runs keep.
    EXPECT_EQ(ModesForScreen({}, 0, 0).size(), surface::DisplayModes_Fixed().size());
    // Holds while the headless back end is selected, so a test that switches to another one has to
    // switch back.
    EXPECT_EQ(surface::DisplayModes().size(), surface::DisplayModes_Fixed().size());
}

TEST(Display, FailedInitialisationLeavesNothing) {
    TestWindow w(64, 48);
    Framework f;
    surface::DDSURFACEDESC2 mode;
    // Matches no mode, as the width is one more than 640.
    mode.dwWidth = 641;
    mode.dwHeight = 480;
    mode.ddpfPixelFormat.dwRGBBitCount = 32;
    EXPECT_TRUE(surface::Failed(f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice,
                                             &mode, FRAMEWORK_FULLSCREEN)));
    // What Initialize had made before the failure is gone again, and the same object can be tried
    // with other arguments.
    EXPECT_EQ(f.GetDirectDraw(), nullptr);
    EXPECT_TRUE(surface::Failed(f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice,
                                             nullptr, FRAMEWORK_FULLSCREEN)));
    EXPECT_TRUE(surface::Failed(
        f.Initialize(nullptr, nullptr, &device3d::IID_IDirect3DRGBDevice, nullptr, 0)));
    // A valid identifier, but of an interface that is no device.
    EXPECT_TRUE(
        surface::Failed(f.Initialize(w.hwnd, nullptr, &surface::IID_IDirectDraw4, nullptr, 0)));
    EXPECT_EQ(f.GetFrontBuffer(), nullptr);
}

// A palettised picture is shown through the palette given, else the surface's own, else grey.
TEST(Display, PalettisedPicturesAreShownThroughTheirPalette) {
    surface::DirectDraw *dd = nullptr;
    ASSERT_EQ(surface::DirectDrawCreate(nullptr, &dd, nullptr), surface::DD_OK);
    surface::DDSURFACEDESC2 desc;
    desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                   surface::DDSD_PIXELFORMAT;
    desc.dwWidth = 3;
    desc.dwHeight = 2;
    desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN;
    desc.ddpfPixelFormat = surface::PixelFormat_Indexed8();
    surface::DirectDrawSurface *s = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &s, nullptr), surface::DD_OK);
    // Index 1 goes to the first pixel and index 2 to the last. The surface steps rows by its
    // pitch, while the frame read back is packed, so the last pixel is found there at 1 * 3 + 2 =
    // 5.
    s->Pixels()[0] = 1;
    s->Pixels()[s->Pitch() + 2] = 2;
    // Unset entries stay black. The second palette leaves entry 2 unset, which gives the 0x000000
    // expected for the last pixel when that palette is used.
    surface::PALETTEENTRY own[256] = {}, other[256] = {};
    own[1] = {0xFF, 0, 0, 0};
    own[2] = {0, 0, 0xFF, 0};
    other[1] = {0, 0xFF, 0, 0};
    surface::DirectDrawPalette *ownPalette = nullptr, *otherPalette = nullptr;
    dd->CreatePalette(0, own, &ownPalette, nullptr);
    dd->CreatePalette(0, other, &otherPalette, nullptr);
    struct Case {
        const char *what;
        bool setOwn;
        surface::DirectDrawPalette *given;
        uint32_t first, last;
    };
    // The last case has both palettes in play and expects the given one to win. Without any
    // palette the index itself becomes each channel, so 1 shows as 0x010101.
    const Case cases[] = {
        {"no palette: grey", false, nullptr, 0x010101, 0x020202},
        {"the surface's own", true, nullptr, 0xFF0000, 0x0000FF},
        {"the one given", true, otherPalette, 0x00FF00, 0x000000},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s->SetPalette(c.setOwn ? ownPalette : nullptr);
        // A new presenter for every case starts numbering at 1 again, so each case writes and
        // reads frame_00001.tga. The dump is set before Submit, as that is the call that writes
        // the file.
        Presenter p(nullptr);
        p.SetFrameDump(dir.Path(), "all");
        p.Submit(s, c.given);
        raster::Frame f;
        ASSERT_TRUE(p.LastFrame(s, &f));
        ASSERT_EQ(f.width, 3);
        EXPECT_EQ(f.pixels[0] & 0xFFFFFF, c.first);
        EXPECT_EQ(f.pixels[5] & 0xFFFFFF, c.last);
        raster::Frame dumped;
        ASSERT_TRUE(raster::Tga_Read(dir.File("frame_00001.tga").c_str(), &dumped));
        EXPECT_EQ(dumped.pixels[0] & 0xFFFFFF, c.first);
    }
    // Without a copy the front surface itself is read through its palette.
    s->SetPalette(ownPalette);
    Presenter q(nullptr);
    q.Submit(s);
    raster::Frame f;
    ASSERT_TRUE(q.LastFrame(s, &f));
    EXPECT_EQ(f.pixels[5] & 0xFFFFFF, 0x0000FFu);
    // The surface goes first, while the palette set on it is still held here.
    s->Release();
    ownPalette->Release();
    otherPalette->Release();
    dd->Release();
}

TEST(Display, DumpsTheChosenFrames) {
    test::TempDir dir;
    TestWindow w(32, 32);
    Framework f;
    ASSERT_EQ(f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice, nullptr,
                           FRAMEWORK_WINDOWED),
              surface::DD_OK);
    // Frames are numbered from 1, so "2" is the second ShowFrame.
    f.SetFrameDump(dir.Path(), "2");
    for (uint32_t i = 0; i < 3; ++i) {
        // The backgrounds are 0x10, 0x20 and 0x30, so the 0x20 read from the file shows that it
        // really holds frame 2.
        DrawFrame(f, 0x000010 * (i + 1));
        f.ShowFrame();
    }
    EXPECT_EQ(f.Stats().dumped, 1u);
    EXPECT_FALSE(test::FileExists(dir.File("frame_00001.tga")));
    EXPECT_FALSE(test::FileExists(dir.File("frame_00003.tga")));
    raster::Frame dumped;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frame_00002.tga").c_str(), &dumped));
    EXPECT_EQ(dumped.width, 32);
    EXPECT_EQ(dumped.pixels[31 * 32 + 31] & 0xFFFFFF, 0x000020u);
    EXPECT_EQ(dumped.pixels[3 * 32 + 3] & 0xFFFFFF, 0xFF0000u);
}

// Under SDL's dummy video driver: frames drawn and shown on another thread reach the window
// when the main thread pumps.
TEST(DisplaySdl, PresentsFramesFromTheDrawingThread) {
    if (!window::SelectBackend(window::Backend::Sdl))
        GTEST_SKIP() << "SDL video does not start here";
    {
        // The enclosing block ends the life of window and framework while SDL is still the
        // selected back end; the switch to headless comes after it.
        TestWindow w(64, 48);
        window::ShowWindow(w.hwnd, window::SW_SHOWNORMAL);
        Framework f;
        ASSERT_EQ(f.Initialize(w.hwnd, nullptr, &device3d::IID_IDirect3DRGBDevice, nullptr,
                               FRAMEWORK_WINDOWED | FRAMEWORK_ZBUFFER),
                  surface::DD_OK);
        std::thread game([&f] {
            for (uint32_t i = 0; i < 5; ++i) {
                DrawFrame(f, 0x203040 + i);
                f.ShowFrame();
            }
        });
        // Joined before pumping, so the framework is used by one thread at a time here and all
        // five shows are done when the counts are read.
        game.join();
        Pump();
        EXPECT_EQ(f.Stats().shown, 5u);
        // The five frames were shown before a single pump, so several may share one upload. Just
        // the lower bound is certain.
        EXPECT_GE(f.Stats().uploaded, 1u);
        f.Destroy();
        // Handles messages still queued after Destroy, before the window itself goes.
        Pump();
    }
    window::SelectBackend(window::Backend::Headless);
}

} // namespace
