#pragma once
// The key tables of the window layer: SDL scancodes (USB usages, so independent of the layout)
// to DirectInput codes (scan code set 1, the input layer's key state) and to the virtual keys
// of a US layout that key messages carry.

#include <cstdint>

#define KEYMAP_API __attribute__((visibility("default")))

namespace window {

// the DirectInput code of an SDL scancode, the SDL scancode of a DirectInput
// code, and the virtual key WM_KEYDOWN carries for a DirectInput code. 0 when not mapped.
KEYMAP_API uint8_t DikFromSdlScancode(int32_t scancode);
KEYMAP_API int32_t SdlScancodeFromDik(uint8_t dik);
KEYMAP_API uint8_t VirtualKeyFromDik(uint8_t dik);

} // namespace window
