// Music: requests, fades over the updates, immediate switches and the combat music.

#include "audio_fixture.h"

#include <cstring>

using namespace audiotest;

namespace {

// Follows music requests from ge_PlayMusic to the output. With a last argument of 0 a request
// waits in the manager: each ge_AudioUpdate moves the volume by up to 4 towards its target, and
// the file changes once the old music is silent. With 1 the switch happens inside the call. The
// combat music takes over at once, keeps the outside music in mind and hands back through the same
// waiting request. Tests drive the updates by hand, so fades can be counted exactly.
class MusicTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        Wav("music/one.wav", 0.5);
        // Twice the pitch of one.wav, so the mixed output tells which file is playing.
        Wav("music/two.wav", 0.5, 882);
    }

    std::string Music(const char *name) { return dir.File(std::string("music/") + name); }

    // Updates until the music switches to path; the number of updates, or -1 after limit.
    int UpdatesUntil(const std::string &path, int limit = 200) {
        // Counting starts at 1, so a result of 1 means the very first update made the switch.
        for (int n = 1; n <= limit; n++) {
            ge_AudioUpdate(0);
            if (path == ge_Audio().currentMusic)
                return n;
        }
        return -1;
    }

    float Volume() { return ge_Audio().music.volume; }
};

TEST_F(MusicTest, FirstMusicStartsAtOnceAndFadesIn) {
    ge_AudioManager &am = ge_Audio();
    ge_PlayMusic(Music("one.wav").c_str(), 80, 0);
    EXPECT_EQ(am.musicChangePending, 1);
    EXPECT_EQ(UpdatesUntil(Music("one.wav")), 1);
    EXPECT_EQ(am.music.slot, 0);
    EXPECT_EQ(am.slots[0], &am.music);
    EXPECT_EQ(ge_Sound_IsPlaying(&am.music), 1);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 80);
    // The update that switched faded too: 4 per update from 0.
    EXPECT_FLOAT_EQ(Volume(), 4);
    // 4 + 19 * 4 = 80, the target; the extra update after the loop shows that the fade stops
    // there.
    for (int i = 0; i < 19; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(Volume(), 80);
    ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(Volume(), 80);
    EXPECT_EQ(sound::FSOUND_GetVolume(am.music.channel), ge_AudioChannelVolume(80, 0));
    // A looping stream: well past its length it still plays.
    Mix(44100);
    EXPECT_EQ(ge_Sound_IsPlaying(&am.music), 1);
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 441, 3);
}

TEST_F(MusicTest, AnotherFileFadesOutThenIn) {
    ge_AudioManager &am = ge_Audio();
    // An immediate switch starts at the full volume, with no fade-in.
    ge_PlayMusic(Music("one.wav").c_str(), 100, 1);
    EXPECT_STREQ(am.currentMusic, Music("one.wav").c_str());
    EXPECT_FLOAT_EQ(Volume(), 100);
    EXPECT_EQ(sound::FSOUND_GetVolume(am.music.channel), 255);
    ge_PlayMusic(Music("two.wav").c_str(), 60, 0);
    // 100 to 0 at 4 an update is 25 updates; the switch comes with the 26th.
    EXPECT_EQ(UpdatesUntil(Music("two.wav")), 26);
    EXPECT_STREQ(am.outsideMusic, Music("two.wav").c_str());
    EXPECT_EQ(am.requestedMusic[0], 0);
    EXPECT_EQ(am.musicChangePending, 0);
    EXPECT_FLOAT_EQ(Volume(), 4);
    // The switching update already gave 4, and 14 more give 4 + 14 * 4 = 60.
    for (int i = 0; i < 14; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(Volume(), 60);
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 882, 5);
}

TEST_F(MusicTest, SameFileOrNoFileOnlyFadesTheVolume) {
    ge_AudioManager &am = ge_Audio();
    ge_PlayMusic(Music("one.wav").c_str(), 40, 1);
    sound::FSOUND_STREAM *stream = am.music.stream;
    std::string upper = Music("ONE.WAV");
    // The path differs only in case, so it counts as the same file: the volume goes from 40 to 48
    // in two updates, and the unchanged stream pointer shows nothing was reopened.
    ge_PlayMusic(upper.c_str(), 48, 0);
    EXPECT_EQ(am.musicChangePending, 0);
    ge_AudioUpdate(0);
    ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(Volume(), 48);
    EXPECT_EQ(am.music.stream, stream);
    ge_PlayMusic(nullptr, 20, 0);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 20);
    // From 48 down to 20 is 28, or seven steps of 4.
    for (int i = 0; i < 7; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(Volume(), 20);
    EXPECT_EQ(am.music.stream, stream);
    // An empty name asks for nothing.
    ge_PlayMusic("", 90, 0);
    EXPECT_EQ(am.musicChangePending, 0);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 20);
}

TEST_F(MusicTest, OneChangeWaitsAtATime) {
    ge_AudioManager &am = ge_Audio();
    ge_PlayMusic(Music("one.wav").c_str(), 100, 1);
    ge_PlayMusic(Music("two.wav").c_str(), 50, 0);
    // While two.wav waits, a further request cannot replace the file, but its volume of 70 does
    // replace the 50.
    ge_PlayMusic(Music("three.wav").c_str(), 70, 0);
    EXPECT_STREQ(am.requestedMusic, Music("two.wav").c_str());
    EXPECT_FLOAT_EQ(am.requestedMusicVolume, 70);
    EXPECT_EQ(UpdatesUntil(Music("two.wav")), 26);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 70);
}

