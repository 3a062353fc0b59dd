#pragma once
// The keyboard of the OS interface: one DirectInput keyboard, non-exclusive and background,
// whose state is 256 bytes by DirectInput key code, bit 7 set while a key is down. Opened by
// the engine with its display, read once per tick by the game thread and by the console's
// character callback on the main thread.

#include "platform/window/window.h"

#include <cstdint>

// Opens the keyboard for the window: true when every step succeeded (a failing step stops the
// sequence; what was made stays until osi_KeyboardClose). A keyboard already open is closed
// first. The first argument is not used.
bool osi_KeyboardInit(int32_t unused, window::HWND hwnd, void *instance);
// Reads the state into state (256 bytes). With no keyboard: true without reading. When input
// was lost the keyboard is acquired again: false when that fails, else true without reading
// (state keeps what it held). Any other failure: false.
bool osi_KeyboardRead(int32_t unused, uint8_t *state);
// Releases the keyboard; closing twice is harmless. Always 1.
int osi_KeyboardClose();
// The hook the engine window tells of activation; always 0.
int osi_KeyboardStub(window::HWND hwnd, uintptr_t wParam);
