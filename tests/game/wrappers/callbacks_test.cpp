/*
 * Checks the path from the engine's function pointers to the game's handlers for animations, nodes
 * and sensor sets, and the aim that turns a node towards a target. Most tests call the pointer
 * installed in the body, node or set by hand, so no frame has to run and the arguments can be
 * chosen freely. The dispatchers behind those pointers find the game's side through the host
 * context and pass on the value given at registration. The handlers append to file-level lists,
 * which a test clears just before the calls it wants to count.
 */
#include "game/wrappers/callbacks.h"

#include "engine/abi/body_layout.h"
#include "engine/abi/sensor_layout.h"
#include "entity_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using test::EntityWorldTest;

// Keeps the handle and the registered value beside the frames, so a test can tell that the
// dispatcher found the right owner as well as the right handler.
struct AnimCall {
    std::string which;
    ge_NodeHandle *handle;
    e3dWord data;
    int32_t frame, frames;
};
std::vector<AnimCall> animCalls;

void OnStart(ge_NodeHandle *h, e3dWord d, int32_t f, int32_t n) {
    animCalls.push_back({"start", h, d, f, n});
}
void OnProgress(ge_NodeHandle *h, e3dWord d, int32_t f, int32_t n) {
    animCalls.push_back({"progress", h, d, f, n});
}
void OnEnd(ge_NodeHandle *h, e3dWord d, int32_t f, int32_t n) {
    animCalls.push_back({"end", h, d, f, n});
}

TEST_F(EntityWorldTest, TheAnimationDispatcherDecidesByTheFrame) {
    ge_NodeHandle *door = Entity("door_left");
    door->SetAnimCallback(0, OnStart, 7);
    door->SetAnimCallback(1, OnEnd, 7);
    door->SetAnimCallback(2, OnProgress, 7);
    // The engine hands the dispatcher only the body, and this pointer leads from it back to the
    // handle that holds the handlers.
    EXPECT_EQ(door->body->hostContext, door);
    ASSERT_EQ(door->body->startCallback, ge_AnimDispatcher);
    ASSERT_EQ(door->body->endCallback, ge_AnimDispatcher);
    animCalls.clear();
    // An animation of one frame: frame 0 starts it, frame 1 ends it, whichever slot is used.
    door->body->endCallback(door->body, 0, 1);
    door->body->startCallback(door->body, 1, 1);
    // Frame 3 of 10 is neither first nor last and counts as progress. Frame 10 of 10 has reached
    // the count, so it goes to the end handler although it came through the progress pointer.
    door->body->progressCallback(door->body, 3, 10);
    door->body->progressCallback(door->body, 10, 10);
    ASSERT_EQ(animCalls.size(), 4u);
    EXPECT_EQ(animCalls[0].which, "start");
    EXPECT_EQ(animCalls[0].frames, 1);
    EXPECT_EQ(animCalls[1].which, "end");
    EXPECT_EQ(animCalls[1].frame, 1);
    EXPECT_EQ(animCalls[2].which, "progress");
    EXPECT_EQ(animCalls[2].frame, 3);
    EXPECT_EQ(animCalls[3].which, "end");
    for (const AnimCall &c : animCalls) {
        EXPECT_EQ(c.handle, door);
        EXPECT_EQ(c.data, 7u);
    }
}

// Holds the pointers themselves, not the values behind them, so the test can show that the handler
// receives the engine's own matrices and vectors rather than copies.
struct NodeCall {
    e3dWord data;
    e3dMatrix *fatherOrientation;
    e3dVector *fatherPosition, *position;
    int32_t frame;
};
std::vector<NodeCall> nodeCalls;

void OnNode(e3dWord data, e3dMatrix *fo, e3dVector *fp, e3dMatrix *, e3dVector *p, int32_t frame,
            int32_t) {
    nodeCalls.push_back({data, fo, fp, p, frame});
    p->y = 42; // the handler may move the node
}

