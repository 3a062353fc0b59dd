// Portal crossing, the view through a door, the views through portals and the random placement
// of objects, over Track02 (the portal Hall_Kitchen_1 from (0, 450) to (0, 550), its front
// towards the Kitchen at x > 0).

#include "game/people/portal_views.h"

#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/script/random.h"
#include "game/world/track02_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLightOn = 0x20000; // the entity's lights are on

class PortalTest : public test::Track02Fixture {
protected:
    void SetUp() override {
        Track02Fixture::SetUp();
        hero = scene.characters.Find("Hero");
        guard = scene.characters.Find("Guard");
        ASSERT_NE(hero, nullptr);
        hero->entity->SetState(GE_STATE_UNLOCKED, 1);
        scene.SetPlace(hall, 0);
    }
    bool Drawn(const char *name) { return Entity(name)->TestProperty(GE_HANDLE_RENDERED) != 0; }
    // The Hero moved from (fx, fz) to (tx, tz).
    void Move(float fx, float fz, float tx, float tz) {
        hero->last[0] = fx;
        hero->last[2] = fz;
        hero->entity->SetVector(tx, -200.0f, tz, GE_VEC_POSITION);
    }
    ge_Character *hero = nullptr;
    ge_Character *guard = nullptr;
};

TEST_F(PortalTest, OnlyAMoveThatEndsInFrontWithinThePortalCrosses) {
    struct Case {
        const char *what;
        float from[2], to[2];
        bool crosses;
    } cases[] = {
        {"through the middle", {-20, 500}, {20, 500}, true},
        {"slanting near an end", {-10, 450}, {10, 470}, true},
        {"ending on the portal line", {-20, 500}, {0, 500}, false},
        {"meeting the line beyond the portal (t < 0)", {-5, 300}, {5, 540}, false},
        {"meeting the line beyond the portal (t > 1)", {-5, 700}, {5, 460}, false},
        {"farther than half the width from its middle", {-70, 500}, {60, 500}, false},
        {"the other way, ending behind", {20, 500}, {-20, 500}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        scene.SetPlace(hall, 0);
        hero->place = hall;
        Move(k.from[0], k.from[1], k.to[0], k.to[1]);
        scene.CheckPortals(hero); // not the main character: only the Hero's room changes
        EXPECT_EQ(hero->place, k.crosses ? kitchen : hall);
        EXPECT_EQ(scene.currentRoom, hall);
        EXPECT_FLOAT_EQ(hero->last[0], k.to[0]);
        EXPECT_FLOAT_EQ(hero->last[2], k.to[1]);
    }
}

TEST_F(PortalTest, TheMainCharacterTakesThePlaceAndTheCameraAlong) {
    scene.mainCharacter = hero;
    hero->place = hall;
    ge_NodeHandle *hallCamera = hall->camera;
    kitchen->FindPortal("Kitchen_Hall_1")->visibility = 1;
    Move(-20, 500, 20, 500);
    scene.CheckPortals(hero);
    EXPECT_EQ(hero->place, kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(kitchen->camera, hallCamera);
    EXPECT_TRUE(Drawn("kit_floor"));
    // The new room's portals were reset, then the view update found the doorway out of view
    // of the (absent) current camera: nothing re-evaluated.
    EXPECT_EQ(kitchen->FindPortal("Kitchen_Hall_1")->visibility, 0);
}

TEST_F(PortalTest, WithTheRoomCamerasTheNewRoomsCameraShowsIt) {
    scene.mainCharacter = hero;
    hero->place = hall;
    ge_NodeHandle *hallCamera = hall->camera, *kitchenCamera = kitchen->camera;
    ASSERT_NE(kitchenCamera, nullptr);
    ASSERT_NE(kitchenCamera, hallCamera);
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        scene.SetPlace(hall, 0);
        hero->place = hall;
        scene.SetCameraMode(hero, mode);
        scene.currentCamera = hallCamera;
        Move(-20, 500, 20, 500);
        scene.CheckPortals(hero);
        ASSERT_EQ(scene.currentRoom, kitchen);
        // Room cameras: the Kitchen's; a camera the script chose (mode 3) stays.
        EXPECT_EQ(scene.currentCamera, mode == 0 ? kitchenCamera : hallCamera);
        if (mode == 0) {
            EXPECT_EQ(kitchen->camera, kitchenCamera);
            EXPECT_EQ(scene.focusCamera, nullptr);
        }
        kitchen->camera = kitchenCamera;
        hall->camera = hallCamera;
    }
}

TEST_F(PortalTest, ThroughADoorTheRoomBehindIsDrawnWithoutTheDoorsSecondSet) {
    ge_RoomDoor *door = scene.FindDoor("hall_door");
    ASSERT_NE(door, nullptr);
    scene.RenderThroughDoor(door);
    EXPECT_TRUE(Drawn("hall_s1_2l01"));
    EXPECT_TRUE(Drawn("hall_key"));     // the Hall's objects
    EXPECT_TRUE(Drawn("kit_stool"));    // the Kitchen's objects
    EXPECT_FALSE(Drawn("kit_s1_2r01")); // the door's second set
    EXPECT_FALSE(Drawn("hall_floor"));  // no background
    EXPECT_TRUE(Drawn("chr_hero"));
    EXPECT_TRUE(Drawn("chr_guard"));
}

TEST_F(PortalTest, ASegmentIsInViewWhenAnEndIsInTheFieldOrItCrossesTheViewAhead) {
    const float camera[3] = {0, 0, 0}, target[3] = {0, 0, 100};
    struct Case {
        const char *what;
        float a[2], b[2];
        bool seen;
    } cases[] = {
        {"ahead", {-10, 100}, {10, 100}, true},
        {"along the view line, an end on it", {0, 100}, {0, 200}, true},
        {"along a line beside the view, an end within the field", {20, 100}, {200, 200}, true},
        {"along a line beside the view, outside the field", {100, 100}, {200, 200}, false},
        {"across the view close ahead", {-100, 10}, {100, 10}, true},
        {"across the view behind", {-10, -100}, {10, -100}, false},
        {"straight behind", {0, -100}, {10, -100}, false},
        {"both ends to one side", {-100, 10}, {-100, 50}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ge_Portal p("p");
        const float seg[6] = {k.a[0], 0, k.a[1], k.b[0], 0, k.b[1]};
        std::memcpy(p.segment, seg, sizeof seg);
        EXPECT_EQ(ge_SegmentInCameraView(p, camera, target, 60.0f), k.seen ? 1 : 0);
    }
}

TEST_F(PortalTest, AChangeOfViewRebuildsTheRenderSetsWithTheRoomsBehind) {
    scene.currentCamera = hall->camera; // looks into the Hall past the doorway
    hall->camera->SetVector(-220.0f, -200.0f, 560.0f, GE_VEC_TARGET); // before any frame
    guard->place = kitchen;
    ge_Portal *doorway = hall->FindPortal("Hall_Kitchen_1");
    ASSERT_FALSE(Drawn("kit_floor"));
    ge_UpdateSegmentVisibility(scene);
    EXPECT_EQ(doorway->visibility, 1);
    EXPECT_EQ(doorway->previousVisibility, 1);
    EXPECT_TRUE(Drawn("kit_floor"));
    EXPECT_TRUE(Drawn("hall_floor"));
    EXPECT_TRUE(Drawn("chr_guard"));
    // Nothing changed: the render sets are left as they are.
    ge_GetGameSceneEngine()->ClearRenderSet(world);
    ge_UpdateSegmentVisibility(scene);
    EXPECT_FALSE(Drawn("kit_floor"));
    // Turned away: the doorway leaves the view and only the Hall is drawn.
    hall->camera->SetVector(-300.0f, -200.0f, 300.0f, GE_VEC_TARGET);
    ge_UpdateSegmentVisibility(scene);
    EXPECT_EQ(doorway->visibility, 0);
    EXPECT_TRUE(Drawn("hall_floor"));
    EXPECT_FALSE(Drawn("kit_floor"));
}

// A full change of place empties the render sets: back in the Hall, from the Kitchen (as the
// door's walk ends) or from the Hall itself (SpecialSet), the next view update draws the
// Kitchen through the doorway again and relights the Hall's lamp, as at the start.
TEST_F(PortalTest, BackInTheRoomTheViewUpdateDrawsThroughItsPortalsAgain) {
    scene.currentCamera = hall->camera;
    hall->camera->SetVector(-220.0f, -200.0f, 560.0f, GE_VEC_TARGET);
    ge_NodeHandle *lamp = Entity("hall_lamp_lit_shd");
    ge_UpdateSegmentVisibility(scene);
    ASSERT_TRUE(Drawn("kit_floor"));
    ASSERT_EQ(lamp->TestProperty(kLightOn), 1);
    for (ge_Room *between : {kitchen, hall}) {
        SCOPED_TRACE(between->name);
        scene.SetPlace(between, 0);
        scene.SetPlace(hall, 0);
        EXPECT_FALSE(Drawn("kit_floor"));
        EXPECT_EQ(lamp->TestProperty(kLightOn), 0) << "a change into the room puts it out";
        ge_UpdateSegmentVisibility(scene);
        EXPECT_EQ(hall->FindPortal("Hall_Kitchen_1")->visibility, 1);
        EXPECT_TRUE(Drawn("kit_floor"));
        EXPECT_TRUE(Drawn("kit_wall"));
        EXPECT_TRUE(Drawn("hall_floor"));
        EXPECT_EQ(lamp->TestProperty(kLightOn), 1);
    }
}

class RandomPlacement : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // Only this test's markers.
        ge_EntitySet *old = ge_GetGameSceneEngine()->MakeEntitySet(world, "Rnd_*", "old");
        if (old) {
            old->BeginIteration(GE_SET_LIST, nullptr);
            while (ge_NodeHandle *e = old->Next())
                e->Name()[0] = 'X';
            delete old;
        }
        MakeEntity("Rnd_11_Kitchen", 300, 600);
        MakeEntity("Rnd_12_Hall", -300, 600);
        MakeEntity("Rnd_13_Nowhere", 0, 900);
        for (int k = 1; k <= 6; ++k)
            MakeEntity(("p" + std::to_string(k)).c_str(), 0, -1000.0f * k);
        ASSERT_EQ(
            Read("ge_Character Taker { entity: chr_guard "
                 "object o1 { entity: p1 randompos TRUE } object o2 { entity: p2 randompos TRUE } "
                 "object o3 { entity: p3 randompos TRUE } object fixed { entity: p6 } "
                 "object o4 { entity: p4 randompos TRUE } object o5 { entity: p5 randompos TRUE } "
                 "}"),
            1)
            << osi_LastErrorLine();
        taker = scene.characters.Find("Taker");
        scene.mainCharacter = taker;
    }
    int32_t Read(const std::string &text) {
        return scene.Load(("Begin\n" + text + "\nEnd.\n").c_str(), 1);
    }
    // Where each object's entity stands: the marker's name, or "" when it did not move.
    std::vector<std::string> Placement() {
        std::vector<std::string> out;
        for (ge_Object *o = taker->objects.First(); o; o = ge_NamedList<ge_Object>::Next(o)) {
            e3dVector p = {0, 0, 0};
            ge_NodeHandle_Position(o->entity, &p);
            std::string at;
            for (const char *m : {"Rnd_11_Kitchen", "Rnd_12_Hall", "Rnd_13_Nowhere"}) {
                e3dVector q = {0, 0, 0};
                ge_NodeHandle_Position(Entity(m), &q);
                if (p.x == q.x && p.z == q.z)
                    at = m;
            }
            out.push_back(at);
        }
        return out;
    }
    ge_Character *taker = nullptr;
};

