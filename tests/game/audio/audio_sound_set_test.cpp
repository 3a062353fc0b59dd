// Sound sets: their lines in room and track blocks, activation, environment sounds that ramp
// and follow the listener, the set written back, and the audio lines of a saved game.

#include "audio_fixture.h"
#include "base/text/token_stream.h"

#include <cstring>

using namespace audiotest;

namespace {

// Drives sound sets from short texts and checks the fields and sounds that result. Parse fills a
// ge_SoundSet, ge_SoundSet_Activate makes it the current set, and calls of ge_AudioUpdate then
// move its volumes step by step; a set can also be written out and read again. The audio manager,
// the game record and the entity positions are global, so values set in one pass can reach the
// next. Sound files must exist before Parse runs, since a block without a sample is dropped.
class SoundSetTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // The reset multiplies its default ranges by the world scale, so the scale has to be set
        // first; at 1 the default far range is 1000.
        ge_WorldScale = 1.0f;
        ge_AudioReset(); // default ranges at this scale
        Wav("sound/wind.wav", 0.5);
        Wav("sound/fire.wav", 0.5);
        Wav("sound/steps/step.wav", 0.2);
        camera = Entity(0);
        torch = Entity(1);
        world.entities["Torch"] = torch;
        world.characters["Hero"] = AsCharacter(&hero);
        ge_GetGame().world.currentCamera = camera;
        Positions()[camera] = {0, 0, 0};
    }

    // Reads text as the room reader does: every word it does not know goes to the set. The
    // words that came back to the reader (not taken by a line), and each line's result.
    std::vector<std::string> Parse(ge_SoundSet *set, const std::string &text,
                                   std::vector<int32_t> *results = nullptr,
                                   ge_Room *room = nullptr) {
        e3dTokenStream stream;
        EXPECT_TRUE(stream.OpenString(text.data(), (int32_t)text.size()));
        std::vector<char> word((size_t)stream.TokenLimit() + 1);
        std::vector<std::string> words;
        while (stream.ReadToken(0, word.data()) >= 0) {
            // ParseLine takes the rest of a line or block from the same stream, so the loop meets
            // only the words it left. Those give a result too, so there can be more results than
            // lines.
            int32_t r = ge_SoundSet_ParseLine(set, room, &ge_GetGame().world, stream, word.data());
            if (results)
                results->push_back(r);
            if (strcasecmp(word.data(), "music:") && strcasecmp(word.data(), "chsound") &&
                strcasecmp(word.data(), "envsound"))
                words.push_back(word.data());
        }
        stream.Close();
        return words;
    }

    ge_NodeHandle *camera = nullptr, *torch = nullptr;
    TestCharacter hero;
};

// A number is the volume only if it stands on the line of the file name. In the second case 40
// follows a line break, so it goes back to the reader and the volume is the music class default,
// 100; with that default at 30 the same text gives 30.
TEST_F(SoundSetTest, MusicLineTakesItsVolumeOnlyFromTheSameLine) {
    struct Case {
        const char *text;
        float defaultMusic;
        int allInRoot;
        const char *music;
        float volume;
        std::vector<std::string> left;
    } cases[] = {
        {"music: theme.mp3 40", 100, 0, "/music/theme.mp3", 40, {}},
        {"music: theme.mp3\n40", 100, 0, "/music/theme.mp3", 100, {"40"}},
        {"music: theme.mp3\n40", 30, 0, "/music/theme.mp3", 30, {"40"}},
        {"MUSIC: a/b.mp3 12.5 other", 100, 1, "a/b.mp3", 12.5f, {"other"}},
    };
    for (const Case &c : cases) {
        // Both settings matter while parsing, so they come before Parse. With allInRoot at 1 the
        // name stays as written; at 0 the music folder goes in front.
        ge_GetGame().allInRoot = c.allInRoot;
        ge_Audio().defaultClassVolumes[GE_AUDIO_MUSIC] = c.defaultMusic;
        ge_SoundSet set;
        EXPECT_EQ(Parse(&set, c.text), c.left) << c.text;
        std::string music = c.allInRoot ? c.music : dir.Path() + c.music;
        EXPECT_EQ(music, set.music) << c.text;
        EXPECT_FLOAT_EQ(set.musicVolume, c.volume) << c.text;
    }
    ge_GetGame().allInRoot = 0;
}