TEST_F(EntityWorldTest, TheNodeDispatcherHandsOverTheEnginesPose) {
    ge_NodeHandle *door = Entity("door_left");
    // An unknown node name gives null. The node that is found comes back as the engine's
    // controller, so its fields can be read directly.
    EXPECT_EQ(door->SetChildCallback("nothing", OnNode, 5), nullptr);
    e3dController *hinge = door->SetChildCallback("hinge", OnNode, 5);
    ASSERT_NE(hinge, nullptr);
    EXPECT_TRUE(hinge->flags & e3dNODE_HOST_CALLBACK);
    nodeCalls.clear();
    hinge->hostCallback(hinge, 2, 10);
    ASSERT_EQ(nodeCalls.size(), 1u);
    EXPECT_EQ(nodeCalls[0].data, 5u);
    // The hinge's father is the body's first node, so its pose is what the handler must be given.
    EXPECT_EQ(nodeCalls[0].fatherOrientation, door->firstNode->orientation);
    EXPECT_EQ(nodeCalls[0].fatherPosition, door->firstNode->position);
    EXPECT_EQ(nodeCalls[0].position, hinge->position);
    // The 42 was written by the handler through its position pointer and has landed in the node.
    EXPECT_FLOAT_EQ(hinge->position->y, 42);
    // The root has no father.
    e3dController *root = door->SetChildCallback("root", OnNode, 6);
    root->hostCallback(root, 0, 10);
    EXPECT_EQ(nodeCalls.back().fatherOrientation, nullptr);
    // A null handler takes the callback off again. Both the flag and the pointer are cleared,
    // while the root keeps its own callback until ClearChildCallbacks.
    door->SetChildCallback("hinge", nullptr, 0);
    EXPECT_FALSE(hinge->flags & e3dNODE_HOST_CALLBACK);
    EXPECT_EQ(hinge->hostCallback, nullptr);
    door->ClearChildCallbacks();
    EXPECT_EQ(root->hostCallback, nullptr);
}

struct SensorCall {
    ge_NodeHandle *handle, *other;
    e3dWord value, otherValue;
    int32_t state;
};
std::vector<SensorCall> sensorCalls;

void OnSensor(ge_NodeHandle *h, e3dWord v, ge_NodeHandle *o, e3dWord ov, int32_t state) {
    sensorCalls.push_back({h, o, v, ov, state});
}

TEST_F(EntityWorldTest, SensorEventsReachTheBindingsFunction) {
    ge_NodeHandle *door = Entity("door_left"), *lamp = Entity("lamp01");
    // These two bindings are built by hand with no engine set behind them, which is enough for the
    // dispatcher: it needs only the handle, the value and the function.
    ge_SensorBinding mine{door, 3, nullptr, OnSensor, nullptr};
    ge_SensorBinding theirs{lamp, 4, nullptr, nullptr, nullptr};
    sensorCalls.clear();
    // The function called is that of the first binding. The second one supplies just its handle
    // and value, so it does not matter that it has no function.
    ge_SensorDispatch(&mine, &theirs, GE_SENSOR_ENTERED);
    ge_SensorDispatch(&mine, nullptr, GE_SENSOR_LEFT);
    ge_SensorDispatch(&theirs, &mine, GE_SENSOR_INSIDE); // no function: nothing
    ge_SensorDispatch(nullptr, &mine, GE_SENSOR_INSIDE);
    ASSERT_EQ(sensorCalls.size(), 2u);
    EXPECT_EQ(sensorCalls[0].other, lamp);
    EXPECT_EQ(sensorCalls[0].otherValue, 4u);
    EXPECT_EQ(sensorCalls[0].state, GE_SENSOR_ENTERED);
    // With no second binding the handler still runs and gets a null handle and the value 0, so a
    // handler must allow for a null other side.
    EXPECT_EQ(sensorCalls[1].other, nullptr);
    EXPECT_EQ(sensorCalls[1].otherValue, 0u);
    // SetCallback returns the binding's engine set, which is null here, so null does not mean
    // failure: the new value 9 is stored all the same.
    EXPECT_EQ(mine.SetCallback(OnSensor, 9), nullptr);
    EXPECT_EQ(mine.value, 9u);
    // A set the body does not have: no binding.
    EXPECT_EQ(door->SetSensorCallback("nothing", OnSensor, 1), nullptr);
    EXPECT_EQ(door->FindSensor("nothing"), nullptr);
}

