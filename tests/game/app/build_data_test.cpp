// The build's copy of the sample data, where the game runs from: the game's data only.

#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(BuildData, TheCopyHoldsTheGamesDataAndNoBuildFiles) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(test::BinDir()) / ".." / "data";
    ASSERT_TRUE(fs::exists(data / "Config.gsc")) << data;
    EXPECT_TRUE(fs::exists(data / "Track01" / "gameplay" / "Vehicle.isc"));
    for (const auto &entry : fs::recursive_directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, "CMakeFiles") << entry.path();
        EXPECT_NE(name, "cmake_install.cmake") << entry.path();
        EXPECT_NE(name, "CMakeLists.txt") << entry.path();
        EXPECT_NE(name, "make_data.sh") << entry.path();
    }
}

} // namespace
