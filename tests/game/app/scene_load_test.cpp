// The scene-file loader on small scene files, with the script blocks run through the driver.

#include "base/core/osi_log.h"
#include "game/app/scene_scripts.h"
#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/core/warning_log.h"
#include "game/script/script_fixture.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/environment.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An engine that makes a world (a stand-in address nothing dereferences) and logs each call.
class FakeEngine : public ge_SceneEngine {
public:
    ge_World *NewWorld(const char *name) override {
        calls.push_back(std::string("world ") + name);
        return reinterpret_cast<ge_World *>(&storage);
    }
    void ParseText(ge_World *, const char *text) override { texts.push_back(text); }
    // The call is logged before the result is decided, so a file that fails is in the list as
    // well. loadWorks at 0 fails every file; missingFile fails the one whose name matches in full.
    int32_t LoadSceneFile(ge_World *, const char *file, int32_t skip) override {
        calls.push_back(std::string("file ") + file);
        return loadWorks && missingFile != file;
    }
    int32_t Prepare(ge_World *) override {
        calls.push_back("prepare");
        return 1;
    }
    // Only the spot camera is known here. After the demo scene loads, its camera slot is therefore
    // filled while the top camera's stays null.
    ge_NodeHandle *FindEntity(ge_World *, const char *name) override {
        return strcmp(name, "ge_Spot_Cam") == 0 ? reinterpret_cast<ge_NodeHandle *>(&storage)
                                                : nullptr;
    }
    void PlayFirstSequences(ge_World *) override { calls.push_back("sequences"); }
    void DrawText(float x, float y, uint32_t colour, int32_t size, const char *text) override {
        drawn.push_back(text);
    }

    int storage = 0;
    int32_t loadWorks = 1;
    std::string missingFile; // the one file that does not load
    std::vector<std::string> calls;
    std::vector<std::string> texts;
    std::vector<std::string> drawn;
};

int fatalCount;
// The comma operator counts the call and then returns 0. Installed as the error handler, it lets a
// test check how many errors a load raised.
int CountFatal(const char *, va_list) { return ++fatalCount, 0; }

// Runs the loader on the global game with FakeEngine in place of an engine, and on the script
// driver of ScriptTest. The scripts of a scene leave their words in the trace, so a test can tell
// which ran and in what order.
class SceneLoad : public test::ScriptTest {
protected:
    void SetUp() override {
        test::ScriptTest::SetUp();
        osi_EnableDebugLog(0);
        ge_SetSceneEngine(&engine);
        previousHandler = osi_ErrorHandler;
        osi_ErrorHandler = CountFatal;
        fatalCount = 0;
        // The game is shared by all tests of the program, so each field a load or a frame reads is
        // put to a known value first.
        ge_Game &game = ge_GetGame();
        data = test::SourceDir() + "/tests/data/scenes";
        snprintf(game.gamePath, sizeof game.gamePath, "%s", data.c_str());
        snprintf(game.place, sizeof game.place, "demo");
        game.progress = 0;
        game.loadState = 0;
        game.messageTicks = 0;
        game.oneOffText[0] = 0;
        ge_ReservedExecution = 0;
    }
    void TearDown() override {
        osi_ErrorHandler = previousHandler;
        // The engine is a member of this fixture and goes away with it, so the global pointer has
        // to be cleared before that.
        ge_SetSceneEngine(nullptr);
        ge_ScriptClear(&ge_GetGame().oneOffProgram);
        ge_GetGame().gamePath[0] = 0;
        ge_GetGame().place[0] = 0;
        scene.Reset();
        ge_SceneFps = 70.0f;
        test::ScriptTest::TearDown();
    }
    int32_t LoadFile(const std::string &name) { return scene.Load((data + "/" + name).c_str()); }

    test::TempDir cwd; // the loader changes directories; this puts the old one back
    FakeEngine engine;
    std::string data;
    osi_ErrorHandlerFn previousHandler;
};

