/*
 * Checks what a scene does when time passes and when it is drawn: how an update is split into
 * sub-steps, what each calls and in which order, and what preparation, fading, viewports, render
 * sets and passes leave behind. Callbacks, hooks and recording interfaces write short words into
 * one shared event list, and the tests compare that list as text. A first update of 0 prepares a
 * scene, so most tests make it and clear the list before the part they measure. The list, the
 * scene hooks, the viewport and the current camera are global.
 */
#include "engine/render/update.h"

#include "base/text/set.h"
#include "engine/abi/ops.h"
#include "engine/core/object_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"
#include "update_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::Events;
using test::Note;

// The four callbacks note their name and leave their data word alone.
void StepBegin(e3dWord d) { Note("step-begin"); }
void TickBegin(e3dWord d) { Note("tick-begin"); }
void StepEnd(e3dWord d) { Note("step-end"); }
void TickEnd(e3dWord d) { Note("tick-end"); }

// Each function is followed by the word it is called with. The tick pair comes before its step
// counterpart in the record, though a sub-step calls step-begin first.
const e3dFrameCallbacks kCallbacks = {TickBegin, 1, StepBegin, 2, TickEnd, 3, StepEnd, 4};

std::string Joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

// One whole-tick sub-step and one sub-step between ticks, as the update writes them.
const std::string kWhole = "step-begin, tick-begin, ri 1, step-end, tick-end, particles 1";
// A part of a tick runs the step callbacks but not the tick ones, and the interface and the
// particles move by that part.
std::string Between(const char *step) {
    return std::string("step-begin, ri ") + step + ", step-end, particles " + step;
}
// A part that fills up the accumulator completes a tick: the tick callbacks run, yet the movement
// is still just the part.
std::string WholeFraction(const char *step) {
    return std::string("step-begin, tick-begin, ri ") + step + ", step-end, tick-end, particles " +
           step;
}

// One row of the table: the updates to make, and the events and the accumulator expected after the
// last.
struct UpdateCase {
    const char *what;
    std::vector<float> times; // updates in turn; the events of the last one are compared
    std::string events;
    float accumulator; // after the last update
};

class UpdateSteps : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateSteps, CallbacksInOrderAndCount) {
    const UpdateCase &c = GetParam();
    test::UpdateScene s("update steps");
    // Preparation notes events of its own, so it happens here and its words are cleared in the
    // loop.
    ASSERT_EQ(s.scene->Update(0.0f, nullptr), 1); // prepares
    for (float t : c.times) {
        // Cleared before each update, so the events of the last one remain for the comparison.
        Events().clear();
        EXPECT_EQ(s.scene->Update(t, &kCallbacks), 1);
    }
    EXPECT_EQ(Joined(Events()), c.events) << c.what;
    EXPECT_FLOAT_EQ(s.scene->fractionAccumulator, c.accumulator) << c.what;
}

// The second row traced: 2.5 gives two whole steps and leaves 0.5. The next 2.5 gives two more,
// and its half makes 0.5 + 0.5 = 1, so that sub-step is a tick and the accumulator returns to 0. A
// whole number of ticks does not touch the accumulator, which is why 0.25 is still there after
// 1.0.
INSTANTIATE_TEST_SUITE_P(
    Times, UpdateSteps,
    ::testing::Values(
        UpdateCase{"2.5 ticks: two whole, then a half between ticks",
                   {2.5f},
                   kWhole + ", " + kWhole + ", " + Between("0.5"),
                   0.5f},
        UpdateCase{"2.5 twice: the second half completes a tick",
                   {2.5f, 2.5f},
                   kWhole + ", " + kWhole + ", " + WholeFraction("0.5"),
                   0.0f},
        UpdateCase{
            "0.5 twice: only the second is a whole tick", {0.5f, 0.5f}, WholeFraction("0.5"), 0.0f},
        UpdateCase{"0.5 once", {0.5f}, Between("0.5"), 0.5f},
        UpdateCase{"1.0: one whole step, accumulator unchanged", {0.25f, 1.0f}, kWhole, 0.25f},
        UpdateCase{"3.0: three whole steps", {3.0f}, kWhole + ", " + kWhole + ", " + kWhole, 0.0f},
        UpdateCase{"0: nothing", {0.0f}, "", 0.0f},
        UpdateCase{"negative: nothing", {-1.5f}, "", 0.0f},
        UpdateCase{"NaN: nothing, the accumulator stays a number",
                   {0.25f, std::numeric_limits<float>::quiet_NaN()},
                   "",
                   0.25f}));

