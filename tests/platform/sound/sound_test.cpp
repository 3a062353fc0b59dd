// The sound layer through the null output: files are made here with libsndfile, played, and
// the mixed frames read back.

#include "platform/sound/sound.h"

#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sound;

namespace {

// Writes interleaved frames with libsndfile in the given format, at the encoder's best
// quality (which keeps an MP3 sine clean enough to measure).
bool WriteFrames(const std::string &path, int rate, int channels, int format,
                 const std::vector<short> &data) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // The level has to be set before the first frames are encoded. On libsndfile's scale 0 is the
    // least compression. The result goes unchecked, so a format without such a setting is still
    // written.
    double level = 0.0;
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    // sf_writef_short counts frames, not single values, so the interleaved size is divided by the
    // channels: 6000 shorts in stereo are 3000 frames.
    sf_writef_short(f, data.data(), sf_count_t(data.size() / size_t(channels)));
    // Closing completes the header and flushes the data, so the file can be loaded as soon as this
    // returns.
    sf_close(f);
    return true;
}

// Writes seconds of a sine of hz (left channel; the right one is silent when stereo).
bool WriteSine(const std::string &path, int rate, double hz, double seconds, int channels = 1,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, double amplitude = 16000) {
    // The cast drops any part of a frame: 0.01 s at 44100 gives 441 frames.
    int frames = (int)(rate * seconds);
    std::vector<short> data((size_t)frames * channels, 0);
    for (int i = 0; i < frames; i++)
        data[(size_t)i * channels] = (short)(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return WriteFrames(path, rate, channels, format, data);
}

// Pulls the next frames out of the null output as left/right pairs. Playback moves on by that many
// frames, so successive calls hear successive stretches of a sound and even a discarded result
// counts. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out((size_t)frames * 2, 0);
    EXPECT_EQ(NullOutput_Mix(out.data(), frames), frames);
    return out;
}

// Frequency of one side (0 left, 1 right) from its rising zero crossings.
double Pitch(const std::vector<int16_t> &out, int rate, int side = 0) {
    // Measures between the first and last rising crossing, so partial periods at the ends don't
    // count. A 441 Hz sine at 44100 crosses every 100 frames: in 22050 frames that is 220
    // crossings from 100 to 22000, and 219 * 44100 / 21900 = 441.
    size_t frames = out.size() / 2;
    int crossings = 0, first = -1, last = -1;
    for (size_t i = 1; i < frames; i++) {
        // Zero counts as not negative, so a run of silence yields no crossings and a wave that
        // touches zero is counted once.
        if (out[(i - 1) * 2 + side] < 0 && out[i * 2 + side] >= 0) {
            if (first < 0)
                first = (int)i;
            last = (int)i;
            crossings++;
        }
    }
    // One crossing spans no period, and first would equal last, making the division below one by
    // zero.
    if (crossings < 2)
        return 0;
    return (crossings - 1) * (double)rate / (last - first);
}

int Peak(const std::vector<int16_t> &out, int side = 0) {
    int peak = 0;
    // Starting at side and stepping by two stays on one side of the pairs. The widening to int
    // lets -32768 give 32768, which an int16_t cannot hold.
    for (size_t i = side; i < out.size(); i += 2)
        peak = std::max(peak, std::abs((int)out[i]));
    return peak;
}

