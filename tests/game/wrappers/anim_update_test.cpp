// Callbacks during engine updates: a binary scene file with animated bodies and sensor meshes
// (data/scenes/sample_anim.p3d, made by p3d_writer from sample_anim.txt) loaded into the
// world; the game's handlers run inside ge_RunEngineFrame and the physics step.

#include "engine/abi/body_layout.h"
#include "engine/abi/scene_layout.h"
#include "entity_fixture.h"
#include "game/wrappers/callbacks.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Handlers run in the middle of an engine frame or of PlaySequence, so they store what they were
// given and the test judges it afterwards.
struct Call {
    std::string what;
    int32_t frame, frames;
};
// The handlers are free functions that cannot reach the fixture, so they write to file-level
// lists. A list outlives the test that filled it, so a test empties it before the part it
// measures.
std::vector<Call> calls;

void OnStart(ge_NodeHandle *, e3dWord, int32_t f, int32_t n) { calls.push_back({"start", f, n}); }
void OnProgress(ge_NodeHandle *, e3dWord, int32_t f, int32_t n) {
    calls.push_back({"progress", f, n});
}
void OnEnd(ge_NodeHandle *, e3dWord, int32_t f, int32_t n) { calls.push_back({"end", f, n}); }
int nodeUpdates = 0;
void OnNode(e3dWord, e3dMatrix *, e3dVector *, e3dMatrix *, e3dVector *, int32_t, int32_t) {
    nodeUpdates++;
}
std::vector<int32_t> sensorStates;
void OnSensor(ge_NodeHandle *, e3dWord, ge_NodeHandle *, e3dWord, int32_t state) {
    sensorStates.push_back(state);
}

class AnimatedWorldTest : public ::testing::Test {
protected:
    // The engine and an open display come first, because Prepare needs the display's render
    // interface. Both files go into one world, and Prepare runs once after the second load.
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngineOnce());
        world = std::make_unique<ge_World>("animated");
        ge_World::MakeCurrent(world.get());
        std::string base = test::SourceDir() + "/data/scenes/sample_anim";
        ASSERT_EQ(world->LoadSceneFile((base + ".p3d").c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world->LoadSceneFile((base + ".scn").c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world->Prepare(), 1) << osi_FormatBuffer();
        ge_SetFrameRate(0); // one tick per update
    }
    // The frame rate is set outside the world, so it would carry over into later tests if it were
    // not put back to 70. The world goes before the display it was prepared for.
    void TearDown() override {
        ge_SetFrameRate(70.0f);
        world.reset();
        test::CloseDisplay();
    }
    // With the frame rate at 0, each pass moves the animation by one tick, so Update(10) is enough
    // to run the 5-frame "open" sequence to its end.
    void Update(int n) {
        for (int i = 0; i < n; i++)
            ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    std::unique_ptr<ge_World> world;
};

TEST_F(AnimatedWorldTest, AnimationAndNodeHandlersRunInsideEngineUpdates) {
    ge_NodeHandle *swinger = world->entities.Find("Swinger");
    ASSERT_NE(swinger, nullptr);
    EXPECT_EQ(swinger->SequenceCount(), 2);
    EXPECT_EQ(swinger->FindSequence("SHUT"), 1);
    // The first argument picks the slot: 0 for start, 1 for end, 2 for progress.
    swinger->SetAnimCallback(0, OnStart, 1);
    swinger->SetAnimCallback(1, OnEnd, 1);
    swinger->SetAnimCallback(2, OnProgress, 1);
    ASSERT_NE(swinger->SetChildCallback("blade", OnNode, 2), nullptr);
    calls.clear();
    nodeUpdates = 0;
    // The start handler is called from inside PlaySequence, before a frame has run, which is why
    // the list is checked ahead of Update. The second argument chooses between playing once (0)
    // and looping (1).
    swinger->PlaySequence(0, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().what, "start");
    Update(10);
    EXPECT_GT(nodeUpdates, 0);
    bool progress = false, end = false;
    for (const Call &c : calls) {
        progress |= c.what == "progress";
        if (c.what == "end") {
            end = true;
            // The end call reports a frame equal to the frame count, here 5 of 5.
            EXPECT_EQ(c.frame, c.frames);
        }
    }
    EXPECT_TRUE(progress);
    EXPECT_TRUE(end);
    EXPECT_EQ(swinger->PlayState(), GE_PLAYSTATE_ENDED);
    // Looping: it never ends.
    swinger->PlaySequence(0, 1);
    Update(12);
    EXPECT_EQ(swinger->PlayState(), GE_PLAYSTATE_LOOP);

    const char *names[] = {"shut", "open", nullptr};
    // The table follows the order of the names, not that of the sequences: "shut" comes first and
    // holds sequence 1. A null pointer ends the name list.
    ge_AnimInfo *table = swinger->GetAnimTable(nullptr, names, 0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].number, 1);
    EXPECT_EQ(table[1].number, 0);
    EXPECT_EQ(table[1].frames, 5);
    const char *missing[] = {"open", "nope", nullptr};
    // One unknown name fails the whole table, even though "open" before it was found.
    EXPECT_EQ(swinger->GetAnimTable(nullptr, missing, 0, 0), nullptr);
    EXPECT_STREQ(osi_FormatBuffer(), "Cant Find nope animation in body Swinger");
}