// Three of the four lines become entries. Activation puts their samples into the character's sound
// table, so hero.sounds is looked at only after that call.
TEST_F(SoundSetTest, CharacterSoundsBindOnActivation) {
    ge_SoundSet set;
    std::string text = "chsound Hero 3 step.wav chsound Hero 4 missing.wav chsound Hero 16 "
                       "step.wav chsound Nobody 1 step.wav";
    Parse(&set, text);
    ASSERT_EQ(set.characterSoundCount, 3);
    EXPECT_STREQ(set.characterSounds[0].character, "Hero");
    EXPECT_EQ(set.characterSounds[0].slot, 3);
    ASSERT_NE(set.characterSounds[0].sample, nullptr);
    EXPECT_STREQ(set.characterSounds[0].sample->name, "step.wav");
    EXPECT_EQ(set.characterSounds[1].sample, nullptr); // kept without a sample
    ge_SoundSet_Activate(&set);
    EXPECT_EQ(hero.sounds[3], set.characterSounds[0].sample);
    EXPECT_EQ(hero.sounds[4], nullptr);
    // A set holds 16 entries; the 17th line is refused.
    ge_SoundSet full;
    std::string many;
    for (int i = 0; i < 17; i++)
        many += "chsound Hero " + std::to_string(i % 16) + " step.wav\n";
    Parse(&full, many);
    EXPECT_EQ(full.characterSoundCount, 16);
}

TEST_F(SoundSetTest, EnvironmentSoundBlockReadsEveryKeyword) {
    ge_SoundSet set;
    int32_t progress = ge_GetGame().progress;
    std::vector<int32_t> results;
    Parse(&set,
          "envsound wind { In wind.wav Volumes 10 80 Loop Ranges 1 5 TimeRanges 3 4 Times 2 "
          "RampsSpeed 2 3 Pivot 1 2 3 entity Torch 2d off unknown }",
          &results);
    // One call takes the block up to its closing brace, the unknown word included, so there is a
    // single result.
    EXPECT_EQ(results, std::vector<int32_t>{1});
    EXPECT_EQ(ge_GetGame().progress, progress + 2);
    ge_EnvSound *env = ge_SoundSet_Find(&set, "WIND");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->kind, GE_ENVSOUND_IN);
    ASSERT_NE(env->sample, nullptr);
    EXPECT_STREQ(env->sample->name, "wind.wav");
    EXPECT_FLOAT_EQ(env->farVolume, 10);
    EXPECT_FLOAT_EQ(env->nearVolume, 80);
    EXPECT_EQ(env->loop, 1);
    // Ranges are stored as a hundred times the written number at world scale 1, so 1 and 5 become
    // 100 and 500, while TimeRanges stay as written.
    EXPECT_FLOAT_EQ(env->nearRange, 100);
    EXPECT_FLOAT_EQ(env->farRange, 500);
    EXPECT_FLOAT_EQ(env->timeRanges[0], 3);
    EXPECT_FLOAT_EQ(env->timeRanges[1], 4);
    EXPECT_EQ(env->times, 2);
    EXPECT_FLOAT_EQ(env->rampUp, 2);
    EXPECT_FLOAT_EQ(env->rampDown, 3);
    EXPECT_FLOAT_EQ(env->pivot[2], 3);
    EXPECT_EQ(env->entity, torch);
    EXPECT_EQ(env->flat, 1);
    EXPECT_EQ(env->on, 0);
    EXPECT_EQ(env->declaredOff, 1);

    // A second block of the name is read into the same sound.
    Parse(&set, "envsound Wind { Volume 50 }");
    EXPECT_EQ(set.sounds.count, 1);
    EXPECT_EQ(ge_SoundSet_Find(&set, "wind"), env);
    EXPECT_FLOAT_EQ(env->nearVolume, 50);
    // Defaults of a new sound.
    Parse(&set, "envsound fire { Emitter fire.wav }");
    ge_EnvSound *fire = ge_SoundSet_Find(&set, "fire");
    ASSERT_NE(fire, nullptr);
    EXPECT_FLOAT_EQ(fire->farRange, 1000);
    // The default step is 100 / 70 per update, so a climb from 0 to 100 takes 70 updates.
    EXPECT_FLOAT_EQ(fire->rampUp, 1.4285714f);
    EXPECT_FLOAT_EQ(fire->timeRanges[0], 70);
    EXPECT_FLOAT_EQ(fire->timeRanges[1], 700);
    EXPECT_EQ(fire->on, 1);
}

