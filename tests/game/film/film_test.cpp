// The film player on headless surfaces, and the film commands run from one-line scripts.

#include "game/film/film.h"

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/script_driver.h"
#include "game/core/units.h"
#include "game/core/warning_log.h"
#include "game/screen/overlay_fixture.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using overlaytest::kHeight;
using overlaytest::kWidth;

// A film of solid colours, frames pictures each.
void MakeFilm(const std::string &path, const std::vector<uint32_t> &colours, int frames,
              media::Codec codec = media::Codec::Raw, int w = kWidth, int h = kHeight,
              int tone = 0) {
    // A film holds the number of colours times frames pictures. The ASSERTs below leave only this
    // function, so after a failure here the calling test still runs on.
    media::EncoderOptions o;
    o.codec = codec;
    o.width = w;
    o.height = h;
    o.toneHz = tone;
    media::Encoder *e = media::Encoder_Open(path.c_str(), o, nullptr);
    ASSERT_NE(e, nullptr);
    // One picture of 32-bit pixels, refilled for each colour and written again for each repeat.
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (uint32_t c : colours) {
        std::fill(px.begin(), px.end(), c);
        for (int n = 0; n < frames; ++n)
            ASSERT_TRUE(media::Encoder_Write(e, px.data()));
    }
    ASSERT_TRUE(media::Encoder_Close(e));
}

uint32_t Rgb(surface::DirectDrawSurface *s, int x, int y) {
    return surface::PixelFormat_ToArgb(s->Format(), textrig::Pixel(s, x, y)) & 0xFFFFFF;
}

// Runs the player on a back surface of 16 or 32 bits. The film system is started for each test and
// shut down after it, so films left open by a test don't reach the next one.
class FilmTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        screen.Open(GetParam());
        savedTick = ge_Thread.tickPerFrame;
        // The tests count exactly one picture for each call under this setting, so it is fixed
        // here and the old value comes back in TearDown.
        ge_Thread.tickPerFrame = 1;
        // Has to come before any ge_FilmOpen, which gives null while the film system is not
        // started.
        ge_GetGameParts().FilmInit(reinterpret_cast<e3dWord>(screen.back));
    }
    void TearDown() override {
        // Comes before the screen closes, because open films still hold references to their target
        // surfaces.
        ge_GetGameParts().FilmShutdown();
        ge_Thread.tickPerFrame = savedTick;
        screen.Close();
    }
    // Colours as the surface holds them (16-bit surfaces cut the channels).
    uint32_t Shown(uint32_t c) {
        if (GetParam() == 32)
            return c;
        // Cuts to 5-6-5 and expands again. 0x3366CC becomes 6, 25 and 25, packed as 0x3339, before
        // it is turned back into 0xRRGGBB.
        return surface::PixelFormat_ToArgb(surface::PixelFormat_R5G6B5(),
                                           ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 |
                                               ((c >> 3) & 0x1F)) &
               0xFFFFFF;
    }

    test::TempDir dir;
    overlaytest::OverlayFixture screen;
    int32_t savedTick = 0;
};

TEST_P(FilmTest, OnePicturePerCallThenTheEnd) {
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x3366CC};
    MakeFilm(dir.File("a.avi"), colours, 2);
    VidStrm *film = ge_FilmOpen(dir.File("A.AVI").c_str(), screen.back); // any letter case
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(film->decoderControl, nullptr);
    EXPECT_EQ(film->frameParams.size, 44u);
    EXPECT_EQ(film->frameParams.fourcc, 0x30355649u);
    // Three colours of two pictures each make six calls, and n / 2 picks the colour: calls 0 and 1
    // are red, 2 and 3 green, 4 and 5 the last one.
    for (int n = 0; n < 6; ++n) {
        ASSERT_EQ(ge_FilmNextFrame(film, 0), 1) << n;
        EXPECT_EQ(Rgb(screen.back, 0, 0), Shown(colours[size_t(n) / 2])) << n;
        // The opposite corner shows that the picture fills the whole surface.
        EXPECT_EQ(Rgb(screen.back, kWidth - 1, kHeight - 1), Shown(colours[size_t(n) / 2]));
    }
    // Without looping, the call after the last picture returns 0. The film stays open until
    // ge_FilmClose.
    EXPECT_EQ(ge_FilmNextFrame(film, 0), 0);
    ge_FilmClose(film);
    EXPECT_EQ(ge_FilmOpenCount(), 0);
}