TEST_F(SceneLoad, DemoSceneFillsTheWorldAndRunsItsScripts) {
    ASSERT_EQ(LoadFile("demo/gameplay/Scene.isc"), 1);
    // startup: runs at once, while loading.
    EXPECT_EQ(test::Trace(), "startup");
    EXPECT_STREQ(scene.name, "Demo");
    EXPECT_NE(scene.world, nullptr);
    EXPECT_FLOAT_EQ(ge_SceneFps, 50.0f);
    EXPECT_NE(scene.cameras[GE_CAM_SPOT], nullptr);
    EXPECT_EQ(scene.cameras[GE_CAM_TOP], nullptr);
    // Tables.
    EXPECT_EQ(scene.labialCount, 2);
    EXPECT_STREQ(scene.labials[0].material, "mat_mouth");
    EXPECT_EQ(scene.labials[0].params[0], 9);
    EXPECT_EQ(scene.labials[1].params[0], 4);
    EXPECT_EQ(scene.labials[1].kind, 3);
    EXPECT_EQ(scene.morphCount, 1);
    EXPECT_EQ(scene.morphs[0].frames, 12);
    EXPECT_EQ(scene.morphs[0].cutSceneOnly, 1);
    ge_GenericArray *steps = scene.FindGenericArray("steps");
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->count, 3);
    EXPECT_EQ(steps->values[2], 3);
    // The values are closed by a -1 after the last one: three values put it at index 3, and it is
    // not part of the count.
    EXPECT_EQ(steps->values[3], -1);
    // The sequence table points to the array itself and holds no copy, so the array has to outlive
    // the table's use of it.
    EXPECT_EQ(scene.defaultLabialSequences[2], steps);
    EXPECT_STREQ(scene.overrides[0].words[5], "f");
    EXPECT_EQ(scene.autoDemoTime, 125); // 2.5 s at 50 frames per second
    EXPECT_STREQ(scene.startPlace, "Hall");
    EXPECT_STREQ(scene.startTrack, "Track01");
    EXPECT_STREQ(scene.startVehicle, "Car01");
    EXPECT_STREQ(ge_GetGame().recorderFile, "keys.rec");
    EXPECT_STREQ(ge_GetGame().recorderCharacter, "Hero");
    // Default volumes go to the audio layer.
    EXPECT_FLOAT_EQ(ge_Audio().defaultClassVolumes[GE_AUDIO_MUSIC], 50.0f);
    // Curves and the environment go to their readers.
    ge_Curve *torque = scene.curves.Find("torque01");
    ASSERT_NE(torque, nullptr);
    EXPECT_FLOAT_EQ(torque->Evaluate(1000.0f), 0.6f);
    ASSERT_NE(scene.environment, nullptr);
    EXPECT_FLOAT_EQ(scene.environment->gravity, 9.5f);
    // The nested file of the Script list was read with the script extension.
    EXPECT_NE(scene.FindGenericArray("FromExtra"), nullptr);
    // Engine side: the world with its built-in materials and cameras, the pointer file, the
    // prepare of "initialize" and the engine3d: word.
    EXPECT_EQ(engine.calls.front(), "world Demo");
    EXPECT_EQ(engine.texts.front(),
              "Material ge_bianco { none Ambient 1 1 1 Diffuse256 255 255 255 Specular 0 0 0 }");
    // The places in this list are fixed by the order in which the loader sends its built-in texts,
    // so a text added or moved in the loader shifts the numbers here.
    EXPECT_EQ(engine.texts[7], "Material ge_nero { none Ambient 1 1 1 Diffuse256 0 0 0 Specular "
                               "0 0 0 transparency { blending 0.8 } }");
    // The materials above carry their ge_ in full, as they are sent before the prefix. The cameras
    // come after it, so \"Spot_Cam\" is the entity that FakeEngine knows as ge_Spot_Cam.
    EXPECT_EQ(engine.texts[15], " prefix ge_ ");
    EXPECT_EQ(engine.texts[16], "camera FirstPerson_Cam {  FOV 75.0 }");
    EXPECT_EQ(engine.texts[17], "body FirstPerson_Cam {  object camera ge_FirstPerson_Cam NULL }");
    EXPECT_EQ(engine.texts[18], "camera Spot_Cam {  FOV 90.0 }");
    EXPECT_EQ(engine.texts.back(), "LightsAreEnabled");
    EXPECT_EQ(engine.calls[1], "file puntator");
    EXPECT_EQ(engine.calls[2], "prepare");
    // The built-in variables exist, and nothing inside skipped blocks or after "End." was read.
    EXPECT_NE(scene.FindVariable("if_Esc"), nullptr);
    EXPECT_EQ(test::Trace().find("never"), std::string::npos);

    // The pass: link, start-up run, then frames.
    test::ClearTrace();
    // The programs have to be linked before any of them is run. RunCharacterScripts is then the
    // start-up run, which comes once, ahead of the first frame.
    driver.Link();
    scene.RunCharacterScripts();
    EXPECT_EQ(test::Trace(), "begintime");
    EXPECT_EQ(engine.calls.back(), "sequences");
    test::ClearTrace();
    for (int frame = 0; frame < 3; ++frame) {
        ge_KeyState[45] = frame == 1 ? GE_KEY_DOWN : 0; // X: shortcut 1
        ge_KeyState[44] = GE_KEY_DOWN;                  // Z: shortcut 0 never runs
        scene.RunScripts();
        test::TraceWordOut("|");
    }
    // Between the bars stand the three frames. The count goes up by one in each, and in the middle
    // one, where X is down, the shortcut's word comes before the count.
    EXPECT_EQ(test::Trace(), "runtime 0 | shortcut1 1 | 2 |");
    EXPECT_EQ(engine.drawn.front(), "ALL TRACKS");
}

