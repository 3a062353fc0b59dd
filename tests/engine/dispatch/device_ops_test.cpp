// The device operations of the dispatcher, in-process: a host's own window (operation 42).

#include "../engine_state_guard.h"
#include "engine/abi/ops.h"
#include "engine/core/engine_state.h"
#include "engine/device/device.h"
#include "engine/device/ri_dx7.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/render/ri.h"
#include "platform/display/display.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

namespace {

// The array is one longer than E3D_DO_ARGS because positions count from 1 and word 0 stays unused.
// It starts zeroed, so a position the caller leaves out reaches the dispatcher as 0.
e3dWord Do(std::int32_t op, std::initializer_list<std::pair<int, e3dWord>> words) {
    e3dWord a[E3D_DO_ARGS + 1] = {};
    for (const auto &w : words)
        a[w.first] = w.second;
    return e3dDispatch_Do(op, a);
}

// A host window that hands its messages to the engine's procedure.
window::LRESULT HostProc(window::HWND h, std::uint32_t m, window::WPARAM w, window::LPARAM l) {
    return gi_WindowProc(h, m, w, l);
}

TEST(DeviceOps, HostWindowAndSelection) {
    test::EngineStateGuard engine;
    static std::uint64_t now;
    // Each reading of the clock moves it on by 50'000'000, so time passes without real waiting.
    // The lambda can capture nothing, which is why the counter is static.
    os::SetTimeSource([] { return now += 50'000'000u; });
    Do(e3dDO_INIT, {});
    std::int32_t count = 0;
    ASSERT_NE(e3dLib_Get(1, 0, &count), 0u);
    ASSERT_EQ(count, 1);
    // With one device listed, index 0 is the only valid one. Indices 1 and -1 lie just outside the
    // range on either side and give 0.
    EXPECT_EQ(Do(e3dDO_SELECT_DEVICE, {{2, 1}}), 0u);
    EXPECT_EQ(Do(e3dDO_SELECT_DEVICE, {{2, e3dWord_FromInt(-1)}}), 0u);
    EXPECT_EQ(Do(e3dDO_SELECT_DEVICE, {{2, 0}}), e3dWord_FromPtr(e3dRI_DirectX7Instance()));
    EXPECT_EQ(e3dCurrentRI, e3dRI_DirectX7Instance());

    static const window::WNDCLASS cls = {0, HostProc, "HostWindow"};
    window::RegisterClass(&cls);
    window::HWND host =
        window::CreateWindowEx(0, "HostWindow", "host", window::WS_POPUP, 0, 0, 320, 240);
    ASSERT_NE(host, nullptr);
    // Word 2 carries the host's own window. Words 9 and 10 are half of that window's 320 by 240.
    e3dWord ri = Do(e3dDO_HIL_INITWIN, {{2, e3dWord_FromPtr(host)}, {8, 0}, {9, 160}, {10, 120}});
    ASSERT_EQ(ri, e3dWord_FromPtr(e3dRI_DirectX7Instance()));
    ASSERT_NE(e3dDisplay, nullptr);
    EXPECT_EQ(e3dDisplay->window, host);
    EXPECT_EQ(gi7Framework->Window(), host);
    EXPECT_EQ(gi7Framework->Stats().shown, 2u); // both buffers cleared and shown
    EXPECT_TRUE(e3dRI_DirectX7Instance()->flags & e3dRI_CALLER_FRAMES);
    // A host window stays where the host put it: the display is not its user data.
    EXPECT_EQ(window::GetWindowLongPtr(host, window::GWLP_USERDATA), 0);

    Do(e3dDO_CLOSE_DISPLAY, {});
    // The queue is emptied before the framework is checked, so messages still pending from the
    // close have been handled by then.
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
    EXPECT_EQ(gi7Framework, nullptr);
    giPredefinedWindow = nullptr;
    test::GiveBackDeviceFrames();
    window::DestroyWindow(host);
    test::DrainClosedDisplays();
    // The stepping clock is process-wide and would otherwise stay in force for later tests.
    os::SetTimeSource(nullptr);
}

} // namespace
