// The object and inventory commands on the adventure sample's hero: his objects' states, the
// inventory's entries and selection, the ring's steps when an entry goes, combining and money.

#include "base/core/osi_log.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/people/stats.h"
#include "game/state/game_script_world.h"
#include "game/story/hero_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"

#include <cstdarg>
#include <string>

namespace {

using test::CountFatal;
using test::fatalCount;
using test::fatalText;

class InventoryCommands : public test::HeroFixture {
protected:
    void SetUp() override {
        previousHandler = osi_ErrorHandler;
        osi_ErrorHandler = CountFatal;
        fatalCount = 0;
        HeroFixture::SetUp();
    }
    void TearDown() override {
        ge_ScriptClear(&program);
        osi_ErrorHandler = previousHandler;
        HeroFixture::TearDown();
    }
    // Compiles text as a program of owner (the hero unless given), links and runs it once.
    void Run(const std::string &text, ge_Character *owner = nullptr, int runs = 1) {
        ge_ScriptClear(&program);
        driver.Compile(&program, text + "\nend", owner ? owner : hero);
        driver.Link();
        for (int k = 0; k < runs; ++k)
            ge_ScriptRun(&program);
    }
    // The holds (1) or not (0) of a condition line, through a variable.
    float Holds(const std::string &condition, ge_Character *owner = nullptr) {
        MakeVar("held", 0);
        Run("variable held 0\n" + condition + "\nvariable held 1\nendif", owner);
        return Var("held");
    }
    std::string Names() const {
        std::string names;
        for (int32_t i = 0; i < hero->inventory.count; ++i)
            names += std::string(hero->inventory.Get(i)->name) + " ";
        return names;
    }

    osi_ErrorHandlerFn previousHandler = nullptr;
};

TEST_F(InventoryCommands, ConditionsFollowTheObjectsAndTheInventory) {
    ASSERT_EQ(Names(), "inv_cup inv_key ");
    struct Step {
        const char *text; // run first (may be empty)
        const char *condition;
        float holds;
    } const steps[] = {
        {"", "ifobjininv Hero inv_key", 1},
        {"", "ifobjininv Hero hall_key", 0},
        {"", "ifallobjnoselected Hero", 1},
        {"SelectObjInInv Hero INV_KEY", "ifobjselected Hero inv_key", 1},
        {"", "ifobjselected Hero inv_cup", 0},
        {"", "ifallobjnoselected Hero", 0},
        {"DeSelectObj Hero inv_key", "ifallobjnoselected Hero", 1},
        {"", "ifobjstate inv_key \"assigned\"", 1},
        {"", "ifobjstate inv_key \"pickable\"", 0},
        {"", "ifobjstate inv_key \"!examinable\"", 1},
        {"setobj hall_key \"examinated TRUE\"", "ifCobjstate Hero hall_key \"examinated\"", 1},
        {"csetobj Hero hall_key \"examinated FALSE\"", "ifobjstate hall_key \"examinated\"", 0},
        {"", "ifHeHasMoney Hero 5", 1}, // exactly the money
        {"", "ifHeHasMoney Hero 6", 0},
        {"addmoney Hero 3", "ifHeHasMoney Hero 8", 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.text) + " / " + s.condition);
        if (s.text[0])
            Run(s.text);
        EXPECT_FLOAT_EQ(Holds(s.condition), s.holds);
    }
    EXPECT_FLOAT_EQ(hero->statistics->Money, 8.0f);
    Run("DeSelectObj Hero hall_key");
    EXPECT_STREQ(osi_LastErrorLine(),
                 "Object hall_key is not present in inventory of character Hero");
    EXPECT_EQ(fatalCount, 0);
}

