// Lip-sync materials: the texture names of mouth-frame grids, and the materials the entries
// make in Track02's engine scene (real engine, headless).

#include "game/world/labial.h"

#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/surfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(LabialTextureName, DropsTrailingZerosAndTheCharacterBefore) {
    const struct {
        const char *file, *name;
    } cases[] = {
        {"mouth00.tga", "mout.tga"},
        {"lips_00.tga", "lips.tga"},
        {"faces/hero/mouth00.tga", "mout.tga"},
        {"mouth.tga", "mout.tga"},
        {"00.tga", ".tga"},
        {".tga", ".tga"},
        {"mouth10", "mouth"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        ge_LabialTextureName(c.file, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.file;
    }
}

using Labial = test::Track02Fixture;

TEST_F(Labial, EachEntryMakesItsMaterial) {
    EXPECT_EQ(ge_GetSurface(world, "test_mouth", 8, nullptr), nullptr);
    ge_LabialInfo &e = scene.labials[0];
    std::snprintf(e.character, sizeof e.character, "Hero");
    std::snprintf(e.material, sizeof e.material, "test_mouth");
    std::snprintf(e.texture, sizeof e.texture, "mouth00.tga");
    const int32_t params[5] = {8, 256, 256, 2, 2};
    std::memcpy(e.params, params, sizeof params);
    scene.labialCount = 1;
    EXPECT_EQ(scene.MakeLabialMaterials(), 1);
    EXPECT_NE(ge_GetSurface(world, "test_mouth", 8, nullptr), nullptr);
}

// A sequence of the scene's generic arrays (the scene frees it).
ge_GenericArray *Sequence(ge_Scene &scene, const char *name, std::initializer_list<int32_t> v) {
    auto *a = new ge_GenericArray(name);
    for (int32_t x : v)
        a->values[a->count++] = x;
    scene.genericArrays.Append(a);
    return a;
}

class LabialBinding : public test::Track02Fixture {
protected:
    void SetUp() override {
        Track02Fixture::SetUp();
        if (HasFatalFailure())
            return;
        hero = scene.characters.Find("Hero");
        guard = scene.characters.Find("Guard");
        ASSERT_TRUE(hero && guard);
        for (int32_t k = 0; k < GE_SCENE_TABLE; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "lab%02d", k);
            scene.defaultLabialSequences[k] = Sequence(scene, name, {k, -1});
            std::snprintf(name, sizeof name, "mor%02d", k);
            scene.defaultMorphSequences[k] = Sequence(scene, name, {0, 1, -1});
        }
    }
    ge_Character *hero = nullptr, *guard = nullptr;
};

TEST_F(LabialBinding, EntriesBindToTheSetsAndFillTheEmptySlots) {
    // The sample's entry (Hero, hero_mouth) names no set: the first one. A kept slot; a
    // halved entry of the guard; an unknown character; a missing material.
    ASSERT_EQ(scene.labialCount, 1);
    ge_GenericArray *own = Sequence(scene, "own", {7, -1});
    hero->labialSequences[1] = own;
    auto add = [&](const char *character, const char *material, int32_t kind) {
        ge_LabialInfo &e = scene.labials[scene.labialCount++];
        e = scene.labials[0];
        std::snprintf(e.character, sizeof e.character, "%s", character);
        std::snprintf(e.material, sizeof e.material, "%s", material);
        e.kind = kind;
        return &e;
    };
    ge_LabialInfo *halved = add("Guard", "hero_mouth", 3);
    add("Nobody", "hero_mouth", 0);
    add("Hero", "no_such_material", 0);
    // The missing material is fatal; the counting handler lets the binding go on.
    osi_ErrorHandlerFn previous = osi_ErrorHandler;
    osi_ErrorHandler = test::CountFatal;
    test::fatalCount = 0;
    EXPECT_EQ(scene.BindLabialInfo(), 1);
    osi_ErrorHandler = previous;
    EXPECT_EQ(test::fatalCount, 1);
    EXPECT_EQ(test::fatalText, "Can't find material no_such_material in subtextures");
    ge_AnimSet *set = hero->animSets.First();
    EXPECT_EQ(set->labialEntry, &scene.labials[0]);
    ASSERT_NE(set->labialSurface, nullptr);
    EXPECT_EQ(hero->labialSequences[0], scene.defaultLabialSequences[0]);
    EXPECT_EQ(hero->labialSequences[1], own);
    EXPECT_EQ(hero->labialSequences[15], scene.defaultLabialSequences[15]);
    EXPECT_EQ(hero->labialCurrent, hero->labialSequences[0]);
    // The halved kind starts at default 3; slots past the table's end stay empty.
    EXPECT_EQ(guard->animSets.First()->labialEntry, halved);
    EXPECT_EQ(guard->labialSequences[0], scene.defaultLabialSequences[3]);
    EXPECT_EQ(guard->labialSequences[12], scene.defaultLabialSequences[15]);
    EXPECT_EQ(guard->labialSequences[13], nullptr);
}