// Gives a test a running 16-bit null-output mixer at 44100 with 41 channels, whose sound advances
// only when the test calls Mix. Tests needing another setup call Start again. The sound layer's
// state is global, so TearDown has to undo whatever a test changed.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { Start(44100, MIXER_16BIT, 41); }

    // Closes first, because the output kind cannot be changed while a mixer runs. That close also
    // frees loaded samples, so a test that calls this must load its samples afterwards. With clock
    // following off, real time passing between calls does not move playback, and exact positions
    // can be checked.
    void Start(int rate, int mixer, int channels) {
        FSOUND_Close();
        ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_NONE));
        ASSERT_TRUE(FSOUND_SetMixer(mixer));
        ASSERT_TRUE(FSOUND_Init(rate, channels, 0));
        NullOutput_FollowClock(false);
    }

    // Runs even when an ASSERT ended the test early, so the switches a test may have left flipped
    // are reset here. The close comes before FSOUND_SetOutput, which refuses a change while the
    // mixer runs.
    void TearDown() override {
        WavThroughSndfile(true);
        FSOUND_Close();
        // The output and mixer kinds outlive a close: the start-up ones again.
        FSOUND_SetOutput(OUTPUT_DEVICE);
        FSOUND_SetMixer(MIXER_16BIT);
        NullOutput_FollowClock(true);
        os::SetTimeSource(nullptr);
    }

    // Writes the tone into the test's directory and loads it without looping. Reusing a name
    // overwrites the earlier file. The result is null when loading fails, which callers check
    // where it matters.
    FSOUND_SAMPLE *Sine(const std::string &name, int rate, double hz, double seconds,
                        int channels = 1) {
        EXPECT_TRUE(WriteSine(dir.File(name), rate, hz, seconds, channels));
        return FSOUND_Sample_Load(FSOUND_FREE, dir.File(name).c_str(), LOOP_OFF, 0);
    }

    // gtest builds a new fixture object for each test, so file names need to be distinct only
    // within one test.
    test::TempDir dir;
};

TEST(SoundDriverTest, NullOutputListsOneDriver) {
    EXPECT_EQ(FSOUND_GetVersion(), 3.40f);
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_NONE));
    // An unknown kind is refused and the earlier choice stays, as the single driver counted next
    // shows.
    EXPECT_FALSE(FSOUND_SetOutput(7));
    EXPECT_EQ(FSOUND_GetNumDrivers(), 1);
    // Driver numbers start at 0, so with one driver both 1 and -1 are out of range.
    ASSERT_NE(FSOUND_GetDriverName(0), nullptr);
    EXPECT_EQ(FSOUND_GetDriverName(1), nullptr);
    EXPECT_EQ(FSOUND_GetDriverName(-1), nullptr);
    EXPECT_FALSE(FSOUND_SetDriver(1));
    EXPECT_TRUE(FSOUND_SetDriver(0));
    EXPECT_TRUE(FSOUND_SetHWND(nullptr));
}

// Asks for the real device but expects the null output in its place. This depends on the process
// being headless, which is why the tests that turn that off turn it on again at their end.
TEST(SoundDriverTest, DeviceOutputIsNullWhenHeadless) {
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_DEVICE));
    EXPECT_EQ(FSOUND_GetNumDrivers(), 1);
    ASSERT_TRUE(FSOUND_Init(44100, 41, 0));
    EXPECT_TRUE(NullOutputActive());
    EXPECT_FALSE(FSOUND_SetOutput(OUTPUT_NONE)); // not while the mixer runs
    FSOUND_Close();
    EXPECT_FALSE(NullOutputActive());
}

TEST(SoundDriverTest, MachineWithoutSoundDeviceHasNoDriver) {
    os::SetHeadless(false);
    const char *old = getenv("SDL_AUDIODRIVER");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "veskar-no-such-driver", 1);
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_DEVICE));
    EXPECT_EQ(FSOUND_GetNumDrivers(), 0);
    EXPECT_FALSE(FSOUND_SetDriver(0));
    EXPECT_FALSE(FSOUND_Init(44100, 41, 0));
    // A rate of 0 is how the layer reports that no mixer is running, here after a failed start.
    EXPECT_EQ(MixerRate(), 0);
    FSOUND_Close();
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    os::SetHeadless(true);
}

