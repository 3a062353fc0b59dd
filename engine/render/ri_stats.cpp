// Frame statistics of the render interface and the static base instance.

#include "base/core/osi_clock.h"
#include "engine/core/scene_list.h"
#include "engine/render/ri.h"

#include <cstdio>

e3dFrameStats e3dFrameStatsCounters;

void e3dResetFrameStats() { e3dFrameStatsCounters = e3dFrameStats{}; }

const char *e3dFormatFrameStats() {
    static char buffer[128];
    snprintf(buffer, sizeof buffer, "e3d { g: %d | i: %d | r: %d }",
             static_cast<int>(e3dFrameStatsCounters.g), static_cast<int>(e3dFrameStatsCounters.i),
             static_cast<int>(e3dFrameStatsCounters.r));
    return buffer;
}

std::uint32_t e3dRI_ReadCycles() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(osi_ReadCycles()));
}

RI *e3dRI_NullInstance() {
    static RI instance;
    return &instance;
}

namespace {

// The null interface exists from load on, before any scene: scenes made by the first calls
// take it as interface 0. Its only dependencies are the zero-initialised pointer and the
// object registry, which is built on first use, so the order of static construction does not
// matter here.
struct NullRISetter {
    NullRISetter() { e3dNullRI = e3dRI_NullInstance(); }
} nullRISetter;

} // namespace