TEST_F(LabialBinding, MorphEntriesTakeTheSetsSubObjects) {
    ge_MorphInfo &m = scene.morphs[scene.morphCount++];
    m = {};
    std::snprintf(m.character, sizeof m.character, "Hero");
    std::snprintf(m.animSet, sizeof m.animSet, "calm");
    std::snprintf(m.baseName, sizeof m.baseName, "chr_hero_torso");
    m.frames = 2;
    m.second = 4;
    ge_MorphInfo &other = scene.morphs[scene.morphCount++];
    other = m;
    std::snprintf(other.animSet, sizeof other.animSet, "no_such_set");
    EXPECT_EQ(scene.BindLabialInfo(), 1);
    ge_AnimSet *calm = hero->animSets.Find("calm");
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(calm->morphEntry, &m);
    EXPECT_EQ(hero->animSets.Find("normal")->morphEntry, nullptr);
    EXPECT_NE(m.current, nullptr);
    EXPECT_EQ(m.subObjects[0], m.current);
    EXPECT_EQ(m.subObjects[1], hero->entity->ChildData("chr_hero_torso01"));
    EXPECT_EQ(hero->morphSequences[3], scene.defaultMorphSequences[3]);
    EXPECT_EQ(hero->morphCurrent, hero->morphSequences[0]);
    EXPECT_EQ(hero->morphTicksPerStep, 4);
}

// The talking step: the next mouth frame on the set's lip-sync material each tick, wrapping at
// a negative value, while the character is seen or talking; the morph step's from and to.
TEST_F(LabialBinding, TheTalkingStepWalksTheSequences) {
    EXPECT_EQ(scene.BindLabialInfo(), 1);
    ge_AnimSet *set = hero->animSets.First();
    ASSERT_NE(set->labialSurface, nullptr);
    hero->labialCurrent = Sequence(scene, "talk", {2, 5, -1, 6});
    hero->labialCursor = 0;
    scene.mainCharacter = hero;
    hero->place = guard->place = kitchen;
    std::string cursors;
    for (int k = 0; k < 4; ++k) {
        hero->TalkingStep();
        cursors += std::to_string(hero->labialCursor) + " ";
    }
    EXPECT_EQ(cursors, "1 2 1 2 ");
    // Out of the main character's room and silent: no step; talking: steps.
    hero->place = hall;
    scene.mainCharacter = guard;
    hero->labialTalking = 0;
    hero->TalkingStep();
    EXPECT_EQ(hero->labialCursor, 2);
    hero->labialTalking = 1;
    hero->TalkingStep();
    EXPECT_EQ(hero->labialCursor, 1);

    // Morphs: a set with a morph entry; from and to move on every ticks-per-step ticks.
    ge_MorphInfo morph = {};
    morph.frames = 2;
    set->morphEntry = &morph;
    hero->morphCurrent = Sequence(scene, "morph", {0, 1, -1});
    hero->morphCursor = 0;
    hero->morphTicksPerStep = 2;
    hero->morphTicksLeft = 0;
    hero->morphTalking = 1;
    std::string steps;
    for (int k = 0; k < 5; ++k) {
        hero->TalkingStep();
        steps += std::to_string(hero->morphFrom) + ">" + std::to_string(hero->morphTo) + ":" +
                 std::to_string(hero->morphTicksLeft) + " ";
    }
    EXPECT_EQ(steps, "0>1:1 0>1:0 1>1:1 1>1:0 0>1:1 ");
    // No ticks per step: a step of one tick, no division by zero.
    hero->morphTicksPerStep = 0;
    hero->morphTicksLeft = 0;
    hero->TalkingStep();
    EXPECT_EQ(hero->morphTicksLeft, 0);
    set->morphEntry = nullptr;
}

} // namespace
