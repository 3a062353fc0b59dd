/*
 * Tests the entity handles a world keeps for its bodies, by changing a body through its handle and
 * reading the result back from the handle or the engine record beneath it. The fixture supplies a
 * world with five prepared bodies, and a test finds its handle by name, then follows the handle to
 * its body or its first node's object. Vectors are chosen by index, states and properties by
 * number, so much of the checking is about which record field a number reaches. The current
 * camera, the current world and the last formatted log line are shared outside the handles, so
 * their checks directly follow the call that sets them.
 */
#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "entity_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test::EntityWorldTest;

TEST_F(EntityWorldTest, PreparationMakesOneHandlePerBodyWithItsKind) {
    EXPECT_EQ(world->entities.nodeCount, 5);
    EXPECT_EQ(Entity("lampbody")->kind, GE_KIND_LIGHT);
    EXPECT_EQ(Entity("cambody")->kind, GE_KIND_CAMERA);
    ge_NodeHandle *door = Entity("door_left");
    EXPECT_EQ(door->kind, GE_KIND_MESH);
    EXPECT_TRUE(door->flags & GE_HANDLE_PIVOT);
    // Prepared, every body is in the render sets, its handle flagged (which enables it).
    EXPECT_TRUE(door->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(door->body->enabled, 1);
    // Bodies added later get handles; the known ones keep theirs.
    ASSERT_EQ(world->ParseText("Body later { object dummy root NULL 0 0 0 0 0 0 }"), 1);
    // Taken before the new body gets its handle, so the later comparison shows that the known
    // handle is neither moved nor rebuilt.
    ge_NodeHandle *before = Entity("lampbody");
    // One new body gives a return of 1 and takes the handle count from 5 to 6.
    EXPECT_EQ(world->AddNewBodies(), 1);
    EXPECT_EQ(world->entities.nodeCount, 6);
    EXPECT_EQ(Entity("lampbody"), before);
    // Names match whatever their case: the body was parsed as "later". An unknown name gives null,
    // so callers must check.
    EXPECT_EQ(world->LoadBody("LATER"), Entity("later"));
    EXPECT_EQ(world->LoadBody("nobody"), nullptr);
}

TEST_F(EntityWorldTest, CameraAndLightVectorsByIndex) {
    ge_NodeHandle *cam = Entity("cambody");
    // The nines reveal a component left unwritten: a field of view fills the first place and must
    // put zeros in the other two.
    float v[3] = {9, 9, 9};
    cam->GetVector(v, GE_VEC_FOV);
    EXPECT_FLOAT_EQ(v[0], 60);
    EXPECT_FLOAT_EQ(v[1], 0);
    EXPECT_FLOAT_EQ(v[2], 0);
    cam->SetVector(12, 0, 0, GE_VEC_ROLL);
    // Roll is read from the engine record, since a camera's GetVector writes nothing for
    // GE_VEC_ROLL.
    e3dCamera *camera = static_cast<e3dCamera *>(cam->firstNode->object);
    EXPECT_FLOAT_EQ(camera->Roll, 12);
    cam->SetVector(1, 2, 3, GE_VEC_POSITION);
    cam->GetVector(v, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(v[2], 3);
    // An index with no camera value leaves the caller's array alone, so a caller who needs a
    // defined result must fill it first.
    float unchanged[3] = {7, 7, 7};
    cam->GetVector(unchanged, 3);
    EXPECT_FLOAT_EQ(unchanged[0], 7);

    ge_NodeHandle *lamp = Entity("lampbody");
    // A light answers every index listed here. The last two rows are the odd ones: GE_VEC_FOV
    // gives the fall-off, 40, and index 9 falls back to the target, 4 5 6.
    struct {
        int index;
        float x, y, z;
    } cases[] = {{GE_VEC_POSITION, 1, 2, 3},  {GE_VEC_TARGET, 4, 5, 6},
                 {GE_VEC_COLOUR, 1, 0.5f, 0}, {GE_VEC_FALLOFF, 40, 0, 0},
                 {GE_VEC_HOTSPOT, 20, 0, 0},  {GE_VEC_RANGES, 10, 100, 0},
                 {GE_VEC_FOV, 40, 0, 0},      {9, 4, 5, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        float out[3] = {-1, -1, -1};
        lamp->GetVector(out, c.index);
        EXPECT_FLOAT_EQ(out[0], c.x);
        EXPECT_FLOAT_EQ(out[1], c.y);
        EXPECT_FLOAT_EQ(out[2], c.z);
    }
    // Ranges take two values, near and far; the third argument is not used.
    lamp->SetVector(5, 50, 0, GE_VEC_RANGES);
    lamp->GetVector(v, GE_VEC_RANGES);
    EXPECT_FLOAT_EQ(v[0], 5);
    EXPECT_FLOAT_EQ(v[1], 50);
}

// Every index of GetVector and SetVector on a camera and a light (with its light map), from -1
// past the last: the record fields a get reads ("-": it writes nothing) and those a set of
// (-1, -2, -3) changes.
TEST_F(EntityWorldTest, EachVectorIndexReachesItsFieldsOfACameraOrALight) {
    // Pairs a label with the address of a float inside an engine record, so that one loop can
    // fill, compare and restore the fields of a camera or a light alike.
    struct Field {
        const char *name;
        float *at;
    };
    // Numbers the fields 1, 2, 3 and so on in list order, so that a value read back tells which
    // field it came from: a camera's Roll is seventh and holds 7.
    auto fill = [](const std::vector<Field> &fields) {
        float v = 1;
        for (const Field &f : fields)
            *f.at = v++;
    };
    // Returns what a get wrote as text, or "-" if all three places still hold 99. The filled
    // values stop at 17, so 99 cannot come from a field.
    auto got = [](ge_NodeHandle *h, int index) {
        float out[3] = {99, 99, 99};
        h->GetVector(out, index);
        if (out[0] == 99 && out[1] == 99 && out[2] == 99)
            return std::string("-");
        char text[64];
        std::snprintf(text, sizeof text, "%g %g %g", out[0], out[1], out[2]);
        return std::string(text);
    };
    // Returns the fields a set altered, as "name=value" in list order. Filled values are positive
    // and the set ones negative, so a written field always differs. Each altered field is put
    // back, which keeps the numbering valid for the next row.
    auto changed = [](ge_NodeHandle *h, int index, const std::vector<Field> &fields) {
        std::vector<float> before;
        for (const Field &f : fields)
            before.push_back(*f.at);
        h->SetVector(-1, -2, -3, index);
        std::string text;
        for (size_t k = 0; k < fields.size(); ++k) {
            if (*fields[k].at == before[k])
                continue;
            char one[64];
            std::snprintf(one, sizeof one, "%s%s=%g", text.empty() ? "" : " ", fields[k].name,
                          *fields[k].at);
            text += one;
            *fields[k].at = before[k];
        }
        return text;
    };
    ge_NodeHandle *cam = Entity("cambody");
    e3dCamera *c = static_cast<e3dCamera *>(cam->firstNode->object);
    const std::vector<Field> cameraFields = {
        {"Source.x", &c->Source.x}, {"Source.y", &c->Source.y}, {"Source.z", &c->Source.z},
        {"Target.x", &c->Target.x}, {"Target.y", &c->Target.y}, {"Target.z", &c->Target.z},
        {"Roll", &c->Roll},         {"FOV", &c->FOV},           {"aspect", &c->aspect},
        {"Ranges0", &c->Ranges[0]}, {"Ranges1", &c->Ranges[1]}, {"fog0", &c->fogColour[0]},
        {"fog1", &c->fogColour[1]}, {"fog2", &c->fogColour[2]}};
    fill(cameraFields);
    ge_NodeHandle *lamp = Entity("lampbody");
    e3dLight *l = static_cast<e3dLight *>(lamp->firstNode->object);
    // Not const like the camera's list, because the light map's three colours are appended once
    // the map is known to exist.
    std::vector<Field> lightFields = {
        {"Source.x", &l->view.Source.x}, {"Source.y", &l->view.Source.y},
        {"Source.z", &l->view.Source.z}, {"Target.x", &l->view.Target.x},
        {"Target.y", &l->view.Target.y}, {"Target.z", &l->view.Target.z},
        {"colour0", &l->colour[0]},      {"colour1", &l->colour[1]},
        {"colour2", &l->colour[2]},      {"fallOff", &l->fallOff},
        {"hotSpot", &l->hotSpot},        {"nearRange", &l->nearRange},
        {"farRange", &l->farRange},      {"view.FOV", &l->view.FOV}};
    e3dMaterial *map = l->lightMap;
    ASSERT_NE(map, nullptr);
    // They must join before the fill: as entries 15 to 17 they get the values the light map row
    // expects.
    for (int k = 0; k < 3; ++k)
        lightFields.push_back({k == 0 ? "map0" : k == 1 ? "map1" : "map2", &map->diffuse[k]});
    fill(lightFields);
    const char *const kXyz = "Source.x=-1 Source.y=-2 Source.z=-3";
    const char *const kTarget = "Target.x=-1 Target.y=-2 Target.z=-3";
    // The camera's get and set, then the light's.
    const struct {
        // Expected texts follow from the fill order. A camera's two ranges are its tenth and
        // eleventh fields, so a get gives "10 11 0" and a set changes both. For a light, an index
        // from 0 up without a field of its own reads the target, "4 5 6", but sets nothing.
        int index;
        const char *cameraGet, *cameraSet, *lightGet, *lightSet;
    } cases[] = {
        {-1, "-", "", "-", ""},
        {GE_VEC_POSITION, "1 2 3", kXyz, "1 2 3", kXyz},
        {GE_VEC_TARGET, "4 5 6", kTarget, "4 5 6", kTarget},
        {GE_VEC_COLOUR, "-", "", "7 8 9", "colour0=-1 colour1=-2 colour2=-3"},
        {GE_VEC_FALLOFF, "-", "", "10 0 0", "fallOff=-1"},
        {GE_VEC_HOTSPOT, "-", "", "11 0 0", "hotSpot=-1"},
        {GE_VEC_RANGES, "10 11 0", "Ranges0=-1 Ranges1=-2", "12 13 0", "nearRange=-1 farRange=-2"},
        {GE_VEC_LIGHTMAP_DIFFUSE, "-", "", "15 16 17", "map0=-1 map1=-2 map2=-3"},
        {GE_VEC_FOV, "8 0 0", "FOV=-1", "10 0 0", ""}, // a light's fall-off, not its view's FOV
        {GE_VEC_BOX_CENTRE, "-", "", "4 5 6", ""},
        {GE_VEC_FOG_COLOUR, "12 13 14", "fog0=-1 fog1=-2 fog2=-3", "4 5 6", ""},
        {10, "-", "", "4 5 6", ""},
        {GE_VEC_ROLL, "-", "Roll=-1", "4 5 6", ""},
        {GE_VEC_ASPECT, "9 0 0", "", "4 5 6", ""},
        {13, "-", "", "4 5 6", ""}};
    // The get comes before the set within a row, and the set's changes are undone, so rows can be
    // added or reordered freely.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(got(cam, k.index), k.cameraGet);
        EXPECT_EQ(changed(cam, k.index, cameraFields), k.cameraSet);
        EXPECT_EQ(got(lamp, k.index), k.lightGet);
        EXPECT_EQ(changed(lamp, k.index, lightFields), k.lightSet);
    }
    // Without a light map, a get of its diffuse reads the target and a set writes nothing.
    l->lightMap = nullptr;
    EXPECT_EQ(got(lamp, GE_VEC_LIGHTMAP_DIFFUSE), "4 5 6");
    EXPECT_EQ(changed(lamp, GE_VEC_LIGHTMAP_DIFFUSE, lightFields), "");
    // The map goes back so that the light record leaves the test as it came.
    l->lightMap = map;
}

// A set writes the body's position at once, but a get on a locked mesh entity reads its root node
// instead. The 10 and 30 written first therefore show up only after unlocking, with no second set.
TEST_F(EntityWorldTest, MeshEntityPositionFollowsTheUnlockedFlag) {
    ge_NodeHandle *door = Entity("Door_Left");
    door->SetVector(10, 20, 30, GE_VEC_POSITION); // always the body position
    float v[3];
    door->GetVector(v, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(v[0], 1); // the root node's own position while locked
    door->SetState(GE_STATE_UNLOCKED, 1);
    EXPECT_EQ(door->TestState(GE_STATE_UNLOCKED), 1);
    door->GetVector(v, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(v[0], 10);
    EXPECT_FLOAT_EQ(v[2], 30);
    door->SetProperty(0x1000000, 1); // locks it again
    EXPECT_EQ(door->TestState(GE_STATE_UNLOCKED), 0);

    float scaled[3] = {1, 2, 3};
    door->SetScale(2, 2, 2);
    float s[3];
    door->GetScale(s);
    EXPECT_FLOAT_EQ(s[1], 2);
    // The position is multiplied by the current scale, so z becomes 3 * 2 = 6. The scale has to be
    // set first.
    door->SetScaledPosition(scaled);
    EXPECT_FLOAT_EQ(door->body->position.z, 6);
}

TEST_F(EntityWorldTest, RotationModes) {
    ge_NodeHandle *door = Entity("door_right");
    // Gives the body a turn that mode 1 must wipe out: mode 1 replaces the orientation, and with
    // these numbers leaves the identity.
    door->Rotate(2, 0, 0.5f, 0, 0);
    door->Rotate(1, 0, 1, 0, 0);
    e3dMatrix identity;
    identity.SetIdentity();
    // The rotation is computed in floats, hence a tolerance on each of the nine elements instead
    // of equality.
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(door->body->orientation.m[i], identity.m[i], 1e-6) << i;
    // Two quarter turns about y make a half turn.
    door->Rotate(3, 0, float(M_PI / 2), 0, 0);
    door->Rotate(2, 0, float(M_PI / 2), 0, 0);
    // A half turn about y has the cosine -1 at both the x and z places of the diagonal. Had mode 2
    // replaced the first quarter turn instead of adding to it, both would be 0.
    EXPECT_NEAR(door->body->orientation(0, 0), -1, 1e-5);
    EXPECT_NEAR(door->body->orientation(2, 2), -1, 1e-5);
    // Puts back a known orientation, so that the unknown mode below would show any change it made.
    door->SetOrientation(1, identity);
    EXPECT_FLOAT_EQ(door->body->orientation(0, 0), 1);
    door->Rotate(7, 1, 2, 3, 4); // no such mode
    EXPECT_FLOAT_EQ(door->body->orientation(0, 0), 1);
    e3dMatrix got;
    door->GetOrientation(got); // the root node's, rows normalised
    EXPECT_FLOAT_EQ(got(1, 1), 1);
    float ahead[3];
    // Forward is the negative z axis, so an unturned body looks along (0, 0, -1).
    door->GetForward(ahead);
    EXPECT_FLOAT_EQ(ahead[2], -1);
}

TEST_F(EntityWorldTest, HidingShowsInTheEngineRecordsAndTheStateTest) {
    ge_NodeHandle *lamp = Entity("lampbody");
    e3dLight *light = static_cast<e3dLight *>(lamp->firstNode->object);
    lamp->SetState(GE_STATE_HIDDEN, 1);
    EXPECT_TRUE(light->flags & e3dLIGHT_OFF);
    EXPECT_EQ(lamp->TestState(GE_STATE_HIDDEN), 1);
    // Property 0x20000 is the reverse of the hidden state: 0 while the light is off, 1 once it is
    // shown.
    EXPECT_EQ(lamp->TestProperty(0x20000), 0);
    lamp->SetState(GE_STATE_HIDDEN, 0);
    EXPECT_EQ(lamp->TestState(GE_STATE_HIDDEN), 0);
    EXPECT_EQ(lamp->TestProperty(0x20000), 1);
    // The fake state has its own bit in the light's flags and can be set on a light that is
    // showing.
    lamp->SetState(GE_STATE_FAKE, 1);
    EXPECT_TRUE(light->flags & e3dLIGHT_FAKE);
    EXPECT_EQ(lamp->TestState(GE_STATE_FAKE), 1);
    // An entity without meshes or lights counts as hidden and is never in view.
    EXPECT_EQ(Entity("door_right")->TestState(GE_STATE_HIDDEN), 1);
    EXPECT_EQ(Entity("door_right")->TestState(GE_STATE_IN_VIEW), 0);

    ge_NodeHandle *cam = Entity("cambody");
    // The two properties must not share a bit: setting the first leaves the second at 0, and
    // clearing the first later leaves the second at 1.
    cam->SetProperty(0x50000, 1);
    EXPECT_EQ(cam->TestProperty(0x50000), 1);
    EXPECT_EQ(cam->TestProperty(0x60000), 0);
    cam->SetProperty(0x60000, 1);
    cam->SetProperty(0x50000, 0);
    EXPECT_EQ(cam->TestProperty(0x50000), 0);
    EXPECT_EQ(cam->TestProperty(0x60000), 1);
    // Handle bits.
    cam->SetProperty(0x1000, 1);
    EXPECT_EQ(cam->TestProperty(0x1000), 1);
    cam->SetProperty(0x1000, 0);
    EXPECT_EQ(cam->TestProperty(0x1000), 0);
}

TEST_F(EntityWorldTest, LinksBetweenBodies) {
    ge_NodeHandle *door = Entity("Door_Left");
    ge_NodeHandle *lamp = Entity("Lamp01");
    // Linking makes the named node of the door the father of the lamp's first node and sets
    // e3dBODY_ANIMATE_FIRST on the lamp's body. Unlink undoes both.
    EXPECT_EQ(door->LinkEntity(lamp, "hinge"), 1);
    EXPECT_EQ(lamp->firstNode->father, door->FindNode("HINGE"));
    EXPECT_TRUE(lamp->body->flags & e3dBODY_ANIMATE_FIRST);
    EXPECT_EQ(lamp->Unlink(), 1);
    EXPECT_EQ(lamp->firstNode->father, nullptr);
    EXPECT_FALSE(lamp->body->flags & e3dBODY_ANIMATE_FIRST);
    // A null entity or an unknown node name is refused with 0, not treated as an unlink.
    EXPECT_EQ(door->LinkEntity(nullptr, "hinge"), 0);
    EXPECT_EQ(door->LinkEntity(lamp, "nothing"), 0);
    // Here the child's node is named too, and either name may fail. "root" is the lamp's first
    // node, so the result matches LinkEntity's.
    EXPECT_EQ(door->LinkSubObject(lamp, "root", "hinge"), 1);
    EXPECT_EQ(lamp->firstNode->father, door->FindNode("hinge"));
    EXPECT_EQ(door->LinkSubObject(lamp, "nothing", "hinge"), 0);
    EXPECT_NE(door->ChildData("hinge"), nullptr);
    EXPECT_EQ(door->ChildData("nothing"), nullptr);
    // The -1 values are no valid answer here, so a pivot left unwritten would fail the check.
    float pivot[3] = {-1, -1, -1};
    door->GetChildPivot("hinge", pivot);
    EXPECT_FLOAT_EQ(pivot[1], 1);
}

TEST_F(EntityWorldTest, AnimationOperationsOnABodyWithoutAnimations) {
    ge_NodeHandle *door = Entity("door_left");
    EXPECT_EQ(door->SequenceCount(), 0);
    // A missing sequence is -1, because 0 would be the index of a first one.
    EXPECT_EQ(door->FindSequence("walk"), -1);
    EXPECT_EQ(door->FindSecondarySequence("walk"), -1);
    // The second argument chooses looping, and the flag is kept although the body has no sequence
    // 3 to play.
    door->PlaySequence(3, 1);
    EXPECT_EQ(door->PlayState(), GE_PLAYSTATE_LOOP);
    EXPECT_EQ(door->TestPlayFlag(GE_PLAY_LOOP), 1);
    door->PlaySequence(3, 0);
    EXPECT_EQ(door->TestPlayFlag(GE_PLAY_LOOP), 0);
    door->SetPlayFlag(GE_PLAY_ENDED, 1);
    // PlayState sums up the flags in one value: with looping off, setting the ended flag is enough
    // to report the end.
    EXPECT_EQ(door->PlayState(), GE_PLAYSTATE_ENDED);
    door->SetPlayFlag(GE_PLAY_PAUSED, 1);
    EXPECT_EQ(door->TestPlayFlag(GE_PLAY_PAUSED), 1);
    EXPECT_EQ(door->TestPlayFlag(2), 0);
    // Starts at -1 to prove that the frame is written even when there is no sequence.
    int32_t frame = -1;
    EXPECT_EQ(door->GetSequence(&frame), 0);
    EXPECT_EQ(frame, 0);
    // The count is limited to the body's animations: no name is looked up.
    const char *names[] = {"walk", "run", nullptr};
    // The list of names ends at the null pointer, so two names are counted and the table gets two
    // entries.
    ge_AnimInfo *table = door->GetAnimTable(nullptr, names, 0, 0);
    EXPECT_STREQ(osi_FormatBuffer(), "num anims 2");
    ASSERT_NE(table, nullptr);
    // An entry without an animation holds -1 and null; code that uses the table must test for
    // them.
    EXPECT_EQ(table[0].number, -1);
    EXPECT_EQ(table[0].animation, nullptr);
    EXPECT_EQ(door->GetAnimTable(nullptr, nullptr, 0, 0), table); // the cached table
    EXPECT_EQ(door->Animate(2), 1);
}

TEST_F(EntityWorldTest, CameraChoice) {
    EXPECT_FLOAT_EQ(ge_CurrentCameraFov(), 0.0f);
    EXPECT_EQ(ge_CurrentCameraHandle(), nullptr);
    // Neither null nor an entity without a camera may disturb the choice, here still none.
    world->SelectCamera(nullptr);
    world->SelectCamera(Entity("door_left")); // no camera: nothing
    EXPECT_EQ(ge_CurrentCameraHandle(), nullptr);
    // No scene camera of the entity's name: the last camera node of its body.
    world->SelectCamera(Entity("cambody"));
    EXPECT_EQ(ge_CurrentCameraHandle(), Entity("cambody"));
    EXPECT_FLOAT_EQ(ge_CurrentCameraFov(), 45.0f);
    // Clearing the world forgets the camera.
    world->Clear();
    EXPECT_EQ(ge_CurrentCameraHandle(), nullptr);
    EXPECT_FLOAT_EQ(ge_CurrentCameraFov(), 0.0f);
}

} // namespace

namespace {

// The hook is a plain function pointer with no argument for a caller's own data, so the record it
// gets is passed to the test through this variable.
e3dStats *statsSeen = nullptr;
void OnStats(e3dStats *stats) { statsSeen = stats; }

TEST_F(EntityWorldTest, PickingForcesAndClones) {
    float at[3] = {1, 2, 3};
    // With nothing under the point, the pick returns null.
    EXPECT_EQ(world->PickAt(10, 10, at), nullptr);
    EXPECT_EQ(world->FindPhysicsForce("wind"), nullptr);
    // The text is compared letter for letter, so the message's spelling is part of the check.
    EXPECT_STREQ(osi_FormatBuffer(), "Cant find Phisic Force wind");
    ASSERT_EQ(world->ParseText("force wind { }"), 1);
    EXPECT_NE(world->FindPhysicsForce("wind"), nullptr);
    EXPECT_EQ(world->CloneBody(nullptr, "c_", nullptr), nullptr);
    ge_NodeHandle *door = world->entities.Find("door_left");
    // A clone is an entity under its new name.
    ge_NodeHandle *clone = world->CloneBody(door, "c_", "door_copy");
    ASSERT_NE(clone, nullptr);
    // The name given last wins over the prefix; the clone is not called "c_door_left".
    EXPECT_STREQ(clone->Name(), "door_copy");
    EXPECT_EQ(world->entities.Find("door_copy"), clone);
    EXPECT_EQ(clone->kind, GE_KIND_MESH);
    // The clone has a body of its own, so moving one does not move the other's body.
    EXPECT_NE(clone->body, door->body);
}

TEST_F(EntityWorldTest, TheStatisticsHookSeesTheScenesRecordAfterAPipelineRun) {
    statsSeen = nullptr;
    world->SetStatsHook(2, OnStats); // only hook 1 exists
    ge_World::RunPipeline(world.get());
    EXPECT_EQ(statsSeen, nullptr);
    world->SetStatsHook(1, OnStats);
    world->SelectCamera(world->entities.Find("cambody"));
    ge_World::RunPipeline(world.get());
    // The hook gets the address of the scene's own record, not a copy, so its contents change with
    // the scene.
    EXPECT_EQ(statsSeen, &world->scene->stats);
    // A cleared world's hook is forgotten.
    world->Clear();
    statsSeen = nullptr;
}

TEST_F(EntityWorldTest, SceneFilesByExtension) {
    // A script file by its extension (the fixture loaded one the same way).
    EXPECT_EQ(world->scene->bodies.count, 5);
    EXPECT_EQ(world->LoadSceneFile("missing.scn"), 0);
    // An extension in capitals is accepted too.
    EXPECT_EQ(world->LoadSceneFile("room.RPO"), 1);
    EXPECT_STREQ(world->scene->namePrefix, "");
}

} // namespace

namespace {

// The text's log words reach the caller's buffer, which is never written past its size.
using test::EntityWorldTest;

TEST_F(EntityWorldTest, ParseTextAndLogFillsTheBufferUpToItsSize) {
    // The size includes the terminator. With 8 there is room for the seven characters of "log:
    // he", and with 1 for the terminator alone.
    struct {
        int32_t size;
        const char *expected;
    } cases[] = {{64, "log: hello\nlog: world\n"}, {8, "log: he"}, {1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Larger than the largest size, 64, so that the byte just past the given size can be
        // checked in every row.
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        buffer[0] = '\0';
        EXPECT_EQ(ge_ParseTextAndLog("log hello\nlog world\n", buffer, c.size), 1);
        EXPECT_STREQ(buffer, c.expected);
        // The first byte outside the given size must still hold its fill character.
        EXPECT_EQ(buffer[c.size], '#');
    }
    // Without a current world there is nothing to parse with: the call returns 0 and leaves the
    // buffer as it was.
    ge_World::MakeCurrent(nullptr);
    char buffer[8] = "";
    EXPECT_EQ(ge_ParseTextAndLog("log hello\n", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

} // namespace
