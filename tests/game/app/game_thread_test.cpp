// The game thread on a headless display: passes, ticks and frames, restarts and the ways out.

#include "game/app/game_thread.h"

#include "base/core/osi_log.h"
#include "base/files/mapped_file.h"
#include "game/app/save_game.h"
#include "game/app/scene_engine.h"
#include "game/app/shutdown.h"
#include "game/app/user_main.h"
#include "game/core/keys.h"
#include "game/input/key_feed.h"
#include "game/screen/overlay.h"
#include "game/screen/overlay_fixture.h"
#include "game/script/script.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game_thread_fixture.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The game's scene engine without the pointer model, which needs the binary scene files.
class NoPointerEngine : public ge_GameSceneEngine {
public:
    int32_t LoadSceneFile(ge_World *world, const char *file, int32_t skipFlags) override {
        if (strcmp(file, "puntator") == 0) {
            // The window closing while the world loads: the shutdown asks for the stop.
            if (stopWhileLoading)
                ge_Thread.stopRequested = 1;
            // The loading goes on once the progress thread has drawn (or after 10 s).
            for (int i = 0; waitForProgress && i < 2000 && !ge_GetGame().progressDrawn.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return world ? 1 : 0;
        }
        return ge_GameSceneEngine::LoadSceneFile(world, file, skipFlags);
    }
    // With pointerBody: "Tobrin" is the animated body of the sample scene, playing its second
    // sequence in a loop when the pass finds it.
    ge_NodeHandle *FindEntity(ge_World *world, const char *name) override {
        if (!pointerBody || strcmp(name, "Tobrin") != 0)
            return ge_GameSceneEngine::FindEntity(world, name);
        const std::string base = test::SourceDir() + "/data/scenes/sample_anim";
        if (!world || !world->LoadSceneFile((base + ".p3d").c_str()) ||
            !world->LoadSceneFile((base + ".scn").c_str()) || !world->AddNewBodies())
            return nullptr;
        ge_NodeHandle *body = world->entities.Find("Swinger");
        if (body)
            body->PlaySequence(1, 1);
        return body;
    }
    bool stopWhileLoading = false;
    bool waitForProgress = false;
    bool pointerBody = false;
};

// What each frame of the game thread saw: the pass, the scene's counters. A frame hook may
// also ask for a restart or a quit.
struct FrameRecord {
    int32_t pass;
    float ticks;
    float frames;
};

class Recorder : public ge_GameThreadParts {
public:
    void CombatFrame(ge_Scene &scene) override {
        ge_ScriptVariable *t = scene.FindVariable("ticks");
        ge_ScriptVariable *f = scene.FindVariable("frames");
        frames.push_back({ge_Thread.passes, t ? t->value : -1.0f, f ? f->value : -1.0f});
        ge_Game &game = ge_GetGame();
        if (restartAfter > 0 && static_cast<int32_t>(frames.size()) == restartAfter) {
            snprintf(game.restartPlace, sizeof game.restartPlace, "%s", restartPlace.c_str());
            game.restartRequest = 1;
        }
        if (frameHook)
            frameHook(scene);
    }
    // Between the pointer entity (step 13) and the start-up run: what the pointer plays.
    void PlaceRandomObjects(ge_Scene &, int64_t) override {
        if (ge_NodeHandle *pointer = ge_GetGame().pointerEntity) {
            pointerSequence = pointer->CurrentSequenceNumber();
            pointerLoops = pointer->TestPlayFlag(GE_PLAY_LOOP);
        }
    }
    // Called inside the engine update, once per tick: a quit from there unwinds through it.
    void MenuDelayTick(ge_Scene &) override {
        ++ticks;
        if (quitAfterTicks > 0 && ticks == quitAfterTicks)
            ge_QuitGameThread();
    }
    std::vector<FrameRecord> frames;
    int32_t restartAfter = 0;
    std::string restartPlace;
    int32_t quitAfterTicks = 0;
    int32_t ticks = 0;
    std::function<void(ge_Scene &)> frameHook;
    int32_t pointerSequence = -1;
    int32_t pointerLoops = -1;
};

// A tick thread and a frame thread, each counting; the frame rate is 70.
const char kScene[] = "Begin\n"
                      "ge_MainPlace Demo\n"
                      "initialize\n"
                      "Fps: 70\n"
                      "startup: variable ticks 0 variable frames 0 end\n"
                      "runtime:\n"
                      " begin_thread label t inc ticks wjmp t end_thread\n"
                      " begin_rthread label f inc frames wjmp f end_thread\n"
                      "end\n"
                      "End.\n";

class GameThreadTest : public test::GameThreadFixture {
protected:
    void SetUp() override {
        for (const char *place : {"Track01", "Track02"}) {
            std::string folder = dir.Path() + "/" + place + "/gameplay";
            std::filesystem::create_directories(folder);
            test::WriteFile(folder + "/Scene.isc", kScene);
            test::WriteFile(folder + "/Track.isc", "Begin End.");
            test::WriteFile(folder + "/Vehicle.isc", "Begin End.");
        }
        Start(dir.Path(), "Track01", &engine, &recorder);
    }