TEST_F(EntityWorldTest, SensorBindingsLiveInTheEnginesSets) {
    ASSERT_EQ(world->ParseText("SensorSetHolder Door_Left\n"
                               "SensorSet grip { set: nothing disactivated }\n"
                               "SensorSetHolder Lamp01\n"
                               "SensorSet touch { set: nothing activated }\n"),
              1);
    ge_NodeHandle *door = Entity("door_left"), *lamp = Entity("lamp01");
    EXPECT_EQ(door->FindSensor("grip"), nullptr); // no binding yet
    // The set's name is matched without regard to case. This call creates the binding that
    // FindSensor did not find a line earlier.
    ge_SensorBinding *grip = door->SetSensorCallback("GRIP", OnSensor, 11);
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(door->FindSensor("grip"), grip);
    EXPECT_EQ(door->sensorBinding, grip);
    // A binding without a function is still worth having: it lets the other side learn this handle
    // and the value 12.
    ge_SensorBinding *touch = lamp->SetSensorCallback("touch", nullptr, 12);
    ASSERT_NE(touch, nullptr);
    auto *set = static_cast<SensorSet *>(grip->set);
    EXPECT_EQ(set->hostContext, grip);
    ASSERT_NE(set->callback, nullptr);
    // The first argument must be 0 for the call to act and the second is the new state, so (1, 0)
    // below leaves the set switched on.
    grip->SetActive(0, 1);
    EXPECT_TRUE(set->flags & e3dSENSORSET_ACTIVATED);
    grip->SetActive(1, 0); // only 0 is a switch
    EXPECT_TRUE(set->flags & e3dSENSORSET_ACTIVATED);
    grip->SetActive(0, 0);
    EXPECT_FALSE(set->flags & e3dSENSORSET_ACTIVATED);
    set->contactPoint = {1, 2, 3};
    float at[3];
    grip->GetPosition(at);
    EXPECT_FLOAT_EQ(at[2], 3);
    // The engine's call as its state machine makes it.
    sensorCalls.clear();
    // The engine's callback has no state argument; the state is read from the set, so it has to be
    // written before the call.
    set->state = GE_SENSOR_ENTERED;
    // The other side arrives as an engine set, and its host context leads to the lamp's binding
    // and so to the value 12.
    set->callback(set, static_cast<SensorSet *>(touch->set), set->hostContext);
    ASSERT_EQ(sensorCalls.size(), 1u);
    EXPECT_EQ(sensorCalls[0].handle, door);
    EXPECT_EQ(sensorCalls[0].value, 11u);
    EXPECT_EQ(sensorCalls[0].other, lamp);
    EXPECT_EQ(sensorCalls[0].otherValue, 12u);
    EXPECT_EQ(sensorCalls[0].state, GE_SENSOR_ENTERED);
    EXPECT_EQ(grip->SetCallback(nullptr, 13), grip->set);
    set->callback(set, nullptr, set->hostContext);
    EXPECT_EQ(sensorCalls.size(), 1u); // no function: nothing
    // A handle destroyed while its body lives takes its binding out of the set.
    world->entities.Remove(door);
    delete door;
    EXPECT_EQ(set->hostContext, nullptr);
    EXPECT_EQ(set->callback, nullptr);
}

// A direction at `degrees` from straight ahead (0, 0, -1), turning towards +x.
e3dVector At(double degrees) {
    double r = degrees * M_PI / 180.0;
    // The minus sign puts 0 degrees at (0, 0, -1); 90 degrees gives (1, 0, 0).
    return {float(std::sin(r)), 0.0f, float(-std::cos(r))};
}

