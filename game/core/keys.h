#pragma once
// The keyboard as the game sees it: the 256-byte key state by DirectInput key code (bit 7 set
// while a key is down), refilled once per tick, and the 61 key-binding rows that name actions.
// Game thread only.

#include <cstdint>

constexpr int GE_KEY_BINDINGS = 61;
constexpr uint8_t GE_KEY_DOWN = 0x80;

struct ge_KeyBinding {
    char description[33];
    char name[33];    // the description when the row was set without a name
    uint8_t code;     // DirectInput key code
    uint32_t latched; // GE_KEY_DOWN when the key was down at the end of the previous tick
};

extern uint8_t ge_KeyState[256];
extern ge_KeyBinding ge_KeyBindings[GE_KEY_BINDINGS];

// Sets a row's texts and key; name null uses the description. The latched state stays. The
// only way a row's texts change (ge_FindKeyBinding looks them up by a table made from them).
// Rows outside 0-60 are ignored.
void ge_SetKeyBinding(int32_t row, const char *description, uint8_t code, const char *name);
// Fills the default table.
void ge_InitKeyBindings();
// First row, from 0 up, whose name or else description equals word without regard to case;
// null when none (or for null).
ge_KeyBinding *ge_FindKeyBinding(const char *word);
// Address of the ge_KeyState byte of the row that word names; the byte of code 0 (never down)
// when no row matches.
uint8_t *ge_KeyStateByteFor(const char *word);
// After each tick: every row's latched state = its key's down bit.
void ge_LatchKeyBindings();
// Down now; pressed = down now and not down at the end of the previous tick.
bool ge_KeyBindingDown(int32_t row);
bool ge_KeyBindingPressed(int32_t row);

// Where a tick's keyboard comes from: whether the engine window is in front, and the read of
// the 256-byte state through the key recorder in its mode. Null members take the defaults of
// a game with no window device: the window counts as in front and no key is down.
struct ge_KeyboardSource {
    bool (*isForeground)();
    void (*read)(uint8_t *state, int32_t recorderMode);
};
// Installs source (copied; null puts the defaults back).
void ge_SetKeyboardSource(const ge_KeyboardSource *source);
// The input callback's first step: while the window is in front the state is read, otherwise
// every byte is cleared, so held keys count as released.
void ge_ReadKeysForTick(int32_t recorderMode);
// The keys down now count as up from the next read until they are released (a key that closed
// a menu does not act in the world as well).
void ge_HoldBackDownKeys();
// All 256 bytes up.
void ge_ClearKeyState();

// Edge detection of a key's byte in ge_KeyState (code 0-255) for the scripts' key tests: see
// each press once.
void ge_KeyLatch(int32_t code);
void ge_KeyLatchReset();
// The key state was read afresh for a tick: a byte the latch cleared before is the keyboard's
// again, so a key that now reads up was released.
void ge_KeyLatchNewTick();
