/*
 * Checks that scripted key events reach a 256-entry table of held keys, and what a read returns
 * when input is lost or no device is open. Each test runs on both window backends: it initialises
 * the keyboard for the window, scripts keys, pumps the messages and then reads the table.
 */
#include "base/core/osi_keyboard.h"

#include "base/core/osi_log.h"
#include "base/core/osi_pump.h"
#include "platform/window/window_fixture.h"

#include <cstring>

namespace {

using namespace wtest;

class OsiKeyboard : public WindowTest, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        osi_SetQuitFlag(0);
        Open(GetParam());
    }
    void TearDown() override {
        // TearDown runs even after a failed ASSERT, so lost input cannot carry over into the next
        // test.
        input::Script_RestoreInput();
        osi_KeyboardClose();
        WindowTest::TearDown();
    }
};

TEST_P(OsiKeyboard, KeyPressArrivesUnderItsDirectInputCode) {
    ASSERT_TRUE(osi_KeyboardInit(0, hwnd, nullptr));
    MSG msg;
    Script_Key(hwnd, input::DIK_SPACE, true);
    Script_Key(hwnd, input::DIK_RCONTROL, true);
    // PM_NOREMOVE only looks, leaving the message for osi_PollMessages to take.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
        ASSERT_EQ(osi_PollMessages(), 1);
    uint8_t state[256];
    // The filler is neither 0 nor 0x80, so an entry the read skipped would show.
    memset(state, 0x11, sizeof state);
    ASSERT_TRUE(osi_KeyboardRead(0, state));
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(state[i], i == input::DIK_SPACE || i == input::DIK_RCONTROL ? 0x80 : 0) << i;
    Script_Key(hwnd, input::DIK_SPACE, false);
    PumpAll();
    ASSERT_TRUE(osi_KeyboardRead(0, state));
    EXPECT_EQ(state[input::DIK_SPACE], 0);
    EXPECT_EQ(state[input::DIK_RCONTROL], 0x80);
}

TEST_P(OsiKeyboard, LostInputIsAcquiredAgainWithoutReading) {
    ASSERT_TRUE(osi_KeyboardInit(0, hwnd, nullptr));
    Script_Key(hwnd, input::DIK_A, true);
    PumpAll();
    uint8_t state[256];
    memset(state, 0x11, sizeof state);
    input::Script_LoseInput(false);
    EXPECT_TRUE(osi_KeyboardRead(0, state));
    EXPECT_EQ(state[input::DIK_A], 0x11) << "the buffer keeps what it held";
    EXPECT_TRUE(osi_KeyboardRead(0, state));
    EXPECT_EQ(state[input::DIK_A], 0x80);
    // Passing true makes acquiring again fail as well, so reads fail until input is restored.
    input::Script_LoseInput(true);
    EXPECT_FALSE(osi_KeyboardRead(0, state));
    EXPECT_FALSE(osi_KeyboardRead(0, state)) << "still not acquired";
    input::Script_RestoreInput();
}

TEST_P(OsiKeyboard, WithoutKeyboardReadsSucceedAndFailedInitStops) {
    osi_KeyboardClose();
    uint8_t state[256] = {};
    EXPECT_TRUE(osi_KeyboardRead(0, state));
    // The failed init still leaves a device behind, which is why the next read fails where the one
    // before it succeeded.
    EXPECT_FALSE(osi_KeyboardInit(0, nullptr, nullptr)) << "no window";
    EXPECT_FALSE(osi_KeyboardRead(0, state)) << "the device exists but was never acquired";
    EXPECT_EQ(osi_KeyboardClose(), 1);
    EXPECT_EQ(osi_KeyboardClose(), 1);
    EXPECT_TRUE(osi_KeyboardRead(0, state));
    EXPECT_EQ(osi_KeyboardStub(hwnd, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, OsiKeyboard, testing::Values(Backend::Headless, Backend::Sdl),
                         [](const testing::TestParamInfo<Backend> &i) {
                             return i.param == Backend::Sdl ? "Sdl" : "Headless";
                         });

} // namespace
