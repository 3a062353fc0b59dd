// The engine's one display.

#include "engine/device/engine_display.h"

#include "base/core/osi_keyboard.h"
#include "base/core/osi_log.h"
#include "engine/core/engine_state.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"

// Keeps the one open display in e3dDisplay and passes queries, moves, presents and closing on to
// it. Opening stores the new display there before the keyboard is bound to its window, and clears
// the quit flag last; closing raises that flag again. While e3dDisplay is null, a query gives 0
// and the other operations do nothing.
e3dWord e3dModuleInstance;

giWindow *e3dDisplay_Open(RI *ri, std::int32_t width, std::int32_t height, std::int32_t depth,
                          e3dWord window) {
    giWindow *display = nullptr;
    if (ri)
        display = e3dRI_OpenDisplay(ri, width, height, depth, window);
    else if (depth <= 0)
        display = gi_GlobalSelector().OpenWindow(0, 0, width, height);
    else
        display = gi_GlobalSelector().OpenScreen(width, height, depth);
    e3dDisplay = display;
    if (!display)
        return nullptr;
    window::HWND hwnd = e3dWord_Ptr<window::WindowHandle>(display->GetAttribute(GI_ATTR_WINDOW));
    if (!osi_KeyboardInit(0, hwnd, e3dWord_Ptr<void>(e3dModuleInstance)))
        return nullptr;
    // A display opened after one was closed runs until it is closed in turn.
    osi_SetQuitFlag(0);
    return display;
}

e3dWord e3dDisplay_Get(std::int32_t what, bool queryInterface) {
    if (!e3dDisplay)
        return 0;
    // Only 0 is translated, to GI_ATTR_INFO; any other number reaches GetAttribute unchanged.
    e3dWord value = e3dDisplay->GetAttribute(what == 0 ? GI_ATTR_INFO : what);
    if ((what == GI_ATTR_FRONT || what == GI_ATTR_BACK) && queryInterface && value) {
        void *surface4 = nullptr;
        auto *s = e3dWord_Ptr<surface::DirectDrawSurface>(value);
        if (surface::Failed(s->QueryInterface(surface::IID_IDirectDrawSurface4, &surface4)))
            return 0;
        return e3dWord_FromPtr(surface4);
    }
    return value;
}

void e3dDisplay_Move(float x, float y) {
    if (e3dDisplay)
        e3dDisplay->Move(std::int32_t(x), std::int32_t(y));
}

void e3dDisplay_Close() {
    if (!e3dDisplay)
        return;
    giWindow *display = e3dDisplay;
    // Cleared before Close runs, so code reached from Close already finds no display and cannot
    // use the one being torn down.
    e3dDisplay = nullptr;
    display->Close();
    osi_SetQuitFlag(1);
}

void e3dDisplay_Present() {
    if (e3dDisplay)
        e3dDisplay->Update();
}
