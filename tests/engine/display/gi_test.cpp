/*
 * Drives the display layer from both ends: messages sent straight to its window procedure, and
 * windows and screens opened through a selector whose option words choose the DirectDraw, DirectX
 * 6 or DirectX 7 path. Opening yields a giWindow record over a framework held in a global pointer.
 * Close on such a record only starts the shutdown, and the message queue must be pumped before the
 * framework and window are gone. The quit flag, last key, callbacks and back buffer count are
 * global too, so tests set them before relying on them.
 */
#include "engine/display/gi.h"

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "platform/display/display.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Empties the queue without waiting, since PeekMessage returns at once when nothing is left. Tests
// call it after Close to let the posted messages take effect.
void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

window::HWND ProcWindow() {
    static const window::WNDCLASS cls = {window::CS_HREDRAW | window::CS_VREDRAW, gi_WindowProc,
                                         "giTest"};
    // Runs again for each test that needs a window. The result is ignored because the class may
    // already be registered; CreateWindowEx is what has to succeed.
    window::RegisterClass(&cls);
    return window::CreateWindowEx(0, "giTest", "3D Application", window::WS_POPUP, 0, 0, 64, 48);
}

TEST(DisplayWindowProc, F12QuitsOnlyUntilTheSwitchIsOff) {
    window::HWND hwnd = ProcWindow();
    ASSERT_NE(hwnd, nullptr);
    osi_SetQuitFlag(0);
    e3dF12Switch = 1;
    window::SendMessage(hwnd, window::WM_KEYDOWN, window::VK_F12, 0);
    EXPECT_EQ(osi_QuitFlag(), 1);
    EXPECT_EQ(e3dLastChar.Load().key, window::VK_F12);
    // Cleared again so that the second press is judged alone; otherwise the 1 from the first press
    // would remain.
    osi_SetQuitFlag(0);
    e3dF12Switch = 0;
    window::SendMessage(hwnd, window::WM_KEYDOWN, window::VK_F12, 0);
    EXPECT_EQ(osi_QuitFlag(), 0);
    window::DestroyWindow(hwnd);
}