TEST(AimSettings, TheRangeIsHalfOfFovyEitherSide) {
    ge_CameraSettings s;
    e3dVector ahead = {0, 0, -1}, unused = {0, 1, 0};
    e3dMatrix out;
    out.SetIdentity();
    // The limit lies at 85 degrees, half of a fovy of 170: 84 is accepted on either side and 85.01
    // refused.
    struct {
        double degrees;
        int32_t accepted;
    } cases[] = {{0, 1}, {84, 1}, {-84, 1}, {85.01, 0}, {-85.01, 0}, {180, 0}, {90, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(s.ge_Camera_AimAt(At(c.degrees), ahead, unused, out), c.accepted);
    }
    // Only the horizontal part counts; a zero direction stays zero.
    EXPECT_EQ(s.ge_Camera_AimAt({0.5f, 30.0f, -1.0f}, ahead, unused, out), 1);
    // 60 leaves 30 degrees on either side, so 40 is refused.
    s.fovy = 60;
    EXPECT_EQ(s.ge_Camera_AimAt(At(40), ahead, unused, out), 0);
    // The rotation turns by the angle between the two.
    s.fovy = 170;
    ASSERT_EQ(s.ge_Camera_AimAt(At(60), ahead, unused, out), 1);
    // cos 60 is 0.5. The 1 in the middle of the matrix shows that the turn is about the vertical
    // axis.
    EXPECT_NEAR(out(0, 0), 0.5, 1e-5);
    EXPECT_NEAR(out(1, 1), 1, 1e-5);

    float point[3] = {3, 5, 4};
    ge_CameraSettings_SetTarget(&s, point);
    EXPECT_FLOAT_EQ(s.target.x, 0); // the aim is off
    s.flags = GE_AIM_ON;
    ge_CameraSettings_SetTarget(&s, point);
    EXPECT_FLOAT_EQ(s.target.x, 3);
    // The height of 5 is dropped when the target is stored.
    EXPECT_FLOAT_EQ(s.target.y, 0);
    EXPECT_FLOAT_EQ(s.target.z, 4);
    int32_t word = 0x10;
    // 0x10 with the bits 0x3 set is 0x13; clearing 0x11 from that leaves 0x2.
    ge_SetBits(&word, 0x3, 1);
    EXPECT_EQ(word, 0x13);
    ge_SetBits(&word, 0x11, 0);
    EXPECT_EQ(word, 0x2);
}

TEST_F(EntityWorldTest, TheAimBlendsInAndOutOverOneOverBlendspeedUpdates) {
    ge_NodeHandle *door = Entity("door_left");
    EXPECT_EQ(door->ge_Camera_ReadSettings(1, "nothing", nullptr), nullptr);
    EXPECT_STREQ(osi_FormatBuffer(), "non trovo l'object nothing nell'ntt Door_Left");
    ge_CameraSettings *s =
        door->ge_Camera_ReadSettings(1, "hinge", "fov 90 120 blendspeed 0.5 eye 1 2 fovx 100");
    ASSERT_NE(s, nullptr);
    // The text is read from left to right: "fov 90 120" sets both angles, then "fovx 100" replaces
    // the 90.
    EXPECT_FLOAT_EQ(s->fovx, 100);
    EXPECT_FLOAT_EQ(s->fovy, 120);
    EXPECT_FLOAT_EQ(s->blendspeed, 0.5f);
    EXPECT_FLOAT_EQ(s->eye.y, 2);
    EXPECT_EQ(door->cameraFlags, 1);
    // Asking again with flags 0 and no text returns the existing record and does not switch the
    // aim off, as the turns below show.
    EXPECT_EQ(door->ge_Camera_ReadSettings(0, "HINGE", nullptr), s); // the same record
    e3dController *hinge = door->FindNode("hinge");
    // The aim occupies the same callback pointer of the node that SetChildCallback uses, so a node
    // has one or the other.
    ASSERT_EQ(hinge->hostCallback, ge_Camera_PathCallback);
    // The hinge sits at x 0 (its pivot); the target lies 45 degrees to the right.
    hinge->position->x = 0;
    hinge->position->z = 0;
    float target[3] = {10, 3, -10};
    ge_CameraSettings_SetTarget(s, target);
    // The callback turns whatever pose it finds, so without the reset each turn would add to the
    // last. The angle comes from the cosine in the first matrix element and therefore has no sign.
    auto update = [&]() {
        // The engine writes the animated pose before each callback.
        hinge->orientation->SetIdentity();
        hinge->hostCallback(hinge, 0, 1);
        return std::acos(double((*hinge->orientation)(0, 0))) * 180.0 / M_PI;
    };
    // The target is 10 to the right and 10 ahead, hence 45 degrees. Each update adds 0.5 to the
    // blend: half the turn is 22.5, the next update gives all of it, and the third changes
    // nothing.
    EXPECT_NEAR(update(), 22.5, 1e-3);
    EXPECT_EQ(ge_CameraSettings_Flags(s), GE_AIM_TURNED);
    EXPECT_NEAR(update(), 45, 1e-3);
    EXPECT_EQ(s->blendFinished, 1);
    EXPECT_NEAR(update(), 45, 1e-3);
    // Behind: it turns back over as many updates, then stays ahead.
    float behind[3] = {0, 0, 10};
    ge_CameraSettings_SetTarget(s, behind);
    EXPECT_NEAR(update(), 22.5, 1e-3);
    // The turned flag drops with the first refused update, while the node is still halfway back.
    // blendFinished falls only when the way back is done.
    EXPECT_EQ(ge_CameraSettings_Flags(s), 0);
    EXPECT_NEAR(update(), 0, 1e-3);
    EXPECT_EQ(s->blendFinished, 0);
    // Once the node is back, the blend rests at -1 rather than 0.
    EXPECT_FLOAT_EQ(s->blend, -1);
    // Aim off: the node is left alone.
    s->flags = 0;
    EXPECT_NEAR(update(), 0, 1e-3);
}

} // namespace