TEST(SoundDriverTest, DeviceOutputPlaysThroughSdl) {
    // SDL's dummy driver stands for a sound card: a device thread pulls mixed frames.
    os::SetHeadless(false);
    const char *old = getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_DEVICE));
    // Where SDL offers no dummy driver, the playing checks are skipped and only the closing ones
    // below remain.
    if (FSOUND_GetNumDrivers() > 0) {
        ASSERT_NE(FSOUND_GetDriverName(0), nullptr);
        ASSERT_TRUE(FSOUND_SetDriver(0));
        ASSERT_TRUE(FSOUND_Init(22050, 41, 0));
        EXPECT_FALSE(NullOutputActive());
        EXPECT_EQ(MixerRate(), 22050);
        test::TempDir dir;
        ASSERT_TRUE(WriteSine(dir.File("tone.wav"), 22050, 441, 0.5));
        // Looping keeps the half-second tone alive however long the machine takes to reach the
        // checks below.
        FSOUND_SAMPLE *s =
            FSOUND_Sample_Load(FSOUND_FREE, dir.File("tone.wav").c_str(), LOOP_NORMAL, 0);
        int ch = FSOUND_PlaySound(FSOUND_FREE, s);
        EXPECT_GE(ch, 0);
        // Changes the channel while the device thread may be mixing it, and the sleep then gives
        // that thread time to pull frames.
        EXPECT_TRUE(FSOUND_SetFrequency(ch, 30000));
        os::Sleep(30);
        EXPECT_TRUE(FSOUND_IsPlaying(ch)); // looping
        std::vector<int16_t> out(200);
        EXPECT_EQ(NullOutput_Mix(out.data(), 100), 0); // not the null output
    }
    FSOUND_Close();
    EXPECT_EQ(MixerRate(), 0);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    os::SetHeadless(true);
}

// Runs accepted and refused settings through one sequence. A refused start must leave both rate
// and bits at 0. The last two rows step just outside the channel range, at 0 and at one above
// MaxChannels.
TEST(SoundDriverTest, MixerStartsAtTheRatesAndResolutionsAsked) {
    struct Case {
        int rate, mixer, channels;
        bool ok;
        int bits;
    } cases[] = {
        {44100, MIXER_16BIT, 41, true, 16},
        {22050, MIXER_16BIT, 41, true, 16},
        {22050, MIXER_8BIT, 41, true, 8},
        {4000, MIXER_16BIT, 41, false, 0},
        {400000, MIXER_16BIT, 41, false, 0},
        {44100, MIXER_16BIT, 0, false, 0},
        {44100, MIXER_16BIT, MaxChannels + 1, false, 0},
    };
    ASSERT_TRUE(FSOUND_SetOutput(OUTPUT_NONE));
    EXPECT_FALSE(FSOUND_SetMixer(3));
    for (const Case &c : cases) {
        ASSERT_TRUE(FSOUND_SetMixer(c.mixer));
        EXPECT_EQ(FSOUND_Init(c.rate, c.channels, 0), c.ok) << c.rate << " " << c.channels;
        EXPECT_EQ(MixerRate(), c.ok ? c.rate : 0);
        EXPECT_EQ(MixerBits(), c.bits);
        // Also called after a refused start, so the next case begins with no mixer running.
        FSOUND_Close();
    }
}

// The expected pitch is the tone's 441 Hz times the channel frequency over the file's 44100: at
// 66150 that is 441 * 1.5 = 661.5. The mixer's rate must not affect it, so some cases repeat at
// 22050.
TEST_F(SoundTest, SineKeepsItsPitchAndFollowsTheChannelFrequency) {
    struct Case {
        int mixRate;
        int frequency; // 0: the sample's own
        double hz;
    } cases[] = {
        {44100, 0, 441}, {44100, 88200, 882},   {44100, 22050, 220.5},
        {22050, 0, 441}, {22050, 66150, 661.5},
    };
    for (const Case &c : cases) {
        // Restarting frees the sample of the case before, so a fresh one is loaded each time
        // round.
        Start(c.mixRate, MIXER_16BIT, 41);
        FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 2.0);
        ASSERT_NE(s, nullptr);
        int32_t frequency = 0;
        ASSERT_TRUE(FSOUND_Sample_GetDefaults(s, &frequency, nullptr, nullptr, nullptr));
        EXPECT_EQ(frequency, 44100);
        int ch = FSOUND_PlaySound(FSOUND_FREE, s);
        ASSERT_GE(ch, 0);
        if (c.frequency) {
            EXPECT_TRUE(FSOUND_SetFrequency(ch, c.frequency));
            EXPECT_EQ(FSOUND_GetFrequency(ch), c.frequency);
        }
        // Half a second of output. Even at 88200, double speed, this uses one second of the
        // two-second tone, so the sample cannot run out during the measurement.
        std::vector<int16_t> out = Mix(c.mixRate / 2);
        EXPECT_NEAR(Pitch(out, c.mixRate), c.hz, c.hz * 0.005) << c.mixRate << " " << c.frequency;
        EXPECT_NEAR(Peak(out), 16000, 200);
        // No panning: both sides carry a mono sample.
        EXPECT_EQ(Peak(out, 1), Peak(out));
    }
}