TEST_F(SceneLoad, TheDemoBannerShowsEveryFrameWhateverShowInfoSays) {
    // "ShowInfo" sets the flag, and nothing reads it: the banner's three lines come each frame.
    const struct {
        const char *text;
        int32_t showInfo;
    } cases[] = {{"Begin ShowInfo End.", 1}, {"Begin Fps: 70 End.", 0}};
    for (const auto &c : cases) {
        engine.drawn.clear();
        scene.Reset();
        // With 1 as its second argument Load reads the first as the scene text itself, not as a
        // file name. Warnings then call the file \"(scene text)\".
        ASSERT_EQ(scene.Load(c.text, 1), 1) << c.text;
        EXPECT_EQ(scene.showInfo, c.showInfo) << c.text;
        driver.Link();
        scene.RunScripts();
        EXPECT_EQ(engine.drawn, (std::vector<std::string>{"ALL TRACKS", "Korvane 2002",
                                                          "Physics Engine demo v1.0"}))
            << c.text;
    }
}

TEST_F(SceneLoad, ProgressCountsEveryToken) {
    ASSERT_EQ(scene.Load("Begin a b ge_Shape s { Position } End.", 1), 1);
    // Begin, a, b, ge_Shape (+1 for the shape), End.; the block's own words are its reader's.
    EXPECT_EQ(ge_GetGame().progress, 6);
}

// The load succeeds and the startup: script runs, but nothing reaches the engine. The nested file
// is not read either, as the Script keyword also waits for the world.
TEST_F(SceneLoad, WithoutTheWorldBlockWorldKeywordsDoNothing) {
    ASSERT_EQ(LoadFile("no_world.isc"), 1);
    EXPECT_EQ(scene.world, nullptr);
    EXPECT_TRUE(engine.texts.empty());
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(scene.FindGenericArray("FromExtra"), nullptr);
    EXPECT_EQ(test::Trace(), "started");
    // The frame scripts and the start-up run work on the empty world.
    driver.Link();
    EXPECT_EQ(scene.RunCharacterScripts(), 1);
    EXPECT_EQ(scene.RunScripts(), 1);
}