    test::TempDir dir;
    NoPointerEngine engine;
    Recorder recorder;
};

TEST_F(GameThreadTest, ScriptsRunOnTheirTicksAndACloseEventEndsTheLoop) {
    ge_Thread.closeAfterFrame = 5;
    Run();
    ASSERT_GE(recorder.frames.size(), 5u);
    // Frame k (from 1) has run k ticks of the tick thread; the frame thread, started by the
    // first frame's runtime program, counts one per frame after its tick.
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(recorder.frames[k].pass, 1);
        EXPECT_FLOAT_EQ(recorder.frames[k].ticks, static_cast<float>(k)) << "frame " << k;
    }
    EXPECT_TRUE(ge_ShutDownDone());
    EXPECT_EQ(ge_Thread.exitCode.load(), 11);
    EXPECT_EQ(ge_ExitCode, 0);
    EXPECT_EQ(ge_GetGame().world.world, nullptr);
}

// P pauses and continues: paused frames run no tick, yet they count for the scripted keys and
// the close setting, so a run that pauses can continue, and one that ends paused still closes.
TEST_F(GameThreadTest, PausedFramesCountForScriptedKeysAndTheClose) {
    // Pressed after frame 2: frame 3 runs its tick, frames 4 to 6 are paused and frame 6
    // continues; pressed again after frame 8: frame 9 runs, frame 10 is paused.
    std::vector<ge_KeyEvent> events;
    ASSERT_EQ(ge_KeyFeed_Parse("2:25+ 3:25- 5:25+ 6:25- 8:25+", events), 0);
    ge_KeyFeed_Set(events);
    ge_Thread.closeAfterFrame = 10;
    Run();
    ge_KeyFeed_Set({});
    const float ticks[] = {0, 1, 2, 2, 2, 2, 3, 4, 5, 5};
    ASSERT_EQ(recorder.frames.size(), std::size(ticks));
    for (size_t k = 0; k < std::size(ticks); ++k)
        EXPECT_FLOAT_EQ(recorder.frames[k].ticks, ticks[k]) << "frame " << k + 1;
    EXPECT_EQ(ge_Thread.paused, 1);
    EXPECT_EQ(ge_ExitCode, 0);
    ge_Thread.paused = 0;
    ge_ClearKeyState();
}

TEST_F(GameThreadTest, ARestartRequestRunsTheNextPassInTheRequestedPlace) {
    recorder.restartAfter = 3;
    recorder.restartPlace = "Track02";
    ge_Thread.closeAfterFrame = 6;
    Run();
    ASSERT_GE(recorder.frames.size(), 6u);
    EXPECT_EQ(recorder.frames[2].pass, 1);
    EXPECT_EQ(recorder.frames[3].pass, 2);
    // The new pass starts its scripts afresh.
    EXPECT_FLOAT_EQ(recorder.frames[3].ticks, 0.0f);
    EXPECT_STREQ(ge_GetGame().place, "Track02");
}