TEST_F(SoundTest, FrequencyChangesWhilePlaying) {
    FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 2.0);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 441, 2);
    ASSERT_TRUE(FSOUND_SetFrequency(ch, 66150));
    EXPECT_NEAR(Pitch(Mix(22050), 44100), 661.5, 3);
    // A frequency out of range is refused and the last good one stays, unlike a volume, which is
    // clamped.
    EXPECT_FALSE(FSOUND_SetFrequency(ch, MinFrequency - 1));
    EXPECT_FALSE(FSOUND_SetFrequency(ch, MaxFrequency + 1));
    EXPECT_EQ(FSOUND_GetFrequency(ch), 66150);
}

TEST_F(SoundTest, VolumeScalesTheChannelAndIsClamped) {
    FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 2.0);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    EXPECT_EQ(FSOUND_GetVolume(ch), 255);
    // 4410 frames hold about 44 periods of the tone, so each of these stretches reaches the full
    // peak and they can be compared.
    int full = Peak(Mix(4410));
    ASSERT_TRUE(FSOUND_SetVolume(ch, 127));
    // For a full peak of 16000 this expects 16000 * 127 / 255 = 7968, with 2 allowed for rounding.
    EXPECT_NEAR(Peak(Mix(4410)), full * 127 / 255, 2);
    ASSERT_TRUE(FSOUND_SetVolume(ch, 0));
    EXPECT_EQ(Peak(Mix(4410)), 0);
    // Volume 0 silences a channel without ending it.
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    FSOUND_SetVolume(ch, 300);
    EXPECT_EQ(FSOUND_GetVolume(ch), 255);
    FSOUND_SetVolume(ch, -5);
    EXPECT_EQ(FSOUND_GetVolume(ch), 0);
}

TEST_F(SoundTest, SampleEndsByItselfUnlessLooping) {
    FSOUND_SAMPLE *s = Sine("short.wav", 44100, 441, 1000 / 44100.0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FSOUND_Sample_GetLength(s), 1000u);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    // Mixer and file share one rate, so one mixed frame uses one sample frame: after 999 of 1000
    // the channel still plays, and two more take it past the end.
    Mix(999);
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_EQ(FSOUND_GetCurrentPosition(ch), 999u);
    Mix(2);
    EXPECT_FALSE(FSOUND_IsPlaying(ch));
    EXPECT_EQ(Peak(Mix(100)), 0);

    ASSERT_TRUE(FSOUND_Sample_SetLoopMode(s, LOOP_NORMAL));
    EXPECT_FALSE(FSOUND_Sample_SetLoopMode(s, 5));
    ch = FSOUND_PlaySound(FSOUND_FREE, s);
    // The loop mode counts for plays that start later.
    FSOUND_Sample_SetLoopMode(s, LOOP_OFF);
    // Ten passes of the 1000-frame sample. The last 200 values checked below are 100 frames, one
    // whole period of 441 Hz, so a peak must appear if it still loops.
    std::vector<int16_t> out = Mix(10000);
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_GT(Peak(std::vector<int16_t>(out.end() - 200, out.end())), 1000);
}

