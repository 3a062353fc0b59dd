/*
 * Checks the lookups between DIK codes, SDL scancodes and virtual keys, with no window open. One
 * test takes the keys that bindings name and needs a scancode and a virtual key for each, the next
 * tries every nonzero byte to show that the two scancode lookups undo each other, and the last
 * pins some virtual keys by value. Zero means no mapping in these lookups.
 */
#include "platform/window/keymap.h"

#include "platform/input/input.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace input;
using window::DikFromSdlScancode;
using window::SdlScancodeFromDik;
using window::VirtualKeyFromDik;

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

// If two codes gave one scancode, the way back could return only one of them, and the comparison
// would fail for the other.
TEST(KeyTables, NoTwoScancodesShareACode) {
    int mapped = 0;
    for (int dik = 1; dik < 256; dik++) {
        int32_t sc = SdlScancodeFromDik((uint8_t)dik);
        if (!sc)
            continue;
        mapped++;
        EXPECT_EQ(DikFromSdlScancode(sc), dik);
    }
    // Unmapped codes are skipped above, so without this floor an empty mapping would pass.
    EXPECT_GE(mapped, 100);
    EXPECT_EQ(DikFromSdlScancode(-1), 0);
    EXPECT_EQ(DikFromSdlScancode(100000), 0);
    EXPECT_EQ(SdlScancodeFromDik(0), 0);
}

// Several keys may share a virtual key, as numpad Enter gives VK_RETURN, so this direction has no
// round trip to test.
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

} // namespace
