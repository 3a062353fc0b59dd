// SDL bound by name at its first use.

#define OS_SDL_NO_CALL_THROUGH
#include "platform/os/os_sdl.h"

#include "platform/os/os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace os {

namespace {

constexpr const char *kSdlFile = "libSDL2-2.0.so.0";

struct SdlBindingT {
    std::once_flag once;
    SdlCalls calls{};
    // Null until each entry of calls is resolved, so no reader gets a half-filled table.
    std::atomic<const SdlCalls *> bound{nullptr};
    std::string failure;
    std::mutex signalsLock;
    bool leaveSignals = false;
};
SdlBindingT &Binding() {
    static SdlBindingT &b = *new SdlBindingT; // kept for exit handlers
    return b;
}

// Runs once, inside Sdl_Bind's call_once. The library stays loaded afterwards, because the table
// points into it.
void Bind(SdlBindingT &b) {
    Library *lib = Library_Load(kSdlFile);
    if (!lib) {
        b.failure = Library_Error();
        return;
    }
#define OS_SDL_RESOLVE(name)                                                                       \
    b.calls.name = reinterpret_cast<decltype(b.calls.name)>(Library_Symbol(lib, #name));           \
    if (!b.calls.name) {                                                                           \
        b.failure = std::string("it lacks ") + #name;                                              \
        return;                                                                                    \
    }
    OS_SDL_CALLS(OS_SDL_RESOLVE)
#undef OS_SDL_RESOLVE
    std::lock_guard<std::mutex> hold(b.signalsLock);
    // The lock is held from this check until bound is stored. A concurrent Sdl_LeaveSignals
    // therefore either sets the flag in time to be seen here or finds bound set and gives the hint
    // itself; without the lock the request could fall between the two.
    if (b.leaveSignals)
        b.calls.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    b.bound.store(&b.calls, std::memory_order_release);
}

} // namespace

// Threads arriving during the first bind wait for it in call_once. A failed bind is not tried
// again: later calls return null without a second message.
const SdlCalls *Sdl_Bind() {
    SdlBindingT &b = Binding();
    std::call_once(b.once, [&b] {
        Bind(b);
        if (!b.failure.empty())
            std::fprintf(stderr, "SDL (%s) does not load: %s\n", kSdlFile, b.failure.c_str());
    });
    return b.bound.load(std::memory_order_acquire);
}

const SdlCalls &Sdl() {
    if (const SdlCalls *calls = Sdl_Bind())
        return *calls;
    std::fprintf(stderr, "a window or device needs SDL, which does not load\n");
    std::exit(1);
}

void Sdl_LeaveSignals() {
    SdlBindingT &b = Binding();
    std::lock_guard<std::mutex> hold(b.signalsLock);
    b.leaveSignals = true;
    if (const SdlCalls *calls = b.bound.load(std::memory_order_acquire))
        calls->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

} // namespace os
