#pragma once
// The engine's display: what e3dOpen, e3dGet and the display operations of the dispatcher do
// with the one open display (e3dDisplay).

#include "engine/abi/abi.h"
#include "engine/abi/display_layout.h"

#include <cstdint>

class RI;

// The module word the host gave e3dBegin; the keyboard of a display opened here is bound to it.
extern e3dWord e3dModuleInstance;

// Opens the display through the render interface ri (its OpenWindow for depth 0 or less, else
// its OpenScreen) or, with ri null, through the engine's display selector; then the keyboard
// with the display's window. The display becomes e3dDisplay. Null when nothing opens or the
// keyboard does not (the display then stays open). Main thread.
giWindow *e3dDisplay_Open(RI *ri, std::int32_t width, std::int32_t height, std::int32_t depth,
                          e3dWord window);
// e3dGet 0, 2, 3 and 4: the display's information record, front and back surfaces (as their
// IDirectDrawSurface4 with a reference added when ri is the Direct3D 7 interface) and window.
// 0 without a display.
e3dWord e3dDisplay_Get(std::int32_t what, bool queryInterface);
// Operations 4, 5 and 8; each does nothing without a display.
void e3dDisplay_Move(float x, float y);
void e3dDisplay_Close();
void e3dDisplay_Present();
