#include "base/core/osi_clock.h"

#include "base/core/osi_log.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// A time source that plays a script of readings, then advances by a step at every reading.
struct FakeTime {
    std::deque<uint64_t> script;
    uint64_t now = 0;
    uint64_t step = 0;
};
FakeTime fake;

uint64_t FakeNow() {
    if (!fake.script.empty()) {
        fake.now = fake.script.front();
        fake.script.pop_front();
        return fake.now;
    }
    fake.now += fake.step;
    return fake.now;
}

constexpr uint64_t kMs = 1000000; // nanoseconds: the cycle counter counts them

class OsiClock : public testing::Test {
protected:
    void SetUp() override {
        fake = FakeTime();
        os::SetTimeSource(FakeNow);
    }
    void TearDown() override { os::SetTimeSource(nullptr); }

    // Calibrates with a clock that moves 1 ms per reading: the counter runs at 1e9 per second.
    void Calibrate(uint64_t startMs = 5000) {
        fake.now = startMs * kMs;
        fake.step = kMs;
        osi_MeasureCpuFrequency();
        fake.step = 0;
    }
    // The clock stands still except when moved by hand.
    void Advance(uint64_t ns) { fake.now += ns; }
};

TEST_F(OsiClock, CalibrationCountsCyclesOverTwoSecondsOfTicks) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableDebugLog(1);
    Calibrate();
    osi_EnableDebugLog(0);
    EXPECT_DOUBLE_EQ(osi_CpuFrequency(), 1e9);
    EXPECT_NE(test::ReadFile(dir.File("debug.txt")).find("CPU Freq: 1000.000000 mhz"),
              std::string::npos);
}

TEST_F(OsiClock, CalibrationAcrossTickCountWrap) {
    Calibrate(0xFFFFFFFFull - 700); // the 32-bit tick count wraps during the wait
    EXPECT_DOUBLE_EQ(osi_CpuFrequency(), 1e9);
}

TEST_F(OsiClock, LimiterCountsFramesOfTheTargetRate) {
    Calibrate();
    osi_SetFrameRate(100); // 10 million cycles per frame
    Advance(123 * kMs);
    EXPECT_EQ(osi_FrameTick(), 1.0) << "the first tick after a rate change";
    EXPECT_EQ(osi_GetFps(), 1.0);
    Advance(15 * kMs);
    EXPECT_DOUBLE_EQ(osi_FrameTick(), 1.5);
    EXPECT_NEAR(osi_GetFps(), 1 / 0.015, 1e-9);
    Advance(10 * kMs);
    EXPECT_DOUBLE_EQ(osi_FrameTick(), 1.0);
    EXPECT_EQ(osi_FrameTick(), 0.0) << "no time passed";
    EXPECT_EQ(osi_GetFps(), 0.0);
    osi_SetFrameRate(70);
    EXPECT_EQ(osi_FrameTick(), 1.0);
    Advance(1000 * kMs);
    EXPECT_NEAR(osi_FrameTick(), 70.0, 1e-9);
}

TEST_F(OsiClock, RatesOfOneOrLessAreUnlimited) {
    Calibrate();
    for (double rate : {1.0, 0.0, 0.5}) {
        osi_SetFrameRate(rate);
        for (int i = 0; i < 3; i++) {
            Advance((i + 1) * 7 * kMs);
            EXPECT_EQ(osi_FrameTick(), 1.0) << rate;
            EXPECT_EQ(osi_GetFps(), 1.0) << rate;
        }
    }
}

TEST_F(OsiClock, StopwatchShortensTheNextInterval) {
    Calibrate();
    osi_SetFrameRate(100);
    osi_FrameTick();
    Advance(30 * kMs);
    EXPECT_EQ(osi_StartStopwatch(), 0);
    Advance(5 * kMs);
    EXPECT_DOUBLE_EQ(osi_StopwatchSeconds(), 0.005);
    EXPECT_DOUBLE_EQ(osi_FrameTick(), 0.5);
}

TEST_F(OsiClock, WithoutFrequencyEveryTickIsOneFrame) {
    // A counter that does not move over the wait measures a frequency of 0.
    fake.script = {0, 77 * kMs, 2001 * kMs, 77 * kMs};
    EXPECT_EQ(osi_MeasureCpuFrequency(), 0.0);
    osi_SetFrameRate(70);
    osi_StartStopwatch();
    Advance(50 * kMs);
    EXPECT_EQ(osi_FrameTick(), 1.0);
    EXPECT_EQ(osi_GetFps(), 1.0);
    EXPECT_EQ(osi_StopwatchSeconds(), 0.0);
}

} // namespace