// A closed block without a usable sample is dropped, yet its line reports 1 because the text was
// well formed. The result is 0 when the input ends where a name or value must follow, as after In,
// entity or envsound itself.
TEST_F(SoundSetTest, BadBlocksAreDroppedAndTheLineReportsMalformed) {
    struct Case {
        const char *text;
        int32_t result;
        int32_t count;
    } cases[] = {
        {"envsound nos { In missing.wav Volume 40 }", 1, 0},
        {"envsound none { Volume 40 }", 1, 0},
        {"envsound cut { In", 0, 0},
        {"envsound cut2 { entity", 0, 0},
        {"envsound", 0, 0},
        {"envsound open { In wind.wav", 1, 1}, // the end of the input ends the block
    };
    for (const Case &c : cases) {
        ge_SoundSet set;
        std::vector<int32_t> results;
        Parse(&set, c.text, &results);
        ASSERT_EQ(results.size(), 1u) << c.text;
        EXPECT_EQ(results[0], c.result) << c.text;
        EXPECT_EQ(set.sounds.count, c.count) << c.text;
    }
    // A malformed block deletes a sound read before under its name.
    ge_SoundSet set;
    Parse(&set, "envsound wind { In wind.wav } envsound wind { Run");
    EXPECT_EQ(set.sounds.count, 0);
}