// With a single channel the second sound has to take the place of the first, yet it gets a
// different number. Calls with the old number must fail and leave the new sound's volume, pause
// state and playback as they were.
TEST_F(SoundTest, StaleChannelNumberNeverTouchesTheNextSound) {
    Start(44100, MIXER_16BIT, 1);
    FSOUND_SAMPLE *a = Sine("a.wav", 44100, 441, 0.01);
    FSOUND_SAMPLE *b = Sine("b.wav", 44100, 441, 1.0);
    int chA = FSOUND_PlaySound(FSOUND_FREE, a);
    ASSERT_GE(chA, 0);
    // The first sound lasts 441 frames, so 1000 end it and free the channel.
    Mix(1000);
    ASSERT_FALSE(FSOUND_IsPlaying(chA));
    int chB = FSOUND_PlaySound(FSOUND_FREE, b);
    ASSERT_GE(chB, 0);
    EXPECT_NE(chA, chB);
    EXPECT_FALSE(FSOUND_SetVolume(chA, 0));
    EXPECT_FALSE(FSOUND_StopSound(chA));
    EXPECT_FALSE(FSOUND_SetFrequency(chA, 8000));
    EXPECT_FALSE(FSOUND_SetPaused(chA, true));
    EXPECT_TRUE(FSOUND_IsPlaying(chB));
    EXPECT_EQ(FSOUND_GetVolume(chB), 255);
    EXPECT_GT(Peak(Mix(1000)), 15000);
    // The one channel is busy.
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, a), -1);
    EXPECT_EQ(FSOUND_PlaySound(3, a), -1);
    EXPECT_TRUE(FSOUND_StopSound(chB));
    EXPECT_FALSE(FSOUND_IsPlaying(chB));
    EXPECT_EQ(Peak(Mix(1000)), 0);
}

TEST_F(SoundTest, PauseHoldsTheChannelWhereItIs) {
    FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 1.0);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    Mix(1000);
    ASSERT_TRUE(FSOUND_SetPaused(ch, true));
    EXPECT_TRUE(FSOUND_GetPaused(ch));
    // 5000 frames pass in silence while the position stays at 1000. After resuming, 1000 more
    // frames bring it to 2000, so nothing was skipped. A paused channel still counts as playing.
    EXPECT_EQ(Peak(Mix(5000)), 0);
    EXPECT_EQ(FSOUND_GetCurrentPosition(ch), 1000u);
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    FSOUND_SetPaused(ch, false);
    EXPECT_GT(Peak(Mix(1000)), 15000);
    EXPECT_EQ(FSOUND_GetCurrentPosition(ch), 2000u);
}

TEST_F(SoundTest, StereoKeepsItsSides) {
    FSOUND_SAMPLE *s = Sine("stereo.wav", 22050, 441, 1.0, 2);
    ASSERT_NE(s, nullptr);
    FSOUND_PlaySound(FSOUND_FREE, s);
    // The file has half the mixer's rate, so these 22050 frames use 11025 of its own, half its
    // length.
    std::vector<int16_t> out = Mix(22050);
    EXPECT_NEAR(Pitch(out, 44100), 441, 2);
    EXPECT_EQ(Peak(out, 1), 0);
}

// An 8-bit result is still delivered in 16-bit values, but the low byte must be zero. 16000 itself
// cannot occur, only neighbours such as 15872 and 16128, which both pass the peak check.
TEST_F(SoundTest, EightBitMixerQuantisesTheOutput) {
    Start(22050, MIXER_8BIT, 41);
    FSOUND_SAMPLE *s = Sine("sine.wav", 22050, 441, 1.0);
    FSOUND_PlaySound(FSOUND_FREE, s);
    std::vector<int16_t> out = Mix(2205);
    EXPECT_GT(Peak(out), 15000);
    for (int16_t v : out)
        ASSERT_EQ(v & 0xFF, 0);
}

