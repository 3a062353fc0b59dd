// Cut-scenes: the timeline and definition readers on texts, and the sample's intro on Track02
// over the real engine, headless, one engine tick per step with the script threads run first
// (as the game thread does).

#include "game/story/cutscene.h"

#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_layout.h"
#include "frame_util.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/audio/audio.h"
#include "game/audio/audio_fixture.h"
#include "game/people/character.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene_seams.h"
#include "game/story/story_text.h"
#include "game/world/camera_place.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/shadows.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test::CountFatal;
using test::fatalCount;
using test::fatalText;

// The engine texts the definition reader sends, and engine files that load or not.
class RecordingEngine : public ge_SceneEngine {
public:
    // The text is stored as a copy, so the reader may reuse its buffer after the call.
    void ParseText(ge_World *, const char *text) override { texts.push_back(text); }
    // Notes the file and answers with loads, which lets a test turn a successful load into a
    // failing one without touching the disk.
    int32_t LoadSceneFile(ge_World *, const char *file, int32_t) override {
        files.push_back(file);
        return loads;
    }
    std::vector<std::string> texts, files;
    int32_t loads = 1;
};

// Runs the readers on plain text with a recording engine, a counting fatal handler and logs in a
// folder of its own. The cut-scene list, the speech lines, the handler and the engine outlive a
// test, so they are set up and put back around each one.
class CutTimeline : public test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ge_CutScene::FreeAll();
        ge_Speech_Reset();
        previousHandler = osi_ErrorHandler;
        // Fatal errors are counted instead of ending the process, so a test can check the count
        // and the message.
        osi_ErrorHandler = CountFatal;
        fatalCount = 0;
        previousEngine = ge_SetSceneEngine(&engine);
        // Far longer than the 31 characters a name can hold, so a music path squeezed into a name
        // field would show as cut.
        std::snprintf(ge_GetGame().gamePath, sizeof ge_GetGame().gamePath, "%s",
                      "/a/data/root/that/is/longer/than/thirty/one/characters");
        osi_SetLogDirectory(logs.Path().c_str());
        osi_EnableErrorLog(1);
        osi_EnableWarningLog(1);
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        ge_CutScene::FreeAll();
        ge_Speech_Reset();
        ge_GetGame().gamePath[0] = 0;
        // The engine is a member of this fixture, so the pointer to it has to be taken back before
        // the fixture is destroyed.
        ge_SetSceneEngine(previousEngine);
        osi_ErrorHandler = previousHandler;
        osi_SetQuitFlag(0);
        ScriptTest::TearDown();
    }
    // Reads the text into the one cut-scene of the fixture. The returned reference is that same
    // object, so the next Parse overwrites what it shows.
    ge_CutScene &Parse(const std::string &text, int32_t expected = 1) {
        cut.scene = &scene;
        EXPECT_EQ(cut.ParseCutText(text.c_str()), expected) << text;
        return cut;
    }
    std::string Errors() { return test::ReadFile(logs.File("error.txt")); }
    std::string Warnings() { return test::ReadFile(logs.File("warning.txt")); }

    test::TempDir logs;
    RecordingEngine engine;
    ge_SceneEngine *previousEngine = nullptr;
    osi_ErrorHandlerFn previousHandler = nullptr;
    ge_CutScene cut{"intro"};
};

TEST_F(CutTimeline, EveryEntryWordWithItsSameLineValue) {
    // One timeline text and what its first entry must become. The first sample row gives 80 as its
    // value; the row without a number gets the default of 100, not the 6 from the line below.
    struct Row {
        const char *text;
        int32_t type, frame, value;
        const char *name, *second;
        int32_t flags;
    } const rows[] = {
        {"play_text 3 Guard \"Stop there\"", GE_CUT_TEXT, 3, 0, "Guard", "", GE_CUT_HAS_TEXTS},
        {"text 4 Guard \"\"", GE_CUT_TEXT, 4, 0, "Guard", "", GE_CUT_HAS_TEXTS},
        {"stop_text 5 Guard", GE_CUT_STOP_TEXT, 5, 0, "Guard", "", 0},
        {"fade_in 0 40", GE_CUT_FADE_IN, 0, 40, "", "", 0},
        {"fade_out 9 12", GE_CUT_FADE_OUT, 9, 12, "", "", 0},
        {"play_sample 5 door 80", GE_CUT_PLAY_SAMPLE, 5, 80, "door", "", GE_CUT_HAS_SAMPLES},
        {"sample 5 door\nfade_in 6 7", GE_CUT_PLAY_SAMPLE, 5, 100, "door", "", GE_CUT_HAS_SAMPLES},
        {"loop_sample 1 wind", GE_CUT_LOOP_SAMPLE, 1, 100, "wind", "", GE_CUT_HAS_SAMPLES},
        {"stop_sample 2 wind", GE_CUT_STOP_SAMPLE, 2, 0, "wind", "", 0},
        {"music_volume 3 20", GE_CUT_MUSIC_VOLUME, 3, 20, "", "", 0},
        {"set_envsound 4 Hall fire 1", GE_CUT_ENVSOUND, 4, 1, "Hall", "fire", 0},
        {"envsound 4 Hall fire 0", GE_CUT_ENVSOUND, 4, 0, "Hall", "fire", 0},
        {"code 2 variable x 1 end", GE_CUT_CODE, 2, 0, "", "", GE_CUT_NOSKIP},
        {"execute_code_render 6 variable y 2 end", GE_CUT_RENDER_CODE, 6, 0, "", "", GE_CUT_NOSKIP},
        {"Begin\nkit_cam 7", GE_CUT_CAMERA, 7, 0, "kit_cam", "", 0},
    };
    for (const Row &r : rows) {
        ge_CutScene &c = Parse(r.text);
        SCOPED_TRACE(r.text);
        // At least one, since one row holds a second entry on its next line. Only the first entry
        // is compared.
        ASSERT_GE(c.count, 1);
        const ge_CutSceneEntry &e = c.entries[0];
        EXPECT_EQ(e.type, r.type);
        EXPECT_EQ(e.frame, r.frame);
        EXPECT_EQ(e.value, r.value);
        EXPECT_STREQ(e.name, r.name);
        EXPECT_STREQ(e.second, r.second);
        // The flags belong to the whole cut-scene and are compared exactly, so an entry that sets
        // one too many fails as well.
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.cameraCuts, r.type == GE_CUT_CAMERA ? 1 : 0);
        // The two code words are the ones that get a script program of their own; for the rest the
        // pointer stays null.
        EXPECT_EQ(e.program != nullptr, r.type == GE_CUT_CODE || r.type == GE_CUT_RENDER_CODE);
    }
    // The optional value stays on its line: the next line's entry is read as an entry.
    EXPECT_EQ(Parse("sample 5 door\nfade_in 6 7").count, 2);
    EXPECT_EQ(cut.entries[1].type, GE_CUT_FADE_IN);
    // An empty text is no text; a text is registered as the speaker's line 0 and tagged.
    EXPECT_EQ(Parse("text 4 Guard \"\"").entries[0].text, nullptr);
    Parse("text 3 Guard \"Stop there\"");
    // The tag is the line number in four digits, put before the words. The speech lookup below
    // still takes the words without the tag.
    EXPECT_STREQ(cut.entries[0].text, "_0000Stop there");
    EXPECT_EQ(ge_Speech_FindLine(ge_Speech_LookupSpeaker("Guard"), "Stop there"), 0);
}

