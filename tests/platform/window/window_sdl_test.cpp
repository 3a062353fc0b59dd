// The SDL back end under SDL's dummy video driver (the test runner sets SDL_VIDEODRIVER).

#include "platform/window/window_fixture.h"
#include "platform/window/window_local.h"

#include <thread>

namespace {

using namespace wtest;

class SdlWindow : public WindowTest {
protected:
    void SetUp() override { Open(Backend::Sdl); }
};

TEST_F(SdlWindow, OpensANativeWindow) {
    EXPECT_EQ(CurrentBackend(), Backend::Sdl);
    EXPECT_NE(GetNativeWindow(hwnd), nullptr);
    EXPECT_EQ(Log()[0].message, WM_CREATE);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
}

TEST_F(SdlWindow, KeyPressReachesStateAndWindowThroughSdlEvents) {
    Log().clear();
    Script_Key(hwnd, input::DIK_SPACE, true);
    Script_Key(hwnd, input::DIK_LEFT, true);
    PumpAll();
    EXPECT_TRUE(input::Keyboard_IsDown(input::DIK_SPACE));
    EXPECT_TRUE(input::Keyboard_IsDown(input::DIK_LEFT));
    auto down = Received(WM_KEYDOWN);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].wParam, VK_SPACE);
    EXPECT_EQ(down[1].wParam, VK_LEFT);
    EXPECT_EQ(((uint32_t)down[1].lParam >> 24) & 1, 1u);
    Script_Key(hwnd, input::DIK_SPACE, false);
    PumpAll();
    EXPECT_FALSE(input::Keyboard_IsDown(input::DIK_SPACE));
    EXPECT_TRUE(input::Keyboard_IsDown(input::DIK_LEFT));
}

TEST_F(SdlWindow, TextMouseAndCloseArrive) {
    Log().clear();
    Script_Text(hwnd, "h\xC3\xA9");
    Script_MouseMove(hwnd, 12, 34);
    Script_MouseButton(hwnd, 1, true);
    Script_Close(hwnd);
    PumpAll();
    auto chars = Received(WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, (WPARAM)'h');
    EXPECT_EQ(chars[1].wParam, 0xE9u);
    ASSERT_EQ(Received(WM_MOUSEMOVE).size(), 1u);
    EXPECT_EQ(Received(WM_MOUSEMOVE)[0].lParam, (34 << 16) | 12);
    EXPECT_EQ(Received(WM_RBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(hwnd));
}

// Full screen the window covers the desktop; the pointer still comes in the picture's pixels,
// held inside it over the bars.
TEST_F(SdlWindow, FullScreenPointerPositionsAreThePicturesOwn) {
    ASSERT_TRUE(SetFullScreen(hwnd, true));
    const RECT fit =
        FitRect(320, 240, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    Log().clear();
    Script_MouseMove(hwnd, (fit.left + fit.right) / 2, (fit.top + fit.bottom) / 2);
    Script_MouseMove(hwnd, 0, 0);
    PumpAll();
    auto moves = Received(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].lParam, (120 << 16) | 160);
    EXPECT_EQ(moves[1].lParam, 0);
    ASSERT_TRUE(SetFullScreen(hwnd, false));
}

// Alt+Enter: a resizable window goes full screen and back, and the game never sees that Enter;
// a window that cannot be resized gets it as any Alt key.
TEST_F(SdlWindow, AltEnterSwitchesAResizableWindowAndKeepsItsEnter) {
    for (const bool resizable : {true, false}) {
        SCOPED_TRACE(resizable ? "resizable" : "fixed");
        DestroyWindow(hwnd);
        Open(Backend::Sdl, resizable ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_CAPTION);
        for (const bool full : {true, false}) {
            Log().clear();
            Script_Key(hwnd, input::DIK_LMENU, true);
            Script_Key(hwnd, input::DIK_RETURN, true);
            PumpAll();
            bool enterSeen = input::Keyboard_IsDown(input::DIK_RETURN);
            Script_Key(hwnd, input::DIK_RETURN, true, true);
            Script_Key(hwnd, input::DIK_RETURN, false);
            Script_Key(hwnd, input::DIK_LMENU, false);
            PumpAll();
            for (const Seen &s : Log())
                enterSeen = enterSeen || ((s.message == WM_SYSKEYDOWN || s.message == WM_KEYDOWN ||
                                           s.message == WM_SYSKEYUP || s.message == WM_KEYUP) &&
                                          s.wParam == VK_RETURN);
            EXPECT_EQ(enterSeen, !resizable);
            EXPECT_EQ(IsFullScreen(hwnd), resizable && full);
        }
        // Back in a window the client area is the picture's size again.
        RECT client{};
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right - client.left, 320);
    }
}

TEST_F(SdlWindow, PostFromAnotherThreadWakesTheBlockingLoop) {
    PumpAll();
    std::thread poster([this] { PostMessage(hwnd, WM_USER + 2, 0, 0); });
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    poster.join();
    EXPECT_EQ(m.message, WM_USER + 2u);
}

// A process that found a screen and then gets SDL's dummy driver (its first look at the
// display made the server reset, say) does not open windows there: nobody would see them.
// The refused start leaves SDL as it was, so the back end still opens when asked for.
TEST(SdlBackendOnScreen, ADriverWithoutAScreenIsRefused) {
    EXPECT_EQ(StartSdlBackendOnScreen(), nullptr);
    ASSERT_TRUE(SelectBackend(Backend::Sdl));
    HWND w = CreateWindowEx(0, ClassName(), "t", WS_POPUP, 0, 0, 32, 32);
    EXPECT_NE(GetNativeWindow(w), nullptr);
    DestroyWindow(w);
    SelectBackend(Backend::Headless);
}

} // namespace
