/*
 * Checks the DirectInput keyboard through scripted keys: argument errors, the order of setup
 * calls, loss of input, and taps too short for a read to catch. The fixture gives each test a
 * headless window, a DirectInput object and one keyboard device. A device needs a cooperative
 * level and a data format before Acquire, and must be acquired before it can be read. Scripted
 * keys reach the state when the queue is pumped, so a test scripts, pumps and then reads.
 */
#include "platform/input/input.h"

#include "platform/window/window_fixture.h"

#include <cstring>

namespace {

using namespace input;

class Device : public wtest::WindowTest {
protected:
    void SetUp() override {
        Open(window::Backend::Headless);
        ASSERT_EQ(DirectInputCreate(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
        ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &dev, nullptr), DI_OK);
    }
    void TearDown() override {
        // Comes first because a test may leave input in the lost state, which would make Acquire
        // fail in the next one. The pointers are tested since GoogleTest runs TearDown even when
        // SetUp stopped early, and the base class closes last because the devices were given its
        // window.
        Script_RestoreInput();
        if (dev)
            dev->Release();
        if (di)
            di->Release();
        WindowTest::TearDown();
    }
    DirectInput *di = nullptr;
    DirectInputDevice *dev = nullptr;
};

TEST_F(Device, CreationChecksItsArguments) {
    DirectInput *other = nullptr;
    EXPECT_EQ(DirectInputCreate(nullptr, 0x0800, &other, nullptr), DIERR_OLDVERSION);
    EXPECT_EQ(other, nullptr);
    DirectInputDevice *d = nullptr;
    EXPECT_EQ(di->CreateDevice(GUID{99}, &d, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(d, nullptr);
    // The level must name one of exclusive and nonexclusive, and also one of foreground and
    // background. The first call lacks the second choice, the next makes the first one twice.
    EXPECT_EQ(dev->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(
        dev->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
        DIERR_INVALIDPARAM);
    // The same level is accepted below with a window, so the null window alone causes this error.
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, 10), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM) << "no level or format yet";
    EXPECT_EQ(dev->SetCooperativeLevel(hwnd, 10), DI_OK);
    EXPECT_EQ(dev->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    uint8_t state[256];
    EXPECT_EQ(dev->GetDeviceState(256, state), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Acquire(), DI_OK);
    // The size must be the 256 bytes of the keyboard format, even once the device is acquired.
    EXPECT_EQ(dev->GetDeviceState(128, state), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->GetDeviceState(256, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->GetDeviceState(256, state), DI_OK);
}

TEST_F(Device, StateFollowsPumpedKeysAndLossIsReportedOnce) {
    ASSERT_EQ(dev->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    window::Script_Key(hwnd, DIK_G, true);
    PumpAll();
    uint8_t state[256];
    ASSERT_EQ(dev->GetDeviceState(256, state), DI_OK);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(state[i], i == DIK_G ? 0x80 : 0) << i;
    // With false, the loss ends at the next Acquire; with true, Acquire keeps failing until
    // Script_RestoreInput. In both cases the first read reports the loss and leaves the device
    // unacquired, hence the different code from the second read.
    Script_LoseInput(false);
    EXPECT_EQ(dev->GetDeviceState(256, state), DIERR_INPUTLOST);
    EXPECT_EQ(dev->GetDeviceState(256, state), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Acquire(), DI_OK);
    EXPECT_EQ(dev->GetDeviceState(256, state), DI_OK);
    Script_LoseInput(true);
    EXPECT_EQ(dev->GetDeviceState(256, state), DIERR_INPUTLOST);
    EXPECT_LT(dev->Acquire(), 0);
    Script_RestoreInput();
    EXPECT_EQ(dev->Acquire(), DI_OK);
}

// A tap pumped between two reads shows down in the next read of each device, once; a held key
// shows in every read; a release of every key (the focus lost) drops a tap not read yet.
TEST_F(Device, ATapBetweenTwoReadsShowsOnceInEachDevice) {
    DirectInputDevice *other = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &other, nullptr), DI_OK);
    for (DirectInputDevice *d : {dev, other}) {
        ASSERT_EQ(d->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        ASSERT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        ASSERT_EQ(d->Acquire(), DI_OK);
    }
    // Each call is a real read and uses up a pending tap, so the order and number of calls matter.
    auto down = [](DirectInputDevice *d, uint8_t key) {
        uint8_t state[256];
        EXPECT_EQ(d->GetDeviceState(256, state), DI_OK);
        return state[key];
    };
    // Press and release are both queued before the pump, so the key is already up when a device is
    // next read.
    auto tap = [this](uint8_t key) {
        window::Script_Key(hwnd, key, true);
        window::Script_Key(hwnd, key, false);
        PumpAll();
    };
    tap(DIK_ESCAPE);
    EXPECT_EQ(down(dev, DIK_ESCAPE), 0x80);
    EXPECT_EQ(down(dev, DIK_ESCAPE), 0);
    EXPECT_EQ(down(other, DIK_ESCAPE), 0x80);
    EXPECT_EQ(down(other, DIK_ESCAPE), 0);
    // Held across reads, and pressed again (a repeat) while down: one press.
    window::Script_Key(hwnd, DIK_G, true);
    PumpAll();
    EXPECT_EQ(down(dev, DIK_G), 0x80);
    window::Script_Key(hwnd, DIK_G, true, true);
    PumpAll();
    EXPECT_EQ(down(dev, DIK_G), 0x80);
    window::Script_Key(hwnd, DIK_G, false);
    PumpAll();
    // The repeat must not have left a second press waiting, or this read would still show the key
    // down.
    EXPECT_EQ(down(dev, DIK_G), 0);
    tap(DIK_TAB);
    Keyboard_ReleaseAll();
    EXPECT_EQ(down(dev, DIK_TAB), 0);
    // A device acquired after a tap does not report it.
    tap(DIK_TAB);
    ASSERT_EQ(other->Unacquire(), DI_OK);
    ASSERT_EQ(other->Acquire(), DI_OK);
    EXPECT_EQ(down(other, DIK_TAB), 0);
    // Acquiring the other device again cleared its own pending tap and left this one's alone.
    EXPECT_EQ(down(dev, DIK_TAB), 0x80);
    other->Release();
}

} // namespace