TEST_F(CutTimeline, ModesFlagsAndTheEndOfTheTimeline) {
    // "End." stops the reading, so the second fade_in is not counted. The word noskip sets the
    // flag and leaves the mode normal.
    Parse("noskip\nfade_in 0 5\nEnd.\nfade_in 9 9");
    EXPECT_EQ(cut.count, 1);
    EXPECT_EQ(cut.mode, GE_CUT_MODE_NORMAL);
    EXPECT_EQ(cut.flags, GE_CUT_NOSKIP);
    Parse("open");
    EXPECT_EQ(cut.mode, GE_CUT_MODE_OPEN);
    // Open mode brings the no-skip flag with it, without the word being written.
    EXPECT_EQ(cut.flags, GE_CUT_NOSKIP);
    Parse("open normal");
    // The later mode word wins.
    EXPECT_EQ(cut.mode, GE_CUT_MODE_NORMAL);
    // Each read starts from a clean timeline.
    Parse("cam_a 1 cam_b 2");
    Parse("fade_in 3 4");
    // Two camera cuts from the read before would leave a count of 3 and cameraCuts at 2 if they
    // were not cleared.
    EXPECT_EQ(cut.count, 1);
    EXPECT_EQ(cut.cameraCuts, 0);
    EXPECT_EQ(cut.flags, 0);
}

TEST_F(CutTimeline, MusicGetsTheWholePathAndTheCurrentVolumeByDefault) {
    // An odd value, so that the default taken by the two entries without a volume can be told from
    // a fixed number.
    ge_Audio().requestedMusicVolume = 35.0f;
    Parse("music 2 theme.mp3 60\nplay_music 3 night.mp3\nset_music_volume 4");
    ASSERT_EQ(cut.count, 3);
    EXPECT_EQ(cut.entries[0].type, GE_CUT_MUSIC);
    EXPECT_EQ(cut.entries[0].musicPath, std::string(ge_GetGame().gamePath) + "/music/theme.mp3");
    EXPECT_EQ(cut.entries[0].value, 60);
    EXPECT_EQ(cut.entries[1].value, 35);
    EXPECT_EQ(cut.entries[2].type, GE_CUT_MUSIC_VOLUME);
    EXPECT_EQ(cut.entries[2].value, 35);
    // The audio manager is shared with other tests, so its volume is put back.
    ge_Audio().requestedMusicVolume = 100.0f;
}

// The text has entries cam_0 to cam_64 on frames 0 to 64. The first 64 fill the table up to index
// 63, and cam_64 is left out while the read still succeeds.
TEST_F(CutTimeline, TheSixtyFifthEntryIsDroppedWithAWarning) {
    std::string text;
    for (int i = 0; i < 65; ++i)
        text += "cam_" + std::to_string(i) + " " + std::to_string(i) + "\n";
    text += "End.";
    Parse(text);
    EXPECT_EQ(cut.count, GE_CUT_ENTRIES);
    EXPECT_EQ(cut.cameraCuts, GE_CUT_ENTRIES);
    EXPECT_STREQ(cut.entries[63].name, "cam_63");
    EXPECT_NE(Warnings().find("more than 64 entries"), std::string::npos) << Warnings();
}

TEST_F(CutTimeline, LongNamesAreRefusedAndTheEntryDropped) {
    const std::string longName(40, 'k');
    // Both entries with the 40-character name must be read to their end, including the 1 and the
    // 50, or the reader would lose its place and miss stop_text.
    Parse(longName + " 1\nsample 2 " + longName + " 50\nstop_text 3 Guard");
    ASSERT_EQ(cut.count, 1);
    EXPECT_EQ(cut.entries[0].type, GE_CUT_STOP_TEXT);
    EXPECT_EQ(cut.cameraCuts, 0);
    EXPECT_NE(Errors().find("longer than 31 characters"), std::string::npos) << Errors();
}

TEST_F(CutTimeline, ATimelineEndingInsideAnEntryKeepsTheEntriesBefore) {
    // The second entry lacks its quoted words, so the read returns 0. The fade before it is
    // complete and stays in the timeline.
    Parse("fade_in 0 5\ntext 3 Guard", 0);
    EXPECT_EQ(cut.count, 1);
    EXPECT_EQ(cut.entries[0].type, GE_CUT_FADE_IN);
    EXPECT_NE(Errors().find("Errore nel parsing -9"), std::string::npos) << Errors();
}

TEST_F(CutTimeline, EntriesOutOfFrameOrderWarnAtLoad) {
    // Both entries are stored as written, not sorted. The timeline is walked in written order, so
    // frame 3 after frame 9 earns a warning and no error.
    Parse("fade_in 9 5\nfade_out 3 5");
    EXPECT_EQ(cut.count, 2);
    EXPECT_NE(Warnings().find("never fires"), std::string::npos) << Warnings();
}