TEST(DisplayWindowProc, LastCharAndKeyLastOneMessage) {
    window::HWND hwnd = ProcWindow();
    // Static because the callback is a plain function pointer, so the lambda cannot capture a
    // local.
    static std::int32_t seen;
    e3dCharCallback = [](std::int32_t *c) { seen = *c; };
    // Bit 29 of a WM_CHAR parameter is the context code, set while Alt is held, and it must arrive
    // in giCharContext.
    window::SendMessage(hwnd, window::WM_CHAR, 'q', window::LPARAM(1) << 29);
    EXPECT_EQ(e3dLastChar.Load().character, 'q');
    EXPECT_EQ(giCharContext, 1);
    EXPECT_EQ(seen, 'q');
    // The position is packed with y in the high word and x in the low one. Being a different
    // message, it must also clear the character left by the previous one.
    window::SendMessage(hwnd, window::WM_MOUSEMOVE, 0, (7 << 16) | 5);
    EXPECT_EQ(e3dLastChar.Load().character, 0);
    EXPECT_EQ(e3dLastChar.Load().key, 0);
    std::int32_t x = 0, y = 0;
    e3dMouseState.Position(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    window::SendMessage(hwnd, window::WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(e3dMouseState.right.load(), 1);
    e3dCharCallback = nullptr;
    window::DestroyWindow(hwnd);
}

TEST(DisplayWindowProc, AnswersQueryCancelAutoPlay) {
    window::HWND hwnd = ProcWindow();
    std::uint32_t message = window::RegisterWindowMessage("QueryCancelAutoPlay");
    // Answering 1 to this registered message is how a window tells Windows to cancel AutoPlay.
    // Another registered message must still get the default 0.
    EXPECT_EQ(window::SendMessage(hwnd, message, 0, 0), 1);
    std::uint32_t other = window::RegisterWindowMessage("SomethingElse");
    EXPECT_EQ(window::SendMessage(hwnd, other, 0, 0), 0);
    EXPECT_EQ(window::SendMessage(hwnd, window::WM_SETCURSOR, 0, 0), 1);
    window::DestroyWindow(hwnd);
}

TEST(DisplayWindowProc, CloseRunsTheCallbacksOnce) {
    window::HWND hwnd = ProcWindow();
    static int closes, releases;
    // The counters are static for the lambdas' sake, so they are reset here in case the test is
    // repeated in one process.
    closes = releases = 0;
    e3dCloseCallback = [] { ++closes; };
    giReleaseHook = [] { ++releases; };
    osi_SetQuitFlag(0);
    window::SendMessage(hwnd, window::WM_CLOSE, 0, 0); // destroys the window too
    // Destroying the window sends further messages through the same procedure, and those must not
    // run the callbacks a second time.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(osi_QuitFlag(), 1);
    EXPECT_FALSE(window::IsWindow(hwnd));
    e3dCloseCallback = nullptr;
}

struct ParseCase {
    // May be null, which selects the same flavour as the default.
    const char *text;
    std::int32_t flavour;
    std::int32_t backSurfaces;
};

TEST(DisplaySelector, ParsesOptionWords) {
    // Words match in any case, extra spaces and unknown words such as x are passed over, and in
    // "ddraw glide" the later word decides. Both backbuffer and offscreen ask for one back
    // surface.
    const ParseCase cases[] = {
        {nullptr, GI_FLAVOUR_DX6, 0},          {"DirectX7", GI_FLAVOUR_DX7, 0},
        {"ddraw glide", GI_FLAVOUR_GLIDE, 0},  {"directx7 backbuffer", GI_FLAVOUR_DX7, 1},
        {"3dfx  ddraw6 x", GI_FLAVOUR_DX6, 0}, {"directx5 OFFSCREEN", GI_FLAVOUR_DDRAW, 1},
    };
    for (const ParseCase &c : cases) {
        // The selector writes this global while parsing, so without the reset the 1 from "directx7
        // backbuffer" would carry into the next case.
        giBackSurfaces = 0;
        giGfxInterface selector(c.text);
        EXPECT_EQ(selector.flavour, c.flavour) << (c.text ? c.text : "null");
        EXPECT_EQ(giBackSurfaces, c.backSurfaces) << (c.text ? c.text : "null");
    }
    giGfxInterface glide("glide");
    // Glide is understood as a word but has no display behind it, so opening and listing modes
    // both give null.
    EXPECT_EQ(glide.OpenWindow(0, 0, 64, 48), nullptr);
    EXPECT_EQ(glide.GetVideoModes(0, 0, nullptr), nullptr);
}

TEST(DisplayDX7, WindowLargerThanTheScreenIsClamped) {
    window::SetVirtualScreenSize(800, 600);
    giGfxInterface selector("directx7");
    giWindow *d = selector.OpenWindow(-1, -1, 1600, 1200);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(selector.LastOpened(), d);
    EXPECT_EQ(d->width, 800);
    EXPECT_EQ(d->height, 600);
    EXPECT_EQ(d->windowed, 1);
    EXPECT_EQ(d->open, 1);
    EXPECT_EQ(d->format.bytesPerPixel, 4);
    EXPECT_EQ(d->pitch, 800 * 4);
    EXPECT_EQ(d->info.marker, GI_INFO_MARKER);
    EXPECT_EQ(d->info.flags, std::uint32_t(GI_INFO_WINDOWED));
    // The attribute is the address of the global pointer, not the framework itself, so a caller
    // reads the current framework through it.
    EXPECT_EQ(d->GetAttribute(GI_ATTR_INFO), e3dWord_FromPtr(&gi7Framework));
    EXPECT_EQ(d->GetAttribute(GI_ATTR_BACK), e3dWord_FromPtr(gi7Framework->GetBackBuffer()));
    EXPECT_EQ(d->GetAttribute(GI_ATTR_WINDOW), e3dWord_FromPtr(d->window));
    // An attribute number that is not known reads as 0.
    EXPECT_EQ(d->GetAttribute(9), 0u);
    EXPECT_EQ(d->GetBaseDisplay(), d);
    EXPECT_EQ(giReleaseHook, gi7_ShutDown);

    // Clear, then a row put into the back surface shows after Update.
    d->Clear();
    std::uint32_t row[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    d->PutImage(row, sizeof row, 2, 3, 4, 1);
    auto *back = static_cast<std::uint32_t *>(d->Lock(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back[3 * 800 + 2] & 0xFFFFFF, 0xFF0000u);
    // The row covers columns 2 to 5, so column 6 is the first that must still be clear. Indexing
    // by 800 relies on the pitch checked above.
    EXPECT_EQ(back[3 * 800 + 6] & 0xFFFFFF, 0u);
    EXPECT_EQ(d->Unlock(), 1);
    EXPECT_EQ(d->Update(), 1);
    EXPECT_EQ(gi7Framework->Stats().shown, 1u);

    // Lock (3) is the front surface, for reading.
    EXPECT_EQ(d->Lock(3), gi7Framework->GetFrontBuffer()->Pixels());
    EXPECT_EQ(d->lockedSurface, gi7Framework->GetFrontBuffer());
    d->Unlock();

    // Close posts the window's close; the pump tears the framework down. A second Close
    // does nothing.
    window::HWND hwnd = d->window;
    d->Close();
    EXPECT_EQ(d->open, 0);
    d->Close();
    Pump();
    EXPECT_EQ(gi7Framework, nullptr);
    EXPECT_FALSE(window::IsWindow(hwnd));
    // The record itself outlives the close: calls on it fail quietly with 0 or null instead of
    // reaching for the framework.
    EXPECT_EQ(d->Update(), 0);
    EXPECT_EQ(d->Lock(0), nullptr);
}

TEST(DisplayDX7, FullScreenNeedsAListedMode) {
    test::TempDir dir;
    // The log must be on for the refusal's message to be readable below.
    osi_EnableErrorLog(1);
    giGfxInterface selector("directx7");
    EXPECT_EQ(selector.OpenScreen(641, 480, 32), nullptr);
    EXPECT_STREQ(osi_LastErrorLine(), "Can't Find 641x480x32");
    EXPECT_EQ(gi7Framework, nullptr);
    giWindow *d = selector.OpenScreen(640, 480, 16);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowed, 0);
    EXPECT_EQ(d->format.bitsPerPixel, 16);
    EXPECT_EQ(d->pitch, 640 * 2);
    EXPECT_TRUE(gi7Options & GI_FW_FULLSCREEN);
    // A second open while the framework lives only builds a new record.
    giWindow *again = selector.OpenScreen(800, 600, 32);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, d);
    // The requested 800 x 600 is ignored in favour of the running mode. Both records share one
    // framework, so closing the first is enough to tear it down.
    EXPECT_EQ(again->width, 640);
    d->Close();
    Pump();
    EXPECT_EQ(gi7Framework, nullptr);
}

TEST(DisplayDX7, VideoModesFollowTheFilters) {
    giVideoModeTable *all = gi7_GetVideoModes(0, 0, nullptr);
    ASSERT_NE(all, nullptr);
    const display::DeviceInfo *list = nullptr;
    std::uint32_t count = 0;
    display::GetDevices(&list, &count);
    ASSERT_EQ(count, 1u);
    // The table has one record more than there are modes, a closing one with valid 0. It is a
    // single allocation that the caller frees.
    ASSERT_EQ(all->count, std::int32_t(list[0].modes.size()) + 1);
    giVideoMode *r = all->Records();
    for (std::int32_t i = 0; i + 1 < all->count; ++i) {
        EXPECT_EQ(r[i].valid, 1);
        EXPECT_EQ(r[i].index, i);
        EXPECT_EQ(r[i].width, std::int32_t(list[0].modes[std::size_t(i)].dwWidth));
    }
    EXPECT_EQ(r[all->count - 1].valid, 0);
    std::free(all);

    e3dPixelFormat sixteen;
    sixteen.bitsPerPixel = 16;
    // A zero width or height matches any value, and of the format only the depth is filled in
    // here.
    giVideoModeTable *some = gi7_GetVideoModes(640, 0, &sixteen);
    ASSERT_NE(some, nullptr);
    int valid = 0;
    // Records may be invalid before the closing one, so a reader has to test valid and not rely on
    // the count.
    for (std::int32_t i = 0; i + 1 < some->count; ++i)
        if (some->Records()[i].valid) {
            ++valid;
            EXPECT_EQ(some->Records()[i].width, 640);
            EXPECT_EQ(some->Records()[i].format.bitsPerPixel, 16);
            EXPECT_EQ(some->Records()[i].format.bytesPerPixel, 2);
        }
    EXPECT_EQ(valid, 1);
    std::free(some);
}

TEST(DisplayDX6, DefaultSelectorOpensADirectX6Window) {
    giGfxInterface &selector = gi_GlobalSelector();
    EXPECT_EQ(selector.flavour, GI_FLAVOUR_DX6);
    giWindow *d = selector.OpenWindow(10, 20, 160, 120);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(gi6Framework, nullptr);
    EXPECT_TRUE(gi6Options & GI_FW6_WINDOWED);
    EXPECT_EQ(d->width, 160);
    EXPECT_EQ(d->GetAttribute(GI_ATTR_INFO), e3dWord_FromPtr(&gi6Framework));
    // The window's user data is the display, so a move reaches it.
    window::SetWindowPos(d->window, nullptr, 30, 40, 0, 0,
                         window::SWP_NOSIZE | window::SWP_NOZORDER);
    // The offset is in bytes: 40 rows down plus 30 pixels of four bytes across.
    EXPECT_EQ(d->windowOffset, 40 * d->pitch + 30 * 4);
    d->Close();
    Pump();
    EXPECT_EQ(gi6Framework, nullptr);
}

TEST(DisplayDDraw, ModesWindowAndScreen) {
    giVideoModeTable *modes = GetVideoModes(0, 0, nullptr);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->count, std::int32_t(surface::DirectDrawModes().size()) + 1);
    std::free(modes);

    giGfxInterface selector("ddraw doublebuffer");
    giWindow *w = selector.OpenWindow(0, 0, 120, 90);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->width, 120);
    EXPECT_EQ(w->windowed, 1);
    EXPECT_NE(w->Lock(0), nullptr);
    w->Unlock();
    EXPECT_EQ(w->Update(), 1);

    giWindow *s = selector.OpenScreen(800, 600, 32);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowed, 0);
    EXPECT_EQ(s->width, 800);
    EXPECT_NE(s->info.back, nullptr);
    EXPECT_EQ(s->Update(), 1);
    // A size that is not a listed mode is refused even while another screen is open, and that
    // screen can still be closed normally.
    EXPECT_EQ(selector.OpenScreen(801, 600, 32), nullptr);
    s->Close();
    EXPECT_EQ(s->open, 0);
    test::DrainClosedDisplays();
}