// The first update starts the sound at its far volume, 0, and each later one adds 100 / 70.
// Reaching 80 takes 56 steps, so the 60 updates of the loop run past that point and show that the
// volume stops at the near value.
TEST_F(SoundSetTest, InSoundRampsFromItsFarToItsNearVolume) {
    ge_SoundSet set;
    Parse(&set, "envsound wind { In wind.wav Volumes 0 80 Loop }");
    ge_EnvSound *env = ge_SoundSet_Find(&set, "wind");
    ge_SoundSet_Activate(&set);
    EXPECT_EQ(ge_Audio().currentSet, &set);
    ge_AudioUpdate(0);
    ASSERT_EQ(ge_Sound_IsPlaying(env->sample), 1);
    EXPECT_GE(env->sample->slot, 22);
    EXPECT_LE(env->sample->slot, 35);
    EXPECT_FLOAT_EQ(env->sample->volume, 0);
    ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(env->sample->volume, 1.4285714f);
    for (int i = 0; i < 60; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(env->sample->volume, 80);
    EXPECT_EQ(sound::FSOUND_GetVolume(env->sample->channel), ge_AudioChannelVolume(80, 5));
    // Looping: it still plays well past its length.
    Mix(44100);
    EXPECT_EQ(ge_Sound_IsPlaying(env->sample), 1);
}

// Ranges 1 5 let the volume fall from 100 at distance 100 to 0 at 500, so 300 gives (500 - 300) /
// 400, or 50. In 2d the height is left out and x 300 at height 900 counts as 300 away; in 3d x 100
// at that height is beyond the far range and silent.
TEST_F(SoundSetTest, FlatEmitterFollowsTheHorizontalDistance) {
    struct Case {
        float x, height;
        bool flat;
        float volume;
    } cases[] = {
        {50, 900, true, 100}, {100, 900, true, 100}, {300, 900, true, 50}, {500, 900, true, 0},
        {800, 0, true, 0},    {100, 900, false, 0},  {0, 300, false, 50},
    };
    for (const Case &c : cases) {
        ge_SoundSet set;
        Parse(&set, std::string("envsound fire { Emitter fire.wav entity Torch Ranges 1 5 ") +
                        (c.flat ? "2d" : "3d") + " }");
        ge_EnvSound *env = ge_SoundSet_Find(&set, "fire");
        ASSERT_NE(env, nullptr);
        Positions()[torch] = {c.x, c.height, 0};
        ge_SoundSet_Activate(&set);
        ge_AudioUpdate(0);
        EXPECT_FLOAT_EQ(env->sample->volume, c.volume) << c.x << " " << c.height;
        ge_Audio().currentSet = nullptr;
    }
}

// Five updates lift the volume from 20 to about 25.7, so finding 20 at the end shows a fresh start
// from the far volume and not a resumed ramp. Both switches act at once, without waiting for an
// update.
TEST_F(SoundSetTest, SwitchingOffSilencesAndOnStartsAgain) {
    ge_SoundSet set;
    Parse(&set, "envsound wind { In wind.wav Volumes 20 80 Loop }");
    ge_EnvSound *env = ge_SoundSet_Find(&set, "wind");
    ge_SoundSet_Activate(&set);
    for (int i = 0; i < 5; i++)
        ge_AudioUpdate(0);
    ge_EnvSound_SetState(env, 0);
    EXPECT_EQ(env->on, 0);
    EXPECT_EQ(ge_Sound_IsPlaying(env->sample), 0);
    EXPECT_FLOAT_EQ(env->sample->volume, 0);
    ge_AudioUpdate(0);
    EXPECT_EQ(ge_Sound_IsPlaying(env->sample), 0);
    ge_EnvSound_SetState(env, 1);
    EXPECT_EQ(ge_Sound_IsPlaying(env->sample), 1);
    EXPECT_FLOAT_EQ(env->sample->volume, 20);
}

TEST_F(SoundSetTest, ActivationStopsTheOtherSetsSoundsOnlyOnAChange) {
    ge_SoundSet a, b;
    Parse(&a, "envsound wind { In wind.wav Loop }");
    Parse(&b, "envsound fire { In fire.wav Loop }");
    ge_SoundSet_Activate(&a);
    ge_AudioUpdate(0);
    ge_Sound *wind = ge_SoundSet_Find(&a, "wind")->sample;
    ASSERT_EQ(ge_Sound_IsPlaying(wind), 1);
    // Each play gets a new channel value, so an unchanged one shows that the sound ran on.
    int32_t channel = wind->channel;
    ge_SoundSet_Activate(&a); // already current: nothing restarts
    ge_AudioUpdate(0);
    EXPECT_EQ(wind->channel, channel);
    ge_SoundSet_Activate(&b);
    EXPECT_EQ(ge_Sound_IsPlaying(wind), 0);
    ge_AudioUpdate(0);
    EXPECT_EQ(ge_Sound_IsPlaying(ge_SoundSet_Find(&b, "fire")->sample), 1);
    // A set that is deleted stops being current.
    {
        // The set lives only in this block. Its destructor has to take it out of the manager, or
        // the update that follows would use a dangling pointer.
        ge_SoundSet c;
        ge_SoundSet_Activate(&c);
    }
    EXPECT_EQ(ge_Audio().currentSet, nullptr);
    ge_AudioUpdate(0);
}

TEST_F(SoundSetTest, SetIsWrittenBackInItsLineFormat) {
    ge_SoundSet set;
    Parse(&set, "music: theme.mp3 40 chsound Hero 3 step.wav "
                "envsound wind { In wind.wav Volume 50 Loop } "
                "envsound fire { Emitter fire.wav entity Torch Volumes 10 90 Ranges 1 5 2d off "
                "Times 4 RampsSpeed 1 2 }");
    std::string path = dir.File("set.txt");
    e3dTokenStream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str()));
    ge_SoundSet_Write(&set, out, "\n\t");
    out.Close();
    // Stored values turn back into their written form: the music loses its folder, and ranges 100
    // and 500 become 1.00 and 5.00. Keywords come in the writer's own order, so Loop precedes
    // Volume here although it was read after it.
    EXPECT_EQ(test::ReadFile(path),
              "\n\tMusic: theme.mp3 40.000000"
              "\n\tchsound Hero 3 step.wav"
              "\n\tenvsound wind { In wind.wav Loop Volume 50.0 }"
              "\n\tenvsound fire { Emitter fire.wav Entity Torch Volumes 10.0 90.0 "
              "Ranges 1.00 5.00 Times 4 RampsSpeed 1.000 2.000 2d off }");
    // What is written reads back to the same set.
    ge_SoundSet again;
    std::string text = test::ReadFile(path);
    Parse(&again, text);
    ge_EnvSound *fire = ge_SoundSet_Find(&again, "fire");
    ASSERT_NE(fire, nullptr);
    EXPECT_FLOAT_EQ(fire->farRange, 500);
    EXPECT_EQ(fire->times, 4);
    EXPECT_EQ(fire->declaredOff, 1);
}

