// The menu interface on the adventure sample Track02: its block, opening and closing the menu
// over the Hall, and the commands that open, close, disable and test it.

#include "game/state/menu_interface.h"

#include "base/text/token_stream.h"
#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/surfaces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Feeds small menu blocks and script commands to the game and checks which entities stay drawn,
// what the scene and game objects hold and what the display was told. A test starts with the
// sample's scene placed in the Hall. ReadMenu puts a new menu into scene.menu, RunText or direct
// Enter and Leave calls then open and close it, and Rendered shows the effect on the world. The
// frame rate is global, so the fixture saves it before a test and puts it back afterwards.
class MenuInterface : public test::Track02Fixture {
protected:
    void SetUp() override {
        Track02Fixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // lines below would go on with a scene that is not ready.
        if (HasFatalFailure())
            return;
        scene.SetPlace(hall);
        savedFps = ge_SceneFps;
    }
    void TearDown() override {
        ge_SceneFps = savedFps;
        // The tests expect Enter and Leave to pass ge_SceneFps on to the display, so the restored
        // value is passed on as well.
        ge_SetFrameRate(ge_SceneFps);
        Track02Fixture::TearDown();
    }
    // Reads a "ge_MenuInterface" block (the text after its name) through the game's reader.
    void ReadMenu(const char *name, const std::string &block) {
        e3dTokenStream stream;
        // A failure here ends only the helper, not the calling test, which would go on with the
        // menu it had before.
        ASSERT_TRUE(stream.OpenString(block.c_str(), -1));
        EXPECT_EQ(ge_GetGameReaders().ReadMenu(scene, stream, name), 1);
    }
    // Adds 1 for each entity whose handle carries the rendered flag, so a hidden world gives 0 and
    // a restored one the earlier count.
    int Rendered() {
        int n = 0;
        for (ge_EntitySet::Node *e = world->entities.head; e; e = e->next)
            n += (e->handle->flags & GE_HANDLE_RENDERED) != 0;
        return n;
    }
    int32_t RunText(const std::string &text) {
        // The program is shared by the calls of a test; clearing it keeps earlier commands from
        // running again, while script variables keep their values.
        ge_ScriptClear(&program);
        Load(text);
        return ge_ScriptRun(&program);
    }
    // TearDown runs even when SetUp returned early, and then this default is what it writes back.
    float savedFps = 70.0f;
};

// The test reads no block itself, so the menu and the variable menu_page must both come from
// loading the sample.
TEST_F(MenuInterface, TheSampleReadsItsMenuAndItsStartProgramRan) {
    ASSERT_NE(scene.menu, nullptr);
    EXPECT_STREQ(scene.menu->name, "GameMenu");
    EXPECT_NE(scene.menu->menu.first, nullptr);
    EXPECT_NE(scene.FindVariable("menu_page"), nullptr);
    EXPECT_EQ(scene.shortcutPrograms[4].first != nullptr, true);
}

TEST_F(MenuInterface, ABrokenBlockReadsWhatItCanAndASecondOneReplacesIt) {
    // Starting from 0 makes the run count visible: one run of the start program gives 1, a second
    // would give 2.
    MakeVar("started", 0);
    // No closing brace: the block ends with the text.
    ReadMenu("Options", "{ StartUp: add started 1 end stray words Menu: variable drawn 1 end");
    ge_MenuInterface *first = scene.menu;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "Options");
    EXPECT_EQ(Var("started"), 1.0f); // the start program runs once at once
    EXPECT_NE(first->menu.first, nullptr);
    EXPECT_EQ(ge_GetGameReaders().MenuStartUpProgram(first), &first->startUp);
    EXPECT_EQ(first->open, 0);
    ReadMenu("Other", "{ Menu: variable drawn 2 end }");
    // The first menu is still alive as the new one's replaced menu, so comparing the two addresses
    // is meaningful.
    ASSERT_NE(scene.menu, first);
    EXPECT_EQ(scene.menu->replaced, first); // freed with the new one at the reset
    EXPECT_EQ(scene.menu->startUp.first, nullptr);
    // The step must run the new menu's program; the replaced one would leave drawn at 1.
    ge_GetGameParts().MenuProgramStep(scene);
    EXPECT_EQ(Var("drawn"), 2.0f);
}

