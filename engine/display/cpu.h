#pragma once
// The processor's cycle counter and kind. The counter is the OS layer's cycle clock (its
// injectable time source), so tests control it.

#include <cstdint>

// Low and high 32 bits of the cycle counter.
std::uint32_t e3dReadTimeStampLow();
std::uint32_t e3dReadTimeStampHigh();
// Both halves of one reading: the high half into high, the low half into low. Null
// arguments are skipped.
void e3dReadTimeStamp(std::uint32_t *high, std::uint32_t *low);
// The processor kind: always 1 (no detection is made).
std::int32_t e3dGetCpuKind();