TEST_F(SceneLoad, EachKeywordOfTheWorldWaitsForIt) {
    // Before the world each does nothing, and the word after it is read as a keyword.
    const char *keywords[] = {"engine3d:",
                              "initialize",
                              "static_data",
                              "dinamic_data",
                              "data",
                              "Shape",
                              "GScript",
                              "Script",
                              "cutscenes",
                              "pil_data",
                              "candlefx_on_lights:",
                              "candlefx_on_sprites:",
                              "SavedStateEntities:"};
    const test::WarningLog log;
    for (const char *k : keywords) {
        SCOPED_TRACE(k);
        scene.Reset();
        log.Clear();
        ge_SceneFps = 70.0f;
        // If a keyword took the next word as its argument or its list, \"Fps:\" would be swallowed
        // and the rate would stay at the 70 set just above. The 40 shows that it was read as a
        // keyword.
        EXPECT_EQ(scene.Load((std::string("Begin\n") + k + " Fps: 40\nEnd.").c_str(), 1), 1);
        EXPECT_EQ(ge_SceneFps, 40.0f);
        EXPECT_TRUE(engine.calls.empty());
        EXPECT_TRUE(engine.texts.empty());
        log.ExpectOnly("(scene text)", nullptr);
    }
}

TEST_F(SceneLoad, UnbalancedBlockLoadsWhatComesBefore) {
    ASSERT_EQ(LoadFile("unbalanced.isc"), 1);
    EXPECT_FLOAT_EQ(ge_SceneFps, 60.0f);
    EXPECT_EQ(test::Trace(), "");
}

TEST_F(SceneLoad, TextEndingInsideAListEndsTheFile) {
    ASSERT_EQ(LoadFile("no_end.isc"), 1);
    ge_GenericArray *values = scene.FindGenericArray("Values");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->count, 2);
    // The array is closed with its -1 even though the text stops before the \"}\", so a reader
    // that runs to the -1 still ends.
    EXPECT_EQ(values->values[2], -1);
}

TEST_F(SceneLoad, AFileThatListsItselfEnds) {
    // The Script folder "." under the place "." is the fixture folder itself.
    snprintf(ge_GetGame().place, sizeof ge_GetGame().place, ".");
    EXPECT_EQ(scene.Load((data + "/self.isc").c_str()), 0);
    // The file past the deepest is refused; each of the files open reports its failed one.
    EXPECT_EQ(fatalCount, GE_SCENE_NESTING_MAX);
}

TEST_F(SceneLoad, FailuresStopTheLoad) {
    // StartPlace: takes its optional second word only from its own line. In the first case the
    // newline leaves \"Fps:\" a keyword; in the second \"NoSuchShape\" is looked up, not found,
    // and stops the load. A keyword at the end of the text without its argument fails too, while
    // stray braces and the numbers of the last two cases do not.
    struct {
        const char *text;
        int32_t result;
    } cases[] = {
        {"Begin StartPlace: Hall\nFps: 30 End.", 1},
        {"Begin StartPlace: Hall NoSuchShape\nFps: 30 End.", 0},
        {"Begin Fps:", 0},
        {"Begin GenericArray", 0},
        {"Begin LabialParams: 1 2", 0},
        {"Begin End. Fps: 30", 1},
        {"begin end.", 1},
        {"", 1},
        {"Begin } } { Fps: 40", 1},
        {"Begin shortcut: 9 trace x end shortcut: -1 trace y end Fps: 20", 1},
        {"Begin DefaultMorphSequence: 99 x OverrideSubObject: -4 a b c d e f End.", 1},
    };
    for (auto &c : cases) {
        scene.Reset();
        EXPECT_EQ(scene.Load(c.text, 1), c.result) << c.text;
    }
    EXPECT_EQ(scene.Load("does/not/exist.isc"), 0);
    EXPECT_EQ(test::Trace(), "");
}

