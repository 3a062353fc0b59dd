#pragma once
// A scoped guard that gives the engine's process-wide state back as a test found it, so the
// tests of one program pass in any order: the hook tables that start-up and the modules'
// Install functions fill, the scene language's block readers, the render interfaces that
// device selection makes the default, the viewports and transform routines a display sets, the
// frame limiter that opening a device sets, the global fonts, the colours the Direct3D
// interface clears with, and the start of the random numbers.

#include "base/core/osi_clock.h"
#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/bodies/body_clone.h"
#include "engine/bodies/controller.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/device_context.h"
#include "engine/device/ri_dx7.h"
#include "engine/dispatch/dispatch.h"
#include "engine/language/parser.h"
#include "engine/objects/light.h"
#include "engine/objects/material.h"
#include "engine/objects/mesh.h"
#include "engine/objects/transform.h"
#include "engine/readers/binary_scene.h"
#include "engine/render/font.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"
#include "platform/window/window.h"

#include <cstdlib>

namespace test {

inline const char *const kObjectWords[] = {E3D_OBJECT_WORDS};

// Saves every hook table, block reader, default interface and viewport on construction and
// puts them back on destruction, when the fonts added meanwhile are deleted and the frame
// limiter is unlimited again, as at start.
class EngineStateGuard {
public:
    EngineStateGuard()
        : scene_(e3dSceneHooks), parser_(e3dParserHooks), materials_(e3dMaterialHooks),
          clone_(e3dCloneHooks), lights_(e3dLightHooks), binary_(e3dBinarySceneHooks),
          defaultRI_(e3dDefaultRI), currentRI_(e3dCurrentRI), viewport_(e3dViewport),
          deviceViewport_(dx_Viewport), edges_(e3dTransformEdge), project_(e3dTransformProjectHook),
          clip_(e3dTransformClipHook), view_(e3dTransformViewHook), limiterOn_(e3dFrameLimiterOn),
          rateChanged_(e3dFrameRateChanged), fonts_(e3dFontList.count),
          clearColour_(DeviceContext().clearColour), secondColour_(DeviceContext().secondColour) {
        for (int i = 0; i < kWords; ++i)
            readers_[i] = e3dSceneLanguage_Reader(kObjectWords[i]);
        // The random numbers particles and forces draw start as at the start of a process.
        std::srand(1);
    }
    ~EngineStateGuard() {
        e3dSceneHooks = scene_;
        e3dParserHooks = parser_;
        e3dMaterialHooks = materials_;
        e3dCloneHooks = clone_;
        e3dLightHooks = lights_;
        e3dBinarySceneHooks = binary_;
        e3dDefaultRI = defaultRI_;
        e3dCurrentRI = currentRI_;
        e3dViewport = viewport_;
        dx_Viewport = deviceViewport_;
        e3dTransformEdge = edges_;
        e3dTransformProjectHook = project_;
        e3dTransformClipHook = clip_;
        e3dTransformViewHook = view_;
        e3dFrameLimiterOn = limiterOn_;
        e3dFrameRateChanged = rateChanged_;
        osi_SetFrameRate(0);
        // New fonts go to the end of the list.
        while (e3dFontList.count > fonts_ && e3dFontList.tail) {
            e3dNamedObject *last = e3dFontList.tail;
            e3dObjectList_Unlink(&e3dFontList, last);
            if (last->kind == E3D_FONT_KIND)
                delete static_cast<e3dFont *>(last);
        }
        for (int i = 0; i < kWords; ++i)
            e3dSceneLanguage_SetReader(kObjectWords[i], readers_[i]);
        // The interface outlives the engine's stops: the colours a scene set stay in it.
        DeviceContext().clearColour = clearColour_;
        DeviceContext().secondColour = secondColour_;
    }
    EngineStateGuard(const EngineStateGuard &) = delete;
    EngineStateGuard &operator=(const EngineStateGuard &) = delete;

private:
    static constexpr int kWords = int(sizeof kObjectWords / sizeof kObjectWords[0]);
    static dx_Context &DeviceContext() {
        return static_cast<RI_DirectX7 *>(e3dRI_DirectX7Instance())->context;
    }

    e3dSceneHooksT scene_;
    e3dParserHooksT parser_;
    e3dMaterialHooksT materials_;
    e3dCloneHooksT clone_;
    e3dLightHooksT lights_;
    e3dBinarySceneHooksT binary_;
    RI *defaultRI_;
    RI *currentRI_;
    e3dViewportRecord viewport_;
    dx_ViewportRect deviceViewport_;
    e3dTransformEdges edges_;
    e3dTransformHookT project_, clip_, view_;
    bool limiterOn_, rateChanged_;
    std::int32_t fonts_;
    std::uint32_t clearColour_, secondColour_;
    e3dBlockReaderFn readers_[kWords];
};

// Dispatches what closing a display posted to its window (a WM_CLOSE releases the display
// layer and sets the quit flag) and clears the quit flag, so the next test's display and
// message pump start clean.
inline void DrainClosedDisplays() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
    osi_SetQuitFlag(0);
}

// Opening a device for a host's window or for process mode leaves the device's interface
// running no frames of its own; a test that did so gives it back its frames.
inline void GiveBackDeviceFrames() {
    e3dRI_DirectX7Instance()->flags &= ~std::uint32_t(e3dRI_CALLER_FRAMES);
}

} // namespace test
