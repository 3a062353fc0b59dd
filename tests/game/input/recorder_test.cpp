#include "game/input/recorder.h"

#include "game/app/scene_engine.h"
#include "game/core/keys.h"
#include "game/state/game.h"
#include "game/wrappers/ge_display.h"
#include "platform/input/input.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kA = 0x1E, kS = 0x1F, kF6 = 0x40;

// Keys down in a frame, fed to the keyboard layer as well as put in the state, so the
// recorder's own keyboard read sees them whether an engine is bound or not.
void Press(uint8_t *state, const std::vector<uint8_t> &keys) {
    input::Keyboard_ReleaseAll();
    std::memset(state, 0, 256);
    for (uint8_t k : keys) {
        input::Keyboard_Feed(k, true);
        state[k] = 0x80;
    }
}

std::vector<int> Down(const uint8_t *state) {
    std::vector<int> d;
    for (int i = 0; i < 256; ++i)
        if (state[i] & 0x80)
            d.push_back(i);
    return d;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        ge_Recorder.fileOffset = 0;
        std::snprintf(ge_Recorder.file, sizeof ge_Recorder.file, "%s",
                      dir.File("moves.rec").c_str());
        std::snprintf(ge_Recorder.character, sizeof ge_Recorder.character, "Hero");
    }
    void TearDown() override {
        input::Keyboard_ReleaseAll();
        ge_Recorder.file[0] = ge_Recorder.character[0] = 0;
        ge_Display.lastKeyState = nullptr;
    }
    test::TempDir dir;
    uint8_t state[256] = {};
};

TEST_F(Recorder, RecordedKeysPlayBackTickByTick) {
    const std::vector<std::vector<uint8_t>> frames = {{}, {kA}, {kA, kS}, {0x01, 0x39, 0xC8}};
    ASSERT_EQ(ge_KeyRecorder(state, 7), 1);
    for (const auto &f : frames) {
        Press(state, {});
        for (uint8_t k : f) {
            input::Keyboard_Feed(k, true);
            state[k] = 0x80;
        }
        ASSERT_EQ(ge_KeyRecorder(state, 1), 1);
    }
    const uint8_t expected[] = {0, 1, kA, 2, kA, kS, 3, 0x01, 0x39, 0xC8};
    ASSERT_EQ(ge_Recorder.tape.Length(), sizeof expected);
    EXPECT_EQ(std::memcmp(ge_Recorder.tape.Data(), expected, sizeof expected), 0);
    ASSERT_EQ(ge_KeyRecorder(state, 3), 1);
    ASSERT_EQ(test::ReadFile(ge_Recorder.file).size(), 148 + sizeof expected);

    Press(state, {});
    ASSERT_EQ(ge_KeyRecorder(state, 4), 1);
    EXPECT_STREQ(ge_Recorder.header.character, "Hero");
    for (const auto &f : frames) {
        Press(state, {0x10}); // a live key that the playback overwrites
        ASSERT_EQ(ge_KeyRecorder(state, 2), 1);
        EXPECT_EQ(Down(state), std::vector<int>(f.begin(), f.end()));
    }
    // The end mark: live keys again, the state untouched.
    Press(state, {kS});
    ASSERT_EQ(ge_KeyRecorder(state, 2), 1);
    EXPECT_EQ(Down(state), std::vector<int>{kS});
}

TEST_F(Recorder, ControlKeysStayLiveWhilePlaying) {
    ASSERT_EQ(ge_KeyRecorder(state, 7), 1);
    Press(state, {kA});
    ge_KeyRecorder(state, 1);
    ASSERT_EQ(ge_KeyRecorder(state, 3), 1);
    ASSERT_EQ(ge_KeyRecorder(state, 4), 1);
    Press(state, {kF6, kS});
    ge_KeyRecorder(state, 2);
    // F6 stays when an engine reads it live; the recorded A replaces the live S either way.
    EXPECT_TRUE(state[kA] & 0x80);
    EXPECT_FALSE(state[kS] & 0x80);
    EXPECT_TRUE(state[kF6] & 0x80);
}