TEST_F(SceneLoad, AMistakeIsNamedWithTheLineItIsOn) {
    // Lists whose "}" is missing, and a keyword that stops the load: what is read wrong, and
    // where.
    const test::WarningLog log;
    struct Case {
        const char *text;
        int32_t result;
        const char *line; // null: no line
    } cases[] = {
        {"Begin\nge_MainPlace W\nsample_data s\n{\n a.wav\ndata m\n{\n x\n}\nEnd.", 1,
         "(scene text) line 7: \"{\" inside the list of \"sample_data\": is a \"}\" missing "
         "above it?"},
        // The list runs into the next keyword: the line says the "}" may be missing.
        {"Begin\nge_MainPlace W\ndata m\n{\n car\ninitialize\nFps: 30\nEnd.", 0,
         "(scene text) line 6: \"initialize\" of the list of \"data\" cannot be loaded (it is a "
         "keyword: is a \"}\" missing above it?); the rest of the file is not read"},
        {"Begin\nsample_data s\n{\n a.wav\n b.wav\n", 1,
         "(scene text) line 5: the file ends inside the list of \"sample_data\": no \"}\" "
         "closes it"},
        {"Begin\nGenericArray a { 1 2\nGenericArray b { 3 }\nEnd.", 1,
         "(scene text) line 3: \"{\" inside the list of \"GenericArray\": is a \"}\" missing "
         "above it?"},
        {"Begin\nFps: 30\nStartPlace: Hall NoSuchShape\nEnd.", 0,
         "(scene text) line 3: reading \"StartPlace:\" fails here; the rest of the file is not "
         "read"},
        {"Begin\nFps: 30\nFps:", 0,
         "(scene text) line 3: reading \"Fps:\" fails here; the rest of the file is not read"},
        // Well-formed lists, one opened on its keyword's line, get no line.
        {"Begin\nge_MainPlace W\ndata m\n{\n a\n}\ncutscenes {\n}\nGenericArray g { 1 }\n", 1,
         nullptr},
        {"Begin\nFps: 30\n", 1, nullptr},
        {"Begin\nGenericArray g { 1 }\n", 1, nullptr},
        {"Begin\nGenericArray g { 1 }", 1, nullptr},
    };
    // Makes the engine refuse this one name, so the list that runs into the keyword fails on it as
    // on a file that does not exist.
    engine.missingFile = "initialize";
    // With this set, the names in a data list reach the engine without a folder, as missingFile
    // needs for its comparison. It is put back to 0 at the end, since the game is shared with the
    // other tests.
    ge_GetGame().allInRoot = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        scene.Reset();
        log.Clear();
        EXPECT_EQ(scene.Load(c.text, 1), c.result);
        log.ExpectOnly("(scene text)", c.line);
    }
    ge_GetGame().allInRoot = 0;
}

