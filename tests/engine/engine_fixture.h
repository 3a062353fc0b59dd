#pragma once
// The engine driven in-process through the bodies of its exports, as the frame tests and
// benchmarks do: the operation dispatcher, the main thread's message pump and a headless
// device opened the way a host opens one.

#include "base/core/osi_keyboard.h"
#include "engine/abi/abi.h"
#include "engine/abi/ops.h"
#include "engine/core/scene_list.h"
#include "engine/device/ri_dx7.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/scene/scene_life.h"
#include "engine_state_guard.h"
#include "platform/window/window.h"

#include <string>

namespace test {

inline e3dWord Do(std::int32_t op, e3dWord a1 = 0, e3dWord a2 = 0, e3dWord a3 = 0, e3dWord a4 = 0,
                  e3dWord a5 = 0, e3dWord a6 = 0, e3dWord a7 = 0, e3dWord a8 = 0, e3dWord a9 = 0,
                  e3dWord a10 = 0) {
    const e3dWord a[E3D_DO_ARGS + 1] = {0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return e3dDispatch_Do(op, a);
}

// What loading the library does, then the exports in order up to a chosen device (the first
// of the list). False when a step fails.
inline bool StartEngine() {
    e3dEngine_Start();
    if (e3dLib_Begin(0) == 0)
        return false;
    Do(e3dDO_INIT);
    std::int32_t devices = 0;
    return e3dLib_Get(1, 0, &devices) != 0 && Do(e3dDO_SELECT_DEVICE, 0, 0) != 0;
}

// The host's ending without the release operation, whose freeing of every scene happens once a
// process (a test of its own covers it): the scenes are deleted, the device interface's
// materials and textures freed, the keyboard and the display closed, and what closing posted
// is dispatched.
inline void StopEngine() {
    e3dDeleteAllScenes();
    e3dRI_DirectX7Instance()->FreeResources();
    osi_KeyboardClose();
    Do(e3dDO_CLOSE_DISPLAY);
    DrainClosedDisplays();
}

// Dispatches every waiting window message.
inline void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

// An 8 x 8 24-bit TGA: a two-colour checker of 2 x 2 texel cells, its top-left cell yellow.
inline std::string CheckerTga() {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 8;
    t[14] = 8;
    t[16] = 24;
    t[17] = 0x20; // first row on top
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool light = ((x / 2) ^ (y / 2)) & 1;
            unsigned char b = light ? 0xE0 : 0x30, g = light ? 0xD0 : 0x50, r = light ? 0xC0 : 0x90;
            if (x < 2 && y < 2)
                r = 0xFF, g = 0xFF, b = 0x40;
            t += char(b);
            t += char(g);
            t += char(r);
        }
    return t;
}

} // namespace test
