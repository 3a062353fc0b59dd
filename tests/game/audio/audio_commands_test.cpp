// The audio script commands, run from compiled one-line scripts.

#include "audio_fixture.h"
#include "game/app/script_driver.h"

#include <cstring>

using namespace audiotest;

namespace {

// Runs audio script commands through the real compile, link and run steps, then checks what they
// leave in the audio manager, the sounds and the mixed output. The fixture adds one beep and three
// music files to the shared audio setup and compiles each script into the same program object.
// Loaded sounds, volumes and the current room set live in the global manager, so they carry over
// from one run to the next within a test. Two tests do without the fixture: one reads the command
// table, the other runs a script with the audio off.
class AudioCommandTest : public AudioTest {
protected:
    void SetUp() override {
        // Has to come first: the shared setup creates the sound and music folders these files are
        // written into.
        AudioTest::SetUp();
        Wav("sound/beep.wav", 1.0);
        Wav("music/a.wav", 0.5);
        Wav("music/b.wav", 0.5);
        Wav("music/c.wav", 0.5);
    }

    void TearDown() override {
        // The program is emptied while the audio and the script world are still set up, since the
        // shared teardown takes both away.
        ge_ScriptClear(&program);
        AudioTest::TearDown();
    }

    // Compiles, links and runs text once; the run's result.
    int32_t Run(const std::string &text) {
        // The closing line is added here, so callers pass only commands, several of them joined by
        // line breaks.
        driver.Compile(&program, text + "\nend");
        driver.Link();
        return ge_ScriptRun(&program);
    }

    std::string Music(const char *name) { return dir.File(std::string("music/") + name); }

