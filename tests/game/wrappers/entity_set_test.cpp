/*
 * Checks the sets of entity handles: walking them by list or pattern, changing their members,
 * building them by kind and flags, and putting entities into the world's render sets. Sets hold
 * pointers to handles that the world owns, while a set returned by MakeEntitySet or GetEntitySet
 * belongs to the caller, who deletes it. Adding to the render sets also marks the handle, enables
 * its body and switches its lights on; removing undoes all three.
 */
#include "game/wrappers/entity_set.h"

#include "engine/abi/light_layout.h"
#include "engine/abi/scene_layout.h"
#include "entity_fixture.h"

#include <string>
#include <vector>

namespace {

using test::EntityWorldTest;

// The position of the walk is kept in the set, since Next takes no argument. One walk must
// therefore finish before another begins on the same set.
std::vector<std::string> Names(ge_EntitySet &set, int32_t mode, const char *pattern) {
    std::vector<std::string> names;
    set.BeginIteration(mode, pattern);
    while (ge_NodeHandle *h = set.Next())
        names.push_back(h->Name());
    return names;
}

TEST_F(EntityWorldTest, PatternWordsGiveNamesThenWildcardMatchesInListOrder) {
    // The words are handled one after the other, and the matches of a wildcard come in list order.
    // Nothing removes repeats: in the last row Door_Left matches both words and appears twice. A
    // run of stars counts as one star, and ? stands for a single character.
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"door_* Lamp01", {"Door_Left", "door_right", "Lamp01"}},
        {"lamp01", {"Lamp01"}},
        {"nothing here", {}},
        {"*body", {"lampbody", "cambody"}},
        {"***body", {"lampbody", "cambody"}},
        {"**", {"lampbody", "cambody", "Door_Left", "door_right", "Lamp01"}},
        {"d?or_*t", {"Door_Left", "door_right"}},
        {"", {}},
        {"door_left door_* ", {"Door_Left", "Door_Left", "door_right"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Names(world->entities, GE_SET_PATTERN, c.pattern), c.names);
    }
    // A scan leaves the names as they were.
    EXPECT_STREQ(Entity("door_left")->Name(), "Door_Left");
    // A null pattern walks the list.
    EXPECT_EQ(Names(world->entities, GE_SET_PATTERN, nullptr).size(), 5u);
    // A word longer than a name is skipped with a log line.
    std::string longWord(40, '*');
    EXPECT_EQ(Names(world->entities, GE_SET_PATTERN, (longWord + " lamp01").c_str()),
              std::vector<std::string>{"Lamp01"});
}

TEST_F(EntityWorldTest, AWordThatIsAnExactNameWithAStarGivesOnlyThatEntity) {
    ASSERT_EQ(world->ParseText("Body door_* { object dummy root NULL 0 0 0 0 0 0 }"), 1);
    // Parsing only adds the body to the scene; this call gives it a handle in the world's list,
    // without which the pattern could not find it.
    world->AddNewBodies();
    // The exact name is tried before the wildcard, so Door_Left and door_right are left out
    // although they match the pattern.
    EXPECT_EQ(Names(world->entities, GE_SET_PATTERN, "door_*"), std::vector<std::string>{"door_*"});
}

TEST_F(EntityWorldTest, SetsKeepOneEntityPerNameAndCountTheirMembers) {
    ge_EntitySet set("mine");
    ge_NodeHandle *lamp = Entity("lamp01");
    // Adding a member again reports success but leaves the count at 1. Append does not look for an
    // earlier entry, so the same lamp then counts twice.
    EXPECT_EQ(set.Add(lamp), 1);
    EXPECT_EQ(set.Add(lamp), 1);
    EXPECT_EQ(set.memberCount, 1);
    EXPECT_EQ(set.Append(lamp), 1);
    EXPECT_EQ(set.memberCount, 2);
    // Takes out one entry, not all entries of that entity: the count goes from 2 to 1. Removing an
    // absent entity also returns 1.
    EXPECT_EQ(set.Remove(lamp), 1);
    EXPECT_EQ(set.Remove(Entity("cambody")), 1); // absent
    EXPECT_EQ(set.memberCount, 1);
    EXPECT_EQ(set.RemoveByName("LAMP01"), 1);
    EXPECT_EQ(set.memberCount, 0);
    EXPECT_EQ(set.Find("lamp01"), nullptr);
    for (const char *name : {"lampbody", "Door_Left", "cambody"})
        set.Add(Entity(name));
    // The order ignores case. By plain character codes the capital D of Door_Left would come
    // before cambody.
    set.SortByName();
    EXPECT_EQ(Names(set, GE_SET_LIST, nullptr),
              (std::vector<std::string>{"cambody", "Door_Left", "lampbody"}));
    set.Clear();
    EXPECT_EQ(set.memberCount, 0);
    EXPECT_EQ(set.nodeCount, 0);
}

