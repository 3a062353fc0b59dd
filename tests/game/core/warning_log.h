#pragma once
// The warning log of a test, kept in a folder of its own: the lines the data's author gets.

#include "base/core/osi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace test {

// Switches the warning log on into a fresh folder; off again, in the folder it was in, at the
// end of the scope.
class WarningLog {
public:
    WarningLog() : previous_(osi_GetLogDirectory()) {
        osi_SetLogDirectory(dir_.Path().c_str());
        osi_EnableWarningLog(1);
    }
    ~WarningLog() {
        osi_EnableWarningLog(0);
        osi_SetLogDirectory(previous_.c_str());
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    // The lines written since the start or the last Clear that begin with prefix.
    std::vector<std::string> Lines(const std::string &prefix) const {
        std::istringstream in(ReadFile(dir_.File("warning.txt")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }
    void Clear() const { WriteFile(dir_.File("warning.txt"), ""); }
    // Of the lines that begin with prefix, expects only the line given, or none for null.
    void ExpectOnly(const std::string &prefix, const char *line) const {
        const std::vector<std::string> lines = Lines(prefix);
        if (!line) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            return;
        }
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(lines[0], line);
    }

private:
    std::string previous_;
    TempDir dir_;
};

} // namespace test