    ge_ScriptDriver driver{&ge_GetGame().world};
    // Outlives a single run, so a test can read the audio class a script has set after it
    // finished.
    ge_ScriptProgram program;
};

// The letters hold one character per argument, so the five values of ms_smp_default give "ffffn".
// A command without arguments has a null pointer there, not an empty string.
TEST(AudioCommands, AllSeventeenAreRegistered) {
    struct Case {
        const char *name, *letters;
    } cases[] = {
        {"ms_audio_class", "s"},
        {"ms_set_music_volume", "n"},
        {"ms_push_music", "sn"},
        {"ms_pop_music", nullptr},
        {"mch_shutup", nullptr},
        {"mch_push_master_volume", "n"},
        {"mch_pop_master_volume", nullptr},
        {"ms_smp_default", "ffffn"},
        {"smp_load", "s"},
        {"smp_play", "si"},
        {"smp_stop", "s"},
        {"smp_unload", "s"},
        {"smp_volume", "sn"},
        {"smp_shutup", nullptr},
        {"smp_master_volume", "n"},
        {"envsound_state", "rsi"},
        {"smp_param", "sffff"},
    };
    for (const Case &c : cases) {
        const ge_ScriptCommand *command = ge_ScriptFindCommand(c.name);
        // Ends the test on a missing command, because the lines below read through the pointer.
        ASSERT_NE(command, nullptr) << c.name;
        if (c.letters)
            EXPECT_STREQ(command->letters, c.letters) << c.name;
        else
            EXPECT_EQ(command->letters, nullptr) << c.name;
        EXPECT_EQ(command->isCondition, 0u);
    }
}

TEST_F(AudioCommandTest, PlayLoadsOnceAndPlaysInTheProgramsClass) {
    EXPECT_EQ(Run("smp_load beep.wav"), 0);
    EXPECT_EQ(ge_AudioLoadedCount(), 1);
    ge_Sound *beep = ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(beep, nullptr);
    Run("smp_play beep.wav 0");
    // Still one: the play reused the sample that smp_load had put in the list.
    EXPECT_EQ(ge_AudioLoadedCount(), 1);
    EXPECT_EQ(ge_Audio().samples.count, 1);
    EXPECT_EQ(ge_Sound_IsPlaying(beep), 1);
    // With no ms_audio_class in the script, the sound lands in the first slot of the range listed
    // below for CUTSCENE.
    EXPECT_EQ(beep->slot, 8);
    EXPECT_EQ(beep->loop, 0);
    // At 44100 Hz, 1000 frames hold ten cycles of the 441 Hz tone, so the peak is taken over whole
    // waves.
    EXPECT_GT(Peak(Mix(1000)), 15000);

    // The lower-case "fights" shows that class names match in either case; an unknown name gives
    // class -1.
    struct Case {
        const char *audioClass;
        int32_t number, firstSlot, lastSlot;
    } cases[] = {
        {"CUTSCENE", 3, 8, 13},
        {"fights", 4, 14, 21},
        {"OBJECT", 6, 36, 37},
        {"NOPE", -1, -1, -1},
    };
    for (const Case &c : cases) {
        // The beep loops from the round before. Without this stop, the NOPE round would find it
        // still playing from OBJECT.
        ge_AudioStopClass(-1);
        Run(std::string("ms_audio_class ") + c.audioClass + "\nsmp_play beep.wav 1");
        EXPECT_EQ(program.audioClass, c.number) << c.audioClass;
        EXPECT_EQ(beep->audioClass, c.number);
        if (c.number < 0) {
            EXPECT_EQ(ge_Sound_IsPlaying(beep), 0);
            continue;
        }
        EXPECT_GE(beep->slot, c.firstSlot) << c.audioClass;
        EXPECT_LE(beep->slot, c.lastSlot) << c.audioClass;
        EXPECT_EQ(beep->loop, 1);
        EXPECT_EQ(ge_Sound_IsPlaying(beep), 1);
    }
    // A missing file plays nothing and loads nothing.
    Run("smp_play nothere.wav 0");
    EXPECT_EQ(ge_Audio().samples.count, 1);
}

// A volume change reaches a sample only while it plays, names match in either case, and names that
// were never loaded are passed over.
TEST_F(AudioCommandTest, StopUnloadAndVolumeOfLoadedSamples) {
    Run("smp_load beep.wav\nsmp_volume beep.wav 30");
    ge_Sound *beep = ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES);
    // Loaded but not playing: the volume stays.
    EXPECT_FLOAT_EQ(beep->volume, 100);
    Run("smp_play beep.wav 1\nsmp_volume beep.wav 30");
    EXPECT_FLOAT_EQ(beep->volume, 30);
    EXPECT_EQ(sound::FSOUND_GetVolume(beep->channel), ge_AudioChannelVolume(30, 3));
    Run("smp_stop BEEP.WAV");
    EXPECT_EQ(ge_Sound_IsPlaying(beep), 0);
    // Nothing of this name is loaded. The count of 0 further down also shows that none of the
    // three commands left a sound behind.
    Run("smp_stop other.wav\nsmp_unload other.wav\nsmp_volume other.wav 10");
    // Unloading a looping sample must silence it too. The beep pointer is not read after this, as
    // its sound has left the list.
    Run("smp_play beep.wav 1\nsmp_unload beep.wav");
    EXPECT_EQ(ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_EQ(ge_AudioLoadedCount(), 0);
    EXPECT_EQ(Peak(Mix(1000)), 0);
}

TEST_F(AudioCommandTest, SampleDefaultsAndParameters) {
    // At scale 2 a script range of 1 becomes 200 and 3 becomes 600, while volumes stay as written.
    // The shared teardown puts the old scale back.
    ge_WorldScale = 2.0f;
    // The order is far volume, near volume, near range, far range, and last the value that decides
    // whether loaded samples change too.
    Run("smp_load beep.wav\nms_smp_default 10 90 1 3 0.5");
    ge_AudioManager &am = ge_Audio();
    ge_Sound *beep = ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES);
    EXPECT_FLOAT_EQ(am.defaultFarVolume, 10);
    EXPECT_FLOAT_EQ(am.defaultNearVolume, 90);
    EXPECT_FLOAT_EQ(am.defaultNearRange, 200);
    EXPECT_FLOAT_EQ(am.defaultFarRange, 600);
    // 0.5 leaves the loaded samples alone.
    EXPECT_FLOAT_EQ(beep->nearVolume, 100);
    Run("ms_smp_default 5 95 2 4 1");
    EXPECT_FLOAT_EQ(beep->farVolume, 5);
    EXPECT_FLOAT_EQ(beep->nearVolume, 95);
    EXPECT_FLOAT_EQ(beep->nearRange, 400);
    EXPECT_FLOAT_EQ(beep->farRange, 800);
    // Sounds loaded later take the defaults.
    Wav("sound/late.wav");
    // No smp_load came before, so smp_param has to load the sample itself. Its own values then
    // replace the defaults.
    Run("smp_param late.wav 20 70 3 6");
    ge_Sound *late = ge_FindSound("late.wav", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(late, nullptr);
    EXPECT_FLOAT_EQ(late->farVolume, 20);
    EXPECT_FLOAT_EQ(late->nearVolume, 70);
    EXPECT_FLOAT_EQ(late->nearRange, 600);
    EXPECT_FLOAT_EQ(late->farRange, 1200);
    Wav("sound/later.wav");
    // Here the defaults show unchanged: 800 is the far range of 4 from the last ms_smp_default.
    Run("smp_load later.wav");
    EXPECT_FLOAT_EQ(ge_FindSound("later.wav", GE_SOUND_LIST_SAMPLES)->farRange, 800);
}

TEST_F(AudioCommandTest, MasterVolumePushAndPop) {
    Run("smp_play beep.wav 1\nmch_push_master_volume 40");
    ge_Sound *beep = ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES);
    ge_AudioManager &am = ge_Audio();
    EXPECT_FLOAT_EQ(am.masterVolume, 40);
    // The push only records the volume. The -1 marks it as not yet applied, so the channel stays
    // at 255 until the next update brings it to 255 * 40 / 100 = 102.
    EXPECT_FLOAT_EQ(am.appliedMasterVolume, -1);
    EXPECT_EQ(sound::FSOUND_GetVolume(beep->channel), 255);
    ge_AudioUpdate(0);
    EXPECT_EQ(sound::FSOUND_GetVolume(beep->channel), 102);
    Run("mch_push_master_volume 10\nmch_pop_master_volume");
    EXPECT_FLOAT_EQ(am.masterVolume, 40); // one level only
    ge_AudioUpdate(0);
    Run("mch_shutup\nsmp_shutup\nsmp_master_volume 5\nmch_pop_master_volume");
    EXPECT_FLOAT_EQ(am.masterVolume, 40);
    ge_AudioUpdate(0);
    EXPECT_EQ(sound::FSOUND_GetVolume(beep->channel), 102);
}