TEST_F(RandomPlacement, FiveObjectsOnThreeMarkersPlaceThreeAndTheSameSeedTheSameWay) {
    ge_PlaceRandomPositionObjects(scene, 1234);
    const std::vector<std::string> first = Placement();
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[3], ""); // "fixed" has no randompos flag
    std::set<std::string> used;
    int placed = 0;
    for (const std::string &m : first)
        if (!m.empty()) {
            ++placed;
            used.insert(m);
        }
    EXPECT_EQ(placed, 3);
    EXPECT_EQ(used.size(), 3u);
    EXPECT_EQ(first[4], ""); // the pool was empty for o4 and o5
    EXPECT_EQ(first[5], "");
    // The marker's room gets the object in its Objects set; a marker of no room only moves it.
    for (size_t k = 0; k < first.size(); ++k) {
        ge_Object *o = taker->objects.First();
        for (size_t j = 0; j < k; ++j)
            o = ge_NamedList<ge_Object>::Next(o);
        EXPECT_EQ(kitchen->objects->Find(o->entity->Name()) != nullptr,
                  first[k] == "Rnd_11_Kitchen")
            << o->name;
        EXPECT_EQ(hall->objects->Find(o->entity->Name()) != nullptr, first[k] == "Rnd_12_Hall")
            << o->name;
    }
    // Again with the same seed from the start positions.
    for (int k = 1; k <= 6; ++k)
        Entity(("p" + std::to_string(k)).c_str())->SetVector(0, 0, -1000.0f * k, GE_VEC_POSITION);
    ge_PlaceRandomPositionObjects(scene, 1234);
    EXPECT_EQ(Placement(), first);
}