TEST_F(CutTimeline, DefinitionDeclaresCutScenesAndSendsTheirPrefixes) {
    // Three cut-scenes in one text, with an engine line before them and a sub_ word between. A
    // cut-scene is named by the part before the first underscore, while its engine file keeps the
    // whole word: castle_gate_1 gives the name castle.
    const char *text = "Begin\n"
                       "engine3d: \"Fog 1\"\n"
                       "intro_scene: fade_in 0 5 End.\n"
                       "sub_mrrr\n"
                       "castle_gate_1: kit_cam 4 End.\n"
                       "dream_x: End.\n"
                       "End.\n";
    EXPECT_EQ(ge_CutScene::LoadDefinition(scene, text, 1, 1), 1);
    // The order matters, because these lines act on what the engine loads next. The three settings
    // come once per cut-scene, a subprefix line stands before the first two groups, and
    // unsubprefix closes the list.
    const std::vector<std::string> texts = {"Fog 1",
                                            "subprefix rnt_",
                                            "bodies_are_absolute",
                                            "bodies_are_locked",
                                            "LightsAreEnabled",
                                            "subprefix rastl_",
                                            "bodies_are_absolute",
                                            "bodies_are_locked",
                                            "LightsAreEnabled",
                                            "bodies_are_absolute",
                                            "bodies_are_locked",
                                            "LightsAreEnabled",
                                            "unsubprefix"};
    EXPECT_EQ(engine.texts, texts);
    // One load per cut-scene, in the order of the text.
    EXPECT_EQ(engine.files, (std::vector<std::string>{"intro_scene", "castle_gate_1", "dream_x"}));
    ASSERT_EQ(ge_CutScene::List().count, 3);
    // The lookup ignores case and takes the short name, not the engine file.
    ge_CutScene *castle = ge_CutScene::Find("CASTLE");
    ASSERT_NE(castle, nullptr);
    EXPECT_STREQ(castle->engineFile, "castle_gate_1");
    EXPECT_EQ(castle->cameraCuts, 1);
    EXPECT_EQ(ge_CutScene::Find("intro")->count, 1);
    EXPECT_NE(ge_CutScene::Find("dream"), nullptr);
    // A missing engine file is fatal; a definition that does not open is not.
    engine.loads = 0;
    ge_CutScene::LoadDefinition(scene, "late_x: End.", 1, 1);
    EXPECT_EQ(fatalCount, 1);
    // The message names the cut-scene by its short name, late, and not by the file late_x.
    EXPECT_EQ(fatalText, "Error Loading p3d&anj cutscene File late");
    // Here the second argument is a file name and the third is 0; with 1 the argument was the text
    // itself.
    EXPECT_EQ(ge_CutScene::LoadDefinition(scene, "/no/such/intro.isc", 0, 1), 0);
    EXPECT_NE(Errors().find("e3d: Cant open /no/such/intro.isc script!"), std::string::npos);
    // Reloading replaces the list without loading engine files.
    engine.files.clear();
    const std::string file = logs.File("cuts.isc");
    test::WriteFile(file, "only_one: fade_in 0 1 End. End.");
    // The list held the cut-scenes from the calls above and now has just the one from the file.
    // The timelines can be read again this way without loading the bodies twice.
    ge_CutScene::ReloadAll(scene, file.c_str());
    EXPECT_EQ(ge_CutScene::List().count, 1);
    EXPECT_NE(ge_CutScene::Find("only"), nullptr);
    EXPECT_TRUE(engine.files.empty());
    // Remove also takes the cut-scene out of the list, so the pointer is not used after this.
    ge_CutScene::Find("only")->Remove();
    EXPECT_EQ(ge_CutScene::List().count, 0);
}

TEST_F(CutTimeline, CommandsNamingNoCutSceneDoNothingButThePlayCommandsAreFatal) {
    for (const char *command : {"hide_cut", "pause_cut", "unhide_cut", "wait_cut", "run_cut",
                                "stop_cut", "set_open_cut"}) {
        ge_ScriptClear(&program);
        Load(std::string(command) + " nothing\nvariable after 1");
        // The program returns 0 and reaches its last line, so an unknown name neither stops it nor
        // makes it wait.
        EXPECT_EQ(ge_ScriptRun(&program), 0) << command;
        EXPECT_EQ(Var("after"), 1.0f) << command;
        // The variable must go before the next round, or its old value of 1 would let a command
        // that stops the program pass.
        scene.variables.DeleteAll();
    }
    // The whole message is compared, and play_open_cut has a wording unlike the other four.
    struct Row {
        const char *command, *message;
    } const rows[] = {{"play_cut", "Cut Scene nothing non esiste!"},
                      {"play_cut_s", "Cut Scene nothing non esiste!"},
                      {"play_open_cut", "Cut Scene nothing do not exist!"},
                      {"play_open_cut_s", "Cut Scene nothing non esiste!"},
                      {"loop_cut", "Cut Scene nothing non esiste!"}};
    for (const Row &r : rows) {
        fatalCount = 0;
        ge_ScriptClear(&program);
        // Made beforehand with 0, so that there is a value to read when the program stops at the
        // fatal command and never reaches its second line.
        MakeVar("after", 0.0f);
        Load(std::string(r.command) + " nothing\nvariable after 1");
        ge_ScriptRun(&program);
        EXPECT_EQ(fatalCount, 1) << r.command;
        EXPECT_EQ(fatalText, r.message);
        EXPECT_EQ(Var("after"), 0.0f) << r.command;
    }
}

// ---- the sample ----

