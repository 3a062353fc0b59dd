// The audio layer with the entities' own positions (the hook the game installs), over the
// real engine's sample entities, on the null output.

#include "audio_fixture.h"
#include "engine/abi/body_layout.h"
#include "game/wrappers/entity_fixture.h"

namespace {

using audiotest::SineWav;

// Checks that a sound's volume follows the positions of real engine entities. The fixture adds a
// data folder with one sample to the entity world, installs the game's own entity hooks and starts
// the audio on the null output. One test moves an emitter and lets each update work out the volume
// from its distance to the camera; the other reads positions directly.
class AudioEntities : public test::EntityWorldTest {
protected:
    void SetUp() override {
        test::EntityWorldTest::SetUp();
        // A failed ASSERT in the base setup only leaves that function, so it has to be checked for
        // here.
        if (HasFatalFailure())
            return;
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
        game.allInRoot = 0;
        ASSERT_TRUE(os::MakeDirectory(dir.File("sound").c_str()));
        test::WriteFile(dir.File("sound/fire.wav"), SineWav(44100, 441, 1.0));
        ge_AudioHooks = {};
        ge_InstallEntityAudioHooks();
        ASSERT_TRUE(audiotest::StartNullAudio());
    }
    void TearDown() override {
        audiotest::StopNullAudio();
        // Cleared before the entity world goes, as the camera is one of its entities.
        ge_GetGame().world.currentCamera = nullptr;
        test::EntityWorldTest::TearDown();
    }
};

TEST_F(AudioEntities, AnEmittersVolumeFallsWithItsEntitysDistance) {
    ge_NodeHandle *listener = Entity("cambody"); // the camera at (0, 0, -10)
    ge_NodeHandle *emitter = Entity("door_right");
    ASSERT_TRUE(listener && emitter);
    ge_GetGame().world.currentCamera = listener;
    ge_Sound *s = ge_LoadSound("fire.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(s, nullptr);
    s->nearRange = 10;
    s->farRange = 30;
    s->nearVolume = 100;
    s->farVolume = 0;
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_FIGHTS, emitter);
    // The fall is linear between the two ranges: at 15 away, (15 - 10) / (30 - 10) is a quarter,
    // which leaves 75.
    const float expected[] = {100, 75, 50, 25, 0};
    float last = 101;
    for (int step = 0; step < 5; ++step) {
        // 10, 15, 20, 25 and 30 away from the listener, where the body's animation puts it.
        *emitter->firstNode->position = {0, 0, 5.0f * float(step)};
        ge_AudioUpdate(0);
        EXPECT_FLOAT_EQ(s->volume, expected[step]) << step;
        EXPECT_LT(s->volume, last);
        last = s->volume;
    }
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 0);
    *emitter->firstNode->position = {0, 0, 0};
    // Back at distance 10 the sound is heard again, so reaching volume 0 had not ended it.
    ge_AudioUpdate(0);
    EXPECT_GT(sound::FSOUND_GetVolume(s->channel), 0);
}

TEST_F(AudioEntities, PositionsOfEntitiesAndOfNone) {
    e3dVector at{};
    ASSERT_TRUE(ge_NodeHandle_Position(Entity("lampbody"), &at));
    EXPECT_FLOAT_EQ(at.x, 1);
    EXPECT_FLOAT_EQ(at.z, 3);
    ASSERT_TRUE(ge_NodeHandle_Position(Entity("cambody"), &at));
    EXPECT_FLOAT_EQ(at.z, -10);
    EXPECT_FALSE(ge_NodeHandle_Position(nullptr, &at));
    ge_NodeHandle empty(nullptr, nullptr);
    EXPECT_FALSE(ge_NodeHandle_Position(&empty, &at));
}

} // namespace
