// Interactive objects: the object block of a character, settings texts and flag tests, the
// inside rule, the reference point, the writer and the recognition of doors, over Track02.

#include "game/people/object.h"

#include "base/core/osi_log.h"
#include "game/people/character.h"
#include "game/world/shape.h"
#include "game/world/track02_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Feeds object settings to the parser and checks the fields, flags, links and messages that
// result. The text comes in two ways: ReadObject loads a whole scene text with a character A
// around the object, while other tests call ParseText on an object of their own, with owner
// standing in for the character. The geometry tests then set an entity, shape or polygon by hand
// and ask for the inside state, the position or the radius. SetUp must link owner to the scene
// once the fixture has loaded it.
class ObjectTest : public test::Track02Fixture {
protected:
    // Wraps the text in the Begin and End. that a scene text needs, and returns the loader's
    // result, 1 on success.
    int32_t Read(const std::string &text) {
        return scene.Load(("Begin\n" + text + "\nEnd.\n").c_str(), 1);
    }
    // Reads an object block into a character A with the Hero's figure and a current set.
    void SetUp() override {
        Track02Fixture::SetUp();
        owner.scene = &scene;
    }
    // The set n is made the initial one so that an object without examine_anim has a standby
    // sequence to take. Null means that the load failed or that A has no object of that name; the
    // tests of bad input count on it. The object returned is the one in A's own list.
    ge_Object *ReadObject(const std::string &name, const std::string &body) {
        if (Read("ge_Character A { entity: chr_guard AnimSet n chr_guard { standby: talk stand } "
                 "InitialAnimSet: n object " +
                 name + " { " + body + " } }") != 1)
            return nullptr;
        ge_Character *a = scene.characters.Find("A");
        return a ? a->objects.Find(name.c_str()) : nullptr;
    }
    ge_Character owner{"Owner"}; // the scene's stand-in owner of settings texts
};

TEST_F(ObjectTest, ABlockSetsItsFieldsAndTheDefaultsStand) {
    ge_Object *o = ReadObject("hall_key", "pickable TRUE range: 2 oprange: 0.5 size: 3 take_mid "
                                          "RoomScope: \"hall_ kit_\" examine_text: \"A key.\" "
                                          "\"Brass.\" NULL");
    ASSERT_NE(o, nullptr) << osi_LastErrorLine();
    // The block names just pickable. Examinable and enabled are on from the start, so a setting
    // adds to them.
    EXPECT_EQ(o->flags, GE_OBJ_PICKABLE | GE_OBJ_EXAMINABLE | GE_OBJ_ENABLED);
    EXPECT_EQ(o->loadedFlags, o->flags);
    EXPECT_STREQ(o->entity->Name(), "hall_key"); // its own name's entity
    // Ranges are read in units of 100: 2 becomes 200 and 0.5 becomes 50. The size below is kept as
    // written.
    EXPECT_FLOAT_EQ(o->range, 200.0f);
    EXPECT_FLOAT_EQ(o->operationRange, 50.0f);
    EXPECT_FLOAT_EQ(o->size[2], 3.0f);
    EXPECT_EQ(o->takeAnimation, 86);
    EXPECT_STREQ(o->roomScope, "hall_ kit_");
    // The texts are named after the object, with Examine_ in front. The closing NULL ends the list
    // and is not counted, which leaves two.
    EXPECT_STREQ(o->examineTexts.name, "Examine_hall_key");
    EXPECT_EQ(o->examineTexts.count, 2);
    // No examine_anim: the standby sequence of the current set ("talk").
    EXPECT_EQ(o->examineAnimation, scene.characters.Find("A")->entity->FindSequence("talk"));
    EXPECT_EQ(o->rangeState, GE_RANGE_NONE);
    EXPECT_EQ(o->character, nullptr);
}

TEST_F(ObjectTest, AnObjectOnACharactersEntityIsLinkedToTheLastListedOne) {
    // A is listed only when its block ends: the Guard is the one met.
    ge_Object *o = ReadObject("look", "entity: chr_guard");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->character, scene.characters.Find("Guard"));
    // On this second reading A is already listed, after the Guard. Both stand on chr_guard, and
    // the later one wins, so look2 is linked to its own character.
    ASSERT_EQ(Read("ge_Character A { object look2 { entity: chr_guard } }"), 1);
    EXPECT_EQ(scene.characters.Find("A")->objects.Find("look2")->character,
              scene.characters.Find("A"));
}

