// Opening the engine's display through a render interface.

#include "engine/render/ri_dx7.h"

#include "engine/scene/dispatch.h"

giWindow *e3dRI_OpenDisplay(RI *, std::int32_t, std::int32_t, std::int32_t, e3dWord) {
    return static_cast<giWindow *>(
        e3dWord_Ptr<void>(e3dDispatch_Waits("opening a display through a render interface", 0)));
}

RI *e3dRI_DirectX7Instance() { return nullptr; }