TEST_F(SceneLoad, AListThatRunsIntoAnyKeywordSaysItsBraceMayBeMissing) {
    // Every word the scene file reads as its own, in its case and in capitals, and words that
    // only look like one.
    const char *keywords[] = {"Begin",
                              "End.",
                              "SetDefaultVolume",
                              "ShowImage:",
                              "CDWarningImage:",
                              "ProgressBar:",
                              "DefaultTextTableSpeaker:",
                              "TextTable",
                              "FixCameraEnabled",
                              "ShowInfo",
                              "Fps:",
                              "image_data",
                              "ge_MainPlace",
                              "ge_Character",
                              "Vehicle",
                              "Enviroment",
                              "Curve",
                              "ge_Polygon",
                              "ge_Vector",
                              "ge_Shape",
                              "StartPlace:",
                              "StartTrack:",
                              "StartVehicle:",
                              "Move_Rec:",
                              "engine3d:",
                              "LabialParams:",
                              "LabialInfo:",
                              "LabialInfoAnimSet:",
                              "LabialInfo_min:",
                              "MorphInfo:",
                              "MorphInfo_CutSceneOnly:",
                              "SpeechPanel:",
                              "SpeechIcon:",
                              "initialize",
                              "sample_data",
                              "static_data",
                              "dinamic_data",
                              "setpath:",
                              "message:",
                              "data",
                              "Shape",
                              "GScript",
                              "DefaultLabialSequence:",
                              "DefaultMorphSequence:",
                              "OverrideSubObject:",
                              "GenericArray",
                              "Script",
                              "shortcut:",
                              "cutscenes",
                              "pil_data",
                              "portal_range:",
                              "room",
                              "Track",
                              "candlefx_on_lights:",
                              "candlefx_on_sprites:",
                              "SavedStateEntities:",
                              "AutoDemoTime:",
                              "ShdMaxIntensity:",
                              "ShdMinIntensity:",
                              "startup:",
                              "runtime:",
                              "begintime:",
                              "ge_MenuInterface"};
    // Apart from \"car\" these are near misses: a colon left out or added, a value joined on, a
    // letter more, or \"Environment\" where the keyword is spelt \"Enviroment\". They must get the
    // plain message without the hint.
    const char *others[] = {"car",         "Fps",     "Fps:30",    "ShowImage",
                            "Environment", "Scripts", "ge_Shapes", "LabialInfo",
                            "room:",       "End",     "ge_"};
    const test::WarningLog log;
    ge_GetGame().allInRoot = 1;
    auto load = [&](const std::string &file, bool keyword) {
        SCOPED_TRACE(file);
        scene.Reset();
        log.Clear();
        engine.missingFile = file;
        const std::string text = "Begin\nge_MainPlace W\ndata m\n{\n " + file + "\n";
        EXPECT_EQ(scene.Load(text.c_str(), 1), 0);
        const std::string line =
            "(scene text) line 5: \"" + file + "\" of the list of \"data\" cannot be loaded" +
            (keyword ? " (it is a keyword: is a \"}\" missing above it?)" : "") +
            "; the rest of the file is not read";
        log.ExpectOnly("(scene text)", line.c_str());
    };
    for (const char *k : keywords) {
        std::string upper = k;
        // Keywords are matched without regard to case, so the capitals must give the hint as well.
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        for (char &c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        load(k, true);
        load(upper, true);
    }
    for (const char *o : others)
        load(o, false);
    ge_GetGame().allInRoot = 0;
}

TEST_F(SceneLoad, AFrameRateOutsideItsBoundsIsNamedAndTheRateKept) {
    // A huge rate made every seconds-to-ticks conversion overflow (a character's standby
    // time at once).
    const test::WarningLog log;
    // 1e39 is past the largest float, about 3.4e38, and is refused by the bounds like 0 and -5.
    // \"nan\" would pass no comparison with a bound, and is turned away earlier as not being a
    // number, in a message that has the line.
    struct Case {
        const char *value;
        float fps;
        const char *line;
    } cases[] = {
        {"30", 30.0f, nullptr},
        {"1000", 1000.0f, nullptr},
        {"1e39", 70.0f, "(scene text): Fps: 1e39 is outside 1 to 1000; 70 kept"},
        {"0", 70.0f, "(scene text): Fps: 0 is outside 1 to 1000; 70 kept"},
        {"-5", 70.0f, "(scene text): Fps: -5 is outside 1 to 1000; 70 kept"},
        {"nan", 70.0f, "(scene text) line 2: Fps: \"nan\" is not a number; 70 used"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts at 70, the rate that a refused value has to leave in place.
        ge_SceneFps = 70.0f;
        scene.Reset();
        log.Clear();
        // The character is read after the rate, so its times are worked out from whatever rate was
        // kept. A bad rate is only a warning: the load still returns 1.
        const std::string text = std::string("Begin\nFps: ") + c.value +
                                 "\nge_Character Hero\n{\n MainPlayer\n}\nEnd.";
        EXPECT_EQ(scene.Load(text.c_str(), 1), 1);
        EXPECT_EQ(ge_SceneFps, c.fps);
        log.ExpectOnly("(scene text)", c.line);
    }
    ge_SceneFps = 70.0f;
}

TEST_F(SceneLoad, MissingPointerFileFailsTheWorld) {
    // The pointer file is the first one the world block loads. When it fails, the load ends there
    // and the startup: script behind it does not run.
    engine.loadWorks = 0;
    EXPECT_EQ(scene.Load("Begin ge_MainPlace W startup: trace after end End.", 1), 0);
    EXPECT_EQ(test::Trace(), "");
}

TEST_F(SceneLoad, StaticAndDynamicFilesPrepareOnceBothAreIn) {
    ASSERT_EQ(scene.Load("Begin ge_MainPlace W static_data { a b } dinamic_data { c } End.", 1), 1);
    // The whole list is compared, so it holds the order as well as the count: one prepare, and
    // only after the files of both lists.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"world W", "file puntator", "file a",
                                                      "file b", "file c", "prepare"}));
    EXPECT_EQ(engine.texts[engine.texts.size() - 2], "bodies_are_relative");
}

