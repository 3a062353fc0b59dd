// The adventure sample Track02 loaded through the scene loader over the real engine with the
// game's readers: its rooms, shapes, door and portals, and changing place between its rooms.

#include "base/core/osi_log.h"
#include "game/app/scene_engine.h"
#include "game/audio/audio.h"
#include "game/core/units.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kLightOn = 0x20000;

class Track02Test : public test::Track02Fixture {
protected:
    bool Drawn(const char *name) { return Entity(name)->TestProperty(GE_HANDLE_RENDERED) != 0; }
};

TEST_F(Track02Test, TheSampleHasItsRoomsShapesDoorAndPortals) {
    EXPECT_STREQ(hall->prefix, "hall_");
    EXPECT_STREQ(kitchen->prefix, "kit_");
    EXPECT_STREQ(hall->camera->Name(), "hall_cam");
    EXPECT_STREQ(kitchen->camera->Name(), "kit_cam");
    EXPECT_EQ(hall->spotCamera, scene.cameras[GE_CAM_SPOT]);
    EXPECT_NE(hall->spotCamera, nullptr);
    // The door shut, then open with the doorway walkable.
    EXPECT_EQ(hall->mapCount, 2);
    EXPECT_EQ(kitchen->mapCount, 2);
    EXPECT_STREQ(hall->cameraMap, "hall_cam.map");
    EXPECT_STREQ(kitchen->cameraMap, "kit_cam.map");
    int nodes = 0;
    EXPECT_NE(kitchen->graphs[0].GetNodes(&nodes), nullptr);
    ASSERT_NE(hall->dynamicLights, nullptr);
    EXPECT_NE(hall->dynamicLights->Find("hall_lamp_lit_shd"), nullptr);
    EXPECT_EQ(hall->background->memberCount, 5);
    EXPECT_EQ(hall->objects->memberCount, 3);
    // The door between the two rooms.
    ge_RoomDoor *door = scene.FindDoor("hall_door");
    ASSERT_NE(door, nullptr);
    EXPECT_NE(door->first->Find("hall_s1_2l01"), nullptr);
    EXPECT_STREQ(door->room, "Kitchen");
    EXPECT_NE(door->second->Find("kit_s1_2r01"), nullptr);
    // The portal shape and its reverse, made by the reader.
    ge_Portal *toKitchen = hall->FindPortal("Hall_Kitchen_1");
    ge_Portal *toHall = kitchen->FindPortal("Kitchen_Hall_1");
    ASSERT_NE(toKitchen, nullptr);
    ASSERT_NE(toHall, nullptr);
    EXPECT_STREQ(toKitchen->targetRoom, "Kitchen");
    EXPECT_NE(toKitchen->entities->Find("kit_floor"), nullptr);
    const float there[6] = {0, 0, 450, 0, 0, 550}, back[6] = {0, 0, 550, 0, 0, 450};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(toKitchen->segment[i], there[i]) << i;
        EXPECT_EQ(toHall->segment[i], back[i]) << i;
    }
    EXPECT_EQ(scene.shapes.Find("Kitchen_Hall_1")->kind, GE_SHAPE_PORTAL);
    // Shapes and the polygon.
    EXPECT_EQ(scene.startShape, scene.shapes.Find("hall_start"));
    EXPECT_STREQ(scene.startPlace, "Hall");
    EXPECT_FLOAT_EQ(scene.shapes.Find("kit_table_range")->Radius(), 60.0f);
    ge_Polygon *rug = scene.polygons.Find("hall_rug");
    ASSERT_NE(rug, nullptr);
    EXPECT_EQ(rug->Contains(-200, 0, 420), 1);
    EXPECT_EQ(rug->Contains(200, 0, 420), 0);
    // The entity shape became a copy of Tobrin at its point, in the kitchen's objects.
    ge_NodeHandle *stool = Entity("kit_stool");
    float p[3] = {};
    stool->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 300.0f);
    EXPECT_FLOAT_EQ(p[2], 600.0f);
    EXPECT_NE(kitchen->objects->Find("kit_stool"), nullptr);
    // The built-in cameras were found at "initialize".
    for (ge_NodeHandle *camera : scene.cameras)
        EXPECT_NE(camera, nullptr);
}

TEST_F(Track02Test, SetPlaceDrawsTheRoomSwitchesItsLightsAndRunsItsProgram) {
    ge_ScriptClear(&hall->code);
    Load("trace hall", &hall->code);
    ASSERT_EQ(scene.SetPlace(hall), 1);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_EQ(test::Trace(), "hall");
    for (const char *name : {"hall_floor", "hall_wall", "hall_table", "hall_key", "hall_s1_2l01"})
        EXPECT_TRUE(Drawn(name)) << name;
    for (const char *name : {"kit_floor", "kit_wall", "kit_stool", "Tobrin"})
        EXPECT_FALSE(Drawn(name)) << name;
    // The shadow lights of the background are off, the others on.
    EXPECT_EQ(Entity("hall_lamp_lit_shd")->TestProperty(kLightOn), 0);
    EXPECT_EQ(Entity("hall_light")->TestProperty(kLightOn), 1);
    EXPECT_EQ(scene.focusCamera, hall->camera);
    EXPECT_EQ(scene.cameraRefresh, 1);
    EXPECT_EQ(ge_Audio().currentSet, &hall->soundSet);
    // The other entities are drawn in every place.
    scene.otherEntities->Add(Entity("Tobrin"));
    scene.SetPlace(kitchen);
    EXPECT_TRUE(Drawn("Tobrin"));
    EXPECT_TRUE(Drawn("kit_stool"));
    EXPECT_FALSE(Drawn("hall_floor"));
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(ge_Audio().currentSet, &kitchen->soundSet);
}

