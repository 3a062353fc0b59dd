// The sound commands over the null audio output: character sample slots, playing by name and by
// index, class and master volumes.

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/script_driver.h"
#include "game/audio/audio_fixture.h"
#include "game/people/character.h"
#include "game/state/game_script_world.h"

#include <string>

using namespace audiotest;

namespace {

// Runs short script texts through the script compiler, linker and runner, and checks the sounds,
// character slots and volumes they leave behind. The script world is set before the compile,
// because that is where a sample name in a script finds its loaded sound. The program text goes in
// without its closing "end", which the runner adds, and one program member is cleared and reused
// by each run. What the commands change lives in the audio state and in the character given as
// owner, so later runs in a test see the results of earlier ones.
class SoundCommands : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // The game's world finds the loaded samples of the letter S.
        ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        for (const char *name : {"step03.wav", "step12.wav", "step123.wav", "beep.wav"}) {
            Wav(std::string("sound/") + name, 1.0);
            // The short wave file must exist before the load, and the load must use the same list
            // that Sound searches.
            ASSERT_NE(ge_LoadSound(name, "sound", GE_SOUND_LIST_SAMPLES), nullptr) << name;
        }
    }
    void TearDown() override {
        ge_ScriptClear(&program);
        AudioTest::TearDown();
    }
    void Run(const std::string &text, ge_Character *owner = nullptr) {
        ge_ScriptClear(&program);
        // The owner is bound at compile time: setsample writes to this character's slots and
        // reports an error when it is null.
        driver.Compile(&program, text + "\nend", owner);
        driver.Link();
        ge_ScriptRun(&program);
    }
    static ge_Sound *Sound(const char *name) { return ge_FindSound(name, GE_SOUND_LIST_SAMPLES); }

    ge_ScriptDriver driver{&ge_GetGame().world};
    ge_ScriptProgram program;
};

TEST_F(SoundCommands, PlaySampleByIndexFormsTwoDigitsAtLeast) {
    // The index is cut to a whole number and padded to two digits, never shortened: 3 gives
    // step03.wav, 12.7 gives step12.wav, 123 gives step123.wav. Index 4 asks for step04.wav, which
    // is not loaded, so nothing plays.
    struct Case {
        const char *text;
        const char *plays; // null: nothing plays
        int32_t loop;
    } const cases[] = {
        {"playsample_byIndex step 3 0", "step03.wav", 0},
        {"playsample_byIndex step 12.7 1", "step12.wav", 1},
        {"playsample_byIndex step 123 0", "step123.wav", 0},
        {"playsample_byIndex step 4 0", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Silences the sample of the previous case; otherwise the check that the other samples are
        // quiet would fail.
        ge_AudioStopClass(-1);
        Run(c.text);
        for (const char *name : {"step03.wav", "step12.wav", "step123.wav"}) {
            const bool expected = c.plays && std::string(c.plays) == name;
            EXPECT_EQ(ge_Sound_IsPlaying(Sound(name)), expected ? 1 : 0) << name;
            if (expected) {
                EXPECT_EQ(Sound(name)->loop, c.loop);
                EXPECT_EQ(Sound(name)->audioClass, GE_AUDIO_GAME_EVENTS);
            }
        }
    }
    ge_AudioStopClass(-1);
    // The class line holds for the playsample after it in the same program; without one, the cases
    // above got GE_AUDIO_GAME_EVENTS.
    Run("ms_audio_class FIGHTS\nplaysample beep.wav 1");
    EXPECT_EQ(ge_Sound_IsPlaying(Sound("beep.wav")), 1);
    EXPECT_EQ(Sound("beep.wav")->audioClass, GE_AUDIO_FIGHTS);
    EXPECT_EQ(Sound("beep.wav")->loop, 1);
}

TEST_F(SoundCommands, SetSampleCountsASlotOnceAndNeedsAnOwner) {
    ge_Character hero("Hero");
    Run("setsample 2 beep.wav", &hero);
    // Filling slot 2 again replaces its sample, and the count stays 1 because the slot was already
    // taken.
    Run("setsample 2 step03.wav", &hero);
    EXPECT_EQ(hero.sampleCount, 1);
    EXPECT_EQ(hero.samples[2], Sound("step03.wav"));
    // 15 is the last valid slot and 16, tried below, the first refused one.
    Run("setsample 15 beep.wav", &hero);
    EXPECT_EQ(hero.sampleCount, 2);
    // Outside the slots, or without an owner: one error line, nothing changes.
    for (const char *text : {"setsample 16 beep.wav", "setsample -1 beep.wav"}) {
        Run(text, &hero);
        EXPECT_NE(std::string(osi_LastErrorLine()).find("no such sample slot"), std::string::npos)
            << osi_LastErrorLine();
    }
    Run("setsample 3 beep.wav");
    EXPECT_NE(std::string(osi_LastErrorLine()).find("no owner"), std::string::npos);
    EXPECT_EQ(hero.sampleCount, 2);
}

TEST_F(SoundCommands, SetClassVolumeResendsTheSlotOfItsNumberOnly) {
    ge_Sound *inClass = Sound("beep.wav"), *inSlot3 = Sound("step03.wav");
    ge_Sound_PlayInClass(inClass, 1, GE_AUDIO_GAME_EVENTS, nullptr);
    // Class and slot share the number 3 here: this sound sits in slot 3, while the other has the
    // same class but a different slot.
    ge_Sound_Play(inSlot3, 1, 3);
    inSlot3->audioClass = GE_AUDIO_GAME_EVENTS;
    ASSERT_NE(inClass->slot, 3);
    EXPECT_EQ(sound::FSOUND_GetVolume(inClass->channel), 255);
    // Half of 255 is 127.5, cut to 127. Only the sound in slot 3 gets it at once; the other stays
    // at 255 until its own volume is applied.
    Run("SetClassVolume 3 50");
    EXPECT_FLOAT_EQ(ge_Audio().classVolumes[GE_AUDIO_GAME_EVENTS], 50.0f);
    EXPECT_EQ(sound::FSOUND_GetVolume(inSlot3->channel), 127);
    EXPECT_EQ(sound::FSOUND_GetVolume(inClass->channel), 255);
    ge_Sound_ApplyVolume(inClass);
    EXPECT_EQ(sound::FSOUND_GetVolume(inClass->channel), 127);
    // The master volume waits for the next volume set.
    Run("SetGlobalMasterVolume 20");
    EXPECT_FLOAT_EQ(ge_Audio().masterVolume, 20.0f);
    EXPECT_EQ(sound::FSOUND_GetVolume(inClass->channel), 127);
    Run("SetClassVolume 9 10");
    EXPECT_NE(std::string(osi_LastErrorLine()).find("no audio class 9"), std::string::npos);
}

TEST(SoundCommandTable, SevenCommandsWithTheirLetters) {
    struct Case {
        const char *name, *letters;
    } const cases[] = {{"setsample", "iS"},
                       {"playsample", "Si"},
                       {"playsample_byIndex", "snn"},
                       {"Play_Music", "si"},
                       {"SetClassVolume", "in"},
                       {"SetGlobalMasterVolume", "n"},
                       {"ResetVehicleSoundFX", nullptr}};
    for (const Case &c : cases) {
        const ge_ScriptCommand *command = ge_ScriptFindCommand(c.name);
        ASSERT_NE(command, nullptr) << c.name;
        // A command that takes no arguments has a null letters pointer, not an empty string.
        if (c.letters)
            EXPECT_STREQ(command->letters, c.letters);
        else
            EXPECT_EQ(command->letters, nullptr);
    }
}

} // namespace
