// The engine's test program: tests check error lines by their text, and the last error line is
// kept only while the error log is on, so every test starts with it on, whatever the test
// before it switched.

#include "base/core/osi_log.h"

#include <gtest/gtest.h>

namespace {

class ErrorLogOn : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &) override { osi_EnableErrorLog(1); }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ErrorLogOn);
    return true;
}();

} // namespace
