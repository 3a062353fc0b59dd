// A particle emitter under a force, drawn headless through the engine's operations after a
// fixed number of ticks and compared with tests/data/frames/particles_*.tga; the particle
// positions are checked against their integration as well. VESKAR_UPDATE_FRAMES=1 writes the
// pictures instead.

#include "../engine_fixture.h"
#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/abi/abi.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/objects/mesh.h"
#include "engine/render/ri.h"
#include "frame_util.h"
#include "platform/display/display.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kTicks = 12;

using test::Do;
using test::Pump;

raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(
        e3dWord_Ptr<surface::DirectDrawSurface>(e3dLib_Get(3, 0, nullptr)));
}

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

// Sparks thrown up in a cone from one point and pulled down by gravity; ten ticks per second.
const char kSceneText[] =
    "Camera Eye { Source 0 0 -200 Target 0 0 0 FOV 60 } "
    "Material Spark { None Diffuse 1 0.8 0.3 particles_params 3 3 } "
    "Material Wall { None Diffuse 0.1 0.15 0.3 } "
    "RandomSeed 11 ticks_per_second 10 "
    "force gravity { Direction 0 -1 0 Intensity 30 } "
    "force burst { Direction 0 1 0 Intensity 6 MaxIntensity 9 Angle 70 } "
    "Particles sparks { Num 48 RateNum 4 Position 0 -30 0 Life 2 MaxLife 3 Material Spark "
    "Initializer burst addforce gravity Color 255 230 120 255 MaxColor 255 120 40 255 }";

class ParticleFrames : public ::testing::TestWithParam<int> {
    test::EngineStateGuard hooks;
};

// Opens a display of the given depth and a scene parsed from kSceneText.
void OpenSparks(int depth, e3dWord *scene) {
    static std::uint64_t now;
    os::SetTimeSource([] { return now += 50'000'000u; });
    setenv("VESKAR_DESKTOP_DEPTH", depth == 16 ? "16" : "32", 1);

    ASSERT_TRUE(test::StartEngine());
    giWindow *display = e3dLib_Open(kWidth, kHeight, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(int(display->format.bitsPerPixel), depth);

    *scene = e3dLib_Create(0, e3dWord_FromPtr("Sparks"), 0);
    ASSERT_NE(*scene, 0u);
    ASSERT_EQ(Do(e3dDO_PARSE_TEXT, *scene, 0, e3dWord_FromPtr(kSceneText)), 1u);
}

void CloseSparks() {
    test::StopEngine();
    os::SetTimeSource(nullptr);
    unsetenv("VESKAR_DESKTOP_DEPTH");
}

TEST_P(ParticleFrames, EmitterUnderGravityAfterTwelveTicks) {
    const int depth = GetParam();
    test::TempDir dir;
    e3dWord scene = 0;
    OpenSparks(depth, &scene);
    if (HasFatalFailure())
        return;
    e3dScene *s = e3dWord_Ptr<e3dScene>(scene);
    // A dark wall behind the sparks.
    auto *wall = e3dWord_Ptr<e3dMesh>(Do(e3dDO_NEW_MESH, scene, 0, e3dWord_FromPtr("wall"), 0, 0, 0,
                                         0, e3dWord_FromInt(4), e3dWord_FromInt(2), 1));
    ASSERT_NE(wall, nullptr);
    const e3dVector corners[4] = {
        {-150, -110, 60}, {150, -110, 60}, {150, 110, 60}, {-150, 110, 60}};
    for (int k = 0; k < 4; ++k)
        wall->vertices[k] = corners[k];
    wall->faces[0] = e3dFace{{0, 1, 2}};
    wall->faces[1] = e3dFace{{0, 2, 3}};
    std::strcpy(wall->groups[0].material, "Wall");
    wall->groups[0].materialNumber = 1;
    wall->ComputeBounds();
    ASSERT_TRUE(s->Prepare()) << osi_LastErrorLine();
    auto *sparks = static_cast<e3dParticleSystem *>(s->FindParticles("sparks"));
    ASSERT_NE(sparks, nullptr);
    ASSERT_NE(sparks->particleMesh, nullptr);
    Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
    for (int t = 0; t < kTicks; ++t) {
        Do(e3dDO_PHYSICS_STEP, scene, e3dPHYSICS_TIME | e3dPHYSICS_FORCES);
        Do(e3dDO_UPDATE, scene);
    }
    // Four a tick up to the limit of count - 1, none expired yet, all written into the mesh.
    EXPECT_EQ(sparks->alive, 47u);
    EXPECT_EQ(sparks->particleMesh->vertexCount, 47);
    // A particle integrated n times with a pull of 3 units per tick per tick ends at
    // start + n v + 1.5 n (n - 1), v its last speed; newest first, three in the last tick.
    int index = 0;
    for (e3dParticle *p = sparks->live; p; p = p->next, ++index) {
        int n = index < 3 ? 1 : 2 + (index - 3) / 4;
        EXPECT_NEAR(p->velocity.y, 0.0, 12.0 + 3.0 * n) << index;
        EXPECT_NEAR(p->position.x, n * p->velocity.x, 1e-3) << index;
        EXPECT_NEAR(p->position.y, -30.0 + n * p->velocity.y + 1.5 * n * (n - 1), 1e-3) << index;
        EXPECT_FLOAT_EQ(sparks->particleMesh->vertices[index].y, p->position.y);
    }
    Do(e3dDO_RENDER_PIPELINE, scene);
    raster::Frame f = BackBuffer();
    Pump();
    ASSERT_EQ(f.width, kWidth);
    ExpectFrame(f, depth == 16 ? "particles16" : "particles32");
    CloseSparks();
}

TEST_P(ParticleFrames, EmitterAloneInTheSceneIsDrawn) {
    // No mesh with faces: the shared buffer must still hold the particles' quads.
    const int depth = GetParam();
    test::TempDir dir;
    e3dWord scene = 0;
    OpenSparks(depth, &scene);
    if (HasFatalFailure())
        return;
    e3dScene *s = e3dWord_Ptr<e3dScene>(scene);
    ASSERT_TRUE(s->Prepare()) << osi_LastErrorLine();
    Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
    for (int t = 0; t < kTicks; ++t) {
        Do(e3dDO_PHYSICS_STEP, scene, e3dPHYSICS_TIME | e3dPHYSICS_FORCES);
        Do(e3dDO_UPDATE, scene);
    }
    Do(e3dDO_RENDER_PIPELINE, scene);
    raster::Frame f = BackBuffer();
    Pump();
    ASSERT_EQ(f.width, kWidth);
    // Sparks are bright red on the cleared background.
    int lit = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            lit += (f.pixels[std::size_t(y) * f.width + x] >> 16 & 0xFF) > 0x80;
    EXPECT_GT(lit, 10);
    CloseSparks();
}

INSTANTIATE_TEST_SUITE_P(Depths, ParticleFrames, ::testing::Values(16, 32));

} // namespace