// The words of each "Thread:" line of a saved game (table, program, line, command).
std::vector<std::string> ThreadLines(const std::string &path) {
    const std::string bytes = test::ReadFile(path);
    int32_t size = 0;
    uint8_t *expanded = e3dPackedFile_Expand(reinterpret_cast<const uint8_t *>(bytes.data()),
                                             static_cast<int64_t>(bytes.size()), &size, "test");
    std::string text = expanded ? std::string(reinterpret_cast<char *>(expanded), size) : bytes;
    free(expanded);
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word != "Thread:")
            continue;
        std::string line = word, part;
        for (int k = 0; k < 4 && words >> part; ++k)
            line += " " + part;
        lines.push_back(line);
    }
    return lines;
}

// Programs are numbered from 0 at every pass: a game saved after two restarts names its
// threads' programs as one saved in the first pass does, and a game saved in the first pass
// loads after two restarts with its threads.
TEST_F(GameThreadTest, ProgramNumbersStartAgainAtEveryPassSoSavedThreadsLoad) {
    const std::string first = dir.File("first.sav"), third = dir.File("third.sav");
    int32_t pass = 0, framesOfPass = 0, runtimeNumbers[3] = {-1, -1, -1};
    bool loaded = false;
    ge_ScriptInstruction *restored = nullptr;
    std::string message = "none";
    recorder.frameHook = [&](ge_Scene &scene) {
        ge_Game &game = ge_GetGame();
        if (ge_Thread.passes != pass) {
            pass = ge_Thread.passes;
            framesOfPass = 0;
        }
        if (++framesOfPass != 3 || pass > 3)
            return;
        runtimeNumbers[pass - 1] = scene.runtimeProgram.programNumber;
        const char *next = pass == 1 ? "Track02" : "Track01";
        if (pass == 1) {
            ASSERT_EQ(ge_SaveGame(first.c_str()), 1);
        }
        if (pass < 3) {
            snprintf(game.restartPlace, sizeof game.restartPlace, "%s", next);
            game.restartRequest = 1;
            return;
        }
        ASSERT_EQ(ge_SaveGame(third.c_str()), 1);
        ge_ScriptClearThreadTables();
        game.messageTicks = 0;
        loaded = ge_LoadGame(first.c_str()) == 1;
        restored = ge_ScriptTickThreads.slots[0];
        message = game.messageTicks ? game.message : "none";
        ge_Thread.closeAfterFrame = ge_Thread.framesRun + 1;
    };
    ge_Thread.closeAfterFrame = 30;
    Run();
    EXPECT_EQ(pass, 3);
    EXPECT_EQ(runtimeNumbers[0], runtimeNumbers[1]);
    EXPECT_EQ(runtimeNumbers[0], runtimeNumbers[2]);
    const std::vector<std::string> saved = ThreadLines(first);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(ThreadLines(third), saved);
    EXPECT_TRUE(loaded);
    EXPECT_NE(restored, nullptr);
    EXPECT_EQ(message, "none");
}

// Tool mode: the pointer entity "Tobrin" plays its first sequence once, not looping.
TEST_F(GameThreadTest, ToolModePlaysThePointersFirstSequenceOnce) {
    engine.pointerBody = true;
    ge_GetGame().toolMode = 1;
    ge_Thread.closeAfterFrame = 1;
    Run();
    ge_GetGame().toolMode = 0;
    EXPECT_EQ(recorder.pointerSequence, 0);
    EXPECT_EQ(recorder.pointerLoops, 0);
}

TEST_F(GameThreadTest, QuitFromTheGameThreadRunsTheShutdownThere) {
    recorder.quitAfterTicks = 3;
    Run();
    // The third tick's frame never reached its combat step.
    EXPECT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(ge_Thread.gameThreadQuit.load(), 1);
    EXPECT_TRUE(ge_ShutDownDone());
    EXPECT_EQ(ge_ExitCode, 0);
    // The quit path does not write System.gsc; the engine closing does.
    EXPECT_FALSE(test::FileExists(dir.File("System.gsc")));
}

TEST_F(GameThreadTest, ACloseRightAfterTheStartIsHonoured) {
    // The window closes before the new thread has run a line: its stop is kept, and the
    // shutdown's join finds the thread ended.
    ASSERT_EQ(ge_StartGameThread(), 1);
    ge_ShutDown();
    EXPECT_EQ(ge_JoinGameThread(0), 1);
    EXPECT_EQ(ge_Thread.exitCode.load(), 11);
    EXPECT_EQ(ge_Thread.running.load(), 0);
}

