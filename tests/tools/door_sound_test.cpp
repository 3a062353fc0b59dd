// door_sound: the sample data's door sound is an MPEG Layer III file the audio layer can read.

#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

int RunDoorSound(const std::string &args) {
    std::string cmd = "'" + test::BinDir() + "/door_sound' " + args + " > /dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(DoorSound, WritesAnMp3File) {
    test::TempDir dir;
    const std::string file = dir.File("snd_s1_2t.mp3");
    ASSERT_EQ(RunDoorSound("'" + file + "'"), 0);
    const std::string b = test::ReadFile(file);
    ASSERT_GT(b.size(), 1000u);
    // An ID3 tag or straight an MPEG frame header (11 sync bits).
    const bool id3 = b.compare(0, 3, "ID3") == 0;
    const bool sync = uint8_t(b[0]) == 0xFF && (uint8_t(b[1]) & 0xE0) == 0xE0;
    EXPECT_TRUE(id3 || sync);
}

TEST(DoorSound, RefusesAnUnwritablePathOrNoPath) {
    EXPECT_EQ(RunDoorSound(""), 2);
    EXPECT_EQ(RunDoorSound("/nonexistent-dir/x.mp3"), 1);
}

} // namespace
