/*
 * Tests how the shadow module turns a mode and a detail level into script texts, a code, a shadow
 * count and lights above the characters. A hook captures each text the module sends and passes it
 * on to the world's parser, so a test can compare the wording and the effect. The fixture runs the
 * set-up, gives the new light bodies their handles and then sets the lowest quality, in that
 * order. Later calls work on the same caster list, whose flags and light pointers the module
 * updates.
 */
#include "game/wrappers/shadows.h"

#include "engine/abi/light_layout.h"
#include "engine/abi/scene_layout.h"
#include "entity_fixture.h"
#include "game/wrappers/entity_set.h"

#include <string>
#include <vector>

namespace {

using test::EntityWorldTest;

// The send hook is a plain function, so what it sees is kept at file level and must be cleared for
// each test.
std::vector<std::string> sent;
std::vector<std::string> refused;

// Returns the parser's own result, so the module behaves as it would without the capture. A null
// world counts as a refusal.
int32_t Capture(ge_World *world, const char *text) {
    sent.push_back(text);
    int32_t parsed = world ? world->ParseText(text) : 0;
    if (!parsed)
        refused.push_back(text);
    return parsed;
}

class ShadowTest : public EntityWorldTest {
protected:
    void SetUp() override {
        EntityWorldTest::SetUp();
        // The hook is global, so the old one is kept and put back in TearDown; otherwise Capture
        // would stay in place for other tests.
        previousSend = ge_ShadowSendHook;
        ge_ShadowSendHook = Capture;
        sent.clear();
        refused.clear();
        animA[0] = Entity("door_left");
        animB[0] = Entity("door_right");
        // The first caster takes the shared light and the last a numbered one of its own, with an
        // empty slot between them to show that gaps are allowed.
        casters[0] = {Entity("door_left"), GE_CASTER_ALIVE, GE_LIGHT_SHARED, animA, 1, nullptr};
        casters[1] = {nullptr, 0, GE_LIGHT_OWN, nullptr, 0, nullptr}; // no entity: skipped
        casters[2] = {Entity("door_right"), GE_CASTER_ALIVE, GE_LIGHT_OWN, animB, 1, nullptr};
        sw = {world.get(), casters, 3};
        ge_SetupShadows(&sw);
        // The set-up adds its lights as bodies by text; they can be found as entities only after
        // this call.
        world->AddNewBodies();
        ge_SetShadowQuality(&sw, 0, 0, nullptr, nullptr);
        // Only the sent texts are dropped. The refused ones stay, as the first test looks for
        // failures from the set-up.
        sent.clear();
    }
    void TearDown() override {
        ge_ShadowSendHook = previousSend;
        EntityWorldTest::TearDown();
    }
    // False for a missing entity as well as for a light that is off, so a misspelt name would pass
    // an EXPECT_FALSE.
    bool LightOn(const char *name) {
        ge_NodeHandle *h = Entity(name);
        return h && h->TestProperty(0x20000);
    }
    ge_NodeHandle *animA[1], *animB[1];
    ge_ShadowCaster casters[3];
    ge_ShadowWorld sw;
    ge_ShadowSendHookT previousSend = nullptr;
};

TEST_F(ShadowTest, SetupMakesThreeMaterialsAndFortyOneLights) {
    // The engine's parser takes every text of the set-up.
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_NE(world->entities.Find("ge_LightOnTop"), nullptr);
    // The numbered lights run from 00 to 39, forty in all, and the shared one makes 41.
    EXPECT_NE(world->entities.Find("ge_LightOnTop_00"), nullptr);
    EXPECT_NE(world->entities.Find("ge_LightOnTop_39"), nullptr);
    EXPECT_EQ(world->entities.Find("ge_LightOnTop_40"), nullptr);
    EXPECT_EQ(Entity("ge_LightOnTop")->kind, GE_KIND_LIGHT);
    EXPECT_FALSE(LightOn("ge_LightOnTop"));
}

TEST_F(ShadowTest, ModesGiveTheirTextsAndLights) {
    // In a code the low byte is the detail plus one, the next byte the shadow count, and 0x10000
    // marks modes 1 and 3. Mode 3 with detail 1 gives 0x10202. Detail 9 is treated as 2, giving
    // 0x203 in mode 4. Mode 0 gives plain 0, whatever its detail of 1.
    struct Case {
        int mode, detail;
        int32_t code, count;
        std::vector<std::string> texts;
    } cases[] = {
        {0, 1, 0, 0, {"MaxShadowsPerBody: 0 1", "ShadowMapMaterial: questo_mat_non_esiste"}},
        {2, 2, 0x103, 1, {"ShadowMapMaterial: ge_ShadowMapMaterial_HI", "MaxShadowsPerBody: 1 0"}},
        {1,
         0,
         0x10101,
         1,
         {"ShadowMapMaterial: ge_ShadowMapMaterial_LO", "MaxShadowsPerBody: 1 0"}},
        {3,
         1,
         0x10202,
         2,
         {"ShadowMapMaterial: ge_ShadowMapMaterial_MD", "MaxShadowsPerBody: 2 1"}},
        {4, 9, 0x203, 2, {"ShadowMapMaterial: ge_ShadowMapMaterial_HI", "MaxShadowsPerBody: 2 1"}},
        {7,
         0,
         1,
         0,
         {"ShadowMapMaterial: ge_ShadowMapMaterial_LO", "MaxShadowsPerBody: 0 1",
          "ShadowMapMaterial: questo_mat_non_esiste"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Emptied for each row, because the comparison covers the complete list of texts and their
        // order.
        sent.clear();
        ge_SetShadowMode(&sw, c.mode, c.detail);
        EXPECT_EQ(ge_ShadowCode(), c.code);
        EXPECT_EQ(ge_ShadowCount(), c.count);
        EXPECT_EQ(sent, c.texts);
    }
}

TEST_F(ShadowTest, LightModeOneGivesTheSharedLightAndNumberedLightsByCaster) {
    ge_SetShadowMode(&sw, 2, 1); // light on top, own lights cast shadows
    EXPECT_TRUE(LightOn("ge_LightOnTop"));
    EXPECT_EQ(casters[0].lightOnTop, Entity("ge_LightOnTop"));
    EXPECT_TRUE(casters[0].flags & GE_CASTER_SHADOW);
    // The second caster with an entity uses number 01.
    EXPECT_EQ(casters[2].lightOnTop, Entity("ge_LightOnTop_01"));
    EXPECT_TRUE(LightOn("ge_LightOnTop_01"));
    // The first caster uses up number 00 although it has the shared light, so that one stays off.
    // The slot without an entity uses no number.
    EXPECT_FALSE(LightOn("ge_LightOnTop_00"));

    ge_SetShadowMode(&sw, 3, 1); // own lights cast no shadow, no light on top
    EXPECT_FALSE(LightOn("ge_LightOnTop"));
    // The pointer is cleared along with the light, so a caster keeps no light that is no longer in
    // use.
    EXPECT_EQ(casters[0].lightOnTop, nullptr);
    EXPECT_FALSE(casters[2].flags & GE_CASTER_SHADOW);
    EXPECT_FALSE(LightOn("ge_LightOnTop_01"));
    ge_SetShadowMode(&sw, 4, 1);
    EXPECT_TRUE(casters[2].flags & GE_CASTER_SHADOW);
    EXPECT_EQ(casters[2].lightOnTop, nullptr);
}

TEST_F(ShadowTest, APushAndAPopRestoreTheModeEvenAfterAChangeInBetween) {
    ge_SetShadowMode(&sw, 2, 1);
    int32_t code = ge_ShadowCode(), count = ge_ShadowCount();
    ge_PushShadowQuality(&sw, 0, 0);
    EXPECT_EQ(ge_ShadowCount(), 0);
    // Changes the mode after the push; the pop must bring back the pushed mode, not this one.
    ge_SetShadowMode(&sw, 4, 0); // the menu in between
    ge_PopShadowQuality(&sw);
    EXPECT_EQ(ge_ShadowCode(), code);
    EXPECT_EQ(ge_ShadowCount(), count);
    int32_t prevCode = -1, prevCount = -1;
    // The outputs report the quality in force before the call, a second proof that the pop
    // restored it.
    ge_SetShadowQuality(&sw, 0, 0, &prevCode, &prevCount);
    EXPECT_EQ(prevCode, code);
    EXPECT_EQ(prevCount, count);
}

TEST_F(ShadowTest, LightsOnTopFollowTheirCharacters) {
    ge_SetShadowMode(&sw, 2, 1);
    // A locked mesh entity reports its root node's position, so it must be unlocked for the light
    // to follow the position set next.
    casters[0].entity->SetState(GE_STATE_UNLOCKED, 1);
    casters[0].entity->SetVector(10, 0, 20, GE_VEC_POSITION);
    ge_PlaceLightsOnTop(&sw, 2.0f);
    float p[3], t[3];
    Entity("ge_LightOnTop")->GetVector(p, GE_VEC_POSITION);
    Entity("ge_LightOnTop")->GetVector(t, GE_VEC_TARGET);
    EXPECT_FLOAT_EQ(t[0], 10);
    // The light stands at an offset of (40, 200, -35) from the character at (10, 0, 20) and aims
    // at the character's x.
    EXPECT_FLOAT_EQ(p[0], 50);
    EXPECT_FLOAT_EQ(p[1], 200);
    EXPECT_FLOAT_EQ(p[2], -15);
    EXPECT_TRUE(LightOn("ge_LightOnTop"));
    // A caster that is no longer alive loses its light at the next placement.
    casters[0].flags &= ~GE_CASTER_ALIVE;
    ge_PlaceLightsOnTop(&sw, 0.0f); // no scaling: no division by zero
    EXPECT_FALSE(LightOn("ge_LightOnTop"));

    sent.clear();
    ge_PrepareBodyShadows(&sw, 0, 0);
    // Stops the test here if fewer than two texts came, since front() and back() need a filled
    // list.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "Set_PerBodyShadowMapping_MeshAttributes");
    EXPECT_EQ(sent.back(), "Prepare_PerBodyShadowMapping_System");
}

TEST_F(ShadowTest, PortalLightsJoinTheirRoomsBackground) {
    ge_EntitySet portal("portal"), background("background");
    portal.Add(Entity("lampbody"));
    portal.Add(Entity("door_left"));
    portal.Add(Entity("ge_LightOnTop_03"));
    ge_EntitySet *sets[] = {&portal, nullptr};
    // A null set within a list and a null list with a count of 3 must both be skipped.
    ge_PortalRoom rooms[] = {{sets, 2, &background}, {nullptr, 3, &background}};
    ge_CollectPortalLights(rooms, 2);
    // The lamp and the numbered shadow light are taken over; the door is a mesh and stays out.
    EXPECT_EQ(background.memberCount, 2);
    EXPECT_NE(background.Find("lampbody"), nullptr);
    EXPECT_EQ(background.Find("door_left"), nullptr);
}

} // namespace