TEST_F(GameThreadTest, TheProgressThreadDrawsBesideTheLoading) {
    const auto bar = overlaytest::Bmp24(800, 22, [](int, int) { return 0xFFFF00u; });
    test::WriteFile(dir.File("bar.bmp"), std::string(bar.begin(), bar.end()));
    test::WriteFile(dir.Path() + "/Track01/gameplay/Scene.isc",
                    std::string("Begin\nProgressBar: bar.bmp 8\n") + (kScene + strlen("Begin\n")));
    ge_GetGame().progressDrawn = 0;
    ge_AcquireDirectDraw(); // the image layer's surfaces, as start-up takes them
    engine.waitForProgress = true;
    ge_Thread.closeAfterFrame = 2;
    Run();
    EXPECT_GT(ge_GetGame().progressDrawn.load(), 0);
    EXPECT_GE(recorder.frames.size(), 2u);
}

TEST_F(GameThreadTest, AStopDuringLoadingEndsAtTheNextKeyword) {
    engine.stopWhileLoading = true;
    ASSERT_EQ(ge_StartGameThread(), 1);
    ASSERT_EQ(ge_JoinGameThread(10000), 1);
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_EQ(ge_Thread.exitCode.load(), 11);
    // The keyword after the world was not read: its startup program never made the counters.
    EXPECT_EQ(ge_GetGame().world.FindVariable("ticks"), nullptr);
    EXPECT_FALSE(ge_ShutDownDone());
    // What the shutdown would clear.
    ge_FreeSceneWorld(ge_GetGame().world);
    ge_GetGame().world.Reset();
}

TEST_F(GameThreadTest, AMissingGameplayFileEndsWithExitCodeOne) {
    test::WriteFile(dir.Path() + "/Track01/gameplay/Track.isc.gone", "");
    std::remove((dir.Path() + "/Track01/gameplay/Track.isc").c_str());
    Run();
    EXPECT_EQ(ge_ExitCode, 1);
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_TRUE(ge_ShutDownDone());
}

} // namespace

namespace {

// The progress strip: what each step blits, and nothing while the total is 0.
class StripRecorder : public ge_GameThreadParts {
public:
    void BlitProgressImage(ge_Image2D *, const int32_t src[4], const int32_t dst[4]) override {
        blits.push_back({src[0], src[2], dst[0], dst[1], dst[2], dst[3]});
    }
    std::vector<std::vector<int32_t>> blits;
};

TEST(ProgressStep, DrawsTheStripFromTheDrawnCountAndNeverDividesByZero) {
    StripRecorder strip;
    ge_SetGameThreadParts(&strip);
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    int32_t image = 0;
    scene.progressImage = reinterpret_cast<ge_Image2D *>(&image);
    const int32_t width = ge_Display.screenWidth, height = ge_Display.screenHeight;
    ge_Display.screenWidth = 640;
    ge_Display.screenHeight = 480;
    game.progressDrawn = 0;
    game.progress = 5;
    game.progressTotal = 0;
    EXPECT_EQ(ge_ProgressStep(scene), 0);
    EXPECT_TRUE(strip.blits.empty());
    game.progressTotal = 20;
    EXPECT_EQ(ge_ProgressStep(scene), 0);
    // Both buffers of the flip chain: two blits of a quarter.
    ASSERT_EQ(strip.blits.size(), 2u);
    EXPECT_EQ(strip.blits[0], (std::vector<int32_t>{0, 200, 0, 462, 160, 480}));
    EXPECT_EQ(game.progressDrawn.load(), 5);
    // Past the total the strip ends at the full width and the loading is done.
    game.progress = 25;
    EXPECT_EQ(ge_ProgressStep(scene), 1);
    EXPECT_EQ(strip.blits.back(), (std::vector<int32_t>{200, 800, 160, 462, 640, 480}));
    scene.progressImage = nullptr;
    game.progress = game.progressTotal = game.progressDrawn = 0;
    ge_Display.screenWidth = width;
    ge_Display.screenHeight = height;
    ge_SetGameThreadParts(nullptr);
}

} // namespace
