// The stopwatch and the fixed-step clock.

#include "game/vehicle/sim_clock.h"

#include "game/vehicle/vehicle_local.h"
#include "platform/os/os.h"

#include <new>

ge_Stopwatch::ge_Stopwatch() { Reset(); }

void ge_Stopwatch::Reset() {
    lastTime = os::GetTickCount();
    accumulatedMs = 0;
    running = 0;
}

void ge_Stopwatch::Start() {
    // A second start would move lastTime forward and lose the time not yet counted.
    if (running)
        return;
    lastTime = os::GetTickCount();
    running = 1;
}

void ge_Stopwatch::Stop() {
    if (!running)
        return;
    // Must come before running is cleared, because Update does nothing on a stopped stopwatch.
    Update();
    running = 0;
}

void ge_Stopwatch::Update() {
    if (!running)
        return;
    uint32_t now = os::GetTickCount();
    // Wrapping sums: a run of weeks must not overflow a signed count.
    accumulatedMs = int32_t(uint32_t(accumulatedMs) + (now - lastTime));
    // Moving the mark on means each interval is counted once, however often the time is read.
    lastTime = now;
}

int32_t ge_Stopwatch::ElapsedMs() {
    Update();
    return accumulatedMs;
}

int32_t ge_Stopwatch::ElapsedSeconds() {
    Update();
    return accumulatedMs / 1000;
}

// A failed allocation leaves stopwatch null; the methods test for that and real time then stays 0
// unless it follows ticks.
ge_SimClock::ge_SimClock() : stopwatch(new (std::nothrow) ge_Stopwatch) { Reset(); }

ge_SimClock::~ge_SimClock() { delete stopwatch; }

void ge_SimClock::SetStep(int32_t ms) {
    stepMs = ms;
    stepSeconds = float(ms) * 0.001f;
}

void ge_SimClock::Start() {
    if (stopwatch)
        stopwatch->Start();
}

void ge_SimClock::Stop() {
    if (stopwatch)
        stopwatch->Stop();
}

// tickFps is kept, so a clock that follows ticks still does so, from tick 0.
void ge_SimClock::Reset() {
    if (stopwatch)
        stopwatch->Reset();
    realMs = simulatedMs = frameStartMs = 0;
    ticks = 0;
}

void ge_SimClock::FollowTicks(float fps) {
    tickFps = fps > 0.0f ? fps : 0.0f;
    ticks = 0;
}

int32_t ge_SimClock::UpdateReal() {
    // Worked from the total each time, so truncation does not add up: at 60 fps one tick gives 16
    // and three give 50.
    if (tickFps > 0.0f)
        realMs = car::SaturatedInt(static_cast<double>(ticks) * 1000.0 / tickFps);
    else
        realMs = stopwatch ? stopwatch->ElapsedMs() : 0;
    return realMs;
}