TEST_F(MenuInterface, OpeningHidesTheWorldOnceAndClosingBringsItBack) {
    ReadMenu("Options", "{ Menu: end }");
    ge_MenuInterface &menu = *scene.menu;
    // A rate other than the fixture's default of 70 shows that the display got the current
    // ge_SceneFps.
    ge_SceneFps = 50.0f;
    const int drawn = Rendered();
    // With nothing drawn at the start, the zero counts below would prove nothing.
    ASSERT_GT(drawn, 0);
    ge_NodeHandle *camera = scene.currentCamera;
    const int32_t mode = scene.cameraMode;
    // Closing without an opening only sets the frame rate and the shadows.
    EXPECT_EQ(menu.Leave(scene), 1);
    EXPECT_EQ(Rendered(), drawn);
    for (int pass = 0; pass < 2; ++pass) {
        for (int enter = 0; enter < 2; ++enter) {
            EXPECT_EQ(menu.Enter(scene), 1);
            EXPECT_EQ(menu.open, 1);
            EXPECT_EQ(Rendered(), 0);
            ASSERT_NE(menu.hiddenEntities, nullptr);
            EXPECT_STREQ(menu.hiddenEntities->name, "HidedNtts");
            // A second Enter that built the set anew would find no entity rendered, count 0 and
            // leave nothing for Leave to bring back.
            EXPECT_EQ(menu.hiddenEntities->nodeCount, drawn) << "a second opening keeps the set";
            EXPECT_EQ(ge_Display.lastFrameRate, 50.0f);
            EXPECT_EQ(ge_Menu_IsOpen(scene), 1);
        }
        for (int leave = 0; leave < 2; ++leave) {
            EXPECT_EQ(menu.Leave(scene), 1);
            EXPECT_EQ(menu.open, 0);
            EXPECT_EQ(Rendered(), drawn) << "a second closing keeps the world";
            EXPECT_EQ(scene.currentCamera, camera);
            EXPECT_EQ(scene.cameraMode, mode);
            EXPECT_EQ(ge_Display.lastFrameRate, 50.0f);
        }
    }
}

// A place without rooms draws everything the preparation put in the render sets; a body
// added again is there already. Opening and closing the menu gives all of it back.
TEST_F(MenuInterface, ClosingGivesBackTheWholeWorldOfAPlaceWithoutRooms) {
    ReadMenu("Options", "{ Menu: end }");
    ge_MenuInterface &menu = *scene.menu;
    ASSERT_EQ(world->AddNewBodies(), 1);
    ge_NodeHandle *key = world->entities.Find("hall_key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(world->AddSingle(key, 1), 1);
    // A multiset ignores the order of the nodes but keeps duplicates, so a handle lost or put back
    // twice makes the comparison fail.
    auto values = [](const e3dSet &set) {
        std::multiset<uintptr_t> out;
        for (const e3dSetNode *n = set.head; n; n = n->next)
            out.insert(n->value);
        return out;
    };
    const auto bodies = values(world->bodyRenderSet), meshes = values(world->meshRenderSet);
    ASSERT_GT(bodies.size(), 0u);
    // The key was added a second time above; equal counts show that it did not get a second node
    // in the render set.
    EXPECT_EQ(Rendered(), static_cast<int>(bodies.size()));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(menu.Enter(scene), 1);
        EXPECT_TRUE(values(world->bodyRenderSet).empty());
        EXPECT_EQ(menu.Leave(scene), 1);
        EXPECT_EQ(values(world->bodyRenderSet), bodies) << "pass " << pass;
        EXPECT_EQ(values(world->meshRenderSet), meshes) << "pass " << pass;
    }
}

TEST_F(MenuInterface, TheSpokenLineIsHiddenWhileTheMenuIsOpen) {
    ReadMenu("Options", "{ Menu: end }");
    ge_Character *guard = scene.characters.Find("Guard");
    ASSERT_NE(guard, nullptr);
    guard->Say("Who goes there?", 0, 0, 0);
    // A null text carries on the line begun by the call before it, which is how the test lets
    // speech advance.
    guard->Say(nullptr, 0, 0, 0);
    ge_Surface *overlay = guard->SpeechOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->Query(0), 1) << "the line shows";
    // Time must be left on the line, or the overlay could vanish because the line ran out and not
    // because of the menu.
    ASSERT_GT(guard->sentenceTicks, 0);
    scene.menu->Enter(scene);
    EXPECT_EQ(overlay->Query(0), 0);
    guard->Say(nullptr, 0, 0, 0); // speaking goes on under the menu
    EXPECT_EQ(overlay->Query(0), 0);
    scene.menu->Leave(scene);
    guard->Say(nullptr, 0, 0, 0);
    EXPECT_EQ(overlay->Query(0), 1) << "the line comes back with the world";
    guard->StopTalking();
}