class CutSample : public test::Track02Fixture {
protected:
    void SetUp() override {
        // Time moves on by a fixed step at each reading, so a run does not depend on the speed of
        // the machine. The variable is static because a lambda without captures can use it, and so
        // the clock keeps rising from one test to the next.
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        ge_CutScene::FreeAll();
        ge_Speech_Reset();
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        ge_RememberedCameraMode = 0;
        // The sound device has to be there before the base fixture loads the place with its
        // sounds. A derived fixture sets audio before it calls this.
        if (audio) {
            ASSERT_TRUE(audiotest::StartNullAudio());
        }
        Track02Fixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so it must be asked
        // for here before the place is started.
        if (HasFatalFailure())
            return;
        Start();
    }
    void TearDown() override {
        ge_GetGame().skipRequest = 0;
        // The intro's thread may have reserved the execution and held the portal views.
        ge_ReservedExecution = 0;
        ge_GetGame().portalViews = 1;
        ge_ScriptClearThreadTables();
        ge_Story_ClearStoryLists();
        ge_ScriptSetWorld(previousWorld);
        ge_RememberedCameraMode = 0;
        // As the game does, the world's surfaces go before the characters: the surface list
        // writes into the hero's ring, which keeps its material slots there.
        ge_FreeSurfaceList();
        Track02Fixture::TearDown();
        if (audio)
            audiotest::StopNullAudio();
        // The clock is global, so the real one comes back for the tests that follow.
        os::SetTimeSource(nullptr);
        unsetenv("VESKAR_DESKTOP_DEPTH");
    }
    // What the game thread does after loading: links, starts the characters, runs one engine
    // update with every body, then the first frame's program (the hero the player in the Hall, the
    // Hall's camera, the intro's thread).
    void Start() {
        StartLoadedPlace();
        // Looked up at each start, because a reload frees the cut-scene list and leaves the old
        // pointer dangling.
        intro = ge_CutScene::Find("intro");
        ASSERT_NE(intro, nullptr);
    }
    // One tick: the tick's script threads (or the given program), then the engine's update,
    // drawn when asked; the tick marks handed on as the post-tick callback does.
    raster::Frame Tick(bool draw = false, ge_ScriptProgram *p = nullptr) {
        ge_Game &game = ge_GetGame();
        // With a program given, the script threads do not run in this tick, so the test's program
        // alone drives the cut-scene.
        if (p)
            ge_ScriptRun(p);
        else
            ge_ScriptRunMainThreads();
        ge_World::MakeCurrent(world);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        // The mark of this tick is copied before it is cleared. The other way round playedLastTick
        // would be 0 even while a cut-scene plays.
        game.playedLastTick = game.playing;
        game.playing = game.busy = 0;
        // A skip request lasts for one tick, so a test has to set it right before the tick that
        // should see it.
        game.skipRequest = 0;
        if (!draw) {
            // The frame is ended even when nothing is drawn. The empty result has no pixels, so it
            // is of no use to Brightness or a golden comparison.
            ge_EndFrame();
            return {};
        }
        ge_RenderAndEndFrame();
        return test::TakeSurfaceFrame(e3dWord_Ptr<surface::DirectDrawSurface>(ge_EngineGet(0)));
    }
    bool Rendered(const char *name) { return Entity(name)->flags & GE_HANDLE_RENDERED; }
    // Mean brightness of a frame's pixels (0 to 255).
    static double Brightness(const raster::Frame &f) {
        double sum = 0;
        // Adds the three colour bytes and leaves the top byte out. A frame of pure red, 0xFF0000,
        // gives 255 / 3 = 85.
        for (std::uint32_t p : f.pixels)
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        return f.pixels.empty() ? 0 : sum / (3.0 * f.pixels.size());
    }
    // A fresh program of text run on the ticks instead of the threads (the intro's thread
    // dropped).
    void Own(const std::string &text) {
        // The intro's thread would start the cut-scene by itself in a tick without a program, so
        // its table is emptied. Own only loads the text; it runs when a Tick is given the program.
        ge_ScriptClearThreadTables();
        ge_ScriptClear(&program);
        Load(text);
    }

    bool audio = false;
    ge_ScriptWorld *previousWorld = nullptr;
    ge_CutScene *intro = nullptr;
};

TEST_F(CutSample, TheIntroHasItsBodiesAndTheLengthOfItsCamera) {
    ASSERT_NE(intro->bodies, nullptr);
    std::vector<std::string> names;
    // The walk follows the order of the set, so the names below are checked in that order too.
    for (ge_EntitySet::Node *n = intro->bodies->head; n; n = n->next) {
        names.push_back(n->handle->Name());
        EXPECT_TRUE(n->handle->flags & GE_HANDLE_CUT_BODY);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"intro_hero", "intro_guard", "intro_cam"}));
    // With no camera entries in its timeline the intro lasts as long as the sequence of its own
    // camera, and other tests here count on this 301.
    EXPECT_EQ(intro->length, 301);
    EXPECT_EQ(intro->count, 3);
    EXPECT_EQ(intro->flags, GE_CUT_HAS_TEXTS);
    EXPECT_STREQ(scene.cutSceneFiles.GetLine(0),
                 (std::string(ge_GetGame().gamePath) + "/Track02/videos/intro.isc").c_str());
}