// Only sounds that are off get a line, and not just those of the current room: drip is listed
// while Hall is active. A sound the file does not name is on after loading, which is how wind
// comes back although it was switched off in between.
TEST_F(SoundSetTest, SavedGameRestoresSwitchesAndTheRoomsSet) {
    ge_Scene &scene = ge_GetGame().world;
    auto *hall = new TestRoom("Hall");
    auto *cave = new TestRoom("Cave");
    scene.rooms.AppendRecord(hall);
    scene.rooms.AppendRecord(cave);
    Wav("music/hall.wav", 0.5);
    Parse(&hall->set,
          "music: hall.wav 70 envsound wind { In wind.wav } envsound fire { In fire.wav }", nullptr,
          AsRoom(hall));
    Parse(&cave->set, "envsound drip { In wind.wav }", nullptr, AsRoom(cave));
    ge_SoundSet_Activate(&hall->set);
    ge_AudioUpdate(0);
    ge_EnvSound_SetState(ge_SoundSet_Find(&hall->set, "fire"), 0);
    ge_EnvSound_SetState(ge_SoundSet_Find(&cave->set, "drip"), 0);

    std::string path = dir.File("audio.sav");
    e3dTokenStream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str()));
    ge_WriteAudioState(out);
    out.Close();
    std::string saved = test::ReadFile(path);
    EXPECT_EQ(saved, "esnd_off: Hall fire\nesnd_off: Cave drip\ncur_esndset: Hall\n"
                     "cur_music: \"hall.wav\" 70\nmusic_end.\n");

    // Another state, then the saved one read back.
    ge_EnvSound_SetState(ge_SoundSet_Find(&hall->set, "fire"), 1);
    ge_EnvSound_SetState(ge_SoundSet_Find(&hall->set, "wind"), 0);
    ge_SoundSet_Activate(&cave->set);
    e3dTokenStream in;
    // The extra word shows that reading stops right behind the end mark and leaves the rest to the
    // caller.
    std::string text = saved + "after";
    ASSERT_TRUE(in.OpenString(text.data(), (int32_t)text.size()));
    ge_ReadAudioState(in);
    EXPECT_EQ(ge_SoundSet_Find(&hall->set, "fire")->on, 0);
    EXPECT_EQ(ge_SoundSet_Find(&hall->set, "wind")->on, 1);
    EXPECT_EQ(ge_SoundSet_Find(&cave->set, "drip")->on, 0);
    EXPECT_EQ(ge_Audio().currentSet, &hall->set);
    EXPECT_EQ(hall->set.startPending, 1);
    std::vector<char> word((size_t)in.TokenLimit() + 1);
    ASSERT_GE(in.ReadToken(0, word.data()), 0);
    EXPECT_STREQ(word.data(), "after");
    in.Close();

    // Names that match nothing are ignored; a value that does not read ends it without a set.
    ge_Audio().currentSet = nullptr;
    // The volume after cur_music is missing, which ends the reading. Hall was named before that
    // point and still does not become current, so the choice of set takes effect only once the
    // music line has been read whole.
    const char bad[] = "esnd_off: Nowhere wind cur_esndset: Hall cur_music: \"x\"";
    ASSERT_TRUE(in.OpenString(bad, (int32_t)std::strlen(bad)));
    ge_ReadAudioState(in);
    in.Close();
    EXPECT_EQ(ge_Audio().currentSet, nullptr);
}

} // namespace
