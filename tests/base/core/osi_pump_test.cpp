/*
 * Checks the message pump: the waiting call handles a message per call, the polling call handles
 * what is queued and returns at once, and both give 0 when it is time to quit. Quitting comes from
 * a flag that lasts until cleared or from a quit message, which one poll uses up. The last test
 * checks a run counter.
 */
#include "base/core/osi_pump.h"

#include "base/core/osi_log.h"
#include "platform/window/window_fixture.h"

namespace {

using namespace wtest;

class OsiPump : public WindowTest {
protected:
    void SetUp() override {
        osi_SetQuitFlag(0);
        Open(Backend::Headless);
        // Messages queued by opening the window are handled and dropped from the log, so counts
        // start at zero.
        PumpAll();
        Log().clear();
    }
    void TearDown() override {
        osi_SetQuitFlag(0);
        WindowTest::TearDown();
    }
};

TEST_F(OsiPump, WaitDispatchesAndReportsTheQuitFlag) {
    // The handler runs during dispatch, so the flag is already set when the same osi_WaitMessage
    // call chooses its result.
    OnMessage() = [](HWND, uint32_t m, WPARAM, LPARAM, LRESULT *) {
        if (m == WM_USER + 1)
            osi_SetQuitFlag(1);
        return false;
    };
    PostMessage(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(osi_WaitMessage(), 1);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, WM_USER);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    EXPECT_EQ(osi_WaitMessage(), 0) << "dispatched, but now quitting";
    EXPECT_EQ(osi_IsRunning(), 0);
    osi_SetQuitFlag(0);
    EXPECT_EQ(osi_IsRunning(), 1);
    PostQuitMessage(0);
    EXPECT_EQ(osi_WaitMessage(), 0);
}

TEST_F(OsiPump, WaitTranslatesKeysIntoCharacters) {
    Script_Key(hwnd, input::DIK_ESCAPE, true);
    EXPECT_EQ(osi_WaitMessage(), 1);
    // Translating the key press queues a second message, WM_CHAR, with 27 for escape.
    EXPECT_EQ(osi_WaitMessage(), 1);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].message, WM_CHAR);
    EXPECT_EQ(Log()[1].wParam, 27u);
}

TEST_F(OsiPump, PollReturnsAtOnceWhenNothingWaits) {
    EXPECT_EQ(osi_PollMessages(), 1);
    osi_SetQuitFlag(1);
    EXPECT_EQ(osi_PollMessages(), 0);
    osi_SetQuitFlag(0);
    Script_MouseMove(hwnd, 1, 2);
    EXPECT_EQ(osi_PollMessages(), 1);
    EXPECT_EQ(Received(WM_MOUSEMOVE).size(), 1u);
    PostQuitMessage(0);
    EXPECT_EQ(osi_PollMessages(), 0);
    EXPECT_EQ(osi_PollMessages(), 1) << "the quit message was taken";
}

TEST(OsiUnprotect, RunsOnceUnlessForced) {
    int before = osi_UnprotectCodeRuns();
    osi_UnprotectCode(nullptr, 0);
    int first = osi_UnprotectCodeRuns();
    // Earlier code in the process may have used up the unforced run: from 0 the count goes to 1,
    // from 1 it stays at 1.
    EXPECT_LE(first, before + 1);
    EXPECT_GE(first, 1);
    osi_UnprotectCode(nullptr, 0);
    EXPECT_EQ(osi_UnprotectCodeRuns(), first);
    osi_UnprotectCode(nullptr, 1);
    EXPECT_EQ(osi_UnprotectCodeRuns(), first + 1);
    osi_UnprotectCode(&before, 1);
    EXPECT_EQ(osi_UnprotectCodeRuns(), first + 2);
}

} // namespace
