// Preloaded into a veskar run (LD_PRELOAD): notes the steady clock's time each time the display
// has shown a frame, and at exit writes the last one, in nanoseconds, to the file that
// VESKAR_FIRST_FRAME_OUT names. The start-up benchmark runs one game frame (the frames the
// display shows while it opens come before it), so that the time it reads to the first frame
// leaves out the run's close.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// display::Framework::ShowFrame, whose object comes as the first argument.
extern "C" int32_t ProbeShowFrame(void *framework) __asm__("_ZN7display9Framework9ShowFrameEv");

namespace {

std::atomic<long long> lastShown{-1};

__attribute__((destructor)) void WriteLastShown() {
    const char *out = std::getenv("VESKAR_FIRST_FRAME_OUT");
    const long long at = lastShown.load();
    if (!out || !*out || at < 0)
        return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%lld\n", at);
    const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (to < 0)
        return;
    if (write(to, text, size_t(n)) != n)
        perror("first frame probe");
    close(to);
}

} // namespace

extern "C" int32_t ProbeShowFrame(void *framework) {
    using ShowFrame = int32_t (*)(void *);
    static const ShowFrame next =
        reinterpret_cast<ShowFrame>(dlsym(RTLD_NEXT, "_ZN7display9Framework9ShowFrameEv"));
    if (!next)
        return -1;
    const int32_t result = next(framework);
    if (result >= 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        lastShown.store(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    return result;
}