TEST_F(Recorder, AppendingRecordingsAndLoadingThePastTheLast) {
    for (uint8_t key : {kA, kS}) {
        ASSERT_EQ(ge_KeyRecorder(state, 5), 1); // appended at the save
        Press(state, {key});
        ge_KeyRecorder(state, 1);
        ASSERT_EQ(ge_KeyRecorder(state, 3), 1);
    }
    ASSERT_EQ(ge_KeyRecorder(state, 4), 1);
    ge_KeyRecorder(state, 2);
    EXPECT_EQ(Down(state), std::vector<int>{kA});
    ASSERT_EQ(ge_KeyRecorder(state, 6), 1);
    ge_KeyRecorder(state, 2);
    EXPECT_EQ(Down(state), std::vector<int>{kS});
    // Past the last recording: nothing more to play, the offset back at 0.
    ASSERT_EQ(ge_KeyRecorder(state, 6), 1);
    EXPECT_EQ(ge_Recorder.fileOffset, 0u);
    EXPECT_EQ(ge_Recorder.tape.Length(), 0u);
}

TEST_F(Recorder, BadFilesAndModes) {
    // Missing file.
    EXPECT_EQ(ge_KeyRecorder(state, 4), 0);
    // A length larger than the file.
    std::string bytes(148, '\0');
    bytes[144] = char(0x10);
    bytes += std::string(4, '\0');
    test::WriteFile(ge_Recorder.file, bytes);
    EXPECT_EQ(ge_KeyRecorder(state, 4), 0);
    // A length larger than the tape.
    bytes[144] = 0;
    bytes[147] = 0x7F;
    test::WriteFile(ge_Recorder.file, bytes);
    EXPECT_EQ(ge_KeyRecorder(state, 4), 0);
    // Unknown modes and no state.
    EXPECT_EQ(ge_KeyRecorder(state, 8), 0);
    EXPECT_EQ(ge_KeyRecorder(state, -1), 0);
    EXPECT_EQ(ge_KeyRecorder(nullptr, 2), 0);
    // A file that cannot be written.
    std::snprintf(ge_Recorder.file, sizeof ge_Recorder.file, "%s", dir.File("no/such/dir").c_str());
    ASSERT_EQ(ge_KeyRecorder(state, 7), 1);
    EXPECT_EQ(ge_KeyRecorder(state, 3), 0);
}

// The game's installed services: the hot keys start a recording, the ticks record through the
// services, F7 saves; the next run loads it with F9 and every tick plays the same key states.
TEST_F(Recorder, TapeRecordedInOneRunPlaysBackInTheNextThroughTheServices) {
    ge_InstallGameServices();
    ge_Game &game = ge_GetGame();
    game.keyRecorderMode = 0;
    game.demoPrevF7 = game.demoPrevF10 = 0;
    ge_GameServices *services = ge_GetGameServices();
    const uint8_t kF7 = 0x41, kF9 = 0x43;
    const std::vector<std::vector<uint8_t>> ticks = {{kA}, {}, {kA, kS}, {kS}};

    Press(ge_KeyState, {kF6});
    ge_DemoKeys();
    ASSERT_EQ(game.keyRecorderMode, 1);
    for (const auto &keys : ticks) {
        Press(ge_KeyState, keys);
        services->RunKeyRecorder(game.keyRecorderMode);
    }
    Press(ge_KeyState, {kF7});
    ge_DemoKeys();
    EXPECT_EQ(game.keyRecorderMode, 0);
    ASSERT_EQ(test::ReadFile(ge_Recorder.file).size(), 148u + 8u); // 2 + 1 + 3 + 2 key bytes

    // The next run starts with an empty tape.
    ge_Recorder.tape.StartRecording();
    ge_Recorder.fileOffset = 0;
    Press(ge_KeyState, {kF9});
    ge_DemoKeys();
    ASSERT_EQ(game.keyRecorderMode, 2);
    for (const auto &keys : ticks) {
        Press(ge_KeyState, {0x10}); // the live keyboard, overwritten by the tape
        services->RunKeyRecorder(game.keyRecorderMode);
        EXPECT_EQ(Down(ge_KeyState), std::vector<int>(keys.begin(), keys.end()));
    }
    // The real keyboard still shows its own key.
    EXPECT_TRUE(services->RealKeyDown());
    input::Keyboard_ReleaseAll();
    EXPECT_FALSE(services->RealKeyDown());
    // The end of the tape ends the playback.
    services->RunKeyRecorder(game.keyRecorderMode);
    EXPECT_EQ(game.keyRecorderMode, 0);
    ge_SetGameServices(nullptr);
    std::memset(ge_KeyState, 0, sizeof ge_KeyState);
}

} // namespace