TEST_F(SceneLoad, CutScenesFolderIsVideosUnlessTheLineNamesOne) {
    // A "{" on the keyword's line opens the list; it names no folder.
    ASSERT_EQ(scene.Load("Begin ge_MainPlace W\ncutscenes { a.cut }\ncutscenes\n{ b.cut }\n"
                         "cutscenes extra { c.cut } End.",
                         1),
              1);
    ASSERT_EQ(scene.cutSceneFiles.count, 3);
    // The lines are full paths made of gamePath, the place and the folder, and the extension .cut
    // is replaced: a.cut becomes videos/a.isc. The three lists add up in one table instead of
    // replacing each other.
    const std::string place = data + "/demo/";
    EXPECT_STREQ(scene.cutSceneFiles.GetLine(0), (place + "videos/a.isc").c_str());
    EXPECT_STREQ(scene.cutSceneFiles.GetLine(1), (place + "videos/b.isc").c_str());
    EXPECT_STREQ(scene.cutSceneFiles.GetLine(2), (place + "extra/c.isc").c_str());
}

TEST_F(SceneLoad, FirstFrameWaitsForAPendingLoadAndSkipsAfterALoadInPlace) {
    ASSERT_EQ(scene.Load("Begin runtime: trace runtime end End.", 1), 1);
    driver.Link();
    ge_Game &game = ge_GetGame();
    // While a load is pending the frame must not start the scripts, as the load is about to
    // replace their state.
    game.loadState = GE_LOAD_NOW;
    scene.RunScripts();
    EXPECT_EQ(test::Trace(), "");
    // After a load in place the first frame only sets the load state back and ends the first-frame
    // condition. Neither the runtime: script nor the one-off text is started, in that frame or in
    // the next.
    game.loadState = GE_LOAD_DONE;
    snprintf(game.oneOffText, sizeof game.oneOffText, "trace oneoff end");
    scene.RunScripts();
    EXPECT_EQ(game.loadState, GE_LOAD_NONE);
    EXPECT_EQ(scene.firstFrame, 0);
    scene.RunScripts();
    EXPECT_EQ(test::Trace(), "");
}

// With speech tracing on (and not only for cut-scenes) every load heads its first room with
// one tracer line.
TEST_F(SceneLoad, TheSpeechTracerHeadsTheFirstRoomOfEachLoad) {
    test::TempDir dir;
    ge_Game &game = ge_GetGame();
    snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
    // The tracer writes to the place's gameplay folder, so the folder must exist before it starts.
    ASSERT_EQ(system(("mkdir -p " + dir.Path() + "/demo/gameplay").c_str()), 0);
    const std::string tracer = dir.Path() + "/demo/gameplay/speech" + game.scriptExtension;
    const std::string heading = "\n// Hints per room for Main Character\n";
    struct Case {
        int32_t tracing, onlyCutScenes;
        const char *text;
        size_t headings; // after two loads of the text
    } const cases[] = {
        {1, 0, "Begin room A { } room B { } End.", 2},
        {1, 0, "Begin Fps: 70 End.", 0},
        {1, 1, "Begin room A { } End.", 0},
        {0, 0, "Begin room A { } End.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The file of the case before is removed, so that the headings counted are those of this
        // case alone.
        std::remove(tracer.c_str());
        game.speechTracing = c.tracing;
        game.speechTracingOnlyCutScene = c.onlyCutScenes;
        ge_Speech_StartTracer();
        for (int n = 0; n < 2; ++n)
            ASSERT_EQ(scene.Load(c.text, 1), 1);
        // With tracing off there may be no file at all, which counts as no headings.
        const std::string traced = test::FileExists(tracer) ? test::ReadFile(tracer) : "";
        size_t found = 0;
        for (size_t at = traced.find(heading); at != std::string::npos;
             at = traced.find(heading, at + 1))
            ++found;
        EXPECT_EQ(found, c.headings) << traced;
        ge_Speech_StopTracer();
    }
    game.speechTracing = 0;
    game.speechTracingOnlyCutScene = 1;
}

// Services whose menu is open while menuOpen is set.
class MenuServices : public ge_GameServices {
public:
    int32_t MenuOpen() override { return menuOpen; }
    int32_t menuOpen = 0;
};

TEST_F(SceneLoad, ShortcutsRunOnEveryKeyDownAlsoWhileTheMenuIsOpen) {
    ASSERT_EQ(scene.Load("Begin shortcut: 1 trace x end End.", 1), 1);
    driver.Link();
    MenuServices services;
    ge_GameServices *previous = ge_SetGameServices(&services);
    // Frames of (menu open, X down): pressed in the menu, held while it closes, pressed again.
    const int frames[][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &f : frames) {
        services.menuOpen = f[0];
        ge_KeyState[45] = f[1] ? GE_KEY_DOWN : 0;
        scene.RunScripts();
        test::TraceWordOut("|");
    }
    // The key table is global, and a key left down here would look held to the next test.
    ge_KeyState[45] = 0;
    ge_SetGameServices(previous);
    EXPECT_EQ(test::Trace(), "| x | | | x | | x |");
}

TEST_F(SceneLoad, OneOffTextRunsOnTheFirstFrame) {
    ASSERT_EQ(scene.Load("Begin runtime: trace runtime end End.", 1), 1);
    driver.Link();
    ge_Game &game = ge_GetGame();
    snprintf(game.oneOffText, sizeof game.oneOffText, "trace oneoff end");
    game.ShowMessage("Hello");
    scene.RunScripts();
    scene.RunScripts();
    // The runtime: script comes first and the one-off text after it in the same frame. The text is
    // emptied once it has run, so the second frame does not repeat it.
    EXPECT_EQ(test::Trace(), "runtime oneoff");
    EXPECT_STREQ(game.oneOffText, "");
    EXPECT_NE(std::find(engine.drawn.begin(), engine.drawn.end(), "Hello"), engine.drawn.end());
}

} // namespace

