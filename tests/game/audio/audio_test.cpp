// The audio layer: start, sounds, the volume formula, channel slots by class, distance volumes,
// the lists and the reset, with the mixed frames of the null output read back.

#include "audio_fixture.h"
#include "base/text/token_stream.h"

#include <cstring>

using namespace audiotest;

namespace {

// Exercises the audio layer mostly on the library's null output, so no device is needed and the
// mixed frames can be inspected. A sound is loaded into a list and played in a class, the class
// picks its slot, and Mix or ge_AudioTick moves the playback on; ge_AudioUpdate resends changed
// volumes and follows emitters. The manager is one global object, so tests that change it without
// the fixture close or reset it themselves.
TEST(AudioStart, QualityPicksTheMixingRateAndResolution) {
    struct Case {
        int32_t quality, rate, bits;
    } cases[] = {{0, 44100, 16}, {1, 22050, 16}, {2, 22050, 8}, {5, 44100, 0}};
    EXPECT_GE(ge_AudioProbeDrivers(), 1); // headless: the null driver
    EXPECT_NE(ge_AudioDriverName(0), nullptr);
    EXPECT_EQ(ge_AudioDriverName(99), nullptr);
    for (const Case &c : cases) {
        ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_NONE));
        ASSERT_TRUE(ge_AudioInit(0, c.quality, nullptr)) << c.quality;
        EXPECT_TRUE(ge_AudioIsOn());
        EXPECT_EQ(sound::MixerRate(), c.rate);
        if (c.bits) {
            EXPECT_EQ(sound::MixerBits(), c.bits);
        }
        ge_AudioClose();
        EXPECT_FALSE(ge_AudioIsOn());
    }
}

TEST(AudioStart, WithoutADeviceAudioStaysOff) {
    // The device output with its drivers listed afresh, whatever an earlier test picked or
    // listed.
    ge_AudioClose();
    ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_NONE));
    ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_DEVICE));
    // Headless mode would offer the null driver, so it is switched off for the probe to find
    // nothing, and back on at the end for the tests that follow.
    os::SetHeadless(false);
    const char *old = getenv("SDL_AUDIODRIVER");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "veskar-no-such-driver", 1);
    EXPECT_EQ(ge_AudioProbeDrivers(), 0);
    EXPECT_FALSE(ge_AudioInit(0, 0, nullptr));
    EXPECT_FALSE(ge_AudioIsOn());
    ge_AudioClose();
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    os::SetHeadless(true);
}

