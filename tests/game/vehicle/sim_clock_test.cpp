// The stopwatch and the fixed-step clock, on an injected time source.

#include "game/vehicle/sim_clock.h"

#include "fake_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vehicle_test::SetMs;
using ClockTest = vehicle_test::FakeTimeTest;

TEST_F(ClockTest, StopwatchCountsOnlyWhileRunning) {
    ge_Stopwatch w;
    SetMs(1100);
    EXPECT_EQ(w.ElapsedMs(), 0); // not started
    w.Start();
    SetMs(1350);
    EXPECT_EQ(w.ElapsedMs(), 250);
    w.Stop();
    SetMs(5000);
    EXPECT_EQ(w.ElapsedMs(), 250);
    w.Start();
    SetMs(5999);
    EXPECT_EQ(w.ElapsedMs(), 1249);
    EXPECT_EQ(w.ElapsedSeconds(), 1);
    w.AddMs(1);
    EXPECT_EQ(w.ElapsedSeconds(), 1);
    w.Reset();
    EXPECT_EQ(w.running, 0);
    EXPECT_EQ(w.ElapsedMs(), 0);
}

TEST_F(ClockTest, StartingTwiceKeepsTheFirstStart) {
    ge_Stopwatch w;
    w.Start();
    SetMs(1400);
    w.Start();
    SetMs(1500);
    EXPECT_EQ(w.ElapsedMs(), 500);
}

TEST_F(ClockTest, TickCountWrapIsHarmless) {
    SetMs(0xFFFFFFFFull - 9); // 10 ms before the 32-bit tick count wraps
    ge_Stopwatch w;
    w.Start();
    SetMs(0xFFFFFFFFull + 21);
    EXPECT_EQ(w.ElapsedMs(), 30);
}

TEST_F(ClockTest, StepAndReset) {
    ge_SimClock c;
    EXPECT_EQ(c.stepMs, 10);
    EXPECT_FLOAT_EQ(c.stepSeconds, 0.01f);
    c.SetStep(5);
    EXPECT_EQ(c.stepMs, 5);
    EXPECT_FLOAT_EQ(c.stepSeconds, 0.005f);

    c.Start();
    SetMs(1080);
    EXPECT_EQ(c.UpdateReal(), 80);
    EXPECT_EQ(c.realMs, 80);
    c.Advance(5);
    c.Advance(5);
    EXPECT_EQ(c.simulatedMs, 10);
    c.frameStartMs = 10;
    c.Reset();
    EXPECT_EQ(c.realMs, 0);
    EXPECT_EQ(c.simulatedMs, 0);
    EXPECT_EQ(c.frameStartMs, 0);
    SetMs(2000);
    EXPECT_EQ(c.UpdateReal(), 0); // Reset stops the stopwatch
    c.Start();
    SetMs(2007);
    EXPECT_EQ(c.UpdateReal(), 7);
}

} // namespace

namespace {

TEST_F(ClockTest, FollowingTicksGivesTicksTimesThePeriodWhateverTheStopwatch) {
    ge_SimClock c;
    c.Start();
    c.FollowTicks(70.0f);
    SetMs(90000); // the stopwatch runs on; the ticks decide
    EXPECT_EQ(c.UpdateReal(), 0);
    for (int i = 0; i < 7; ++i)
        c.CountTick();
    EXPECT_EQ(c.UpdateReal(), 100);
    for (int i = 0; i < 63; ++i)
        c.CountTick();
    EXPECT_EQ(c.UpdateReal(), 1000);
    c.CountTick();
    EXPECT_EQ(c.UpdateReal(), 1014); // 71 x 1000 / 70, truncated
    c.Reset();
    EXPECT_EQ(c.UpdateReal(), 0);
    // Back to the stopwatch: ticks no longer count.
    c.FollowTicks(0.0f);
    c.CountTick();
    c.Start();
    SetMs(90250);
    EXPECT_EQ(c.UpdateReal(), 250);
}

// Ticks counted past what 32-bit milliseconds hold (about 24 days at 70 a second) give the
// largest time there is, not a wrapped or undefined one.
TEST_F(ClockTest, TicksBeyondTheMillisecondRangeSaturate) {
    ge_SimClock c;
    c.FollowTicks(70.0f);
    c.ticks = int64_t(1) << 40;
    EXPECT_EQ(c.UpdateReal(), INT32_MAX);
    c.FollowTicks(1e-30f);
    c.CountTick();
    EXPECT_EQ(c.UpdateReal(), INT32_MAX);
}

} // namespace
