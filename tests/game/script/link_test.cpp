// The link pass: labels, and the world's names through an installed ge_ScriptWorld.

#include "base/core/osi_log.h"
#include "game/core/script_world.h"
#include "script_fixture.h"

#include <cstring>
#include <string>

namespace {

ge_ScriptInstruction *Next(ge_ScriptProgram *, ge_ScriptInstruction *i) { return i->next; }

// Argument slots follow the letters, not the words: in "s*$" the star takes a slot but no word, so
// the sensor name, second in the script, ends up in args[2].
ge_ScriptCommand linkCommands[] = {
    {"link_e", "e", Next},  {"link_ea", "eai", Next},  {"link_c", "c", Next},
    {"link_r", "ri", Next}, {"link_set", "s*$", Next},
};

// Opaque stand-ins for world records: the link pass only stores their addresses.
char entities[3], characters[2], rooms[1], sets[1], sensors[1];

// The result is good for comparing addresses only. No object of type T lives there, so it must not
// be dereferenced.
template <class T> T *As(char *p) { return reinterpret_cast<T *>(p); }

// Knows one name of each kind and answers null, or -1 for a sequence, to the rest. The three
// entity bytes tell apart the main entity, the one found by name and the one belonging to a
// character.
class FakeWorld : public ge_ScriptWorld {
public:
    ge_NodeHandle *MainEntity(ge_Scene *) override { return As<ge_NodeHandle>(&entities[0]); }
    ge_NodeHandle *FindEntity(ge_Scene *, const char *name) override {
        return ge_NameEquals(name, "door") ? As<ge_NodeHandle>(&entities[1]) : nullptr;
    }
    // A null character gives a null entity, which is what a program without an owner ends up with.
    ge_NodeHandle *CharacterEntity(ge_Character *c) override {
        return c ? As<ge_NodeHandle>(&entities[2]) : nullptr;
    }
    // Unlike the other lookups, this one compares names with case.
    int32_t FindSequence(ge_NodeHandle *e, const char *name) override {
        return strcmp(name, "open") == 0 ? 4 : -1;
    }
    ge_Character *MainCharacter(ge_Scene *) override { return As<ge_Character>(&characters[0]); }
    ge_Character *FindCharacter(ge_Scene *, const char *name) override {
        return ge_NameEquals(name, "Guard") ? As<ge_Character>(&characters[1]) : nullptr;
    }
    ge_Room *FindRoom(ge_Scene *, const char *name) override {
        return ge_NameEquals(name, "Hall") ? As<ge_Room>(&rooms[0]) : nullptr;
    }
    ge_AnimSet *FindAnimSet(ge_Character *, const char *name) override {
        return ge_NameEquals(name, "walk") ? As<ge_AnimSet>(&sets[0]) : nullptr;
    }
    ge_SensorDef *FindSensorDef(ge_AnimSet *, const char *name) override {
        return ge_NameEquals(name, "fist") ? As<ge_SensorDef>(&sensors[0]) : nullptr;
    }
};

class Link : public test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ge_ScriptRegisterCommands(linkCommands);
        // The world installed before is kept, because TearDown must put it back: the fake one is a
        // member of this fixture and dies with it.
        previous = ge_ScriptSetWorld(&world);
    }
    void TearDown() override {
        ge_ScriptSetWorld(previous);
        ScriptTest::TearDown();
    }
    // Adds the terminator and links at once. A second call replaces the instructions of the first,
    // so program.first belongs to the latest text.
    void Compile(const std::string &text, ge_Character *owner = nullptr) {
        driver.Compile(&program, text + " end", owner);
        driver.Link();
    }
    FakeWorld world;
    ge_ScriptWorld *previous = nullptr;
};

TEST_F(Link, MainWordsInAnyCase) {
    Compile("link_e MAINENTITY link_c mainchar link_c Guard link_c nobody");
    ge_ScriptInstruction *i = program.first;
    EXPECT_EQ(i->args[0].ptr, &entities[0]);
    EXPECT_EQ(i->next->args[0].ptr, &characters[0]);
    EXPECT_EQ(i->next->next->args[0].ptr, &characters[1]);
    EXPECT_EQ(program.last->args[0].ptr, nullptr);
    // The name is dropped once the link pass has dealt with it, even when nothing was found. A
    // missing character also raises no message box.
    EXPECT_EQ(program.last->args[0].text, nullptr);
    EXPECT_TRUE(test::Boxes().empty());
}

TEST_F(Link, MissingEntityFallsBackToTheOwnersEntity) {
    ge_Character *owner = As<ge_Character>(&characters[1]);
    Compile("link_e Door link_e Window", owner);
    EXPECT_EQ(program.first->args[0].ptr, &entities[1]);
    // "Window" is unknown, so the slot takes the owner's entity, and the box still reports the
    // miss.
    EXPECT_EQ(program.last->args[0].ptr, &entities[2]);
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0], "E3D: Entity: Window not found");
    // Without an owner the slot is null.
    Compile("link_e Window");
    EXPECT_EQ(program.first->args[0].ptr, nullptr);
}

TEST_F(Link, AnimationInTheLatestEntity) {
    Compile("link_ea door open 7 link_ea door close 7");
    EXPECT_EQ(program.first->args[1].i, 4);
    // The third argument is a plain integer and passes through linking unchanged.
    EXPECT_EQ(program.first->args[2].i, 7);
    EXPECT_EQ(program.last->args[1].i, -1);
    // The buffer holds the latest formatted message, so the failing command has to come last in
    // the script.
    EXPECT_STREQ(osi_FormatBuffer(), "non trovo la animazione close per ");
}

TEST_F(Link, MissingRoomIsNullAndLogged) {
    Compile("link_r hall 1 link_r Cellar 2");
    EXPECT_EQ(program.first->args[0].ptr, &rooms[0]);
    EXPECT_EQ(program.last->args[0].ptr, nullptr);
    EXPECT_STREQ(osi_FormatBuffer(), "non trovo la room Cellar");
}

TEST_F(Link, SensorDefinitionInTheCurrentAnimationSet) {
    // "run" is not a known set, so no set is current when the second "fist" is looked up; the
    // "walk" set of the earlier command must not be used in its place.
    Compile("link_set walk fist link_set run fist");
    EXPECT_EQ(program.first->args[2].ptr, &sensors[0]);
    EXPECT_EQ(program.last->args[2].ptr, nullptr);
    EXPECT_STREQ(osi_FormatBuffer(), "Cant find last animset for sensordef fist");
}

TEST_F(Link, LabelsResolveInTheirOwnProgramOnly) {
    driver.Compile(&second, "label there end");
    driver.Compile(&program, "jmp there jmp Later label later end");
    driver.Link();
    EXPECT_EQ(program.first->args[0].target, nullptr);
    // Unlike a missing entity or character, an unresolved label keeps its text.
    EXPECT_STREQ(program.first->args[0].text, "there");
    // Labels are compared with case, so "Later" does not find "later".
    EXPECT_EQ(program.first->next->args[0].target, nullptr);
}

TEST_F(Link, WithoutAWorldNamesLinkToNull) {
    // Takes away the fake world that SetUp installed. The earlier one is still held in previous,
    // so TearDown restores it as usual.
    ge_ScriptSetWorld(nullptr);
    Compile("link_e door link_c MainChar link_r hall 1");
    for (ge_ScriptInstruction *i = program.first; i; i = i->next) {
        EXPECT_EQ(i->args[0].ptr, nullptr);
        EXPECT_EQ(i->args[0].text, nullptr);
    }
}

} // namespace