TEST_F(SoundTest, FilesThatAreNotSoundLoadNothing) {
    WriteSine(dir.File("good.wav"), 22050, 441, 0.5);
    std::string good = test::ReadFile(dir.File("good.wav"));
    // Thirty bytes end inside the format chunk, which takes bytes 12 to 36 of a plain PCM file.
    test::WriteFile(dir.File("cut.wav"), good.substr(0, 30));
    test::WriteFile(dir.File("empty.wav"), "");
    test::WriteFile(dir.File("empty.mp3"), "");
    test::WriteFile(dir.File("text.wav"), "this is not a sound file at all\n");
    test::WriteFile(dir.File("text.mp3"), std::string(5000, 'x'));
    test::WriteFile(dir.File("noise.ogg"), std::string(3000, '\xff'));
    const char *names[] = {"missing.wav", "missing.mp3", "cut.wav",  "empty.wav",
                           "empty.mp3",   "text.wav",    "text.mp3", "noise.ogg"};
    for (const char *name : names) {
        EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, dir.File(name).c_str(), LOOP_OFF, 0), nullptr)
            << name;
        EXPECT_EQ(FSOUND_Stream_OpenFile(dir.File(name).c_str(), LOOP_OFF, 0), nullptr) << name;
    }
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, nullptr, LOOP_OFF, 0), nullptr);
    EXPECT_EQ(FSOUND_Sample_Load(3, dir.File("good.wav").c_str(), LOOP_OFF, 0), nullptr);
    // The intact file loads after all the refusals, so the failures left the loader usable and
    // were due to the contents or arguments.
    EXPECT_NE(FSOUND_Sample_Load(FSOUND_FREE, dir.File("good.wav").c_str(), LOOP_OFF, 0), nullptr);
}

// The frames libsndfile counts in a file; -1 when it does not open it.
int64_t SndfileFrames(const std::string &path) {
    // When reading, sf_open expects the format field to be zero and fills in the rest, including
    // the frame count returned after the close.
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

TEST_F(SoundTest, PlainWavFilesReadAsLibsndfileReadsThem) {
    // Each kind is written as a plain WAV, which the layer reads itself, and as an extensible
    // one, which goes to libsndfile: both load the same frames, as many as libsndfile counts.
    // A plain file with a chunk of odd length before its format, and one cut short in its
    // data, load as libsndfile loads them too.
    struct Case {
        const char *name;
        int channels, pcm;
    } cases[] = {
        {"16-bit mono", 1, SF_FORMAT_PCM_16},
        {"16-bit stereo", 2, SF_FORMAT_PCM_16},
        {"8-bit mono", 1, SF_FORMAT_PCM_U8},
        {"16-bit, three channels", 3, SF_FORMAT_PCM_16},
    };
    const int rate = 44100, frames = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<short> data(size_t(frames) * size_t(c.channels));
        // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run. Noise
        // shows up a shifted or dropped frame, which a smooth tone might hide.
        uint32_t x = 12345;
        for (short &v : data) {
            x = x * 1103515245u + 12345u;
            v = short(x >> 16);
        }
        // Puts both extremes of the 16-bit range in the data.
        data[0] = -32768, data[1] = 32767;
        const std::string plain = dir.File("plain.wav"), wide = dir.File("wide.wav"),
                          listed = dir.File("listed.wav"), cut = dir.File("cut.wav");
        ASSERT_TRUE(WriteFrames(plain, rate, c.channels, SF_FORMAT_WAV | c.pcm, data));
        ASSERT_TRUE(WriteFrames(wide, rate, c.channels, SF_FORMAT_WAVEX | c.pcm, data));
        const std::string bytes = test::ReadFile(plain);
        // The chunk inserted below goes in at byte 12, so the format chunk must start exactly
        // there.
        ASSERT_EQ(bytes.substr(12, 4), "fmt ");
        // Bytes 20 and 21 hold the format tag, stored low byte first. 0xFFFE marks the extensible
        // kind.
        ASSERT_EQ(test::ReadFile(wide).substr(20, 2), std::string("\xFE\xFF", 2)); // not plain
        // The inserted chunk is a four-byte name, the length 3, three bytes of content and one pad
        // byte, since RIFF chunks start at even offsets. The explicit 12 is needed because the
        // text holds zero bytes, where a plain C string would end.
        test::WriteFile(listed, bytes.substr(0, 12) + std::string("LIST\x03\0\0\0abc\0", 12) +
                                    bytes.substr(12));
        // Drops 7 frames of 16-bit data and one byte more. In 16-bit mono that is 15 of 6000
        // bytes, leaving 2992 whole frames and half of another.
        test::WriteFile(cut, bytes.substr(0, bytes.size() - size_t(c.channels) * 2 * 7 - 1));

        // Starts a new mixer for each file, so results begin at the same state and can be compared
        // value by value. It mixes the full 3000 frames even for the shortened file, which keeps
        // the sizes equal.
        auto played = [&](const std::string &path) {
            Start(rate, MIXER_16BIT, 41);
            FSOUND_SAMPLE *s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), LOOP_OFF, 0);
            EXPECT_NE(s, nullptr) << path;
            if (!s)
                return std::vector<int16_t>();
            EXPECT_EQ(int64_t(FSOUND_Sample_GetLength(s)), SndfileFrames(path)) << path;
            FSOUND_PlaySound(FSOUND_FREE, s);
            return Mix(frames);
        };
        const std::vector<int16_t> expected = played(wide);
        EXPECT_EQ(SndfileFrames(wide), frames);
        // Guards against the comparisons passing because everything was silent.
        EXPECT_GT(Peak(expected), 1000);
        const std::vector<int16_t> shorter = played(cut);
        ASSERT_EQ(shorter.size(), expected.size());
        EXPECT_LT(SndfileFrames(cut), frames);
        // Only the frames still in the shortened file are compared, two output values for each.
        EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + 2 * SndfileFrames(cut),
                               expected.begin()));
        // Without libsndfile the plain ones still load, the same; the others do not.
        WavThroughSndfile(false);
        EXPECT_EQ(played(plain), expected);
        EXPECT_EQ(played(listed), expected);
        for (const std::string &other : {wide, cut})
            EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, other.c_str(), LOOP_OFF, 0), nullptr)
                << other;
        // Switched back within the loop, because the next case loads the extensible file again.
        WavThroughSndfile(true);
    }
}

