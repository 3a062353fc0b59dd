// Config.gsc and System.gsc: keys, precedence, bad values and the written file.

#include "game/state/config.h"

#include "base/core/osi_log.h"
#include "game/core/units.h"
#include "game/core/warning_log.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class Config : public testing::Test {
protected:
    void SetUp() override {
        osi_EnableErrorLog(0);
        // Replacing the pointer destroys the game of an earlier call, so no setting carries over
        // from one table case to the next. The folder dir is not renewed: files written by an
        // earlier case are still there.
        game = std::make_unique<ge_Game>();
        snprintf(game->configFolder, sizeof game->configFolder, "%s", dir.Path().c_str());
    }
    void TearDown() override { ge_WorldScale = 1.0f / 0.55f; }

    // Writes the two files (an empty text: no file) and reads them in the main routine's order.
    void ReadBoth(const std::string &config, const std::string &system) {
        // An empty text leaves a file that is already in the folder as it is; it does not remove
        // or empty it. A caller that runs several cases in one folder has to clear the files
        // itself.
        if (!config.empty())
            test::WriteFile(dir.File(GE_CONFIG_FILE), config);
        if (!system.empty())
            test::WriteFile(dir.File(GE_SYSTEM_CONFIG_FILE), system);
        game->ReadConfigFile(GE_CONFIG_FILE);
        game->ReadConfigFile(GE_SYSTEM_CONFIG_FILE);
    }

    test::TempDir dir;
    std::unique_ptr<ge_Game> game;
};

TEST_F(Config, KeysPrecedenceAndBadValues) {
    struct Case {
        const char *config;
        const char *system;
        // A function rather than a member pointer, so that a case can check several fields at
        // once: allInRoot + toolMode gives 2 only if both switches were set to 1.
        std::function<int32_t(const ge_Game &)> field;
        int32_t expected;
    };
    const Case cases[] = {
        // System.gsc is read second and wins key by key; the other keys of Config.gsc stay.
        {"Audio: 1\nMusicVolume: 40\nEnd.\n", "Audio: 0\n", [](auto &g) { return g.audioOn; }, 0},
        {"Audio: 1\nMusicVolume: 40\nEnd.\n", "Audio: 0\n", [](auto &g) { return g.musicVolume; },
         40},
        {"ShadowsType: 3\n", "ShadowsType: 2\n", [](auto &g) { return g.shadowsType; }, 2},
        // Keys compare without regard to case.
        {"audio: 0\n", "", [](auto &g) { return g.audioOn; }, 0},
        // Nothing after "End." is read.
        {"Console: 1 End. Console: 2\n", "", [](auto &g) { return g.console; }, 1},
        {"Console: 1 end. Console: 2\n", "", [](auto &g) { return g.console; }, 1},
        // Unknown words are skipped one by one.
        {"Foo: 3 Bar Console: 1 AviFromCD: 0\n", "", [](auto &g) { return g.aviFromCD; }, 0},
        // A value missing at the end leaves the default.
        {"MusicVolume:", "", [](auto &g) { return g.musicVolume; }, 25},
        // Indexes out of range give the defaults.
        {"AudioQuality: 7\n", "", [](auto &g) { return g.audioQuality; }, 0},
        {"AudioQuality: 2\n", "", [](auto &g) { return g.audioQuality; }, 2},
        {"AudioDevice: -3\n", "", [](auto &g) { return g.audioDevice; }, 0},
        {"VideoDevice: -1\n", "", [](auto &g) { return g.videoDevice; }, 0},
        {"VideoResolution: -5\n", "", [](auto &g) { return g.videoResolution; }, -1},
        {"VideoResolution: 4\n", "", [](auto &g) { return g.videoResolution; }, 4},
        {"AudioDevice: 0x10\n", "", [](auto &g) { return g.audioDevice; }, 16},
        // Switches without value.
        {"SpeechTracing\n", "", [](auto &g) { return g.speechTracing; }, 1},
        {"SpeechTracing\n", "", [](auto &g) { return g.speechTracingOnlyCutScene; }, 0},
        {"SpeechTracingOnlyCutScene\n", "", [](auto &g) { return g.speechTracingOnlyCutScene; }, 1},
        {"ToolMode AllInRoot Skip_scn_load\n", "", [](auto &g) { return g.skipSceneLoad; }, 1},
        {"ToolMode AllInRoot\n", "", [](auto &g) { return g.allInRoot + g.toolMode; }, 2},
        // No files: every default stands.
        {"", "", [](auto &g) { return g.audioOn + g.musicVolume + g.shadowsQuality; }, 27},
    };
    for (const Case &c : cases) {
        SetUp();
        // Both files are emptied first because ReadBoth skips empty texts. Otherwise a case
        // without a System.gsc text would still read "ShadowsType: 2" or "Audio: 0" from a case
        // before it. The last case therefore reads two empty files and gets the defaults 1 + 25 +
        // 1 = 27.
        test::WriteFile(dir.File(GE_CONFIG_FILE), "");
        test::WriteFile(dir.File(GE_SYSTEM_CONFIG_FILE), "");
        ReadBoth(c.config, c.system);
        EXPECT_EQ(c.field(*game), c.expected) << c.config << " | " << c.system;
    }
}