TEST_F(AudioCommandTest, MusicVolumeAndPushPopAcrossRooms) {
    auto *hall = new TestRoom("Hall");
    auto *cave = new TestRoom("Cave");
    // The room list takes the rooms over; DeleteAll frees them, so the test must not.
    ge_GetGame().world.rooms.AppendRecord(hall);
    ge_GetGame().world.rooms.AppendRecord(cave);
    std::snprintf(hall->set.music, sizeof hall->set.music, "%s", Music("a.wav").c_str());
    hall->set.musicVolume = 80;
    std::snprintf(cave->set.music, sizeof cave->set.music, "%s", Music("c.wav").c_str());
    ge_AudioManager &am = ge_Audio();
    ge_SoundSet_Activate(&hall->set);
    ge_AudioUpdate(0);
    EXPECT_STREQ(am.currentMusic, Music("a.wav").c_str());
    // This 70, not the room's own 80, is the volume the pop has to bring back.
    Run("ms_set_music_volume 70");
    EXPECT_FLOAT_EQ(am.musicTargetVolume, 70);

    // The push acts within the run, with no update: the looping beep stops and b.wav is current at
    // 50, while the hall stays the current set.
    Run("smp_play beep.wav 1\nms_push_music b.wav 50");
    EXPECT_EQ(ge_Sound_IsPlaying(ge_FindSound("beep.wav", GE_SOUND_LIST_SAMPLES)), 0);
    EXPECT_STREQ(am.currentMusic, Music("b.wav").c_str());
    EXPECT_FLOAT_EQ(am.music.volume, 50);
    EXPECT_EQ(am.currentSet, &hall->set);

    // Another room becomes the place; the pop brings the pushed room back.
    am.currentSet = nullptr;
    ge_SoundSet_Activate(&cave->set);
    // Fading out from 50 at 4 an update takes 13 updates, so 40 leave ample room for the switch to
    // c.wav.
    for (int i = 0; i < 40; i++)
        ge_AudioUpdate(0);
    EXPECT_STREQ(am.currentMusic, Music("c.wav").c_str());
    Run("ms_pop_music");
    EXPECT_EQ(am.currentSet, &hall->set);
    EXPECT_STREQ(am.currentMusic, Music("a.wav").c_str());
    EXPECT_FLOAT_EQ(am.music.volume, 70);
    EXPECT_EQ(am.musicChangePending, 0);
    // The room's set went away: a second pop restores no set.
    ge_GetGame().world.rooms.DeleteAll();
    // The manager must drop its pointer when the room is deleted, or it would point into freed
    // memory.
    EXPECT_EQ(am.currentSet, nullptr);
    Run("ms_pop_music");
    EXPECT_EQ(am.currentSet, nullptr);
}

TEST_F(AudioCommandTest, EnvironmentSoundStateByRoom) {
    auto *hall = new TestRoom("Hall");
    ge_GetGame().world.rooms.AppendRecord(hall);
    // Scripts find rooms by name through this map; appending the record to the room list alone
    // would not do.
    world.rooms["Hall"] = AsRoom(hall);
    auto *env = new ge_EnvSound("wind");
    env->kind = GE_ENVSOUND_IN;
    env->sample = ge_LoadSound("beep.wav", "sound", GE_SOUND_LIST_SAMPLES);
    hall->set.sounds.Append(env);
    Run("envsound_state Hall wind 0");
    EXPECT_EQ(env->on, 0);
    // The sound's name matches in either case, and its sample is playing as soon as the run
    // returns, with no update in between.
    Run("envsound_state Hall WIND 1");
    EXPECT_EQ(env->on, 1);
    EXPECT_EQ(ge_Sound_IsPlaying(env->sample), 1);
    Run("envsound_state Nowhere wind 0\nenvsound_state Hall gust 0");
    EXPECT_EQ(env->on, 1);
}

TEST(AudioCommandsOff, BookkeepingRunsWithoutSound) {
    ASSERT_FALSE(ge_AudioIsOn());
    // The manager is shared by all tests in the process, so this one begins and ends with a reset.
    ge_AudioReset();
    ge_ScriptDriver driver(&ge_GetGame().world);
    ge_ScriptProgram program;
    driver.Compile(&program, "ms_audio_class FIGHTS\nmch_push_master_volume 20\nsmp_play x.wav 0"
                             "\nend");
    driver.Link();
    EXPECT_EQ(ge_ScriptRun(&program), 0);
    EXPECT_EQ(program.audioClass, GE_AUDIO_FIGHTS);
    EXPECT_FLOAT_EQ(ge_Audio().masterVolume, 20);
    ge_ScriptClear(&program);
    ge_AudioReset();
}

} // namespace