TEST_F(CutSample, BeforeDuringAndAfterTheIntro) {
    // Before: the runtime has started the thread; nothing of the intro is drawn yet.
    EXPECT_TRUE(Rendered("chr_hero"));
    EXPECT_FALSE(Rendered("intro_hero"));
    EXPECT_EQ(scene.currentCamera, Entity("hall_cam"));
    // The thread table is copied by value and emptied for one drawn tick, so the "before" picture
    // can be taken without the intro starting. The copy then goes back and the next tick starts
    // it.
    ge_ScriptThreadTable saved = ge_ScriptTickThreads;
    ge_ScriptClearThreadTables();
    test::ExpectGoldenFrame(Tick(true), "cutscene_before");
    ge_ScriptTickThreads = saved;
    // During (after the guard's line, so no speech is drawn): the hero's double plays his
    // role, the intro's own camera shows it.
    int ticks = 0;
    // 200 ticks are well inside the 301 frames, so the intro is still playing.
    for (; ticks < 200; ++ticks)
        Tick();
    EXPECT_TRUE(intro->running);
    EXPECT_TRUE(ge_GetSceneReaders()->CutScenePlaying("intro"));
    ge_ScriptProgram finished;
    MakeVar("finished", 0.0f);
    // A second program, run by hand outside the ticks. While the intro plays, its condition fails
    // and the variable stays 0; the same program run again after the end sets it to 1.
    Load("if_cutisfinished intro\nvariable finished 1\nendif", &finished);
    ge_ScriptRun(&finished);
    EXPECT_EQ(Var("finished"), 0.0f);
    EXPECT_EQ(ge_GetGame().playedLastTick, 1);
    EXPECT_FALSE(Rendered("chr_hero"));
    // The hero is hidden under a flag of his own, so the end of the intro can tell whom it has to
    // show again.
    EXPECT_TRUE(Entity("chr_hero")->flags & GE_HANDLE_CUT_HIDDEN);
    EXPECT_TRUE(Rendered("intro_hero"));
    EXPECT_EQ(intro->replacedMain, Entity("chr_hero"));
    EXPECT_EQ(intro->mainDouble, Entity("intro_hero"));
    EXPECT_EQ(scene.currentCamera, Entity("intro_cam"));
    EXPECT_EQ(scene.cameraMode, 3);
    test::ExpectGoldenFrame(Tick(true), "cutscene_during");
    // The drawn tick moved the intro on as well, so it is counted; otherwise the length check
    // below would be one short.
    ++ticks;
    // After: it ends with its camera's sequence; the thread goes back to the Hall's camera.
    while (intro->running && ticks < 400) {
        Tick();
        ++ticks;
    }
    EXPECT_FALSE(intro->running);
    // The camera's 301 frames and the steps that see its sequence start and end.
    EXPECT_GE(ticks, intro->length);
    // With a length of 301 the total may be 301 to 305 ticks.
    EXPECT_LE(ticks, intro->length + 4);
    EXPECT_FALSE(ge_GetSceneReaders()->CutScenePlaying("intro"));
    ge_ScriptRun(&finished);
    EXPECT_EQ(Var("finished"), 1.0f);
    // One more tick lets the engine's update bring the drawn flags in line with the bodies that
    // were just shown and hidden.
    Tick();
    EXPECT_TRUE(Rendered("chr_hero"));
    EXPECT_FALSE(Entity("chr_hero")->flags & GE_HANDLE_CUT_HIDDEN);
    EXPECT_FALSE(Rendered("intro_hero"));
    EXPECT_EQ(scene.currentCamera, Entity("hall_cam"));
    test::ExpectGoldenFrame(Tick(true), "cutscene_after");
}

TEST_F(CutSample, WithoutCameraEntriesItsOwnCameraAtTheFirstStepElseAtTheirFrames) {
    ge_NodeHandle *hallCam = Entity("hall_cam");
    Own("play_cut intro\nwait_cut intro");
    // No camera entry is in the intro's own timeline, so the first step already goes to the camera
    // among its bodies.
    Tick(false, &program);
    EXPECT_EQ(scene.currentCamera, Entity("intro_cam"));
    EXPECT_EQ(scene.cameraMode, 3);
    // With camera entries the camera changes only on their frames.
    ge_ScriptClear(&program);
    // A last argument of 1 ends the cut-scene at once and puts the world back. The tests below use
    // it to stop one without a script.
    intro->Frame(nullptr, 0, 1);
    scene.SetCameraMode(scene.mainCharacter, 3);
    // The camera is set by hand to a known one, so the first three readings show that the start
    // did not touch it.
    scene.currentCamera = hallCam;
    ASSERT_EQ(intro->ParseCutText("kit_cam 3\nhall_cam 6\ndefault 8\nEnd."), 1);
    ge_RememberedCameraMode = 0;
    Own("play_cut intro\nwait_cut intro");
    std::vector<ge_NodeHandle *> seen;
    std::vector<int32_t> modes;
    // Reading i is taken after the step for frame i. The cut on frame 3 shows from seen[3], the
    // one on frame 6 from seen[6], and "default" on frame 8 leaves the camera and changes
    // modes[8].
    for (int i = 0; i < 10; ++i) {
        Tick(false, &program);
        seen.push_back(scene.currentCamera);
        modes.push_back(scene.cameraMode);
    }
    ge_NodeHandle *kitCam = Entity("kit_cam");
    EXPECT_EQ(seen, (std::vector<ge_NodeHandle *>{hallCam, hallCam, hallCam, kitCam, kitCam, kitCam,
                                                  hallCam, hallCam, hallCam, hallCam}));
    // "default" goes back to the mode the first cut remembered.
    EXPECT_EQ(modes[7], 3);
    EXPECT_EQ(modes[8], 0);
}

TEST_F(CutSample, FrameZeroEntriesFireInWrittenOrderOnTheFirstStep) {
    // Both entries are due in the same step. They are carried out one after the other, so the
    // cursor ends at 2 and the later one decides the camera.
    ASSERT_EQ(intro->ParseCutText("hall_cam 0\nkit_cam 0\nEnd."), 1);
    Own("play_cut intro\nwait_cut intro");
    Tick(false, &program);
    EXPECT_EQ(intro->cursor, 2);
    EXPECT_EQ(scene.currentCamera, Entity("kit_cam"));
    // The same two cameras the other way round, which shows that the written order decides and not
    // the names.
    ASSERT_EQ(intro->ParseCutText("kit_cam 0\nhall_cam 0\nEnd."), 1);
    intro->Frame(nullptr, 0, 1);
    Own("play_cut intro\nwait_cut intro");
    Tick(false, &program);
    EXPECT_EQ(scene.currentCamera, Entity("hall_cam"));
}