TEST_F(Config, AnUnknownKeyIsNamedWithItsLineAndSkippedWithItsValue) {
    const test::WarningLog log;
    struct Case {
        const char *config;
        const char *line; // after "FOLDER/Config.gsc "; null: no line
    } cases[] = {
        {"StartMainplce: Track02\nEnd.\n", "line 1: unknown word \"StartMainplce:\" skipped"},
        {"Audio: 1\nMusicVolum 30\nConsole: 1\n", "line 2: unknown word \"MusicVolum\" skipped"},
        // One line for a word and the words up to the next key.
        {"Console: 1\n\nFoo: 3 Bar\nAviFromCD: 0\n", "line 3: unknown word \"Foo:\" skipped"},
        {"StartMainplace: Track02\nMusicVolume: 30\nToolMode\nEnd.\nNot read\n", nullptr},
        {"Console: 1\n", nullptr},
    };
    const std::string prefix = dir.File(GE_CONFIG_FILE) + " ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        SetUp();
        log.Clear();
        test::WriteFile(dir.File(GE_CONFIG_FILE), c.config);
        // An unknown word does not make the read fail: the result is still 1 and reading goes on
        // at the next key.
        EXPECT_EQ(game->ReadConfigFile(GE_CONFIG_FILE), 1);
        log.ExpectOnly(prefix, c.line ? (prefix + c.line).c_str() : nullptr);
    }
}

TEST_F(Config, TextValues) {
    ReadBoth("GamePath: /data/game\nStartMainplace: Track04\nEnd.\n", "");
    EXPECT_STREQ(game->gamePath, "/data/game");
    EXPECT_STREQ(game->place, "Track04");
}

// The result is 0 when a key that takes a text stands last without its word. What was set before
// it is not rolled back, so console keeps its 1 while place stays empty.
TEST_F(Config, AMissingTextValueStopsReadingAndKeepsWhatCameBefore) {
    test::WriteFile(dir.File(GE_CONFIG_FILE), "Console: 1\nStartMainplace:");
    EXPECT_EQ(game->ReadConfigFile(GE_CONFIG_FILE), 0);
    EXPECT_EQ(game->console, 1);
    EXPECT_STREQ(game->place, "");
}

TEST_F(Config, MissingFileChangesNothing) {
    EXPECT_EQ(game->ReadConfigFile("nothere.gsc"), 0);
    EXPECT_EQ(game->audioOn, 1);
    EXPECT_EQ(game->videoResolution, -1);
    // With 1 as the second argument the first one is the text to parse and not a file name, so
    // this call needs no file on the disk.
    EXPECT_EQ(game->ReadConfigFile("Console: 1 End.", 1), 1);
    EXPECT_EQ(game->console, 1);
}

