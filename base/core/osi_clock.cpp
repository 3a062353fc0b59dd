/*
 * Turns the cycle counter into seconds and into frames of a target rate. The frequency has to be
 * set before the frame rate, because osi_SetFrameRate derives the cycles per frame from it at that
 * moment and a later calibration does not recompute them. The frame tick and the stopwatch share
 * lastTick, so starting one moves the other's origin.
 */
#include "base/core/osi_clock.h"

#include "base/core/osi_log.h"
#include "platform/os/os.h"

namespace {

struct ClockState {
    double frequency = 0;
    double lastTick = -1.0; // negative: no tick yet
    double frameTime = 1.0;
    double targetRate = 70.0;
    double cyclesPerFrame = 1000000.0; // 0: unlimited
};

ClockState clockState;

} // namespace

double osi_ReadCycles() { return os::ReadCycleCounter(); }

double osi_MeasureCpuFrequency() {
    uint32_t t0 = os::GetTickCount();
    double c0 = osi_ReadCycles();
    uint32_t t1 = t0;
    // Unsigned differences carry the measurement across a wrap of the tick count.
    while ((uint32_t)(t1 - t0) <= 2000)
        t1 = os::GetTickCount();
    double c1 = osi_ReadCycles();
    // The 0.001 turns milliseconds into seconds: 4002000000 cycles in 2001 ms give 2e9 per second.
    clockState.frequency = (c1 - c0) / ((double)(uint32_t)(t1 - t0) * 0.001);
    osi_DebugLog("CPU Freq: %f mhz", clockState.frequency * 1e-6);
    return clockState.frequency;
}

double osi_CpuFrequency() { return clockState.frequency; }

void osi_SetCpuFrequency(double cyclesPerSecond) {
    if (cyclesPerSecond > 0)
        clockState.frequency = cyclesPerSecond;
}

void osi_SetFrameRate(double framesPerSecond) {
    clockState.targetRate = framesPerSecond;
    clockState.cyclesPerFrame = framesPerSecond > 1.0 ? clockState.frequency / framesPerSecond : 0;
    // A negative lastTick makes the next tick a first one, so time spent before the change is not
    // counted as frames.
    clockState.lastTick = -1.0;
}

double osi_FrameTick() {
    double now = osi_ReadCycles();
    // Before the calibration there is no frequency to measure with: every tick is one frame.
    if (clockState.lastTick >= 0 && clockState.cyclesPerFrame != 0 && clockState.frequency != 0) {
        double elapsed = now - clockState.lastTick;
        clockState.frameTime = elapsed / clockState.frequency;
        clockState.lastTick = now;
        // At 1e9 cycles per second and a rate of 50, a frame is 2e7 cycles; a tick 5e7 cycles
        // after the last returns 2.5 and leaves a frame time of 0.05, which is 20 fps.
        return elapsed / clockState.cyclesPerFrame;
    }
    clockState.frameTime = 1.0;
    clockState.lastTick = now;
    return 1.0;
}

double osi_GetFps() { return clockState.frameTime > 0 ? 1.0 / clockState.frameTime : 0; }

int osi_StartStopwatch() {
    clockState.lastTick = osi_ReadCycles();
    return 0;
}

double osi_StopwatchSeconds() {
    if (clockState.frequency == 0)
        return 0;
    return (osi_ReadCycles() - clockState.lastTick) / clockState.frequency;
}