TEST_F(CutSample, TheSkipIsNotTakenInTheFirstStepLaterItEndsAndFadesIn) {
    Own("play_cut intro\nwait_cut intro\nvariable after 1");
    // The first step passes over this request and Tick clears it, so none is left for the 60 ticks
    // that follow.
    ge_GetGame().skipRequest = 1;
    Tick(false, &program);
    EXPECT_TRUE(intro->running);
    for (int i = 0; i < 60; ++i)
        Tick(false, &program);
    EXPECT_TRUE(intro->running);
    // Brightness just before the skip, the measure for the two comparisons below.
    const double lit = Brightness(Tick(true, &program));
    ge_GetGame().skipRequest = 1;
    const double skipped = Brightness(Tick(true, &program));
    EXPECT_FALSE(intro->running);
    EXPECT_EQ(ge_GetGame().skipRequest, 0);
    // The program got past wait_cut within the tick that took the skip; it did not have to wait
    // for another one.
    EXPECT_EQ(Var("after"), 1.0f);
    EXPECT_TRUE(Rendered("chr_hero"));
    double faded = 0;
    for (int i = 0; i < 30; ++i)
        faded = Brightness(Tick(true, &program));
    // The skip darkens the picture and then fades it in. If the lit frame had a brightness of 80,
    // the skipped one must be under 20; if that was 10, the frame 30 ticks later must be over 40.
    EXPECT_LT(skipped, lit / 4) << skipped << " " << lit;
    EXPECT_GT(faded, 4 * skipped) << faded << " " << skipped;
    // A code entry makes it unskippable, as noskip and open do.
    for (const char *timeline : {"code 0 variable c 1 end\nEnd.", "noskip\nEnd.", "open\nEnd."}) {
        ASSERT_EQ(intro->ParseCutText(timeline), 1);
        Own("play_cut intro\nwait_cut intro");
        Tick(false, &program);
        ge_GetGame().skipRequest = 1;
        // The second step is the first one that could take a skip, so that is where the request is
        // tried.
        Tick(false, &program);
        EXPECT_TRUE(intro->running) << timeline;
        // Ends the scene by hand, so the next timeline does not start on top of a playing one.
        intro->Frame(nullptr, 0, 1);
    }
}

TEST_F(CutSample, LoopCutEndsOnlyByStopCut) {
    // Shadows are switched on first, with code 1 and count 2, so the test can see them go off
    // during the scene and come back with the same values.
    ge_ShadowWorld shadows = {world, nullptr, 0};
    ge_SetShadowQuality(&shadows, 1, 2, nullptr, nullptr);
    // The loop is started once and then waited for again and again, so the program itself has no
    // way out of the scene.
    Own("loop_cut intro\nlabel again\nwait_cut intro\ngoto again");
    // More than twice the length of 301, so the camera's sequence has run out and begun again at
    // least twice.
    for (int i = 0; i < 700; ++i)
        Tick(false, &program);
    EXPECT_TRUE(intro->running);
    // Shadows are off while it plays.
    EXPECT_EQ(ge_ShadowCode(), 0);
    EXPECT_EQ(ge_ShadowCount(), 0);
    // The frame count goes on over the repeats: it is 700 here and not 700 less two lengths.
    EXPECT_EQ(intro->frame, 700);
    EXPECT_TRUE(ge_GetSceneReaders()->CutScenePlaying("intro"));
    // The waiting program is replaced while the intro still plays. Dropping it stops nothing;
    // stop_cut does.
    Own("stop_cut intro\nvariable stopped 1");
    Tick(false, &program);
    EXPECT_FALSE(intro->running);
    EXPECT_EQ(Var("stopped"), 1.0f);
    EXPECT_EQ(ge_ShadowCode(), 1);
    EXPECT_EQ(ge_ShadowCount(), 2);
    ge_SetShadowQuality(&shadows, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(Rendered("chr_hero"));
    EXPECT_FALSE(Rendered("intro_hero"));
}

TEST_F(CutSample, StartedAgainWhileItPlaysItStartsOverWithTheWorldItFound) {
    Own("play_cut intro\nwait_cut intro");
    for (int i = 0; i < 20; ++i)
        Tick(false, &program);
    // Loading a new program does not end the running scene, so the play_cut in it meets one that
    // is 20 steps in.
    Own("play_cut intro\nwait_cut intro");
    Tick(false, &program);
    // One step since the new start. Had the scene gone on, this would be 21.
    EXPECT_EQ(intro->frame, 1);
    EXPECT_FALSE(Rendered("chr_hero"));
    intro->Frame(nullptr, 0, 1);
    // The restart must keep the world as it was before the first start. If it took the hidden hero
    // for the state it found, he would stay hidden after the end.
    EXPECT_TRUE(Rendered("chr_hero"));
    EXPECT_FALSE(Entity("chr_hero")->flags & GE_HANDLE_CUT_HIDDEN);
    EXPECT_FALSE(Rendered("intro_hero"));
}

TEST_F(CutSample, AnOpenCutSceneLeavesItsBodiesInTheRoom) {
    // Made before the loop, because the loop condition reads it before the program has run.
    MakeVar("done", 0.0f);
    Own("play_open_cut intro\nwait_cut intro\nvariable done 1");
    int ticks = 0;
    // The limit of 400 is above the scene's length, so it is reached only if the scene does not
    // end, and then the test fails instead of hanging.
    while (Var("done") == 0.0f && ticks++ < 400)
        Tick(false, &program);
    EXPECT_FALSE(intro->running);
    // The hero's double gives his place back; the guard's double and the camera stay.
    EXPECT_TRUE(Rendered("chr_hero"));
    EXPECT_FALSE(Rendered("intro_hero"));
    EXPECT_TRUE(Rendered("intro_guard"));
    // To stay in the room the guard's double is put in the Hall's background set. The hero's
    // double must not be there, or the hero would be seen twice.
    EXPECT_NE(hall->background->Find("intro_guard"), nullptr);
    EXPECT_EQ(hall->background->Find("intro_hero"), nullptr);
    EXPECT_EQ(scene.mainCharacter->place, hall);
}

TEST_F(CutSample, ChplacePlaysTheCutSceneAndThenChangesPlace) {
    MakeVar("done", 0.0f);
    // A single command does both: it holds the program while the cut-scene plays and changes the
    // place when it is over, so done is set after the two.
    Own("chplace Kitchen intro\nvariable done 1");
    Tick(false, &program);
    EXPECT_TRUE(intro->running);
    EXPECT_TRUE(Rendered("intro_hero"));
    int ticks = 0;
    while (Var("done") == 0.0f && ticks++ < 400)
        Tick(false, &program);
    EXPECT_FALSE(intro->running);
    // Shows that the loop ended because the program finished and not because it ran into the
    // limit.
    EXPECT_LT(ticks, 400);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.mainCharacter->place, kitchen);
}