TEST_F(InventoryCommands, AddingMarksTheObjectAndTakesItOutOfTheRoom) {
    ge_Object *key = hero->objects.Find("hall_key");
    ASSERT_TRUE(key && key->entity);
    ASSERT_NE(hall->objects->Find("hall_key"), nullptr);
    ring->current = 1;
    Run("addobjininv Hero hall_key");
    EXPECT_EQ(Names(), "inv_cup hall_key inv_key "); // at the entry in front
    EXPECT_TRUE(key->flags & GE_OBJ_ASSIGNED);
    EXPECT_FALSE(key->flags & GE_OBJ_PICKABLE);
    EXPECT_FALSE(key->entity->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(hall->objects->Find("hall_key"), nullptr);
    Run("addobjininv Hero hall_key");
    EXPECT_EQ(hero->inventory.count, 3);
    // Without a ring the object goes at the end; a current past the list is clamped first.
    hero->interface = nullptr;
    Run("subobjininv Hero hall_key\naddobjininv Hero hall_key");
    EXPECT_EQ(Names(), "inv_cup inv_key hall_key ");
    hero->interface = ring;
    ring->current = 40;
    Run("subobjininv Hero hall_key\naddobjininv Hero hall_key");
    EXPECT_EQ(Names(), "inv_cup hall_key inv_key ");
    EXPECT_EQ(ring->current, 1);
    // An object the character does not have is fatal.
    Run("addobjininv Hero no_such_thing");
    EXPECT_EQ(fatalCount, 1);
    EXPECT_EQ(fatalText, "Cant Find obj no_such_thing executing the Hero script");
}

TEST_F(InventoryCommands, TakingAnEntryOutTurnsTheRingBackWhenItWasBeforeTheFront) {
    Run("addobjininv Hero hall_key");
    ASSERT_EQ(Names(), "hall_key inv_cup inv_key ");
    const float step = 30.0f * 0.017453292519943295f;
    struct Case {
        const char *name;
        int32_t current, currentAfter;
        float turned; // steps the angle goes back
    } const cases[] = {
        {"hall_key", 2, 1, 1}, // before the entry in front
        {"inv_key", 0, 0, 0},  // after it
        {"inv_key", 2, 1, 1},  // the last one, in front
        {"inv_cup", 1, 1, 0},  // in front but not the last: the next one comes in front
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at current " + std::to_string(c.current));
        hero->inventory = ge_ObjList64();
        Run("addobjininv Hero inv_key\naddobjininv Hero inv_cup\naddobjininv Hero hall_key");
        ring->current = c.current;
        ring->angle = 1.0f;
        Run(std::string("subobjininv Hero ") + c.name);
        EXPECT_EQ(hero->inventory.IndexOfName(c.name), -1);
        EXPECT_EQ(ring->current, c.currentAfter);
        EXPECT_NEAR(ring->angle, 1.0f - c.turned * step, 1e-5);
    }
    // The only entry, at 0: the ring stays.
    hero->inventory = ge_ObjList64();
    Run("addobjininv Hero inv_key");
    ring->current = 0;
    Run("subobjininv Hero inv_key\nsubobjininv Hero inv_key");
    EXPECT_EQ(ring->current, 0);
    EXPECT_EQ(hero->inventory.count, 0);
}

TEST_F(InventoryCommands, CombiningAPairSucceedsOnce) {
    ge_Object *key = hero->objects.Find("inv_key"), *cup = hero->objects.Find("inv_cup");
    hero->inventory.Select(hero->inventory.IndexOf(key), 1);
    ring->combineTarget = cup;
    EXPECT_FLOAT_EQ(Holds("ifcombine inv_key inv_cup"), 1.0f);
    EXPECT_EQ(ring->combined, 1);
    EXPECT_EQ(hero->inventory.Selected(), -2);
    EXPECT_TRUE(key->flags & GE_OBJ_COMBINED);
    EXPECT_TRUE(cup->flags & GE_OBJ_COMBINED);
    hero->inventory.Select(hero->inventory.IndexOf(key), 1);
    ring->combined = 0;
    EXPECT_FLOAT_EQ(Holds("ifcombine inv_key inv_cup"), 0.0f);
    EXPECT_EQ(ring->combined, 0);
    // Neither selected nor being combined: no pair.
    ring->combineTarget = nullptr;
    EXPECT_FLOAT_EQ(Holds("ifcombine hall_key inv_cup"), 0.0f);
}

TEST_F(InventoryCommands, CommandsWithoutTheirCharacterLogOnceAndDoNothing) {
    Run("UpdateInventory Nobody\nifallobjnoselected Nobody\nvariable held 1\nendif", nullptr, 2);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("no character"), std::string::npos)
        << osi_LastErrorLine();
    MakeVar("held", 0);
    Run("variable held 0\nifobjstate inv_key \"assigned\"\nvariable held 1\nendif",
        scene.characters.Find("Guard"));
    EXPECT_EQ(fatalCount, 1); // the guard has no such object
    ge_ScriptClear(&program);
    driver.Compile(&program, "ifobjstate inv_key assigned\nvariable held 1\nendif\nend", nullptr);
    driver.Link();
    ge_ScriptRun(&program);
    EXPECT_FLOAT_EQ(Var("held"), 0.0f);
    EXPECT_STREQ(osi_LastErrorLine(), "ifobjstate: no owner character");
    Run("UpdateInventory Hero");
    EXPECT_EQ(ring->refreshRequest, 1);
}

} // namespace