TEST_F(RandomPlacement, WithoutAMainCharacterTheMainPlayerIsTakenAndWithoutMarkersNothing) {
    scene.mainCharacter = nullptr;
    hero->controlMode = GE_CONTROL_CPU_PLAYER;
    ge_PlaceRandomPositionObjects(scene, 7); // Taker is a CPU player too: nothing moves
    for (const std::string &m : Placement())
        EXPECT_EQ(m, "");
    taker->controlMode = GE_CONTROL_MAIN_PLAYER;
    ge_PlaceRandomPositionObjects(scene, 7);
    int placed = 0;
    for (const std::string &m : Placement())
        placed += m.empty() ? 0 : 1;
    EXPECT_EQ(placed, 3);
    // No markers: the generator keeps its seed.
    for (const char *m : {"Rnd_11_Kitchen", "Rnd_12_Hall", "Rnd_13_Nowhere"})
        Entity(m)->Name()[0] = 'X';
    ge_RandomSeed(123456);
    ge_PlaceRandomPositionObjects(scene, 7);
    const int32_t next = ge_RandomNext();
    ge_RandomSeed(123456);
    EXPECT_EQ(next, ge_RandomNext());
}

} // namespace

namespace {

TEST_F(PortalTest, TheSamplesCupStandsOnTheKitchensMarker) {
    scene.mainCharacter = nullptr; // as at a world load: the MainPlayer is taken
    ge_PlaceRandomPositionObjects(scene, 0);
    ge_NodeHandle *cup = Entity("kit_cup");
    ge_AnimInfo *marker = Entity("Rnd_01_Kitchen")->GetAnimTable(nullptr, nullptr, 0, 0);
    ASSERT_NE(marker, nullptr);
    // Nothing has animated yet: the cup's body takes the marker's start pose.
    EXPECT_FLOAT_EQ(cup->body->position.x, 280.0f);
    EXPECT_FLOAT_EQ(cup->body->position.y, -200.0f);
    EXPECT_FLOAT_EQ(cup->body->position.z, 580.0f);
    EXPECT_FLOAT_EQ(marker[0].startPosition.x, 280.0f);
    EXPECT_NE(kitchen->objects->Find("kit_cup"), nullptr);
    EXPECT_EQ(hall->objects->Find("kit_cup"), nullptr);
}

} // namespace

namespace {

TEST_F(PortalTest, TheCharactersOfTheCurrentRoomUpdateTheirActiveObjects) {
    hero->setplace(hall);
    ASSERT_NE(hero->activeObjects, nullptr); // the Hall's key, door and rug
    // The update marks a character with active objects as looking at them.
    hero->SetFlags(GE_CHAR_LOOKAT, 0);
    scene.currentRoom = kitchen; // the hero's room is not the current one: he is left alone
    scene.UpdateActiveObjects();
    EXPECT_EQ(hero->flags & GE_CHAR_LOOKAT, 0);
    scene.currentRoom = hall;
    scene.UpdateActiveObjects();
    EXPECT_NE(hero->flags & GE_CHAR_LOOKAT, 0);
}

} // namespace