TEST(AudioOff, OperationsDoNothingAndReportTheirNoneValues) {
    ge_AudioClose();
    ASSERT_FALSE(ge_AudioIsOn());
    ge_Sound s;
    // With audio off, loading reports success but leaves the sound empty, so callers need no
    // special case. Lookups give null, the length is -1, and a play still records its class but
    // takes no slot.
    EXPECT_TRUE(ge_Sound_Load(&s, "/nowhere/x.wav", 0, GE_SOUND_SAMPLE));
    EXPECT_TRUE(ge_Sound_IsEmpty(&s));
    EXPECT_EQ(ge_LoadSound("x.wav", "sound", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_EQ(ge_FindSound("x.wav", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_TRUE(ge_UnloadSound("x.wav", GE_SOUND_LIST_SAMPLES));
    EXPECT_EQ(ge_Sound_Length(&s), -1);
    EXPECT_EQ(ge_Sound_IsPlaying(&s), 0);
    ge_Sound_PlayInClass(&s, 0, GE_AUDIO_GAME_EVENTS, nullptr);
    EXPECT_EQ(s.audioClass, GE_AUDIO_GAME_EVENTS);
    EXPECT_EQ(s.slot, -1);
}

TEST(AudioNames, ExtensionRuleAndFoldersGiveTheName) {
    struct Case {
        const char *file, *name;
    } cases[] = {
        {"steps.ogg", "steps.mp3"},
        {"BELL.WAV", "BELL.WAV"},
        {"sound/door", "door.mp3"},
        {"c:\\data\\sound\\wind.wav", "wind.wav"},
        {"my.music/theme", "theme.mp3"},
        {"a.b.c.wav", "a.b.c.wav"},
        {"0123456789012345678901234567890123456789.wav", "0123456789012345678901234567890"},
    };
    for (const Case &c : cases) {
        char name[GE_NAME_MAX];
        // The folder is cut at either kind of slash before the extension is judged, so the dot in
        // my.music does not count. A .wav name keeps its spelling and other names end in .mp3. The
        // last case is cut to 31 characters, which costs it the extension.
        ge_AudioSoundName(c.file, name);
        EXPECT_STREQ(name, c.name) << c.file;
    }
}

TEST(AudioVolume, FormulaTruncatesTheProductOfTheThreeVolumes) {
    struct Case {
        float master, classVolume, own;
        int32_t audioClass;
        int32_t sent;
    } cases[] = {
        {100, 100, 100, GE_AUDIO_GAME_EVENTS, 255},
        {100, 50, 100, GE_AUDIO_GAME_EVENTS, 127},
        {50, 100, 100, GE_AUDIO_FIGHTS, 127},
        {100, 100, 50, GE_AUDIO_FIGHTS, 127},
        {100, 0, 100, GE_AUDIO_FIGHTS, 0},
        {100, 100, 0, GE_AUDIO_FIGHTS, 0},
        {100, 10, 100, -1, 255}, // a negative class counts as factor 1
        {80, 100, 100, GE_AUDIO_OBJECT, 204},
        {100, 100, 130, GE_AUDIO_OBJECT, 255},
    };
    ge_AudioManager &am = ge_Audio();
    for (const Case &c : cases) {
        // A case changes the master and one class volume, so each pass starts again from 100
        // everywhere.
        ge_AudioReset();
        am.masterVolume = c.master;
        if (c.audioClass >= 0)
            am.classVolumes[c.audioClass] = c.classVolume;
        // The result is 255 times the three volumes as fractions, cut to a whole number: one
        // volume at 50 gives 127.5 and so 127, a master of 80 gives 204. An own volume of 130
        // still ends at 255.
        EXPECT_EQ(ge_AudioChannelVolume(c.own, c.audioClass), c.sent)
            << c.master << " " << c.classVolume << " " << c.own;
    }
    ge_AudioReset();
}

TEST_F(AudioTest, ClassAndMasterVolumesScaleTheMixedSound) {
    Wav("sound/tone.wav");
    ge_Sound *s = ge_LoadSound("tone.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(s, nullptr);
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_GAME_EVENTS, nullptr);
    ASSERT_GE(s->channel, 0);
    int full = Peak(Mix(4410));
    EXPECT_NEAR(full, 16000, 200);
    // Setting a class volume reaches the playing channel at once, while restoring it, or writing
    // masterVolume directly, shows only after the next update.
    ge_AudioSetClassVolume(GE_AUDIO_GAME_EVENTS, 50);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 127);
    EXPECT_NEAR(Peak(Mix(4410)), full * 127 / 255, 2);
    ge_AudioRestoreClassVolume(GE_AUDIO_GAME_EVENTS);
    // The restore resends with the next update.
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 127);
    ge_AudioUpdate(0);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 255);
    ge_Audio().masterVolume = 40;
    ge_AudioUpdate(0);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 102);
    EXPECT_NEAR(Peak(Mix(4410)), full * 102 / 255, 2);
    // The master is still 40 here, so 255 * 0.4 * 0.5 gives 51, sent without an update.
    ge_Sound_SetVolume(s, 50);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 51);
}