TEST_F(CutSample, HiddenItWaitsInWaitCutAndRunCutGoesOn) {
    Own("play_cut intro\nwait_cut intro");
    for (int i = 0; i < 5; ++i)
        Tick(false, &program);
    // Run on a second program between two ticks, while the first one stays inside its wait_cut.
    Load("hide_cut intro", &second);
    ge_ScriptRun(&second);
    EXPECT_TRUE(intro->suspended);
    // The bodies are paused as well, or their sequences would run ahead of the frame count while
    // the scene is hidden.
    EXPECT_TRUE(Entity("intro_hero")->TestPlayFlag(GE_PLAY_PAUSED));
    // Longer than the whole intro, so a scene that only stopped drawing would have ended by now.
    for (int i = 0; i < 400; ++i)
        Tick(false, &program);
    EXPECT_TRUE(intro->running);
    EXPECT_EQ(intro->frame, 5);
    // A hidden scene still counts as playing, so the game keeps treating these ticks as part of a
    // cut-scene.
    EXPECT_EQ(ge_GetGame().playedLastTick, 1);
    EXPECT_EQ(program.current->command, ge_ScriptFindCommand("wait_cut"));
    ge_ScriptProgram runner;
    // Unlike wait_cut, run_cut does not hold its program: the next line is reached in the same
    // run.
    Load("run_cut intro\nvariable ran 1", &runner);
    EXPECT_EQ(ge_ScriptRun(&runner), 0);
    EXPECT_EQ(Var("ran"), 1.0f);
    ge_ScriptClear(&second);
    Load("unhide_cut intro", &second);
    ge_ScriptRun(&second);
    EXPECT_FALSE(intro->suspended);
    EXPECT_FALSE(Entity("intro_hero")->TestPlayFlag(GE_PLAY_PAUSED));
    Tick(false, &program);
    // It goes on from frame 5 where it stood, so the 400 hidden ticks are not made up for.
    EXPECT_EQ(intro->frame, 6);
}

// The hero's lamp, a sub-object of chr_hero under its torso, hangs on his double while the
// intro plays, in place of the double's stand-in, and goes back under his torso at the end.
TEST_F(CutSample, TheHerosLampGoesOverToHisDoubleAndBack) {
    ge_NodeHandle *hero = Entity("chr_hero"), *twin = Entity("intro_hero");
    e3dController *lamp = hero->FindNode("hero_lamp"), *holder = twin->FindNode("intro_lamp");
    ASSERT_TRUE(lamp && holder);
    // The controllers hold a general object pointer; for these two nodes it is a mesh.
    auto *prop = static_cast<e3dMesh *>(lamp->object);
    auto *standIn = static_cast<e3dMesh *>(holder->object);
    ASSERT_TRUE(prop && standIn && prop != standIn);
    e3dController *torso = hero->FindNode("chr_hero_torso");
    EXPECT_EQ(lamp->father, torso);
    float twinAt[3], heroAt[3];
    for (int tick = 0; tick < 100; ++tick) {
        Tick();
        // The exchange belongs to the start of the scene, so it is checked after the first tick.
        // The other ticks let the double walk away from the hero.
        if (tick == 0) {
            EXPECT_TRUE(intro->Playing());
            EXPECT_EQ(holder->object, prop) << "the double's holder moves the lamp";
            EXPECT_TRUE(standIn->flags & e3dMESH_FAKE) << "the stand-in is not drawn";
            // The lamp itself must stay visible although its owner is hidden, and it must be in
            // the world's set of meshes to draw.
            EXPECT_FALSE(prop->flags & (e3dMESH_FAKE | e3dMESH_HIDDEN));
            EXPECT_TRUE(world->meshRenderSet.Find(ge_ValueOfMesh(prop)));
        }
    }
    // On the walking double, far from the hero standing at his start.
    twin->GetVector(twinAt, GE_VEC_POSITION);
    hero->GetVector(heroAt, GE_VEC_POSITION);
    // Distance on the ground plane, leaving the height out because the lamp hangs above the
    // position of the body. A difference of 3 in x and 4 in z gives 5.
    const auto apart = [](const e3dVector &p, const float q[3]) {
        return std::hypot(p.x - q[0], p.z - q[2]);
    };
    EXPECT_LT(apart(prop->position, twinAt), 1.0f);
    // Rules out that the lamp is near the double only because the hero stands there too.
    EXPECT_GT(apart(prop->position, heroAt), 100.0f);
    ge_GetGame().skipRequest = 1;
    Tick();
    EXPECT_FALSE(intro->Playing());
    EXPECT_EQ(lamp->father, torso) << "back under his torso";
    // Ending the scene gives the lamp back, and the engine's next update moves it to the hero, so
    // the position is read one tick later.
    Tick();
    hero->GetVector(heroAt, GE_VEC_POSITION);
    EXPECT_LT(apart(prop->position, heroAt), 1.0f);
}

// The sample with a sound device that plays to nowhere, and with an error log that covers the
// loading too.
class CutSampleAudio : public CutSample {
protected:
    void SetUp() override {
        // Set before the base SetUp, which reads it to decide whether to start the audio.
        audio = true;
        osi_SetLogDirectory(logs.Path().c_str());
        osi_EnableErrorLog(1);
        CutSample::SetUp();
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        CutSample::TearDown();
    }
    test::TempDir logs;
};

TEST_F(CutSampleAudio, TheGuardsLineSoundsAndARestartPassPlaysItAgain) {
    // The second pass runs the same checks on what the reload at the end of the first one made.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(ge_CutScene::List().count, 1);
        // Taken anew in each pass, because the reload frees the cut-scene with its entries.
        const ge_CutSceneEntry &line = intro->entries[2];
        ASSERT_EQ(line.type, GE_CUT_TEXT);
        EXPECT_STREQ(line.text, "_0000Halt! Who comes to the castle?");
        for (int i = 0; i < 12; ++i)
            Tick();
        ASSERT_NE(line.speech, nullptr);
        ASSERT_NE(line.speech->sample, nullptr);
        EXPECT_EQ(ge_Sound_IsPlaying(line.speech->sample), 1);
        ge_Character *guard = scene.characters.Find("Guard");
        ASSERT_NE(guard, nullptr);
        // The speaker gets the tagged text, with its four digits, and not the plain words.
        EXPECT_STREQ(guard->sentence, line.text);
        // A restart pass: the world goes (the end of the pass), then the story lists and the
        // scene (the next pass's resets), and the place is read again.
        ge_FreeSceneWorld(scene);
        // Forgets the cut-scenes before the scene is read again. Otherwise the reload would add a
        // second intro and the count at the top of the loop would be 2.
        ge_Story_ClearStoryLists();
        EXPECT_EQ(ge_CutScene::List().count, 0);
        scene.Reset();
        const std::string file = std::string(ge_GetGame().gamePath) + "/Track02/gameplay/Scene.isc";
        ASSERT_EQ(scene.Load(file.c_str()), 1);
        // World, other entities and Hall were taken from the old scene, so the fixture's pointers
        // are set again before Start uses them.
        world = scene.world;
        scene.otherEntities = new ge_EntitySet("OtherEntities");
        hall = scene.FindRoom("Hall");
        Start();
    }
    // Read once after both passes, so an error from either of them shows.
    const std::string errors = test::ReadFile(logs.File("error.txt"));
    EXPECT_EQ(errors.find("error reading speech sample"), std::string::npos) << errors;
}