TEST_F(AnimatedWorldTest, TheAimTurnsAnAnimatedNodeInsideEngineUpdates) {
    ge_NodeHandle *swinger = world->entities.Find("Swinger");
    ASSERT_NE(swinger, nullptr);
    // At blendspeed 0.5 a turn takes two updates, so the three run after each new target are
    // enough to finish it.
    ge_CameraSettings *aim = swinger->ge_Camera_ReadSettings(GE_AIM_ON, "blade", "blendspeed 0.5");
    ASSERT_NE(aim, nullptr);
    float ahead[3] = {30, 0, -100};
    ge_CameraSettings_SetTarget(aim, ahead);
    swinger->PlaySequence(0, 1);
    Update(3);
    EXPECT_EQ(ge_CameraSettings_Flags(aim), GE_AIM_TURNED);
    EXPECT_EQ(aim->blendFinished, 1);
    // Straight behind: refused, and the node turns back.
    float behind[3] = {0, 0, 500};
    ge_CameraSettings_SetTarget(aim, behind);
    Update(3);
    EXPECT_EQ(ge_CameraSettings_Flags(aim), 0);
    EXPECT_EQ(aim->blendFinished, 0);
}

TEST_F(AnimatedWorldTest, SensorHandlersRunInsideThePhysicsStep) {
    ge_NodeHandle *puncher = world->entities.Find("Puncher");
    ge_NodeHandle *bag = world->entities.Find("Bag");
    ASSERT_TRUE(puncher && bag);
    ASSERT_NE(puncher->SetSensorCallback("hit", OnSensor, 1), nullptr);
    ASSERT_NE(bag->SetSensorCallback("body", OnSensor, 2), nullptr);
    sensorStates.clear();
    // A frame runs before each physics step, so a position set by the test passes through a frame
    // before the sensors are next compared.
    auto step = [&](int n) {
        for (int i = 0; i < n; i++) {
            Update(1);
            ge_World::StepPhysics(world.get());
        }
    };
    // Touching: both sets are told they entered, then that they are inside; the bag moves
    // away and both are told they left.
    step(3);
    // Three steps give the two entering calls and then a number of inside calls, so only the first
    // two and the last are checked.
    ASSERT_GE(sensorStates.size(), 2u);
    EXPECT_EQ(sensorStates[0], GE_SENSOR_ENTERED);
    EXPECT_EQ(sensorStates[1], GE_SENSOR_ENTERED);
    EXPECT_EQ(sensorStates.back(), GE_SENSOR_INSIDE);
    sensorStates.clear();
    bag->SetVector(1000, 0, 0, GE_VEC_POSITION);
    step(3);
    // Leaving is told once to each side and not repeated: three steps, two calls.
    ASSERT_EQ(sensorStates.size(), 2u);
    EXPECT_EQ(sensorStates[0], GE_SENSOR_LEFT);
    EXPECT_EQ(sensorStates[1], GE_SENSOR_LEFT);
}

} // namespace
