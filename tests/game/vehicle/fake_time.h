#pragma once
// An injected time source for the clock tests: the os layer's clock reads a value the test sets.

#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vehicle_test {

inline uint64_t fakeNs = 0;
inline uint64_t FakeNow() { return fakeNs; }
inline void SetMs(uint64_t ms) { fakeNs = ms * 1000000ull; }

// Installs the fake clock at a start time for the test and restores the real one after it.
class FakeTimeTest : public testing::Test {
protected:
    explicit FakeTimeTest(uint64_t startMs = 1000) : startMs_(startMs) {}
    void SetUp() override {
        SetMs(startMs_);
        os::SetTimeSource(FakeNow);
    }
    void TearDown() override { os::SetTimeSource(nullptr); }

private:
    uint64_t startMs_;
};

} // namespace vehicle_test