// An infinite or huge time must not loop without end. The update stops at E3D_UPDATE_MAX_STEPS and
// still reports success.
TEST(Update, HugeTimesEndAfterTheBound) {
    const float times[] = {std::numeric_limits<float>::infinity(), 1e30f, 5000.0f};
    for (float t : times) {
        test::UpdateScene s("huge");
        int begins = 0;
        e3dFrameCallbacks cb{};
        // The callback is a plain function, so the counter reaches it as an address in the data
        // word.
        cb.stepBegin = [](e3dWord d) { ++*reinterpret_cast<int *>(d); };
        cb.stepBeginData = reinterpret_cast<e3dWord>(&begins);
        EXPECT_EQ(s.scene->Update(t, &cb), 1);
        EXPECT_EQ(begins, E3D_UPDATE_MAX_STEPS) << t;
        // The fade must be moved by the bounded steps; adding the infinite time itself would spoil
        // the factor for good.
        EXPECT_TRUE(std::isfinite(s.scene->fadeFactor));
    }
}

// The first "ri-reset" comes from preparing and has no particles with it. The second is the first
// sub-step, which passes on the scene's request flag; the flag is then cleared, so the second
// sub-step is a plain "ri".
TEST(Update, PrepareStartsTheEffectsAndTheFirstStepPassesTheRequest) {
    test::UpdateScene s("prepare");
    s.scene->flags |= e3dSCENE_RI_UPDATE;
    EXPECT_EQ(s.scene->Update(2.0f, nullptr), 1);
    EXPECT_EQ(Joined(Events()), "ri-reset 1, ri-reset 1, particles 1, ri 1, particles 1");
    EXPECT_TRUE(s.scene->flags & e3dSCENE_PREPARED);
    EXPECT_FALSE(s.scene->flags & e3dSCENE_RI_UPDATE);
}

TEST(Update, ASceneOnTheNullInterfaceFailsToPrepare) {
    ASSERT_NE(e3dNullRI, nullptr);
    e3dScene *scene = e3dNewScene("on the null interface", nullptr);
    // A scene made without an interface takes the default one, or the null interface when there is
    // no default.
    ASSERT_EQ(scene->ri[0], e3dDefaultRI ? e3dDefaultRI : e3dNullRI);
    Events().clear();
    // Preparation fails before the first sub-step, so no callback runs, and drawing the unprepared
    // scene gives 0 as well.
    EXPECT_EQ(scene->Update(1.0f, &kCallbacks), 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(scene->Render(nullptr, 0), 0);
    EXPECT_EQ(scene->RunPipeline(nullptr, 0), 0);
    e3dDeleteScene(scene);
}

TEST(Update, MasterColourFades) {
    test::UpdateScene s("fade");
    e3dScene *scene = s.scene;
    for (int i = 0; i < 4; ++i) {
        scene->fadeFrom[i] = 1.0f;
        // The first three channels go from 1 to 0 while the last stays at 1, so a fade applied to
        // the wrong channel would show.
        scene->fadeTo[i] = i == 3 ? 1.0f : 0.0f;
    }
    // Half the fade per tick: the factor is 0.5 after one tick, giving 1 + 0.5 * (0 - 1) = 0.5,
    // and 1 after two. A third tick would make it 1.5 without the clamp.
    scene->fadeStep = 0.5f;
    scene->Update(1.0f, nullptr);
    EXPECT_FLOAT_EQ(scene->masterColour[0], 0.5f);
    EXPECT_FLOAT_EQ(scene->masterColour[3], 1.0f);
    scene->Update(1.0f, nullptr);
    EXPECT_FLOAT_EQ(scene->masterColour[1], 0.0f);
    scene->Update(1.0f, nullptr);
    EXPECT_FLOAT_EQ(scene->fadeFactor, 1.0f); // clamped
}

TEST(Update, ThroughTheDispatcher) {
    test::UpdateScene s("dispatched");
    e3dWord a[E3D_DO_ARGS + 1] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    // The callbacks are read from word 4 and the time, as a float, from word 5.
    a[4] = e3dWord_FromPtr(&kCallbacks);
    a[5] = e3dWord_FromFloat(2.5f);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_UPDATE_CALLBACKS, a), 1u);
    int begins = 0;
    for (const std::string &e : Events())
        begins += e == "step-begin";
    // 2.5 ticks are two whole sub-steps and one half, and each begins once.
    EXPECT_EQ(begins, 3);
    Events().clear();
    // The plain update runs one tick with the same words: the callbacks still in a[4] are not
    // called and the 2.5 is not used.
    EXPECT_EQ(e3dDispatch_Do(e3dDO_UPDATE, a), 1u);
    EXPECT_EQ(Joined(Events()), "ri 1, particles 1");
    // An address that is no scene does nothing.
    int junk = 0;
    a[1] = e3dWord_FromPtr(&junk);
    Events().clear();
    EXPECT_EQ(e3dDispatch_Do(e3dDO_UPDATE_CALLBACKS, a), 1u);
    EXPECT_TRUE(Events().empty());
}