TEST_F(Config, GlobalScalingSetsTheSpotCamera) {
    ReadBoth("GlobalScaling: 1.0\n", "");
    EXPECT_FLOAT_EQ(game->globalScaling, 1.0f);
    EXPECT_FLOAT_EQ(game->inverseScaling, 1.0f);
    // The world scale is one divided by GlobalScaling: 1.0 gives 1.0, the default 0.55 about
    // 1.818.
    EXPECT_FLOAT_EQ(ge_WorldScale, 1.0f);
    // These two are compared exactly on purpose. EXPECT_FLOAT_EQ accepts a difference of four
    // units in the last place and would also let a plain 70 and 30 pass.
    EXPECT_EQ(game->spotCamera[0], 69.99999f);
    EXPECT_EQ(game->spotCamera[1], 30.000001f);
    EXPECT_FLOAT_EQ(game->spotCamera[2], 350.0f);
    EXPECT_FLOAT_EQ(game->spotCamera[3], 25.0f);
    EXPECT_FLOAT_EQ(game->spotCamera[4], 15.0f);
    game->Reset();
    // Reset gives the fifth value 1 in place of the 15 that the scaling key had set, while the
    // third reads 350 both before and after.
    EXPECT_FLOAT_EQ(game->spotCamera[4], 1.0f);
    EXPECT_FLOAT_EQ(game->spotCamera[2], 350.0f);
}

TEST_F(Config, ANonPositiveScaleKeepsTheDefault) {
    ReadBoth("GlobalScaling: 0\n", "");
    EXPECT_FLOAT_EQ(game->globalScaling, 0.55f);
    EXPECT_FLOAT_EQ(ge_WorldScale, 1.0f / 0.55f);
    // No value that is no scale changes the one before it: no world scale of 0 or beyond a
    // float's range follows from it.
    for (const char *bad : {"0", "-1", "x", "nan", "inf", "1e39", "1e-30", "5000", "0.0001"}) {
        SCOPED_TRACE(bad);
        // The good value 2 comes first in the same text, so a refused second value must leave 2
        // and not fall back to 0.55. The list covers zero, a negative, a word, values that are not
        // finite, one above the largest float (1e39) and finite ones outside the accepted range.
        game->ReadConfigFile((std::string("GlobalScaling: 2 GlobalScaling: ") + bad).c_str(), 1);
        EXPECT_FLOAT_EQ(game->globalScaling, 2.0f);
        EXPECT_FLOAT_EQ(ge_WorldScale, 0.5f);
    }
    // Both ends of the range are accepted themselves; 0.0001 and 5000 in the list above lie beyond
    // them.
    for (const char *edge : {"0.001", "1000"}) {
        game->ReadConfigFile((std::string("GlobalScaling: ") + edge).c_str(), 1);
        EXPECT_FLOAT_EQ(game->globalScaling, std::stof(edge));
    }
}

// The text is compared whole, so the order of the eight keys, the single space after the colon and
// the line ends are part of the check. Values such as Audio 0 and MusicVolume 60 differ from the
// defaults 1 and 25, so a key that was not read back would show.
TEST_F(Config, SystemFileIsWrittenExactlyAndReadsBack) {
    game->audioDevice = 2;
    game->audioOn = 0;
    game->audioQuality = 1;
    game->videoDevice = 3;
    game->videoResolution = 5;
    game->shadowsType = 0;
    game->shadowsQuality = 2;
    game->musicVolume = 60;
    ASSERT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 1);
    EXPECT_EQ(test::ReadFile(dir.File(GE_SYSTEM_CONFIG_FILE)),
              "AudioDevice: 2\nAudio: 0\nAudioQuality: 1\nVideoDevice: 3\nVideoResolution: 5\n"
              "ShadowsType: 0\nShadowsQuality: 2\nMusicVolume: 60\n");
    ge_Game back;
    snprintf(back.configFolder, sizeof back.configFolder, "%s", dir.Path().c_str());
    EXPECT_EQ(back.ReadConfigFile(GE_SYSTEM_CONFIG_FILE), 1);
    EXPECT_EQ(back.audioDevice, 2);
    EXPECT_EQ(back.audioOn, 0);
    EXPECT_EQ(back.audioQuality, 1);
    EXPECT_EQ(back.videoDevice, 3);
    EXPECT_EQ(back.videoResolution, 5);
    EXPECT_EQ(back.shadowsType, 0);
    EXPECT_EQ(back.shadowsQuality, 2);
    EXPECT_EQ(back.musicVolume, 60);
}