TEST_F(MusicTest, MissingFileLeavesNoMusicAndTheNextRequestSwitchesAtOnce) {
    ge_AudioManager &am = ge_Audio();
    ge_PlayMusic(Music("none.wav").c_str(), 50, 0);
    // The missing file's path still becomes the current music, though the sound itself is empty.
    EXPECT_EQ(UpdatesUntil(Music("none.wav")), 1);
    EXPECT_TRUE(ge_Sound_IsEmpty(&am.music));
    ge_PlayMusic(Music("one.wav").c_str(), 50, 0);
    // An empty sound has nothing to fade out, so one update is enough.
    EXPECT_EQ(UpdatesUntil(Music("one.wav")), 1);
    EXPECT_FALSE(ge_Sound_IsEmpty(&am.music));
}

TEST_F(MusicTest, CombatMusicTakesOverAndHandsBack) {
    ge_AudioManager &am = ge_Audio();
    ge_Game &game = ge_GetGame();
    // The test writes no such file, so it checks paths, target volumes and state, not sound.
    std::string combat = dir.File("music/combat.mp3");
    EXPECT_EQ(combat, ge_CombatMusicPath());
    ge_PlayMusic(Music("one.wav").c_str(), 70, 1);
    ge_CombatMusic(1);
    EXPECT_EQ(game.combatState, 1);
    EXPECT_STREQ(am.currentMusic, combat.c_str());
    EXPECT_STREQ(am.outsideMusic, Music("one.wav").c_str());
    EXPECT_FLOAT_EQ(am.outsideMusicVolume, 70);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 60);
    ge_CombatMusic(1); // unchanged
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 60);

    // A request during the fight brings back the music from before it.
    ge_PlayMusic(Music("two.wav").c_str(), 30, 0);
    // Both the file and the volume of the new request are dropped: one.wav at 70 waits, not
    // two.wav at 30.
    EXPECT_STREQ(am.requestedMusic, Music("one.wav").c_str());
    EXPECT_FLOAT_EQ(am.requestedMusicVolume, 70);
    // Cleared by hand, so that the request found at the end can only come from the fight ending.
    am.musicChangePending = 0;
    am.requestedMusic[0] = 0;

    // After the fight: a fade-out while the counter runs from 560 down to 0, not below 5,
    // then the outside music.
    ge_CombatMusic(0);
    // The first call lowers the target by one part in 560 of the combat volume, 60 / 560 or about
    // 0.107.
    EXPECT_NEAR(am.musicTargetVolume, 60 - 60.0f / 560, 1e-4);
    // With the call above this makes 561, and the fight still counts as on; only the next call
    // ends it and asks for the outside music.
    for (int i = 0; i < 560; i++)
        ge_CombatMusic(0);
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 5);
    EXPECT_EQ(game.combatState, 1);
    ge_CombatMusic(0);
    EXPECT_EQ(game.combatState, 0);
    EXPECT_EQ(am.musicChangePending, 1);
    EXPECT_STREQ(am.requestedMusic, Music("one.wav").c_str());
    EXPECT_FLOAT_EQ(am.requestedMusicVolume, 70);
}

TEST_F(MusicTest, DoorsAndTheDisabledFlagKeepTheCombatMusicOff) {
    ge_AudioManager &am = ge_Audio();
    ge_Game &game = ge_GetGame();
    ge_PlayMusic(Music("one.wav").c_str(), 70, 1);
    game.doorFlag = 1;
    // An open door flag keeps the fight from starting, though combat is asked for.
    ge_CombatMusic(1);
    EXPECT_EQ(game.combatState, 0);
    game.doorFlag = 0;
    ge_CombatMusic(1);
    EXPECT_EQ(game.combatState, 1);
    // A door ends the fight at once, without the fade.
    game.doorFlag = 1;
    ge_CombatMusic(1);
    EXPECT_EQ(game.combatState, 0);
    EXPECT_STREQ(am.requestedMusic, Music("one.wav").c_str());
    game.doorFlag = 0;
    // Drops the request left by the door, so the disabled flag is tried with nothing waiting.
    am.musicChangePending = 0;
    game.combatMusicDisabled = 1;
    ge_CombatMusic(1);
    EXPECT_EQ(game.combatState, 0);
    game.combatMusicDisabled = 0;
    ge_AudioReset();
    EXPECT_EQ(game.combatState, 0);
}

TEST(MusicOff, RequestsDoNothingWithAudioOff) {
    ASSERT_FALSE(ge_AudioIsOn());
    ge_AudioReset();
    ge_PlayMusic("/x/one.wav", 50, 0);
    // Tries the immediate way as well as the waiting one; neither may leave a request or a current
    // path.
    ge_PlayMusic("/x/two.wav", 50, 1);
    EXPECT_EQ(ge_Audio().musicChangePending, 0);
    EXPECT_EQ(ge_Audio().currentMusic[0], 0);
}

} // namespace