namespace {

// A credits table of two lines.
class CreditsReaders : public ge_SceneReaders {
public:
    TextTable *FindTextTable(const char *name) override {
        // The address of the counter serves as the table; it is only handed back to the two
        // methods below, which do not use it.
        return strcmp(name, "CREDITS") == 0 ? reinterpret_cast<TextTable *>(&line) : nullptr;
    }
    void RewindTextTable(TextTable *) override { line = 0; }
    // The counter goes 0, 1, 2 and back to 0. The first two calls give \"first\" and \"second\";
    // the third gives \"first\" again with wrapped set, as a table does that has started over.
    void NextTextLine(TextTable *, char *out, int32_t size, bool *wrapped) override {
        *wrapped = line == 2;
        snprintf(out, size, "%s", line % 2 ? "second" : "first");
        line = (line + 1) % 3;
    }
    int line = 0;
};

TEST_F(SceneLoad, CreditsShowEachLineThreeSecondsThenTwoOfNothing) {
    CreditsReaders credits;
    ge_SetSceneReaders(&credits);
    ge_SceneFps = 70.0f;
    scene.credits = {};
    int shownFirst = 0, shownSecond = 0, frames = 0;
    // The limit turns credits that do not end into a failure instead of a hang. Two lines of five
    // seconds each need about 700 frames at 70 a second, far below 5000.
    while (scene.credits.state >= 0 && frames < 5000) {
        // Emptied every frame, so the sums below count the frames in which a line was on the
        // screen: three seconds at 70 frames a second make 210.
        engine.drawn.clear();
        ge_CreditsStep(scene);
        for (auto &t : engine.drawn) {
            shownFirst += t == "first";
            shownSecond += t == "second";
        }
        // ge_CreditsStep leaves the clock to its caller, so the test has to advance the ticks
        // itself, once a frame.
        ++scene.credits.ticks;
        ++frames;
    }
    // The readers are a local object, so the global pointer is cleared before they go out of
    // scope.
    ge_SetSceneReaders(nullptr);
    EXPECT_EQ(shownFirst, 210);
    EXPECT_EQ(shownSecond, 210);
    EXPECT_EQ(scene.credits.state, -1);
}

} // namespace