// Bodies with the flag are animated ahead of the rest, and the others keep the order of the set.
// Links follow once all bodies have moved, and the interface comes last.
TEST(Update, BodiesFlaggedFirstAnimateFirst) {
    struct Body : e3dObject {
        explicit Body(const char *n, std::uint32_t f) {
            kind = e3dTAG_BODY;
            e3dName_Set(name, n);
            flags = f;
        }
    };
    test::UpdateScene s("bodies");
    Body a("a", 0), b("b", E3D_BODY_ANIMATE_FIRST), c("c", 0);
    e3dSet set;
    set.Add(reinterpret_cast<std::uintptr_t>(&a));
    set.Add(reinterpret_cast<std::uintptr_t>(&b));
    set.Add(reinterpret_cast<std::uintptr_t>(&c));
    e3dSceneHooks.animateBody = [](e3dScene *, e3dObject *body, float step, bool whole) {
        Note(std::string(body->name) + (whole ? " whole" : " part"));
    };
    e3dSceneHooks.evaluateLinks = [](e3dScene *) { Note("links"); };
    // Removes the hook of the fixture, so no particle words mix into the order being checked; a
    // null hook is skipped.
    e3dSceneHooks.stepParticles = nullptr;
    s.scene->Update(0.0f, nullptr); // prepares, which points the active sets at its own
    EXPECT_EQ(s.scene->activeBodySet, &s.scene->bodySet);
    // This must come after preparing, which would otherwise point the active set back at the
    // scene's own.
    s.scene->activeBodySet = &set; // as the game does before each update
    Events().clear();
    s.scene->Update(1.0f, nullptr);
    EXPECT_EQ(Joined(Events()), "b whole, a whole, c whole, links, ri 1");
    // The set is destroyed before the fixture deletes the scene, so the scene must not keep its
    // address.
    s.scene->activeBodySet = nullptr;
}

TEST(DepthSort, StableByKey) {
    // Each item is its key followed by its original position, so the output shows which of two
    // equal keys came first.
    std::uint16_t items[][2] = {{5, 0}, {1, 1}, {5, 2}, {0, 3}, {1, 4}, {4095, 5}, {9000, 6}};
    const int n = int(sizeof items / sizeof items[0]);
    const std::uint16_t *in[n];
    const std::uint16_t *out[n];
    for (int i = 0; i < n; ++i)
        in[i] = items[i];
    // Sorts pointers and leaves the items in place. Keys 0, 1, 1, 5, 5, 4095, 9000 give the
    // positions 3, 1, 4, 0, 2, 5, 6.
    e3dSortByDepthKey(n, in, out);
    std::ostringstream order;
    for (const std::uint16_t *item : out)
        order << item[1];
    EXPECT_EQ(order.str(), "3140256");
}

TEST(Viewport, FromSizeAndRectangle) {
    test::UpdateScene s("viewport");
    // The edges are rounded inwards to whole pixels: 0.5 and 10.2 go up to 1 and 11, 639.7 and
    // 470.9 go down to 639 and 470.
    s.scene->SetViewport(640.0f, 480.0f, 0.5f, 10.2f, 639.7f, 470.9f);
    EXPECT_FLOAT_EQ(e3dViewport.centreX, 319.0f);
    EXPECT_FLOAT_EQ(e3dViewport.centreY, 240.0f);
    EXPECT_FLOAT_EQ(e3dViewport.left, 1.0f);
    EXPECT_FLOAT_EQ(e3dViewport.top, 11.0f);
    EXPECT_FLOAT_EQ(e3dViewport.right, 639.0f);
    EXPECT_FLOAT_EQ(e3dViewport.bottom, 470.0f);
    // A push replaces the viewport for a while, and the pop brings back the earlier values.
    e3dViewport_Push(100.0f, 50.0f, 0.0f, 0.0f, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(e3dViewport.centreX, 50.0f);
    e3dViewport_Pop();
    EXPECT_FLOAT_EQ(e3dViewport.centreX, 319.0f);
}

} // namespace