// Unchanged settings leave the file alone (its time too); a changed one rewrites it whole.
TEST_F(Config, SystemFileIsRewrittenOnlyWhenASettingChanged) {
    const std::string file = dir.File(GE_SYSTEM_CONFIG_FILE);
    ASSERT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 1);
    const std::string first = test::ReadFile(file);
    // A modification time far in the past marks the file: a write would replace it with the
    // present time. The two entries are the access and the modification time.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    // The result is 1 also when nothing had to be written, so callers can't tell from it whether
    // the file was touched.
    ASSERT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 1);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(test::ReadFile(file), first);
    // A longer file with the same start is not the same settings.
    test::WriteFile(file, first + "Extra: 1\n");
    // The comparison has to cover the length as well. Comparing just the first bytes would find
    // the settings equal and leave the extra line in the file.
    ASSERT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 1);
    EXPECT_EQ(test::ReadFile(file), first);
    game->musicVolume = 7;
    ASSERT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 1);
    EXPECT_NE(test::ReadFile(file).find("MusicVolume: 7\n"), std::string::npos);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
}

TEST_F(Config, UnwritableSystemFileIsReported) {
    // A missing parent folder makes the write fail for any user, whereas a file without write
    // permission could still be written by root.
    snprintf(game->configFolder, sizeof game->configFolder, "%s/no/such/folder",
             dir.Path().c_str());
    EXPECT_EQ(game->WriteSystemConfig(GE_SYSTEM_CONFIG_FILE), 0);
}

TEST(StartupChoices, StartTrackAndCopies) {
    struct {
        const char *place;
        int32_t startTrack;
    } cases[] = {{"track03", 2}, {"Track06", 5}, {"Nowhere", 0}, {"", 0}};
    for (auto &c : cases) {
        ge_Game game;
        snprintf(game.place, sizeof game.place, "%s", c.place);
        game.videoResolution = 3;
        ge_StartupChoicesT choices;
        ge_StartupChoices_FromConfig(game, choices);
        EXPECT_EQ(choices.startTrack, c.startTrack) << c.place;
        EXPECT_EQ(choices.requestedMode, 3);
        // The name comes from the table and so has the table's spelling, not the one in
        // game.place.
        EXPECT_STREQ(ge_StartTrackPlace(choices), ge_StartTracks[c.startTrack]);
    }
    ge_Game game;
    ge_StartupChoicesT choices;
    choices.audioDevice = choices.audioQuality = choices.videoDevice = 0;
    choices.requestedMode = 7;
    choices.chosenMode = 1;
    choices.language = 1;
    ge_StartupChoices_ToConfig(choices, game);
    // The mode that was chosen goes back into the settings, not the requested one: 1 and not 7.
    EXPECT_EQ(game.videoResolution, 1);
    // The language picks the extension of the script files: 1 gives .esc and 2 gives .isc.
    EXPECT_STREQ(game.scriptExtension, ".esc");
    choices.language = 2;
    ge_StartupChoices_ToConfig(choices, game);
    EXPECT_STREQ(game.scriptExtension, ".isc");
}

} // namespace