TEST_F(SoundTest, Mp3LoadsUnderAnyNameButWav) {
    const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    ASSERT_TRUE(WriteSine(dir.File("sine.mp3"), 44100, 441, 1.0, 1, mp3));
    std::string bytes = test::ReadFile(dir.File("sine.mp3"));
    // The same MP3 bytes under another extension, so the name cannot be what identifies them.
    test::WriteFile(dir.File("sine.ogg"), bytes);
    for (const char *name : {"sine.mp3", "sine.ogg"}) {
        FSOUND_SAMPLE *s = FSOUND_Sample_Load(FSOUND_FREE, dir.File(name).c_str(), LOOP_OFF, 0);
        ASSERT_NE(s, nullptr) << name;
        // One second is 44100 frames, but MP3 encoding works in blocks and adds padding, so only a
        // lower bound is checked.
        EXPECT_GT(FSOUND_Sample_GetLength(s), 40000u);
        int ch = FSOUND_PlaySound(FSOUND_FREE, s);
        Mix(4410); // past the encoder's lead-in
        EXPECT_NEAR(Pitch(Mix(22050), 44100), 441, 3) << name;
        // Keeps this tone out of the next file's pitch measurement.
        FSOUND_StopSound(ch);
    }
}

TEST_F(SoundTest, StreamPlaysLoopsAndStops) {
    struct Case {
        const char *name;
        int rate, channels, format;
    } cases[] = {
        {"music.wav", 22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"music.mp3", 44100, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        ASSERT_TRUE(WriteSine(dir.File(name), c.rate, 441, 0.5, c.channels, c.format));
        FSOUND_STREAM *looping = FSOUND_Stream_OpenFile(dir.File(name).c_str(), LOOP_NORMAL, 0);
        ASSERT_NE(looping, nullptr) << name;
        EXPECT_GT(FSOUND_Stream_GetLength(looping), 0);
        int ch = FSOUND_Stream_Play(FSOUND_FREE, looping);
        ASSERT_GE(ch, 0);
        Mix(2205);
        // Three passes of the file and it still plays, at the file's pitch.
        std::vector<int16_t> out = Mix(66150);
        EXPECT_TRUE(FSOUND_IsPlaying(ch)) << name;
        // The first 10000 frames after the skipped 2205 lie within the first half-second pass, so
        // the join between passes cannot disturb the pitch.
        EXPECT_NEAR(Pitch(std::vector<int16_t>(out.begin(), out.begin() + 20000), 44100), 441, 3);
        EXPECT_GT(Peak(std::vector<int16_t>(out.end() - 20000, out.end())), 10000);
        // The position is counted within the file and does not grow with the number of passes.
        EXPECT_LE(FSOUND_Stream_GetPosition(looping), (uint32_t)FSOUND_Stream_GetLength(looping));
        // Playing again starts from the beginning on a new channel number.
        int again = FSOUND_Stream_Play(FSOUND_FREE, looping);
        EXPECT_FALSE(FSOUND_IsPlaying(ch));
        EXPECT_TRUE(FSOUND_IsPlaying(again));
        EXPECT_LT(FSOUND_Stream_GetPosition(looping), 10u);
        EXPECT_TRUE(FSOUND_Stream_Stop(looping));
        EXPECT_FALSE(FSOUND_IsPlaying(again));

        FSOUND_STREAM *once = FSOUND_Stream_OpenFile(dir.File(name).c_str(), LOOP_OFF, 0);
        ch = FSOUND_Stream_Play(FSOUND_FREE, once);
        // Well over the half second the file lasts, which leaves room for MP3 padding.
        Mix(44100 + 8000);
        EXPECT_FALSE(FSOUND_IsPlaying(ch)) << name;
        // Played again so that the close below hits a stream that is sounding. After it the handle
        // is refused by play and stop alike.
        ch = FSOUND_Stream_Play(FSOUND_FREE, once);
        FSOUND_Stream_Close(once);
        EXPECT_FALSE(FSOUND_IsPlaying(ch));
        EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, once), -1);
        EXPECT_FALSE(FSOUND_Stream_Stop(once));
        FSOUND_Stream_Close(looping);
    }
}

