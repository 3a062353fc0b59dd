#include "platform/input/input.h"

#include "platform/window/window_fixture.h"

#include <cstring>

namespace {

using namespace input;

// Every key the game's default bindings and the engine's keyboard cameras name.
const uint8_t kBoundKeys[] = {
    DIK_SPACE,   DIK_RETURN,   DIK_PRIOR,    DIK_NEXT,    DIK_END,    DIK_LEFT,     DIK_RIGHT,
    DIK_NUMPAD1, DIK_NUMPAD2,  DIK_NUMPAD4,  DIK_NUMPAD5, DIK_UP,     DIK_DOWN,     DIK_LSHIFT,
    DIK_RSHIFT,  DIK_LCONTROL, DIK_1,        0x03,        0x04,       0x05,         0x06,
    DIK_C,       DIK_ADD,      DIK_SUBTRACT, DIK_I,       DIK_D,      DIK_RCONTROL, DIK_ESCAPE,
    DIK_H,       DIK_DELETE,   DIK_S,        DIK_N,       DIK_A,      DIK_Z,        DIK_COMMA,
    DIK_PERIOD,  DIK_SLASH,    DIK_BACK,     DIK_Q,       DIK_W,      DIK_E,        DIK_G,
    DIK_J,       DIK_U,        DIK_L,        DIK_HOME,    DIK_INSERT, DIK_F12,
};

TEST(KeyTables, BoundKeysRoundTripThroughSdlScancodes) {
    for (uint8_t dik : kBoundKeys) {
        SCOPED_TRACE(testing::Message() << "dik " << (int)dik);
        int32_t sc = SdlScancodeFromDik(dik);
        EXPECT_NE(sc, 0);
        EXPECT_EQ(DikFromSdlScancode(sc), dik);
        EXPECT_NE(VirtualKeyFromDik(dik), 0);
    }
}

TEST(KeyTables, NoTwoScancodesShareACode) {
    int mapped = 0;
    for (int dik = 1; dik < 256; dik++) {
        int32_t sc = SdlScancodeFromDik((uint8_t)dik);
        if (!sc)
            continue;
        mapped++;
        EXPECT_EQ(DikFromSdlScancode(sc), dik);
    }
    EXPECT_GE(mapped, 100);
    EXPECT_EQ(DikFromSdlScancode(-1), 0);
    EXPECT_EQ(DikFromSdlScancode(100000), 0);
    EXPECT_EQ(SdlScancodeFromDik(0), 0);
}

TEST(KeyTables, VirtualKeys) {
    const std::pair<uint8_t, uint8_t> cases[] = {
        {DIK_F12, window::VK_F12},
        {DIK_A, 'A'},
        {DIK_0, '0'},
        {DIK_LSHIFT, window::VK_SHIFT},
        {DIK_RMENU, window::VK_MENU},
        {DIK_NUMPADENTER, window::VK_RETURN},
        {DIK_NEXT, window::VK_NEXT},
    };
    for (auto c : cases)
        EXPECT_EQ(VirtualKeyFromDik(c.first), c.second) << (int)c.first;
}

class Device : public wtest::WindowTest {
  protected:
    void SetUp() override {
        Open(window::Backend::Headless);
        ASSERT_EQ(DirectInputCreate(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
        ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &dev, nullptr), DI_OK);
    }
    void TearDown() override {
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
    EXPECT_EQ(dev->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(
        dev->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
        DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, 10), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM) << "no level or format yet";
    EXPECT_EQ(dev->SetCooperativeLevel(hwnd, 10), DI_OK);
    EXPECT_EQ(dev->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    uint8_t state[256];
    EXPECT_EQ(dev->GetDeviceState(256, state), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Acquire(), DI_OK);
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

} // namespace