TEST_F(MenuInterface, ShowIFaceMenuOffAndTheTests) {
    // The script sets open to 0 or 1, so a leftover -1 tells that it did not run.
    MakeVar("open", -1);
    const char *test = "variable open 0\nif_Is_OpenMenuInterface\n variable open 1\nendif\n";
    // Without a menu: nothing happens and the menu is not open.
    delete scene.menu; // the sample's own
    // Delete leaves the pointer at the freed menu, and the commands below look at it.
    scene.menu = nullptr;
    RunText("ShowIFace 0\nMenuOff\nDisableMenuInterface 3\n" + std::string(test));
    EXPECT_EQ(Var("open"), 0.0f);
    EXPECT_GT(Rendered(), 0);

    ReadMenu("Options", "{ Menu: end }");
    ge_MenuInterface &menu = *scene.menu;
    RunText("ShowIFace 0\n" + std::string(test));
    EXPECT_EQ(Var("open"), 1.0f);
    EXPECT_EQ(Rendered(), 0);
    // Set to 0 first, so that the 1 expected below has to come from the commands.
    ge_GetGame().view3d = 0;
    scene.shownImage = reinterpret_cast<ge_Image2D *>(&menu); // any image: MenuOff hides it
    RunText("MenuOff\nDisableMenuInterface 3\n" + std::string(test));
    EXPECT_EQ(Var("open"), 0.0f);
    EXPECT_EQ(menu.closeTicks, 100);
    EXPECT_EQ(menu.disabled, 3);
    EXPECT_EQ(ge_GetGame().view3d, 1);
    EXPECT_EQ(scene.shownImage, nullptr);
    // One call takes one tick off: the 100 left by the script becomes 99.
    ge_GetGameParts().MenuDelayTick(scene);
    EXPECT_EQ(menu.closeTicks, 99);
    RunText("ShowIFace 1\n");
    EXPECT_GT(Rendered(), 0);
}

TEST_F(MenuInterface, TheSwitchCommandsAndTheirTests) {
    ge_Game &game = ge_GetGame();
    // Four different values, so a command that wrote into another one's field would be noticed.
    RunText("DisableInterface 1\nDisableChangeOfWeapon 2\nDisableCollision 3\n"
            "DisableCombatMusic 4\n");
    EXPECT_EQ(game.interfaceDisabled, 1);
    EXPECT_EQ(scene.weaponChangeDisabled, 2);
    EXPECT_EQ(scene.collisionDisabled, 3);
    EXPECT_EQ(game.combatMusicDisabled, 4);
    // These two fields lie in the game object and not in the scene, so the test puts them back
    // itself.
    RunText("DisableInterface 0\nDisableCombatMusic 0\n");
    struct Case {
        const char *condition;
        int32_t playedLastTick;
        int key;
        float expected;
    } const cases[] = {
        {"if_Is_PlayingCut", 1, 0, 1},    {"if_Is_PlayingCut", 0, 0, 0},
        {"if_No_Key_Pressed", 0, 0, 1},   {"if_No_Key_Pressed", 0, 30, 0},
        {"if_Is_OpenInterface", 0, 0, 0}, // the hero's ring is closed
    };
    for (const Case &c : cases) {
        game.playedLastTick = c.playedLastTick;
        // Key 0 stands for no key in the table of cases; clearing entry 0 at the end of the loop
        // then changes nothing.
        if (c.key)
            ge_KeyState[c.key] = GE_KEY_DOWN;
        MakeVar("r", -1);
        RunText(std::string("variable r 0\n") + c.condition + "\n variable r 1\nendif\n");
        EXPECT_EQ(Var("r"), c.expected) << c.condition << " " << c.key;
        ge_KeyState[c.key] = 0;
    }
    game.playedLastTick = 0;
    // The interface test asks the game thread's parts whether the main character's screen is
    // open.
    struct OpenScreen : ge_GameParts {
        int32_t InterfaceScreenOpen(ge_Scene &) override { return 1; }
    } open;
    ge_GameThreadParts *previous = ge_SetGameThreadParts(&open);
    MakeVar("r", -1);
    RunText("variable r 0\nif_Is_OpenInterface\n variable r 1\nendif\n");
    EXPECT_EQ(Var("r"), 1.0f);
    ge_SetGameThreadParts(previous);
}

} // namespace