TEST_P(FilmTest, LoopStartsAgainAndBigFilmsScaleDown) {
    // Larger than any film surface of old: scaled straight onto the screen.
    MakeFilm(dir.File("big.avi"), {0x102030, 0xC0B0A0}, 1, media::Codec::Raw, 800, 600);
    VidStrm *film = ge_FilmOpen(dir.File("big.avi").c_str(), screen.back);
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(ge_FilmNextFrame(film, 1), 1);
    // The film has two pictures, so this call shows the last one and the next has to wrap round
    // instead of returning 0.
    EXPECT_EQ(ge_FilmNextFrame(film, 1), 1);
    EXPECT_EQ(ge_FilmNextFrame(film, 1), 1); // the first picture again
    EXPECT_EQ(Rgb(screen.back, 5, 5), Shown(0x102030));
    ge_FilmClose(film);
}

TEST_P(FilmTest, EachFilmOwnsItsTargetAndTheShutdownClosesThem) {
    MakeFilm(dir.File("a.avi"), {0xFF0000}, 2);
    MakeFilm(dir.File("b.avi"), {0x0000FF}, 2);
    // A second target of the same size and depth, so a picture drawn to the wrong surface would
    // show up as the wrong colour.
    surface::DirectDrawSurface *other = screen.rig.Make(kWidth, kHeight, GetParam());
    VidStrm *a = ge_FilmOpen(dir.File("a.avi").c_str(), screen.back);
    VidStrm *b = ge_FilmOpen(dir.File("b.avi").c_str(), other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ge_FilmOpenCount(), 2);
    EXPECT_EQ(ge_FilmNextFrame(a, 0), 1);
    EXPECT_EQ(ge_FilmNextFrame(b, 0), 1);
    // Read only after both films have drawn, so that drawing b is also shown to leave a's target
    // alone.
    EXPECT_EQ(Rgb(screen.back, 1, 1), Shown(0xFF0000));
    EXPECT_EQ(Rgb(other, 1, 1), Shown(0x0000FF));
    ge_FilmClose(a);
    // A closed film gives 0 like a finished one, and closing it twice neither fails nor disturbs
    // b, which plays its second picture below.
    EXPECT_EQ(ge_FilmNextFrame(a, 0), 0); // no longer listed
    ge_FilmClose(a);                      // ignored
    EXPECT_EQ(ge_FilmNextFrame(b, 0), 1);
    other->Release(); // the film keeps its own reference
    ge_GetGameParts().FilmShutdown();
    // Film b was never closed by the test, so the shutdown must have taken it off the list.
    EXPECT_EQ(ge_FilmOpenCount(), 0);
    // The same file opened earlier in this test, so the null comes from the film system being down
    // and not from the file.
    EXPECT_EQ(ge_FilmOpen(dir.File("a.avi").c_str(), screen.back), nullptr); // not started
}

TEST_P(FilmTest, WhatDoesNotPlayGivesNull) {
    // The file exists but holds no film, which is a different failure from the missing path and
    // the null path below.
    test::WriteFile(dir.File("junk.avi"), std::string(300, 'x'));
    EXPECT_EQ(ge_FilmOpen(dir.File("missing.avi").c_str(), screen.back), nullptr);
    EXPECT_EQ(ge_FilmOpen(dir.File("junk.avi").c_str(), screen.back), nullptr);
    EXPECT_EQ(ge_FilmOpen(nullptr, screen.back), nullptr);
    EXPECT_EQ(ge_FilmNextFrame(nullptr, 0), 0);
    // Failed opens must leave nothing behind in the list of open films.
    EXPECT_EQ(ge_FilmOpenCount(), 0);
}

TEST_P(FilmTest, TheSoundPlaysOnItsOwnStream) {
    MakeFilm(dir.File("tone.avi"), {0x808080}, 25, media::Codec::Raw, 32, 24, 440);
    // The output is chosen before FSOUND_Init, and the sound system runs before the film opens,
    // since the film is expected to have its stream straight away.
    ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_NONE));
    ASSERT_TRUE(sound::FSOUND_Init(44100, 8, 0));
    // Stops the null output from following the clock, so sound advances only through the Mix calls
    // below and the result doesn't depend on timing.
    sound::NullOutput_FollowClock(false);
    VidStrm *film = ge_FilmOpen(dir.File("tone.avi").c_str(), screen.back);
    ASSERT_NE(film, nullptr);
    ASSERT_NE(film->soundStream, nullptr);
    int peak = 0;
    // Room for 1764 stereo pairs, which last 40 ms at 44100 Hz.
    std::vector<int16_t> mixed(2 * 1764);
    // One picture and 40 ms of sound in turn, for up to 0.4 seconds. Mixing piece by piece gives
    // the stream time to deliver, as the peak is taken over all the rounds.
    for (int n = 0; n < 10 && ge_FilmNextFrame(film, 0); ++n) {
        ASSERT_EQ(sound::NullOutput_Mix(mixed.data(), 1764), 1764);
        for (int16_t v : mixed)
            peak = std::max(peak, std::abs(int(v)));
    }
    EXPECT_GT(peak, 1000); // the 440 Hz tone
    // The film and its stream close before the sound system does, and the clock setting is put
    // back for later tests.
    ge_FilmClose(film);
    sound::NullOutput_FollowClock(true);
    sound::FSOUND_Close();
}

