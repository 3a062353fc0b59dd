#include "base/core/osi_pump.h"

#include "base/core/osi_log.h"
#include "platform/window/window.h"

namespace {

int unprotectRuns = 0;

// Translates and dispatches one message; the pump's answer afterwards.
int Dispatch(const window::MSG &msg) {
    window::TranslateMessage(&msg);
    window::DispatchMessage(&msg);
    return osi_IsRunning();
}

} // namespace

int osi_WaitMessage() {
    window::MSG msg;
    if (window::GetMessage(&msg, nullptr, 0, 0) < 1)
        return 0;
    return Dispatch(msg);
}

int osi_PollMessages() {
    window::MSG msg;
    if (!window::PeekMessage(&msg, nullptr, 0, 0, window::PM_NOREMOVE))
        return osi_IsRunning();
    if (window::GetMessage(&msg, nullptr, 0, 0) < 1)
        return 0;
    return Dispatch(msg);
}

int osi_IsRunning() { return osi_QuitFlag() == 0 ? 1 : 0; }

void osi_UnprotectCode(void *module, int32_t force) {
    if (unprotectRuns > 0 && force == 0)
        return;
    // Writable code would also lose its execute right on this system; the pixel converters
    // that once patched themselves are chosen through function pointers instead.
    unprotectRuns++;
}

int osi_UnprotectCodeRuns() { return unprotectRuns; }