TEST_F(Track02Test, SetPlaceWithKeepAddsTheRoomWithoutChangingPlace) {
    scene.SetPlace(hall);
    test::ClearTrace();
    ge_ScriptClear(&kitchen->code);
    Load("trace kitchen", &kitchen->code);
    scene.cameraRefresh = 0;
    ASSERT_EQ(scene.SetPlace(kitchen, 1), 1);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_TRUE(Drawn("hall_floor"));
    EXPECT_TRUE(Drawn("kit_floor"));
    EXPECT_EQ(test::Trace(), "");
    EXPECT_EQ(scene.cameraRefresh, 0);
}

TEST_F(Track02Test, TheSpotCameraWalkerIsPlacedOnlyOnTheFirstChangeIntoTheRoom) {
    ge_NodeHandle *spot = scene.cameras[GE_CAM_SPOT];
    ASSERT_NE(spot, nullptr);
    spot->SetVector(10, 20, 30, GE_VEC_POSITION);
    scene.SetPlace(hall);
    EXPECT_TRUE(hall->flags & GE_ROOM_SPOT_PLACED);
    EXPECT_FLOAT_EQ(hall->spotWalker.position.x, 10.0f);
    EXPECT_FLOAT_EQ(hall->spotWalker.position.y, 30.0f); // ten world units above
    EXPECT_FLOAT_EQ(hall->spotWalker.position.z, 30.0f);
    spot->SetVector(-50, 0, -60, GE_VEC_POSITION);
    scene.SetPlace(kitchen);
    scene.SetPlace(hall);
    EXPECT_FLOAT_EQ(hall->spotWalker.position.x, 10.0f);
    EXPECT_FLOAT_EQ(kitchen->spotWalker.position.x, -50.0f);
}

TEST_F(Track02Test, AFocusCameraGoesToTheRoomThatWasCurrent) {
    ge_NodeHandle *other = Entity("kit_cam");
    // No current room yet: the focus camera is only cleared.
    scene.focusCamera = other;
    scene.SetPlace(hall);
    EXPECT_EQ(hall->camera, Entity("hall_cam"));
    EXPECT_EQ(scene.focusCamera, hall->camera);
    // A focus camera set in the hall becomes the hall's camera when the kitchen is entered.
    scene.focusCamera = other;
    scene.SetPlace(kitchen);
    EXPECT_EQ(hall->camera, other);
    EXPECT_EQ(scene.focusCamera, kitchen->camera);
    // By name; an unknown room changes nothing.
    EXPECT_EQ(scene.SetPlaceByName("HALL"), 1);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_EQ(scene.SetPlaceByName("Cellar"), 1);
    EXPECT_EQ(scene.currentRoom, hall);
}

TEST_F(Track02Test, InitPutsTheObjectsBackAtTheirStartPoses) {
    ge_NodeHandle *key = Entity("hall_key");
    key->SetVector(55, 66, 77, GE_VEC_POSITION);
    ASSERT_EQ(hall->Init(scene), 1);
    float p[3] = {-1, -1, -1};
    key->GetVector(p, GE_VEC_POSITION); // on the Hall's table
    EXPECT_FLOAT_EQ(p[0], -237.5f);
    EXPECT_FLOAT_EQ(p[1], -150.0f);
    EXPECT_FLOAT_EQ(p[2], 556.0f);
    // An object without animations has no start pose and stays.
    ge_NodeHandle *stool = Entity("kit_stool");
    ASSERT_EQ(stool->SequenceCount(), 0);
    stool->SetVector(1, 2, 3, GE_VEC_POSITION);
    ASSERT_EQ(kitchen->Init(scene), 1);
    stool->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[2], 3.0f);
}

TEST_F(Track02Test, ResetUnloadsTheRoomsAndFreesTheSets) {
    scene.SetPlace(hall);
    scene.Reset();
    EXPECT_EQ(scene.rooms.count, 0);
    EXPECT_EQ(scene.doors.count, 0);
    EXPECT_EQ(scene.shapes.count, 0);
    EXPECT_EQ(scene.polygons.count, 0);
    EXPECT_EQ(scene.currentRoom, nullptr);
    EXPECT_EQ(scene.otherEntities, nullptr);
    EXPECT_EQ(ge_Audio().currentSet, nullptr);
}

} // namespace