INSTANTIATE_TEST_SUITE_P(Depths, FilmTest, ::testing::Values(16, 32));

// ---- the commands ----

class FilmCommandTest : public FilmTest {
protected:
    void SetUp() override {
        // The base class starts the film system first, and TearDown undoes the steps in the
        // opposite order.
        FilmTest::SetUp();
        ge_Game &game = ge_GetGame();
        // The order of this list must match the indexes 0 to 4 used in TearDown.
        savedGame = {game.view3d, game.aviFromCD, game.skipRequest, game.playing, game.busy};
        // The game folder is the temporary directory and the place is Track01, so play_film finds
        // its files in Track01/extras below it.
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
        std::snprintf(game.place, sizeof game.place, "Track01");
        os::MakeDirectory(dir.File("Track01").c_str());
        os::MakeDirectory(dir.File("Track01/extras").c_str());
    }
    void TearDown() override {
        // The program can still hold a film in lastFilm, so it is cleared before the base class
        // shuts the film system down.
        ge_ScriptClear(&program);
        ge_FilmSetMountsTable(nullptr);
        ge_Game &game = ge_GetGame();
        game.view3d = savedGame[0];
        game.aviFromCD = savedGame[1];
        game.skipRequest = savedGame[2];
        // A film tick marks the tick busy until the game thread's next tick clears it.
        game.playing = savedGame[3];
        game.busy = savedGame[4];
        // The two paths are emptied and not restored, since SetUp doesn't save them.
        game.gamePath[0] = 0;
        game.place[0] = 0;
        FilmTest::TearDown();
    }
    void Compile(const std::string &text) {
        // Adds the closing "end" so that the scripts in the tests can leave it out. Linking
        // follows the compile, and both must be done before the first run.
        driver.Compile(&program, text + "\nend");
        driver.Link();
    }
    // Runs until the program ends (at most limit runs); the number of runs.
    int RunToEnd(int limit = 100) {
        // The limit makes a script that never ends fail on its count instead of hanging the test.
        int runs = 0;
        while (runs < limit && ge_ScriptRun(&program))
            ++runs;
        // The run that returned 0 is counted too: three runs that go on and one that ends give 4.
        // A script stopped by the limit gives limit + 1.
        return runs + 1;
    }

    ge_ScriptDriver driver{&ge_GetGame().world};
    ge_ScriptProgram program;
    std::array<int32_t, 5> savedGame{};
};

TEST_P(FilmCommandTest, PlayAndWaitShowEveryPictureThenGoOn) {
    MakeFilm(dir.File("Track01/extras/intro.avi"), {0x00FF00, 0xFF00FF}, 2);
    Compile("hide3d\nplay_film intro.avi\nwait_last_film\nlastframe_film\nunhide3d");
    // One run carries out hide3d and play_film, then stops in wait_last_film with the first
    // picture drawn.
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(ge_GetGame().view3d, 0);
    EXPECT_EQ(ge_GetGame().playing, 1);
    EXPECT_EQ(ge_GetGame().busy, 1);
    EXPECT_EQ(Rgb(screen.back, 0, 0), Shown(0x00FF00));
    // Four pictures: the first run drew one; three more, then the end.
    EXPECT_EQ(RunToEnd(), 4);
    EXPECT_EQ(Rgb(screen.back, 0, 0), Shown(0xFF00FF)); // the last frame stays
    EXPECT_EQ(ge_GetGame().view3d, 1);
    EXPECT_EQ(program.lastFilm, nullptr);
    EXPECT_EQ(ge_FilmOpenCount(), 0);
}

TEST_P(FilmCommandTest, ASkipEndsTheFilmAndAMissingOneEndsAtOnce) {
    // Twenty pictures, so the film is far from its end when the skip comes and only the skip can
    // finish it.
    MakeFilm(dir.File("Track01/extras/intro.avi"), {0x00FF00}, 20);
    Compile("play_film intro.avi\nwait_last_film\nplay_film none.avi\nwait_last_film");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    ge_GetGame().skipRequest = 1;
    EXPECT_EQ(ge_ScriptRun(&program), 0); // the skip, then the missing film ends at once
    // The request is used up by the film it ended, so it cannot skip a later one as well.
    EXPECT_EQ(ge_GetGame().skipRequest, 0);
    EXPECT_EQ(ge_FilmOpenCount(), 0);
}