TEST_F(SoundTest, FreedSampleStopsItsChannelsAndIsRefused) {
    FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 1.0);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    FSOUND_Sample_Free(s);
    EXPECT_FALSE(FSOUND_IsPlaying(ch));
    // The freed handle is still passed in on purpose: the calls must answer with 0, -1 or false.
    EXPECT_EQ(FSOUND_Sample_GetLength(s), 0u);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, s), -1);
    EXPECT_FALSE(FSOUND_Sample_GetDefaults(s, nullptr, nullptr, nullptr, nullptr));
    FSOUND_Sample_Free(s); // twice is harmless
}

TEST_F(SoundTest, PlayNeedsARunningMixer) {
    FSOUND_SAMPLE *s = Sine("sine.wav", 44100, 441, 1.0);
    FSOUND_Close();
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, s), -1); // freed by the close as well
    std::vector<int16_t> out(200);
    EXPECT_EQ(NullOutput_Mix(out.data(), 100), 0);
}

// Nanoseconds, moved by hand by the test below.
uint64_t fakeNow = 0;
uint64_t FakeClock() { return fakeNow; }

TEST_F(SoundTest, NullOutputMovesOnWithTheClock) {
    // The fake clock has its start value and is installed before following is turned on, so no
    // real time enters the count.
    fakeNow = 1000000000;
    os::SetTimeSource(FakeClock);
    NullOutput_FollowClock(true);
    FSOUND_SAMPLE *s = Sine("short.wav", 44100, 441, 0.1);
    int ch = FSOUND_PlaySound(FSOUND_FREE, s);
    fakeNow += 50000000; // 50 ms
    // Asking about the channel is enough to bring it up to date; the test never calls Mix. 50 ms
    // at 44100 is 2205 frames of the sample's 4410, and 60 ms more passes its end.
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
    EXPECT_NEAR(FSOUND_GetCurrentPosition(ch), 2205u, 1);
    fakeNow += 60000000;
    EXPECT_FALSE(FSOUND_IsPlaying(ch));
    // A long jump is caught up without hanging.
    FSOUND_Sample_SetLoopMode(s, LOOP_NORMAL);
    ch = FSOUND_PlaySound(FSOUND_FREE, s);
    // The cast keeps the product in 64 bits, as 3600 * 1000000000 overflows an int. An hour at
    // 44100 is 158760000 frames to catch up on.
    fakeNow += uint64_t(3600) * 1000000000;
    EXPECT_TRUE(FSOUND_IsPlaying(ch));
}

} // namespace
