// PCM streams: frames pushed by their owner play in order, silence while none are queued.

#include "platform/sound/sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace sound;

TEST(PcmStream, PushedFramesPlayThenSilence) {
    EXPECT_EQ(FSOUND_Stream_OpenPcm(44100, 3), nullptr);
    EXPECT_EQ(FSOUND_Stream_OpenPcm(10, 2), nullptr);
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_NONE));
    ASSERT_TRUE(FSOUND_Init(22050, 4, 0));
    NullOutput_FollowClock(false);
    FSOUND_STREAM *s = FSOUND_Stream_OpenPcm(22050, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, s), 0);
    const std::vector<int16_t> ramp = {1000, 2000, 3000, 4000};
    ASSERT_TRUE(FSOUND_Stream_PushPcm(s, ramp.data(), 4));
    std::vector<int16_t> out(2 * 8);
    ASSERT_EQ(NullOutput_Mix(out.data(), 8), 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[size_t(2 * i)], ramp[size_t(i)], 2) << i; // left
        EXPECT_NEAR(out[size_t(2 * i + 1)], ramp[size_t(i)], 2);  // right
    }
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(out[size_t(i)], 0) << i;
    // Still playing: what comes later plays too, whole, after the little silence mixed ahead.
    ASSERT_TRUE(FSOUND_Stream_PushPcm(s, ramp.data(), 4));
    std::vector<int16_t> later(2 * 256);
    ASSERT_EQ(NullOutput_Mix(later.data(), 256), 256);
    size_t at = 0;
    while (at < 256 && std::abs(later[2 * at] - 1000) > 2)
        ++at;
    ASSERT_LT(at, 100u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(later[2 * (at + i)], ramp[i], 2) << i;
    // Ten seconds at most wait.
    std::vector<int16_t> long_(22050 * 11, 7);
    EXPECT_TRUE(FSOUND_Stream_PushPcm(s, long_.data(), int32_t(long_.size())));
    FSOUND_Stream_Close(s);
    EXPECT_FALSE(FSOUND_Stream_PushPcm(s, ramp.data(), 4));
    NullOutput_FollowClock(true);
    FSOUND_Close();
}

} // namespace
