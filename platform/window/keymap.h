#pragma once
// The key tables of the window layer: SDL scancodes (USB usages, so independent of the layout)
// to DirectInput codes (scan code set 1, the input layer's key state) and to the virtual keys
// of a US layout that key messages carry.

#include "platform/window/window.h"

#include <cstdint>

namespace window {

// The DirectInput code of an SDL scancode, the SDL scancode of a DirectInput code, and the
// virtual key WM_KEYDOWN carries for a DirectInput code. 0 when not mapped.
WINDOW_API uint8_t DikFromSdlScancode(int32_t scancode);
WINDOW_API int32_t SdlScancodeFromDik(uint8_t dik);
WINDOW_API uint8_t VirtualKeyFromDik(uint8_t dik);

} // namespace window