TEST_F(AudioTest, ChannelFrequencySetsThePitch) {
    Wav("sound/engine.wav", 2.0);
    ge_Sound *s = ge_LoadSound("engine.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_OBJECT, nullptr);
    int32_t frequency = 0;
    EXPECT_EQ(ge_Sound_Defaults(s, &frequency, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(frequency, 44100);
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 441, 2);
    // Twice the sample's own 44100 Hz plays it at double speed, which raises the tone from 441 to
    // 882 Hz.
    ASSERT_TRUE(sound::FSOUND_SetFrequency(s->channel, 88200));
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 882, 3);
}

TEST_F(AudioTest, SevenGameEventsShareSixSlots) {
    Wav("sound/long.wav", 2.0);
    std::vector<ge_Sound *> sounds;
    for (int i = 0; i < 8; i++) {
        // Eight separate sounds are needed, because playing one sound again would stop its earlier
        // play and never fill the slots.
        ge_Sound *s = ge_AudioNewSound();
        ASSERT_TRUE(ge_Sound_Load(s, dir.File("sound/long.wav").c_str(), 0, GE_SOUND_SAMPLE));
        sounds.push_back(s);
    }
    for (int i = 0; i < 7; i++) {
        ge_Sound_PlayInClass(sounds[i], 0, GE_AUDIO_GAME_EVENTS, nullptr);
        // The class owns slots 8 to 13 and hands them out in turn. The seventh play, i = 6, wraps
        // round to 8 and pushes out the first sound; the next free choice is then 9.
        EXPECT_EQ(sounds[i]->slot, i < 6 ? 8 + i : 8) << i;
    }
    // The first one gave way to the seventh.
    EXPECT_EQ(ge_Sound_IsPlaying(sounds[0]), 0);
    EXPECT_EQ(ge_Audio().slots[8], sounds[6]);
    EXPECT_EQ(ge_AudioAllocSlot(GE_AUDIO_GAME_EVENTS), 9);
    EXPECT_EQ(ge_AudioAllocSlot(-1), -1);
    EXPECT_EQ(ge_AudioAllocSlot(GE_AUDIO_MUSIC), 0);
    EXPECT_EQ(ge_AudioAllocSlot(8), 0);
    // Deleting a sound has to clear its slot too, or the manager would keep a pointer to freed
    // memory.
    for (ge_Sound *s : sounds)
        delete s;
    for (ge_Sound *slot : ge_Audio().slots)
        EXPECT_EQ(slot, nullptr);
}

TEST_F(AudioTest, FinishedSoundNeverSilencesTheSoundInItsSlot) {
    Wav("sound/blip.wav", 0.01);
    Wav("sound/voice.wav", 1.0);
    ge_Sound *blip = ge_LoadSound("blip.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_Sound *voice = ge_LoadSound("voice.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_Sound_PlayInClass(blip, 0, GE_AUDIO_SPEECH, nullptr);
    int32_t oldChannel = blip->channel;
    Mix(1000);
    ASSERT_EQ(ge_Sound_IsPlaying(blip), 0);
    // The library hands the finished channel to the next sound.
    ge_Sound_PlayInClass(voice, 0, GE_AUDIO_GAME_EVENTS, nullptr);
    // Only the low byte is compared: it tells which library channel is in use, while the rest of
    // the value may differ between two plays.
    EXPECT_EQ(voice->channel & 0xFF, oldChannel & 0xFF);
    // The finished sound still holds its old channel value. Volume and stop calls made through it
    // must not reach the voice that now plays on the same library channel.
    ge_Sound_SetVolume(blip, 0);
    ge_Sound_Stop(blip);
    EXPECT_EQ(ge_Sound_IsPlaying(voice), 1);
    EXPECT_EQ(sound::FSOUND_GetVolume(voice->channel), 255);
    EXPECT_GT(Peak(Mix(1000)), 15000);

    // The same in one slot: the finished sound keeps its slot number, the slot is the other's.
    ge_Sound_PlayInClass(blip, 0, GE_AUDIO_SPEECH, nullptr);
    Mix(1000);
    ge_Sound_Stop(voice);
    ge_Sound_PlayInClass(voice, 0, GE_AUDIO_SPEECH, nullptr);
    EXPECT_EQ(blip->slot, 1);
    EXPECT_EQ(voice->slot, 1);
    // Both sounds carry slot number 1, but the slot holds voice. Stopping blip may empty a slot
    // only if that slot still points to blip.
    ge_Sound_Stop(blip);
    EXPECT_EQ(ge_Audio().slots[1], voice);
    EXPECT_EQ(ge_Sound_IsPlaying(voice), 1);
    ge_AudioStopClass(GE_AUDIO_SPEECH);
    EXPECT_EQ(ge_Sound_IsPlaying(voice), 0);
    EXPECT_EQ(ge_Audio().slots[1], nullptr);
}

TEST_F(AudioTest, ReplayingASoundStopsItsEarlierPlay) {
    Wav("sound/loop.wav", 0.5);
    ge_Sound *s = ge_LoadSound("loop.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_FIGHTS, nullptr);
    int32_t first = s->channel;
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_FIGHTS, nullptr);
    EXPECT_FALSE(sound::FSOUND_IsPlaying(first));
    EXPECT_TRUE(sound::FSOUND_IsPlaying(s->channel));
    // The first play had slot 14. The replay moves on to 15 and has to leave 14 empty, so that one
    // sound never stands in two slots.
    EXPECT_EQ(s->slot, 15);
    EXPECT_EQ(ge_Audio().slots[14], nullptr);
    EXPECT_EQ(ge_Audio().slots[15], s);
}

// Between the two ranges the volume runs in a straight line: at 20 with ranges 10 and 30 it is 100
// * (30 - 20) / 20, or 50. With both ranges at 10 there is no line to follow, so 10 gives the near
// volume and 11 the far one.
TEST_F(AudioTest, DistanceVolumeFollowsTheEmitter) {
    struct Case {
        float distance, nearRange, farRange;
        float volume;
    } cases[] = {
        {20, 10, 30, 50}, {5, 10, 30, 100}, {10, 10, 30, 100}, {30, 10, 30, 0},
        {45, 10, 30, 0},  {0, 0, 40, 100},  {10, 10, 10, 100}, {11, 10, 10, 0},
    };
    Wav("sound/fire.wav");
    ge_Sound *s = ge_LoadSound("fire.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_NodeHandle *camera = Entity(0), *fire = Entity(1);
    ge_GetGame().world.currentCamera = camera;
    Positions()[camera] = {0, 0, 0};
    for (const Case &c : cases) {
        s->nearRange = c.nearRange;
        s->farRange = c.farRange;
        s->nearVolume = 100;
        s->farVolume = 0;
        Positions()[fire] = {0, 0, c.distance};
        ge_Sound_PlayInClass(s, 1, GE_AUDIO_CHARACTER_EVENTS, fire);
        EXPECT_FLOAT_EQ(s->volume, c.volume) << c.distance << " " << c.nearRange;
    }
    // Without a listener the stored volume goes out, in its class, not the library's full one.
    ge_GetGame().world.currentCamera = nullptr;
    // At half class volume even a stored volume of 100 sends only 127, so a channel left at 255
    // would be noticed.
    ge_Audio().classVolumes[GE_AUDIO_CHARACTER_EVENTS] = 50;
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_CHARACTER_EVENTS, fire);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), ge_AudioChannelVolume(s->volume, 2));
    EXPECT_LT(sound::FSOUND_GetVolume(s->channel), 255);
    ge_GetGame().world.currentCamera = camera;
    // The update follows a moving emitter in any slot.
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_FIGHTS, fire);
    // Ranges and position change after the play, so the new volume can come only from the update.
    // The emitter is now halfway between 10 and 30, which gives 50 and, cut down, 127 on the
    // channel.
    s->nearRange = 10;
    s->farRange = 30;
    Positions()[fire] = {12, 0, 16}; // 20 away
    ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(s->volume, 50);
    EXPECT_EQ(sound::FSOUND_GetVolume(s->channel), 127);
}