namespace {

// The set is built in two groups, optimized meshes and then plain ones, each in the order of the
// scene's list.
TEST(RenderSet, OptimizedMeshesFirstAndUndrawnOnesLeftOut) {
    struct Mesh : e3dObject {
        Mesh(const char *n, std::uint32_t f) {
            kind = e3dTAG_MESH;
            e3dName_Set(name, n);
            flags = f;
        }
    };
    test::UpdateScene s("render set");
    e3dScene *scene = s.scene;
    const struct {
        const char *name;
        std::uint32_t flags;
    } meshes[] = {{"plain1", 0},
                  {"fast1", e3dMESH_OPTIMIZED},
                  {"hidden", E3D_MESH_NOT_RENDERED},
                  {"fastHidden", e3dMESH_OPTIMIZED | E3D_MESH_NOT_RENDERED},
                  {"plain2", 0},
                  {"fast2", e3dMESH_OPTIMIZED}};
    for (const auto &m : meshes)
        e3dObjectList_Append(&scene->meshes, new Mesh(m.name, m.flags));
    int changed = 0;
    // The hook is a lambda without captures, so it finds the local counter through this static
    // pointer, which is set again on each run.
    static int *changedCount;
    changedCount = &changed;
    e3dSceneHooks.setsChanged = [](e3dScene *) { ++*changedCount; };

    e3dWord a[E3D_DO_ARGS + 1] = {};
    a[1] = e3dWord_FromPtr(scene);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_BUILD_RENDER_SET, a), 1u);
    EXPECT_EQ(scene->activeMeshSet, &scene->renderMeshes);
    std::string order;
    // The set stores addresses as integers, so each value is turned back into an object to read
    // its name.
    for (e3dSetNode *n = scene->renderMeshes.head; n; n = n->next)
        order += std::string(reinterpret_cast<e3dObject *>(n->value)->name) + " ";
    EXPECT_EQ(order, "fast1 fast2 plain1 plain2 ");
    EXPECT_EQ(changed, 1); // interface 1 does not exist: only the first rebuild ran
    // An index without an interface gives 0, while -1 is accepted.
    EXPECT_EQ(scene->BuildRenderSet(2), 0);
    EXPECT_EQ(scene->BuildRenderSet(-1), 1);
}

} // namespace

namespace {

// Notes each stage with its camera or pass number. Transform goes on to the base, while the other
// two stages end here.
struct PassRI : test::RecordingRI {
    std::int32_t Transform(e3dScene *scene, e3dObject *camera) override {
        Note(std::string("transform ") + camera->name);
        return RI::Transform(scene, camera);
    }
    std::int32_t Light(e3dScene *, e3dObject *camera) override {
        Note(std::string("light ") + camera->name);
        return 1;
    }
    std::int32_t RenderingPipeline(e3dScene *scene) override {
        Note("pipeline pass " + std::to_string(scene->pass));
        return 1;
    }
};

TEST(RenderPasses, PassOneTransformsOnlyAndPickingNeedsItsFlag) {
    struct Camera : e3dObject {
        explicit Camera(const char *n) {
            kind = e3dTAG_CAMERA;
            e3dName_Set(name, n);
        }
    };
    PassRI ri;
    e3dScene *scene = e3dNewScene("render passes", &ri);
    // This test has no guard of its own, so the hook stays set until it is cleared by hand at the
    // end.
    e3dSceneHooks.pickingPass = [](e3dScene *) { Note("picking"); };
    scene->Update(0.0f, nullptr); // prepares
    Events().clear();
    EXPECT_EQ(scene->Render(nullptr, 0), 1); // no camera: nothing drawn
    EXPECT_TRUE(Events().empty());

    e3dObjectList_Append(&scene->cameras, new Camera("eye"));
    // With a null camera the scene takes one from its own list. Pass 1 stops after the transform,
    // so neither light nor picking is noted.
    EXPECT_EQ(scene->Render(nullptr, 1), 1);
    EXPECT_EQ(Joined(Events()), "transform eye");
    // The list links headers, so the head has to be converted before it can be compared with the
    // current camera.
    EXPECT_EQ(e3dCurrentCamera, e3dObject_FromHeader(scene->cameras.head));
    Events().clear();
    // Both flags are set beforehand: the picking pass then runs after the light, and the request
    // to update is used up by it.
    scene->flags |= e3dSCENE_PICKING | e3dSCENE_UPDATE_PICKABLE;
    EXPECT_EQ(scene->Render(nullptr, 0), 1);
    EXPECT_EQ(Joined(Events()), "transform eye, light eye, picking");
    EXPECT_FALSE(scene->flags & e3dSCENE_UPDATE_PICKABLE);

    Events().clear();
    // Static, as the slot takes a plain function; it is set to 0 separately because a static keeps
    // its value if the test runs again.
    static int slotCalls;
    slotCalls = 0;
    scene->statsSlot = [] { ++slotCalls; };
    // The pass number is stored in the scene before the interface is called, which is how the
    // override can read 3.
    EXPECT_EQ(scene->RunPipeline(nullptr, 3), 1);
    EXPECT_EQ(Joined(Events()), "pipeline pass 3");
    EXPECT_EQ(slotCalls, 1);
    e3dSceneHooks = e3dSceneHooksT{};
    e3dDeleteScene(scene);
}

} // namespace
