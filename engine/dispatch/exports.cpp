// The engine library's entry points. Each export forwards to the engine and catches whatever
// is thrown, so no exception crosses into the game.

#include "base/core/osi_log.h"
#include "engine/abi/abi.h"
#include "engine/dispatch/dispatch.h"

#include <exception>

#define E3D_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The engine starts its logs afresh when it is loaded and frees its scenes on the fatal path.
// It is never unmapped before the process ends (the os layer loads with no delete), so its
// records simply end with the process.
__attribute__((constructor)) void EngineLoaded() {
    osi_ClearLogs();
    e3dEngine_Start();
}

void LogFailure(const char *where, const char *what) {
    osi_ErrorLog("%s: failed: %s", where, what);
}

template <class Fn, class R> R Guard(const char *where, R failure, Fn fn) {
    try {
        return fn();
    } catch (const std::exception &e) {
        LogFailure(where, e.what());
    } catch (...) {
        LogFailure(where, "unknown exception");
    }
    return failure;
}

} // namespace

E3D_EXPORT e3dWord e3dBegin(e3dWord module) {
    return Guard("e3dBegin", e3dWord(0), [&] { return e3dLib_Begin(module); });
}

E3D_EXPORT giWindow *e3dOpen(std::int32_t width, std::int32_t height, std::int32_t depth,
                             e3dWord window) {
    return Guard("e3dOpen", static_cast<giWindow *>(nullptr),
                 [&] { return e3dLib_Open(width, height, depth, window); });
}

E3D_EXPORT e3dWord e3dGet(std::int32_t what, e3dWord a, std::int32_t *count) {
    return Guard("e3dGet", e3dWord(0), [&] { return e3dLib_Get(what, a, count); });
}

E3D_EXPORT e3dWord e3dDo_(std::int32_t op, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4,
                          e3dWord a5, e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9, e3dWord a10) {
    const e3dWord a[E3D_DO_ARGS + 1] = {0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return Guard("e3dDo_", e3dWord(0), [&] { return e3dDispatch_Do(op, a); });
}

E3D_EXPORT e3dWord e3dDoA_(std::int32_t ch, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4,
                           e3dWord a5, e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9, e3dWord a10,
                           e3dWord a11, e3dWord a12, e3dWord a13, e3dWord a14) {
    const e3dWord a[E3D_DOA_ARGS + 1] = {0,  a1, a2,  a3,  a4,  a5,  a6, a7,
                                         a8, a9, a10, a11, a12, a13, a14};
    return Guard("e3dDoA_", e3dWord(0), [&] { return e3dDispatch_DoA(ch, a); });
}

E3D_EXPORT e3dWord e3dCreate(std::int32_t kind, e3dWord a, e3dWord b) {
    return Guard("e3dCreate", e3dWord(0), [&] { return e3dLib_Create(kind, a, b); });
}

E3D_EXPORT const char *e3dProcessCommand_(const char *text) {
    return Guard("e3dProcessCommand_", static_cast<const char *>(nullptr),
                 [&] { return e3dLib_ProcessCommand(text); });
}

E3D_EXPORT std::uint32_t e3dGetSystemStatus() {
    return Guard("e3dGetSystemStatus", std::uint32_t(0), [] { return e3dLib_GetSystemStatus(); });
}

E3D_EXPORT e3dWord e3dSetCallBack_(std::int32_t type, e3dWord fn) {
    return Guard("e3dSetCallBack_", e3dWord(0), [&] { return e3dLib_SetCallBack(type, fn); });
}
