#include "engine/display/cpu.h"

#include "platform/os/os.h"

namespace {

// The OS layer's cycle clock counts its time source; read it whole, not through a double.
std::uint64_t ReadCounter() { return os::NowNanoseconds(); }

} // namespace

std::uint32_t e3dReadTimeStampLow() { return static_cast<std::uint32_t>(ReadCounter()); }

std::uint32_t e3dReadTimeStampHigh() { return static_cast<std::uint32_t>(ReadCounter() >> 32); }

void e3dReadTimeStamp(std::uint32_t *high, std::uint32_t *low) {
    std::uint64_t counter = ReadCounter();
    if (high)
        *high = static_cast<std::uint32_t>(counter >> 32);
    if (low)
        *low = static_cast<std::uint32_t>(counter);
}

std::int32_t e3dGetCpuKind() { return 1; }