// A DirectDraw display opened after the last one's window closed gets a live window again.
TEST(DisplayDDraw, AWindowClosedBeforeTheNextOpenIsMadeAgain) {
    giGfxInterface selector("ddraw");
    giWindow *first = selector.OpenWindow(0, 0, 40, 30);
    ASSERT_NE(first, nullptr);
    window::HWND closed = first->window;
    first->Close();
    Pump();
    ASSERT_FALSE(window::IsWindow(closed));
    giWindow *second = selector.OpenWindow(0, 0, 40, 30);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(window::IsWindow(second->window));
    // Messages find their display through the window's user data, so the new window must carry the
    // second record and not the closed one.
    EXPECT_EQ(window::GetWindowLongPtr(second->window, window::GWLP_USERDATA),
              reinterpret_cast<intptr_t>(second));
    second->Close();
    Pump();
    // Closing a display window raises the quit flag, which would otherwise stay set for later
    // tests.
    osi_SetQuitFlag(0);
}

TEST(DisplayPixelFormat, FromDirectDraw) {
    // One object takes both conversions, so the second must overwrite what the first left,
    // including the empty alpha channel.
    e3dPixelFormat f;
    dx_PixelFormatFromDD(surface::PixelFormat_R5G6B5(), &f);
    EXPECT_EQ(f.bitsPerPixel, 16);
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.bits[0], 5);
    EXPECT_EQ(f.bits[1], 6);
    // Channels are indexed red, green, blue, alpha. In 5-6-5 green lies above five blue bits,
    // hence a shift of 5.
    EXPECT_EQ(f.shift[1], 5);
    EXPECT_EQ(f.mask[3], 0u);
    dx_PixelFormatFromDD(surface::PixelFormat_A8R8G8B8(), &f);
    EXPECT_EQ(f.flags, e3dPF_ALPHA);
    EXPECT_EQ(f.bits[3], 8);
    EXPECT_EQ(f.shift[3], 24);
    // An absent channel has no lowest set bit to find, and its shift is defined as 0.
    EXPECT_EQ(e3dMaskShift(0), 0);
}

} // namespace