// Just 0 and FALSE, in either case of letters, clear a flag. Any other word sets it, so "no" turns
// pickable on.
TEST_F(ObjectTest, AFlagValueOfZeroOrFalseClearsAnyOtherSets) {
    struct Case {
        const char *value;
        bool set;
    } cases[] = {{"0", false}, {"FALSE", false}, {"false", false}, {"no", true}, {"1", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        ge_Object o("x");
        o.flags |= GE_OBJ_PICKABLE;
        // No entity is called x, so the text names one that exists.
        ASSERT_EQ(
            o.ParseText(&owner, (std::string("entity: hall_key pickable ") + k.value).c_str()), 1);
        EXPECT_EQ((o.flags & GE_OBJ_PICKABLE) != 0, k.set);
    }
}

// Whatever the anchor at fault, the object fails, its message is the last error line, and the
// character around it is not listed.
TEST_F(ObjectTest, BadAnchorsFailTheCharacterWithTheirMessages) {
    struct Case {
        const char *body;
        const char *error;
    } cases[] = {
        {"entity: nothing_here", "Can't create entity nothing_here for object o in character A"},
        {"polygon: none", "Cant find definition of the polygon none for object o in character A"},
        {"rangeshape: none", "Cant find definition of the range none for object o in character A"},
        {"rangeshape: HeroStart",
         "Shape HeroStart for object o in character A was found but is not a range"},
        {"examine_anim: nothing", "Cant enum anim nothing in character A"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.body);
        // The character of the case before must be gone, or A would be a redeclaration, and the
        // log must be empty, or an old message could pass for the new one.
        scene.characters.DeleteAll();
        osi_ClearLogs();
        EXPECT_EQ(ReadObject("o", k.body), nullptr);
        EXPECT_STREQ(osi_LastErrorLine(), k.error);
        EXPECT_EQ(scene.characters.Find("A"), nullptr);
    }
}

// Both texts end right after the colon. The two settings report this with different messages, and
// each returns 0.
TEST_F(ObjectTest, ASettingsTextThatEndsBeforeItsValueFails) {
    ge_Object o("hall_key");
    EXPECT_EQ(o.ParseText(&owner, "entity:"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Errore nel parsing -9");
    EXPECT_EQ(o.ParseText(&owner, "RoomScope:"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "error nell' oggetto: hall_key in roomscope");
}

// With no anchor in the block the object's own name is tried as its entity. When that fails too,
// the message goes to a box and the character is not listed.
TEST_F(ObjectTest, AnObjectWithoutAnchorOrEntityOfItsNameShowsTheMessageBox) {
    EXPECT_EQ(ReadObject("no_such_thing", "pickable TRUE"), nullptr);
    // The loader's line on where the file stopped follows the box's in the warning log.
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0],
              "E3D: Can't create entity no_such_thing for object no_such_thing in character A");
    EXPECT_EQ(scene.characters.Find("A"), nullptr);
}

// B declares no animation set, so there is no standby sequence to fall back on, and -1 stands for
// no animation. The object still loads.
TEST_F(ObjectTest, WithoutACurrentAnimationSetTheExamineAnimationStaysUnset) {
    ASSERT_EQ(Read("ge_Character B { object hall_key { } }"), 1);
    EXPECT_EQ(scene.characters.Find("B")->objects.Find("hall_key")->examineAnimation, -1);
}

// The second block finds hall_key by name and updates it in place: the address and the count stay
// the same. The range goes from 200 to 300, while pickable and take_low, which it doesn't mention,
// remain.
TEST_F(ObjectTest, ARedeclaredObjectChangesOnlyTheSettingsNamed) {
    ge_Object *o = ReadObject("hall_key", "pickable TRUE range: 2 take_low");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(Read("ge_Character A { object hall_key { range: 3 } }"), 1);
    ge_Character *a = scene.characters.Find("A");
    EXPECT_EQ(a->objects.count, 1);
    EXPECT_EQ(a->objects.Find("hall_key"), o);
    EXPECT_FLOAT_EQ(o->range, 300.0f);
    EXPECT_EQ(o->takeAnimation, GE_SLOT_TAKE_LOW);
    EXPECT_NE(o->flags & GE_OBJ_PICKABLE, 0);
}

// ParseText changes flags but not loadedFlags, which still holds the state the scene block left.
// The text clears two flags and sets one, and enabled, not mentioned, stays on.
TEST_F(ObjectTest, ASettingsTextKeepsTheFlagsAsLoaded) {
    ge_Object *o = ReadObject("hall_key", "pickable TRUE");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->ParseText(&owner, "pickable FALSE examinable FALSE assigned TRUE"), 1);
    EXPECT_EQ(o->flags, GE_OBJ_ASSIGNED | GE_OBJ_ENABLED);
    EXPECT_EQ(o->loadedFlags, GE_OBJ_PICKABLE | GE_OBJ_EXAMINABLE | GE_OBJ_ENABLED);
}

TEST_F(ObjectTest, TestWordsAreADisjunctionAndTheBangIsPartOfTheWord) {
    ge_Object o("x"); // flags 0x102
    // One true word is enough. "!examinable !enabled" fails because both flags are on. In "!
    // examinable" the lone bang tests nothing and examinable holds by itself, so the result is
    // true; "! operated" fails for the same reason. An empty text has no word that could hold.
    struct Case {
        const char *text;
        bool holds;
    } cases[] = {
        {"examinable !inside", true},
        {"operated", false},
        {"!operated", true},
        {"ENABLED", true},
        {"! examinable", true},
        {"! operated", false},
        {"!examinable !enabled", false},
        {"door", false},
        {"", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(o.TestFlags(k.text) != 0, k.holds);
    }
}

TEST_F(ObjectTest, TheInsideRuleOfARangeIsStrictAndIgnoresHeight) {
    ge_Object o("x");
    o.entity = MakeEntity("obj_probe", 0.0f, 0.0f);
    ASSERT_NE(o.entity, nullptr);
    o.range = 150.0f;
    // The distance is taken in x and z alone: 149.9 is inside 150 in spite of a height of 500. At
    // exactly 150 the point is outside.
    EXPECT_EQ(o.UpdateInside(149.9f, 500.0f, 0.0f), GE_OBJ_INSIDE);
    EXPECT_EQ(o.UpdateInside(150.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(o.SetInside(-1), 0);
    EXPECT_EQ(o.SetInside(1), GE_OBJ_INSIDE);
    // A range shape: centre A, radius |A - B| (60 for kit_table_range at 280, -200, 580).
    o.rangeShape = scene.shapes.Find("kit_table_range");
    // The shape takes over from the entity. From (280, 580) the point is 40 and 20 away, about
    // 44.7, so inside 60; the next one is exactly 60 away and outside.
    EXPECT_EQ(o.UpdateInside(320.0f, 0.0f, 600.0f), GE_OBJ_INSIDE);
    EXPECT_EQ(o.UpdateInside(340.0f, 0.0f, 580.0f), 0);
    float p[3], r = 0.0f;
    // Position and range come from the shape too, not from the entity at the origin with its 150.
    o.GetPositionAndRange(p, &r);
    EXPECT_FLOAT_EQ(p[0], 280.0f);
    EXPECT_FLOAT_EQ(r, 60.0f);
    // A polygon decides alone; nothing at all is never inside.
    o.polygon = scene.polygons.Find("hall_rug");
    EXPECT_EQ(o.UpdateInside(-200.0f, 0.0f, 400.0f), GE_OBJ_INSIDE);
    // This point was inside the range shape above, yet it lies off the rug, so the shape is no
    // longer asked.
    EXPECT_EQ(o.UpdateInside(320.0f, 0.0f, 600.0f), 0);
    ge_Object none("n");
    // The flag is set by hand first, so the 0 shows that the update does not just return the old
    // state.
    none.flags |= GE_OBJ_INSIDE;
    EXPECT_EQ(none.UpdateInside(0.0f, 0.0f, 0.0f), 0);
}

// The second leaf of lab_d1_2_01 is the entity with the next number, lab_d1_2_02. A door without
// such a partner is still a door, with a null second leaf. The layout of the name is not enough:
// lab_d9_9_01 is built like lab_d1_2_01 and is refused.
TEST_F(ObjectTest, DoorsAreRecognisedByTheirModelAndADoubleDoorFindsItsSecondLeaf) {
    for (const char *n : {"lab_d1_2_01", "lab_d1_2_02", "lab_s1_2_01", "lab_d9_9_01", "lab_d2_2lab",
                          "lab_d15_2b07"})
        MakeEntity(n);
    struct Case {
        const char *entity;
        bool door;
        const char *secondLeaf;
    } cases[] = {
        {"lab_d1_2_01", true, "lab_d1_2_02"}, {"lab_s1_2_01", true, nullptr},
        {"lab_d9_9_01", false, nullptr},      {"lab_d2_2lab", true, nullptr},
        {"lab_d15_2b07", true, nullptr}, // lab_d15_2b08 does not exist
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.entity);
        ge_Object o("x");
        ASSERT_EQ(o.ParseText(&owner, (std::string("entity: ") + k.entity).c_str()), 1);
        EXPECT_EQ(o.IsDoor(), k.door);
        // Stops the case here if an expected leaf is missing. The comparison below takes null as
        // equal to null alone, so it also catches a leaf that should not be there.
        if (k.secondLeaf) {
            ASSERT_NE(o.secondLeaf, nullptr) << k.secondLeaf;
        }
        EXPECT_STREQ(o.secondLeaf ? o.secondLeaf->Name() : nullptr, k.secondLeaf);
    }
}

// With two leaves the point is halfway between the centres of their boxes, on all three axes. The
// text sets no range, and the door reports 150.
TEST_F(ObjectTest, ADoorsReferencePointIsTheMiddleOfItsLeaves) {
    MakeEntity("lab_d1_2_01");
    MakeEntity("lab_d1_2_02");
    ge_Object o("x");
    ASSERT_EQ(o.ParseText(&owner, "entity: lab_d1_2_01"), 1);
    float first[3] = {}, second[3] = {};
    o.entity->GetVector(first, GE_VEC_BOX_CENTRE);
    o.secondLeaf->GetVector(second, GE_VEC_BOX_CENTRE);
    float p[3], r = 0.0f;
    o.GetPositionAndRange(p, &r);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(p[k], (first[k] + second[k]) * 0.5f);
    EXPECT_FLOAT_EQ(r, 150.0f);
}

// A door is found at its hinge: the Hall's door between its rooms, a double door between its
// leaves' hinges, wherever the view was last drawn from.
TEST_F(ObjectTest, ADoorIsFoundAtItsHingesInTheWorld) {
    // The leaves stand apart on both axes, so the midpoint differs from either hinge: (100 + 300)
    // / 2 = 200 and (40 + 80) / 2 = 60, the first case below.
    MakeEntity("lab_d1_2_01", 100.0f, 40.0f);
    MakeEntity("lab_d1_2_02", 300.0f, 80.0f);
    ge_Object twin("twin");
    ASSERT_EQ(twin.ParseText(&owner, "entity: lab_d1_2_01"), 1);
    ASSERT_NE(twin.secondLeaf, nullptr);
    ge_Object hall("hall");
    ASSERT_EQ(hall.ParseText(&owner, "entity: hall_s1_2l01"), 1);
    ASSERT_TRUE(hall.IsDoor());
    struct Case {
        ge_Object *door;
        float x, z;
    } const cases[] = {{&twin, 200.0f, 60.0f}, {&hall, -6.5f, 450.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.door->name);
        float p[3] = {}, r = 0.0f;
        c.door->GetPositionAndRange(p, &r);
        EXPECT_FLOAT_EQ(p[0], c.x);
        EXPECT_FLOAT_EQ(p[2], c.z);
        EXPECT_FLOAT_EQ(r, 150.0f);
    }
}

TEST_F(ObjectTest, TheRadiusIsTheFarthestPointFromTheCentroid) {
    ge_Object o("x");
    // Without a polygon there are no points to measure, and the radius is 0.
    o.ComputeRadius();
    EXPECT_FLOAT_EQ(o.radius, 0.0f);
    o.polygon = scene.polygons.Find("hall_rug"); // 240 x 120 around (-200, -200, 420)
    o.ComputeRadius();
    // The farthest points are the corners, 120 and 60 from the middle, which gives about 134.2.
    EXPECT_FLOAT_EQ(o.radius, std::sqrt(120.0f * 120.0f + 60.0f * 60.0f));
}

// Writes an object as text, checks parts of that text, then parses it into a second object and
// compares the fields.
TEST_F(ObjectTest, TheWriterGivesABlockThatReadsBackTheSame) {
    ge_Object *o = ReadObject("hall_key", "pickable TRUE range: 2 take_high RoomScope: \"kit_\" "
                                          "examine_text: \"A key.\" NULL");
    ASSERT_NE(o, nullptr);
    std::string text;
    o->Write(text);
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // beginning of the text.
    EXPECT_EQ(text.rfind("\nObject hall_key \n{\nPICKABLE \tTRUE\nEXAMINABLE \tTRUE", 0), 0u)
        << text;
    // The stored 200 is written as 2, because reading multiplies it by 100 again. The entity is
    // written out although the source block left it to the object's name.
    EXPECT_NE(text.find("\ntake_high\nentity: hall_key\nrange: 2.000000\nroomscope: \"kit_\""
                        "\nsize: 1.000000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nexamine_text:\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    // Read back (the "Object name" header is the character block's).
    ge_Object back("hall_key");
    e3dTokenStream stream;
    const std::string body = text.substr(text.find('{'));
    stream.OpenString(body.c_str(), -1);
    ASSERT_EQ(back.Parse(&owner, stream, 0), 1) << osi_LastErrorLine();
    EXPECT_EQ(back.loadedFlags, o->loadedFlags);
    EXPECT_EQ(back.takeAnimation, o->takeAnimation);
    EXPECT_FLOAT_EQ(back.range, o->range);
    EXPECT_STREQ(back.roomScope, o->roomScope);
    // One text comes back, so the writer also ended the list in a way the parser accepts.
    EXPECT_EQ(back.examineTexts.count, 1);
}

} // namespace
