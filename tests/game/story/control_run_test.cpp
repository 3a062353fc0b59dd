// The main player in the running game: the game thread on the adventure sample Track02 over
// the real engine, headless, one tick per frame, keys fed as VESKAR_KEYS feeds them; the
// hero's entity, state and room read after every tick's after-animation step.

#include "game/shell/entity.h"
#include "game/shell/game.h"
#include "game/shell/game_parts.h"
#include "game/shell/game_thread_fixture.h"
#include "game/shell/key_feed.h"
#include "game/shell/keys.h"
#include "game/shell/scene_engine.h"
#include "game/shell/units.h"
#include "game/story/character.h"
#include "game/world/game_readers.h"
#include "game/world/game_script_world.h"
#include "game/world/room.h"
#include "game/world/scene.h"
#include "test_util.h"

#include "base/matrix.h"
#include "base/osi_log.h"
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr float kPi = 3.14159265f;

// One reading of the hero, copied by value. The strings are copies too, so a reading stays valid
// after the scene it came from is gone.
struct HeroTick {
    float position[3];
    float heading; // radians about the vertical, 0 facing -z
    int32_t state;
    std::string room;
    std::string heroSays, guardSays;
    int32_t up;
    bool main;
};

// What a character is saying now, or an empty string. A null character is accepted because the
// lookup by name may find none, and a sentence whose ticks have run out counts as silence.
std::string Said(const ge_Character *c) {
    return c && c->sentenceTicks > 0 && c->sentence ? c->sentence : "";
}

// Hooks the after-animation step of the game thread and appends one reading per call. The test
// reads them once the run is over.
class RecordingParts : public ge_GameParts {
public:
    void CharactersAfterAnimation(ge_Scene &scene) override {
        // The base step runs first, so the reading shows the state this tick ends with.
        ge_GameParts::CharactersAfterAnimation(scene);
        ge_Character *hero = scene.characters.Find("Hero");
        // A tick without a hero or his entity adds no reading, so an index into ticks equals the
        // tick number only if he was there from the start.
        if (!hero || !hero->entity)
            return;
        HeroTick t{};
        hero->entity->GetVector(t.position, GE_VEC_POSITION);
        e3dMatrix m;
        hero->entity->GetOrientation(m);
        // With no rotation m[0] is 1 and m[2] is 0, which gives 0. The result lies between -pi and
        // pi, so a turning hero jumps from one end to the other.
        t.heading = std::atan2(m.m[2], m.m[0]);
        t.state = hero->state;
        t.room = hero->place ? hero->place->name : "";
        t.heroSays = Said(hero);
        t.guardSays = Said(scene.characters.Find("Guard"));
        t.up = ge_KeyState[200];
        t.main = scene.mainCharacter == hero;
        ticks.push_back(t);
    }
    std::vector<HeroTick> ticks;
};

// Starts the game thread on a private copy of the sample data and swaps in the real scene readers
// and script world, which are put back afterwards.
class ControlRun : public test::GameThreadFixture {
protected:
    void SetUp() override {
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        ge_Game &game = ge_GetGame();
        snprintf(game.configFolder, sizeof game.configFolder, "%s", dir.File("data").c_str());
        // Only a bare file name is passed, so configFolder has to be set before.
        game.ReadConfigFile("Config.gsc");
        input::Keyboard_ReleaseAll();
        ge_InitKeyBindings();
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        // The scene file names its models from the data folder.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(dir.File("data").c_str()), 0);
        Start(dir.File("data"), "Track02", ge_ShellSceneEngine(), &parts);
    }
    // The key feed is emptied and the keys are released first, so no held key reaches another
    // test. The working directory is restored here because dir is removed later, when the members
    // are destroyed.
    void TearDown() override {
        ge_KeyFeed_Set({});
        input::Keyboard_ReleaseAll();
        ge_ScriptSetWorld(previousWorld);
        ge_SetSceneReaders(previousReaders);
        test::GameThreadFixture::TearDown();
        EXPECT_EQ(chdir(cwd), 0);
    }
    void Run(const char *keys, int32_t frames) {
        std::vector<ge_KeyEvent> events;
        ASSERT_EQ(ge_KeyFeed_Parse(keys, events), 0);
        ge_KeyFeed_Set(events);
        // The thread closes itself after this frame, which ends the run below.
        ge_Thread.closeAfterFrame = frames;
        test::GameThreadFixture::Run(20000);
        ASSERT_EQ(ge_ExitCode, 0);
        // The reading count may be one short of the frame count: 150 frames need at least 149
        // readings.
        ASSERT_GE(parts.ticks.size(), static_cast<size_t>(frames) - 1);
    }
    // The tick after presented frame n (the first tick runs before frame 1).
    const HeroTick &After(int32_t n) { return parts.ticks[static_cast<size_t>(n)]; }

    test::TempDir dir;
    char cwd[4096] = {};
    // The thread gets the address of this object, so it must live as long as the run.
    RecordingParts parts;
    ge_SceneReaders *previousReaders = nullptr;
    ge_ScriptWorld *previousWorld = nullptr;
};

TEST_F(ControlRun, Probe) {
    Run("10:200+", 150);
    // Prints every fifth reading as a trace to look at. The only checks in this test are those
    // inside Run.
    for (size_t k = 0; k < parts.ticks.size(); k += 5) {
        const HeroTick &t = parts.ticks[k];
        printf("up%d m%d %zu s%d %s pos %.1f %.1f %.1f h %.3f '%s' '%s'\n", t.up, t.main, k, t.state, t.room.c_str(),
               t.position[0], t.position[1], t.position[2], t.heading, t.heroSays.c_str(),
               t.guardSays.c_str());
    }
}

} // namespace
