#pragma once
// The Direct3D 7 render interface's part in opening the engine's display.

#include "engine/abi/abi.h"

#include <cstdint>

class RI;
class giWindow;

// The display of e3dOpen through ri: its OpenWindow (window, 0, 0, width, height) for depth 0
// or less, else its OpenScreen (window, width, height, depth). Null when nothing opens.
giWindow *e3dRI_OpenDisplay(RI *ri, std::int32_t width, std::int32_t height, std::int32_t depth,
                            e3dWord window);

// The library's one Direct3D 7 render interface (null until it is built into the engine).
RI *e3dRI_DirectX7Instance();