TEST_P(FilmCommandTest, WithoutTheMediaModuleAFilmIsSkippedWithALogLine) {
    const test::WarningLog log;
    MakeFilm(dir.File("Track01/extras/intro.avi"), {0x00FF00}, 20);
    const std::string missing = dir.File("no_media_module.so");
    // Points the loader at a file that doesn't exist. The film itself is valid, so only the module
    // can stop it.
    media::Module_SetPath(missing.c_str());
    Compile("play_film intro.avi\nwait_last_film");
    EXPECT_EQ(ge_ScriptRun(&program), 0); // ends at once, as a missing film does
    // Null gives back the usual module, which the last check of this test and all later tests
    // need.
    media::Module_SetPath(nullptr);
    EXPECT_NE(std::string(osi_LastWarningLine()).find("media module " + missing), std::string::npos)
        << osi_LastWarningLine();
    EXPECT_EQ(ge_FilmOpenCount(), 0);
    // The same film opens now, so the earlier failure is not remembered. It is left open here and
    // the shutdown in TearDown closes it.
    EXPECT_NE(ge_FilmOpen(dir.File("Track01/extras/intro.avi").c_str(), screen.back), nullptr);
}

TEST_P(FilmCommandTest, TheViewSwitches) {
    struct Case {
        const char *text;
        int32_t view3d;
    } cases[] = {{"hide3d", 0}, {"unhide3d", 1}, {"disable3d", 0}, {"enable3d", 1}};
    for (const Case &c : cases) {
        // Starts from the opposite value, so a command that did nothing would fail the check.
        ge_GetGame().view3d = 1 - c.view3d;
        Compile(c.text);
        EXPECT_EQ(ge_ScriptRun(&program), 0) << c.text;
        EXPECT_EQ(ge_GetGame().view3d, c.view3d) << c.text;
        ge_ScriptClear(&program);
    }
    // enable3d gives back the scene's rate, not a fixed 70.
    const float fps = ge_SceneFps;
    // Any rate other than 70 would do. With 50, a fixed rate in enable3d could not pass by chance.
    ge_SceneFps = 50.0f;
    Compile("disable3d\nenable3d");
    ge_ScriptRun(&program);
    EXPECT_FLOAT_EQ(ge_Display.lastFrameRate, 50.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    ge_SceneFps = fps;
    // enable3d has changed the display's rate too, so resetting ge_SceneFps alone would leave 50
    // in force.
    ge_SetFrameRate(fps);
}

TEST_P(FilmCommandTest, CdFilmsComeFromTheDiscThatHasThem) {
    os::MakeDirectory(dir.File("d").c_str());
    os::MakeDirectory(dir.File("e f").c_str());
    MakeFilm(dir.File("e f/cd.avi"), {0x0000FF}, 1);
    // A mounts table writes a space in a path as \040, so the reader has to turn e\040f back into
    // "e f". The first disc is mounted but lacks the film, so the search must go on to the second.
    test::WriteFile(dir.File("mounts"), "/dev/sda1 / ext4 rw 0 0\n"
                                        "/dev/sr0 " +
                                            dir.File("d") +
                                            " iso9660 ro 0 0\n"
                                            "/dev/sr1 " +
                                            dir.File("e\\040f") +
                                            " udf ro 0 0\n"
                                            "tmpfs " +
                                            dir.Path() + " tmpfs rw 0 0\n");
    ge_FilmSetMountsTable(dir.File("mounts").c_str());
    ge_GetGame().aviFromCD = 1;
    Compile("play_CD_film cd.avi\nwait_last_film");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(Rgb(screen.back, 0, 0), Shown(0x0000FF));
    // The film's only picture was drawn in the first run, so the next run finds the end and
    // finishes the program.
    EXPECT_EQ(RunToEnd(), 1);

    // Without the disc the command waits; a skip gives up.
    ge_ScriptClear(&program);
    Compile("play_CD_film other.avi\nwait_last_film");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    // A second run still waits, unlike play_film, where a missing file ends at once.
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    ge_GetGame().skipRequest = 1;
    EXPECT_EQ(ge_ScriptRun(&program), 0);

    // AviFromCD off: the film is in the game's folder.
    ge_ScriptClear(&program);
    // Written to the game folder itself and not to Track01/extras, where play_film looks.
    MakeFilm(dir.File("root.avi"), {0xFFFFFF}, 1);
    ge_GetGame().aviFromCD = 0;
    Compile("play_CD_film root.avi\nwait_last_film");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(Rgb(screen.back, 0, 0), Shown(0xFFFFFF));
}

// The derived suite needs its own list of depths, since googletest doesn't take over the one given
// to FilmTest.
INSTANTIATE_TEST_SUITE_P(Depths, FilmCommandTest, ::testing::Values(16, 32));

} // namespace