TEST_F(AudioTest, ListsLoadOnceFindWithoutCaseAndUnload) {
    Wav("sound/Bell.wav");
    ge_Sound *s = ge_LoadSound("Bell.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ge_AudioLoadedCount(), 1);
    EXPECT_EQ(ge_LoadSound("Bell.wav", "sound", GE_SOUND_LIST_SAMPLES), s);
    EXPECT_EQ(ge_FindSound("somewhere/BELL.wav", GE_SOUND_LIST_SAMPLES), s);
    EXPECT_EQ(ge_FindSound("bell.wav", GE_SOUND_LIST_CUTSCENE), nullptr);
    // The extension rule turns bell.ogg into bell.mp3 before the search, so it does not match the
    // loaded .wav.
    EXPECT_EQ(ge_FindSound("bell.ogg", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_EQ(ge_AudioLoadedCount(), 1);
    EXPECT_EQ(ge_Audio().samples.count, 1);
    EXPECT_GT(ge_Sound_Length(s), 44000);
    // Missing, not audio, unknown list.
    test::WriteFile(dir.File("sound/text.wav"), "no sound here");
    EXPECT_EQ(ge_LoadSound("missing.wav", "sound", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_EQ(ge_LoadSound("text.wav", "sound", GE_SOUND_LIST_SAMPLES), nullptr);
    EXPECT_EQ(ge_LoadSound("Bell.wav", "sound", 7), nullptr);
    EXPECT_EQ(ge_Audio().samples.count, 1);
    // The sound is playing when it is unloaded, so unloading must also empty its slot, 36, the
    // first one of the object class.
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_OBJECT, nullptr);
    EXPECT_TRUE(ge_UnloadSound("BELL.WAV", GE_SOUND_LIST_SAMPLES));
    EXPECT_FALSE(ge_UnloadSound("BELL.WAV", GE_SOUND_LIST_SAMPLES));
    EXPECT_EQ(ge_Audio().samples.count, 0);
    EXPECT_EQ(ge_AudioLoadedCount(), 0);
    EXPECT_EQ(ge_Audio().slots[36], nullptr);
}

// Each update with the key held moves the volume by 2. Going down it stops at 2 and not at 0:
// after 98 that takes 48 updates, fewer than the 60 in the loop. Going up it stops at 100. The key
// table is global, so each key is released again.
TEST_F(AudioTest, NumpadKeysStepTheMusicVolume) {
    ge_AudioManager &am = ge_Audio();
    ge_KeyState[0x51] = GE_KEY_DOWN; // numpad 3
    ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(am.classVolumes[GE_AUDIO_MUSIC], 98);
    for (int i = 0; i < 60; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(am.classVolumes[GE_AUDIO_MUSIC], 2);
    ge_KeyState[0x51] = 0;
    ge_KeyState[0x49] = GE_KEY_DOWN; // numpad 9
    for (int i = 0; i < 60; i++)
        ge_AudioUpdate(0);
    EXPECT_FLOAT_EQ(am.classVolumes[GE_AUDIO_MUSIC], 100);
    ge_KeyState[0x49] = 0;
}

TEST(AudioClasses, NamesAndDefaultVolumesOfSceneFiles) {
    // CUTSCENE has no number of its own and shares 3 with GAME_EVENTS. Names match without regard
    // to case, and an unknown or null name gives -1.
    struct Case {
        const char *name;
        int32_t number;
    } cases[] = {{"music", 0},   {"SPEECH", 1},    {"Character_Events", 2}, {"GAME_EVENTS", 3},
                 {"FIGHTS", 4},  {"ENVSOUNDS", 5}, {"OBJECT", 6},           {"CUTSCENE", 3},
                 {"EVENTS", -1}, {"", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(ge_AudioClassByName(c.name), c.number) << c.name;
    EXPECT_EQ(ge_AudioClassByName(nullptr), -1);

    ge_AudioReset();
    const char text[] = "SetDefaultVolume MUSIC 40 SetDefaultVolume NOPE 30 SetDefaultVolume "
                        "fights 20";
    e3dTokenStream stream;
    ASSERT_TRUE(stream.OpenString(text, (int32_t)std::strlen(text)));
    std::vector<char> word((size_t)stream.TokenLimit() + 1);
    std::vector<std::string> passed;
    while (stream.ReadToken(0, word.data()) >= 0) {
        passed.push_back(word.data());
        // The call takes the class name, and after a known class also the number, from the stream.
        // It returns 1 for other words as well, so the result does not tell whether a volume was
        // set.
        EXPECT_EQ(ge_AudioParseDefaultVolume(stream, word.data()), 1);
    }
    ge_AudioManager &am = ge_Audio();
    EXPECT_FLOAT_EQ(am.defaultClassVolumes[GE_AUDIO_MUSIC], 40);
    EXPECT_FLOAT_EQ(am.defaultClassVolumes[GE_AUDIO_FIGHTS], 20);
    // An unknown class takes no number: 30 reaches the loader as a word of its own.
    EXPECT_EQ(passed, (std::vector<std::string>{"SetDefaultVolume", "SetDefaultVolume", "30",
                                                "SetDefaultVolume"}));
    ge_AudioReset();
}

TEST_F(AudioTest, ResetFreesEverythingAndRestoresTheStartValues) {
    Wav("sound/a.wav");
    ge_Sound *s = ge_LoadSound("a.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ge_Sound_PlayInClass(s, 1, GE_AUDIO_FIGHTS, nullptr);
    ge_AudioManager &am = ge_Audio();
    am.masterVolume = 30;
    am.classVolumes[2] = 10;
    am.defaultFarRange = 7;
    am.musicFadeStep = 1;
    // The reset empties the list that held s while it was playing, so s is not used after this;
    // only the manager and the mixed output are looked at.
    ge_AudioReset();
    EXPECT_EQ(am.samples.count, 0);
    EXPECT_EQ(ge_AudioLoadedCount(), 0);
    EXPECT_FLOAT_EQ(am.masterVolume, 100);
    // An applied value of -100 differs from the master volume of 100, so the two do not count as
    // already matched after a reset.
    EXPECT_FLOAT_EQ(am.appliedMasterVolume, -100);
    EXPECT_FLOAT_EQ(am.classVolumes[2], 100);
    EXPECT_FLOAT_EQ(am.defaultFarRange, 1000 * ge_WorldScale);
    EXPECT_FLOAT_EQ(am.musicFadeStep, 4);
    EXPECT_FLOAT_EQ(am.outsideMusicVolume, 60);
    for (ge_Sound *slot : am.slots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Peak(Mix(1000)), 0);
}

// Ticks play the null output by their share of the mixing rate, the fractions carried over;
// a scene rate of 1 or less plays nothing. A half-second sample at 44100 Hz: 22050 frames.
struct TickCase {
    float fps;
    int playingAfter; // ticks after which it still plays
    int endedAfter;   // ticks after which it has ended
};

TEST_F(AudioTest, TicksPlayTheNullOutputByTheirShareOfTheRate) {
    Wav("sound/half.wav", 0.5);
    ge_Sound *s = ge_LoadSound("half.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(s, nullptr);
    // At 70 ticks a second each tick plays 630 frames, so 22050 frames last 35 ticks. At 3000 it
    // is 14.7 frames and 1500 ticks; if the fractions were lost, 1501 ticks of 14 frames would
    // play only 21014 and the sample would not have ended.
    const TickCase cases[] = {{70.0f, 34, 36}, {3000.0f, 1499, 1501}};
    for (const TickCase &c : cases) {
        ge_Sound_PlayInClass(s, 0, GE_AUDIO_SPEECH, nullptr);
        int ticks = 0;
        for (; ticks < c.playingAfter; ++ticks)
            ge_AudioTick(c.fps);
        EXPECT_EQ(ge_Sound_IsPlaying(s), 1) << c.fps;
        for (; ticks < c.endedAfter; ++ticks)
            ge_AudioTick(c.fps);
        EXPECT_EQ(ge_Sound_IsPlaying(s), 0) << c.fps;
    }
    ge_Sound_PlayInClass(s, 0, GE_AUDIO_SPEECH, nullptr);
    // A single tick at rate 1 taken literally would play 44100 frames, twice the sample, so one
    // wrong tick is enough to end it.
    for (int ticks = 0; ticks < 100; ++ticks) {
        ge_AudioTick(1.0f);
        ge_AudioTick(0.0f);
    }
    EXPECT_EQ(ge_Sound_IsPlaying(s), 1);
}

// Following the ticks, a second of the clock leaves the sample playing; following the clock,
// it has ended.
TEST_F(AudioTest, FollowingTheTicksTheClockMovesNothing) {
    Wav("sound/half.wav", 0.5);
    ge_Sound *s = ge_LoadSound("half.wav", "sound", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(s, nullptr);
    // Static storage lets the lambda read the time without capturing it.
    static uint64_t now = 1;
    os::SetTimeSource([] { return now; });
    for (bool ticks : {true, false}) {
        ge_AudioFollowTicks(ticks);
        ge_Sound_PlayInClass(s, 0, GE_AUDIO_SPEECH, nullptr);
        now += 1000000000u;
        // The clock has moved on by twice the sample's length. With ticks in charge and none
        // given, the sound has not advanced; otherwise it is over by the time it is asked.
        EXPECT_EQ(ge_Sound_IsPlaying(s), ticks ? 1 : 0) << ticks;
    }
    // Both settings are global and go back for the tests that follow.
    ge_AudioFollowTicks(true);
    os::SetTimeSource(nullptr);
}

} // namespace
