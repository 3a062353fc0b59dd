// wav_writer: the sample data's looping sounds are plain PCM files whose ends meet.

#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int RunWriter(const std::string &args) {
    std::string cmd = "'" + test::BinDir() + "/wav_writer' " + args + " > /dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Reads a little-endian number of up to 4 bytes, starting from its highest byte: F0 55 gives
// 0x55F0, which is 22000. The caller makes sure the bytes exist.
uint32_t Word(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// Samples start after the 44-byte header. The int16_t cast brings back the sign: FF FF reads as
// 65535 and becomes -1.
int Sample(const std::string &b, size_t i) { return int16_t(Word(b, 44 + 2 * i, 2)); }

TEST(WavWriter, LoopsAreMonoPcmAt22000HzWithoutASeam) {
    test::TempDir dir;
    for (const char *kind : {"engine", "skid"}) {
        const std::string file = dir.File(std::string(kind) + ".wav");
        ASSERT_EQ(RunWriter(std::string(kind) + " '" + file + "'"), 0) << kind;
        const std::string b = test::ReadFile(file);
        ASSERT_GT(b.size(), 44u);
        EXPECT_EQ(b.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(b.compare(8, 8, "WAVEfmt "), 0);
        EXPECT_EQ(Word(b, 20, 2), 1u);     // PCM
        EXPECT_EQ(Word(b, 22, 2), 1u);     // mono
        EXPECT_EQ(Word(b, 24, 4), 22000u); // rate
        EXPECT_EQ(Word(b, 34, 2), 16u);
        // The data chunk's length, which must account for the rest of the file. The RIFF length at
        // byte 4 leaves out its own first 8 bytes, hence 36 rather than 44 below.
        const uint32_t bytes = Word(b, 40, 4);
        ASSERT_EQ(b.size(), 44u + bytes) << kind;
        EXPECT_EQ(Word(b, 4, 4), 36u + bytes);
        // The step from the last sample back to the first is no bigger than the steps inside.
        const size_t n = bytes / 2;
        // The largest step between neighbours sets the limit for the seam, so the check suits loud
        // and quiet loops alike.
        int largest = 0;
        for (size_t i = 1; i < n; ++i)
            largest = std::max(largest, std::abs(Sample(b, i) - Sample(b, i - 1)));
        EXPECT_LE(std::abs(Sample(b, 0) - Sample(b, n - 1)), largest) << kind;
        EXPECT_GT(largest, 1000) << kind; // not silence
    }
}

TEST(WavWriter, UnknownKindOrUnwritablePathFails) {
    // The path here is writable, so the unknown kind alone causes the 2; a missing path gives 2 as
    // well, an unwritable one 1.
    EXPECT_EQ(RunWriter("horn /dev/null"), 2);
    EXPECT_EQ(RunWriter("engine"), 2);
    EXPECT_EQ(RunWriter("engine /nonexistent/folder/x.wav"), 1);
}

TEST(WavWriter, ChimesAreAFifthOfASecondDyingAway) {
    test::TempDir dir;
    const std::string file = dir.File("chime.wav");
    ASSERT_EQ(RunWriter("chime 440 '" + file + "'"), 0);
    const std::string b = test::ReadFile(file);
    // A fifth of a second at 22000 samples a second is 4400 samples of 2 bytes. This also keeps
    // the reads below within the file, the last being sample 4399.
    ASSERT_EQ(b.size(), 44u + 2u * 4400u);
    int early = 0, late = 0;
    // Compares the peaks of the first and last 400 samples; the end must be under a quarter as
    // loud as the start.
    for (size_t i = 0; i < 400; ++i) {
        early = std::max(early, std::abs(Sample(b, i)));
        late = std::max(late, std::abs(Sample(b, 4000 + i)));
    }
    EXPECT_GT(early, 10000);
    EXPECT_LT(late, early / 4);
    // A pitch of 0 and one of 20000, above half the sample rate, are refused, as is a chime
    // without a file.
    for (const char *bad : {"chime 0 /dev/null", "chime 20000 /dev/null", "chime 440"})
        EXPECT_EQ(RunWriter(bad), 2) << bad;
}

} // namespace