// The Hall's draught is declared off; the intro's first step sets it going, and it plays on
// after a skip.
TEST_F(CutSampleAudio, TheIntroSetsTheHallsDraughtGoing) {
    ge_EnvSound *draught = ge_SoundSet_Find(&hall->soundSet, "hall_draught");
    ASSERT_NE(draught, nullptr);
    ASSERT_NE(draught->sample, nullptr) << "sound/hall_draught.wav";
    // Off at the start, so the sound heard after the first tick must come from the cut-scene's
    // entry.
    EXPECT_EQ(draught->on, 0);
    const ge_CutSceneEntry &entry = intro->entries[1];
    EXPECT_EQ(entry.type, GE_CUT_ENVSOUND);
    EXPECT_STREQ(entry.name, "Hall");
    EXPECT_STREQ(entry.second, "hall_draught");
    Tick();
    EXPECT_EQ(draught->on, 1);
    EXPECT_EQ(ge_Sound_IsPlaying(draught->sample), 1);
    ge_GetGame().skipRequest = 1;
    // Tick clears the request, so it is made again for each try. Three tries are enough, since a
    // skip is refused only in the first step.
    for (int i = 0; i < 3 && intro->Playing(); ++i) {
        ge_GetGame().skipRequest = 1;
        Tick();
    }
    EXPECT_FALSE(intro->Playing());
    // The entry changes the room's sound, not one owned by the scene, so the end of the scene does
    // not take it back.
    EXPECT_EQ(draught->on, 1);
    EXPECT_EQ(ge_Sound_IsPlaying(draught->sample), 1);
}

TEST_F(CutSampleAudio, SampleEntriesLoadOnStartPlayStopAndGoAtTheEnd) {
    // The samples come from "sound" under the data root: a root of the test's own.
    test::TempDir root;
    std::filesystem::create_directories(root.File("sound"));
    // An existing recording under another name. The entry says only gong, and the loader finds
    // gong.mp3.
    std::filesystem::copy_file(test::SourceDir() + "/data/speech/Track02/Guard0000.mp3",
                               root.File("sound/gong.mp3"));
    ge_Game &game = ge_GetGame();
    // Kept as a copy, because the buffer it comes from is overwritten on the next line.
    const std::string data = game.gamePath;
    std::snprintf(game.gamePath, sizeof game.gamePath, "%s", root.Path().c_str());
    ASSERT_EQ(intro->ParseCutText("sample 1 gong 40\nstop_sample 3 gong\nEnd."), 1);
    Own("play_cut intro\nwait_cut intro");
    Tick(false, &program);
    ge_Sound *gong = ge_FindSound("gong.mp3", GE_SOUND_LIST_CUTSCENE);
    ASSERT_NE(gong, nullptr);
    // The stop entry points to the same sound as the play entry; that is how it knows what to
    // stop.
    EXPECT_EQ(intro->entries[1].sound, gong);
    // Starting the scene loads the sound, but it stays silent until frame 1, so no loading falls
    // into the middle of the scene.
    EXPECT_EQ(ge_Sound_IsPlaying(gong), 0);
    Tick(false, &program);
    EXPECT_EQ(ge_Sound_IsPlaying(gong), 1);
    EXPECT_FLOAT_EQ(gong->volume, 40.0f);
    EXPECT_EQ(gong->audioClass, GE_AUDIO_GAME_EVENTS);
    // These two ticks are frames 2 and 3, and the stop entry is due on the second.
    Tick(false, &program);
    Tick(false, &program);
    EXPECT_EQ(ge_Sound_IsPlaying(gong), 0);
    intro->Frame(nullptr, 0, 1);
    // The scene owns the samples it loaded and frees them at its end. The pointer gong is dangling
    // from here on, and the entries are set back to null so that a new start loads again.
    EXPECT_EQ(ge_FindSound("gong.mp3", GE_SOUND_LIST_CUTSCENE), nullptr);
    EXPECT_EQ(intro->entries[0].sound, nullptr);
    std::snprintf(game.gamePath, sizeof game.gamePath, "%s", data.c_str());
}

TEST_F(CutSampleAudio, MusicEntriesRequestTheMusicAndItsVolume) {
    ASSERT_EQ(intro->ParseCutText("music 0 theme.mp3 70\nmusic_volume 2 30\nEnd."), 1);
    Own("play_cut intro\nwait_cut intro");
    // The entry on frame 0 fires in the first step and asks for both the file and its volume.
    Tick(false, &program);
    ge_AudioManager &am = ge_Audio();
    EXPECT_STREQ(am.requestedMusic,
                 (std::string(ge_GetGame().gamePath) + "/music/theme.mp3").c_str());
    EXPECT_FLOAT_EQ(am.requestedMusicVolume, 70.0f);
    // Two more ticks reach frame 2. The volume entry then changes the volume alone, and the
    // requested file stays the same, so the music is not started over.
    Tick(false, &program);
    Tick(false, &program);
    EXPECT_FLOAT_EQ(am.requestedMusicVolume, 30.0f);
    EXPECT_STREQ(am.requestedMusic,
                 (std::string(ge_GetGame().gamePath) + "/music/theme.mp3").c_str());
}

} // namespace