TEST_F(EntityWorldTest, SetsBuiltByPatternKindAndExcludedFlags) {
    ge_EntitySet *lights = world->MakeEntitySet(GE_SET_PATTERN, "*", "lights", GE_KIND_LIGHT, 0);
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(Names(*lights, GE_SET_LIST, nullptr), std::vector<std::string>{"lampbody"});
    EXPECT_STREQ(lights->pattern, "*");
    delete lights;
    // Lights that are in the render sets are left out with the excluded flag 0x20.
    // (Preparation fills the render sets without marking the entities.)
    world->ClearRenderSet();
    world->AddSingle(Entity("lampbody"), 1);
    ge_EntitySet *none =
        world->MakeEntitySet(GE_SET_PATTERN, "*", "x", GE_KIND_LIGHT, GE_HANDLE_RENDERED);
    // A set that would have no members is not returned at all: the result is null, so callers must
    // check it before use.
    EXPECT_EQ(none, nullptr);
    delete none;
    world->RemSingle(Entity("lampbody"));
    ge_EntitySet out("out");
    // Unlike MakeEntitySet this fills a set the caller already has. RemSingle has just cleared the
    // lamp's mark, so the excluded flag no longer keeps it out.
    world->FillEntitySet(&out, GE_SET_PATTERN, "*", GE_KIND_LIGHT, GE_HANDLE_RENDERED);
    EXPECT_EQ(out.memberCount, 1);

    // A value that is not null, so the test can see that a failed search really writes null to the
    // pointer.
    ge_EntitySet *got = reinterpret_cast<ge_EntitySet *>(1);
    EXPECT_EQ(world->GetEntitySet("no_such_*", 0, 0, &got), nullptr);
    EXPECT_EQ(got, nullptr);
    // Returns the first match and hands over the whole set of both doors. With a null pointer, as
    // at the end, only the entity is returned.
    EXPECT_EQ(world->GetEntitySet("door_*", 0, 0, &got), Entity("Door_Left"));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, "GetEntity_Set");
    EXPECT_EQ(got->memberCount, 2);
    delete got;
    EXPECT_EQ(world->GetEntitySet("door_right", 0, 0, nullptr), Entity("door_right"));
}

TEST_F(EntityWorldTest, RenderSetsFollowAddAndRemove) {
    // After preparation everything is in the render sets.
    ge_NodeHandle *lamp = Entity("lampbody");
    ge_NodeHandle *door = Entity("door_left");
    EXPECT_EQ(world->bodyRenderSet.count, 5);
    // Clearing also switches the lights off, as the light's flag shows.
    world->ClearRenderSet();
    EXPECT_EQ(world->bodyRenderSet.count, 0);
    e3dLight *light = static_cast<e3dLight *>(lamp->firstNode->object);
    EXPECT_TRUE(light->flags & e3dLIGHT_OFF);
    EXPECT_EQ(world->AddSingle(nullptr, 1), 0);
    EXPECT_EQ(world->AddSingle(lamp, 1), 1);
    EXPECT_FALSE(light->flags & e3dLIGHT_OFF);
    EXPECT_TRUE(lamp->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(lamp->body->enabled, 1);
    // Switched off by hand while the lamp is still in the sets: adding it again must light it
    // without a second entry.
    light->flags |= e3dLIGHT_OFF;
    EXPECT_EQ(world->AddSingle(lamp, 0), 1); // re-adds nothing, lights on again
    EXPECT_EQ(world->bodyRenderSet.count, 1);
    EXPECT_FALSE(light->flags & e3dLIGHT_OFF);
    EXPECT_EQ(world->AddSingleByName("door_left", 1), 1);
    EXPECT_EQ(world->bodyRenderSet.count, 2);

    EXPECT_EQ(world->RemSingle(lamp), 1);
    EXPECT_EQ(world->bodyRenderSet.count, 1);
    EXPECT_FALSE(lamp->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(lamp->body->enabled, 0);
    EXPECT_TRUE(light->flags & e3dLIGHT_OFF);
    EXPECT_TRUE(door->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(world->RemSingleByName("door_left"), 1);
    EXPECT_EQ(world->bodyRenderSet.count, 0);
    EXPECT_EQ(world->meshRenderSet.count, 0);
    // An entity that is not in the sets counts as removed, and only a null handle gives 0.
    EXPECT_EQ(world->RemSingle(door), 1); // not in the sets
    EXPECT_EQ(world->RemSingle(nullptr), 0);

    ge_EntitySet *doors = world->MakeEntitySet(GE_SET_PATTERN, "door_*", "doors", 0, 0);
    ASSERT_NE(doors, nullptr);
    EXPECT_EQ(world->AddSetToRender(doors), 1);
    EXPECT_EQ(world->bodyRenderSet.count, 2);
    EXPECT_EQ(world->RemSetFromRender(doors), 1);
    EXPECT_EQ(world->bodyRenderSet.count, 0);
    EXPECT_EQ(world->AddSetToRender(nullptr), 0);
    EXPECT_EQ(world->RemSetFromRender(nullptr), 0);
    delete doors;
    EXPECT_EQ(world->AddSingleMesh("no_mesh"), 1);
    // The engine animates and draws the game's sets.
    ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    // The scene points at the world's own set, not at a copy, so later changes to the set reach
    // the engine directly.
    EXPECT_EQ(world->scene->activeBodySet, &world->bodyRenderSet);
}

} // namespace
