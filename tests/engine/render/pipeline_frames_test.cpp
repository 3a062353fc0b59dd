// The first pictures: scenes built in-process through the bodies of the engine's exports and
// its operations (scene text, run-time meshes, camera choice, render and pipeline) on a
// headless window, drawn at 16 and 32 bits and compared with tests/data/frames/pipeline_*.tga.
// VESKAR_UPDATE_FRAMES=1 writes the pictures instead.

#include "../engine_fixture.h"
#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/abi/abi.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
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
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

using test::CheckerTga;
using test::Do;
using test::Pump;

const char kSceneText[] =
    "Camera Eye { Source 0 40 -220 Target 0 0 0 FOV 60 } "
    "Camera Foggy { Source 0 40 -220 Target 0 0 0 FOV 60 Ranges 150 330 linear_fog 90 100 130 } "
    "Light Lamp { Source -150 120 -160 Color 1 0.95 0.9 Multiplier 1 Ranges 0 5000 } "
    "Material Checker { Gouraud Diffuse 1 1 1 Texture checker.tga { bilinear } } "
    "Material Red { Gouraud Diffuse 1 0.25 0.2 } "
    "Material Glass { Gouraud Diffuse 0.3 0.5 1 Transparency { blending 0.5 } } "
    "Material Glow { None Diffuse 1 0.7 0.2 Transparency { additive } } "
    "Material Sorted { None Diffuse 0.2 1 0.4 Transparency { blending 0.6 } } "
    "Material Missing { Gouraud Texture nothere.tga { } }";

// The material's position in the list of the scene's main interface, as mesh preparation
// finds it; -1 when missing.
std::int32_t MaterialNumber(e3dWord scene, const char *name) {
    std::int32_t n = 0;
    for (e3dNamedObject *m = e3dWord_Ptr<e3dScene>(scene)->ri[0]->materials.head; m;
         m = m->next, ++n)
        if (!strcasecmp(m->name, name))
            return n;
    return -1;
}

struct Quad {
    e3dVector corners[4]; // counter-clockwise as the camera sees them
};

// A run-time mesh of quads (operation 56), one material group, filled as the game fills the
// meshes it makes: positions, faces, corner coordinates, the group's material; then its box
// and normals.
e3dMesh *AddMesh(e3dWord scene, const char *name, const Quad *quads, int count,
                 const char *material) {
    auto *mesh =
        e3dWord_Ptr<e3dMesh>(Do(e3dDO_NEW_MESH, scene, 0, e3dWord_FromPtr(name), 0, 0, 0, 0,
                                e3dWord_FromInt(4 * count), e3dWord_FromInt(2 * count), 1));
    if (!mesh)
        return nullptr;
    for (int q = 0; q < count; ++q) {
        for (int k = 0; k < 4; ++k)
            mesh->vertices[4 * q + k] = quads[q].corners[k];
        std::uint16_t b = std::uint16_t(4 * q);
        mesh->faces[2 * q] = e3dFace{{b, std::uint16_t(b + 1), std::uint16_t(b + 2)}};
        mesh->faces[2 * q + 1] = e3dFace{{b, std::uint16_t(b + 2), std::uint16_t(b + 3)}};
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const int corner[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 3; ++c) {
                mesh->cornerUV[2 * q + f].uv[2 * c] = uv[corner[f][c]][0];
                mesh->cornerUV[2 * q + f].uv[2 * c + 1] = uv[corner[f][c]][1];
            }
    }
    std::strcpy(mesh->groups[0].material, material);
    mesh->groups[0].materialNumber = MaterialNumber(scene, material);
    mesh->ComputeBounds();
    return mesh;
}

// Normals and light colours of a mesh whose materials are known.
void PrepareLighting(e3dWord scene, e3dMesh *mesh) {
    mesh->PrepareNormals(e3dWord_Ptr<e3dScene>(scene));
    Do(e3dDO_MESH_NORMALS, e3dWord_FromPtr(static_cast<e3dObject *>(mesh)));
}

Quad Flat(float x0, float y0, float x1, float y1, float z) {
    return {{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}};
}

// The five sides of a box open at the back, around its centre, turned about y by the mesh's
// matrix.
void Box(Quad *q, float h) {
    q[0] = Flat(-h, -h, h, h, -h);                                 // front
    q[1] = {{{h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}}};     // right
    q[2] = {{{-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}}}; // left
    q[3] = {{{-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}}};     // top
    q[4] = {{{-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}}}; // bottom
}

raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(
        e3dWord_Ptr<surface::DirectDrawSurface>(e3dLib_Get(3, 0, nullptr)));
}

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

class PipelineFrames : public ::testing::TestWithParam<int> {
protected:
    test::EngineStateGuard hooks;
    // What loading the library does, then the exports in order, up to a headless display of
    // the test's depth.
    void SetUp() override {
        test::WriteFile(dir.File("checker.tga"), CheckerTga());
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", GetParam() == 16 ? "16" : "32", 1);
        ASSERT_TRUE(test::StartEngine());
        osi_SetLogDirectory(dir.Path().c_str());
        osi_EnableWarningLog(1);
        giWindow *display = e3dLib_Open(kWidth, kHeight, 0, 0);
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(int(display->format.bitsPerPixel), GetParam());
    }
    void TearDown() override {
        test::StopEngine();
        os::SetTimeSource(nullptr);
        unsetenv("VESKAR_DESKTOP_DEPTH");
        osi_EnableWarningLog(0);
    }
    std::string Suffix() const { return GetParam() == 16 ? "16" : "32"; }

    test::TempDir dir;
};

TEST_P(PipelineFrames, LitTexturedFoggedBlendedAndFaceSorted) {
    e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("Frames"), 0);
    ASSERT_NE(scene, 0u);
    ASSERT_EQ(Do(e3dDO_PARSE_TEXT, scene, 0, e3dWord_FromPtr(kSceneText)), 1u);
    Do(e3dDO_RI_SET_STATE, scene, e3dWord_FromInt(-2), 0, 0, e3dWord_FromFloat(30.0f),
       e3dWord_FromFloat(40.0f), e3dWord_FromFloat(70.0f), 7);

    // A textured floor and back wall, a red box turned towards the light, two blended panes
    // and a face-sorted pair of crossing panes.
    Quad room[2] = {{{{-90, -40, -60}, {90, -40, -60}, {90, -40, 120}, {-90, -40, 120}}},
                    Flat(-90, -40, 90, 80, 120)};
    e3dMesh *floor = AddMesh(scene, "room", room, 2, "Checker");
    Quad box[5];
    Box(box, 22.0f);
    e3dMesh *cube = AddMesh(scene, "cube", box, 5, "Red");
    Quad glass[1] = {Flat(-70, -30, -10, 30, -20)};
    e3dMesh *pane = AddMesh(scene, "pane", glass, 1, "Glass");
    Quad glow[1] = {Flat(20, 0, 80, 50, -40)};
    e3dMesh *lamp = AddMesh(scene, "glow", glow, 1, "Glow");
    Quad crossing[2] = {{{{-40, 30, -70}, {0, 30, -30}, {0, 70, -30}, {-40, 70, -70}}},
                        {{{-40, 30, -30}, {0, 30, -70}, {0, 70, -70}, {-40, 70, -30}}}};
    e3dMesh *sorted = AddMesh(scene, "sorted", crossing, 2, "Sorted");
    // Bad input: faces past the vertices (one of them face-sorted) and a texture that is not
    // there. They change nothing in the picture.
    Quad broken[1] = {Flat(-20, -20, 20, 20, 0)};
    e3dMesh *wreck = AddMesh(scene, "wreck", broken, 1, "Missing");
    e3dMesh *wreckSorted = AddMesh(scene, "wreck_sorted", broken, 1, "Sorted");
    ASSERT_TRUE(floor && cube && pane && lamp && sorted && wreck && wreckSorted);
    Do(e3dDO_SET_FLAGS, e3dWord_FromPtr(static_cast<e3dObject *>(wreckSorted)),
       e3dMESH_FACE_SORTED);
    // Turned 35 degrees about y, standing on the floor.
    const float c = 0.819152f, s = 0.573576f;
    cube->mainMatrix = e3dMatrix{{c, 0, s, 0, 1, 0, -s, 0, c}};
    cube->position = {30, -18, 30};
    Do(e3dDO_SET_FLAGS, e3dWord_FromPtr(static_cast<e3dObject *>(sorted)), e3dMESH_FACE_SORTED);
    // The first update prepares the scene; normals and light colours are made afterwards, so
    // the picture does not depend on what preparation does to them.
    ASSERT_EQ(Do(e3dDO_UPDATE, scene), 1u);
    for (e3dMesh *m : {floor, cube, pane, lamp, sorted, wreck, wreckSorted})
        PrepareLighting(scene, m);
    // The broken faces come after preparation, as a game editing its meshes makes them.
    for (e3dMesh *m : {wreck, wreckSorted}) {
        m->faces[0].v[1] = 4000;
        m->faces[1].v[2] = 9;
    }

    auto frame = [&](const char *camera) {
        Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr(camera));
        Do(e3dDO_UPDATE, scene);
        Do(e3dDO_RENDER_PIPELINE, scene);
        // The pipeline has shown the frame; a window's back buffer keeps it.
        raster::Frame f = BackBuffer();
        Pump();
        return f;
    };
    ASSERT_TRUE(e3dWord_Ptr<e3dScene>(scene)->Prepare());
    std::string suffix = Suffix();
    raster::Frame plain = frame("Eye");
    ASSERT_EQ(plain.width, kWidth);
    ExpectFrame(plain, "pipeline_scene" + suffix);
    ExpectFrame(frame("Foggy"), "pipeline_fog" + suffix);
    // The fog goes with the camera: the next frame is the first again.
    raster::Frame again = frame("Eye");
    EXPECT_EQ(again.pixels, plain.pixels);
    std::string warnings = test::ReadFile(dir.File("warning.txt"));
    EXPECT_NE(warnings.find("Texture nothere.tga not found"), std::string::npos) << warnings;

    Do(e3dDO_FREE_SCENE, scene);
}

// A material with sub-materials draws its group, then each sub-material draws it again: the
// dark base with green and blue added on the left, a plain red quad on the right. Red comes
// first in the material list, where unresolved sub-materials would point.
TEST_P(PipelineFrames, SubMaterialsDrawTheGroupAgainWithTheirOwnMaterials) {
    const char text[] =
        "Camera Eye { Source 0 0 -200 Target 0 0 0 FOV 60 } "
        "Material Red { None Diffuse 1 0.2 0.2 } "
        "Material Multi { None Diffuse 0.3 0.2 0.2 SubMaterial Green SubMaterial Blue } "
        "Material Green { None Diffuse 0 0.6 0 Transparency { additive } } "
        "Material Blue { None Diffuse 0 0 0.6 Transparency { additive } }";
    e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("SubMaterials"), 0);
    ASSERT_NE(scene, 0u);
    ASSERT_EQ(Do(e3dDO_PARSE_TEXT, scene, 0, e3dWord_FromPtr(text)), 1u);
    Do(e3dDO_RI_SET_STATE, scene, e3dWord_FromInt(-2), 0, 0, e3dWord_FromFloat(20.0f),
       e3dWord_FromFloat(20.0f), e3dWord_FromFloat(30.0f), 7);
    Quad left[1] = {Flat(-80, -40, -5, 40, 0)};
    Quad right[1] = {Flat(5, -40, 80, 40, 0)};
    e3dMesh *multi = AddMesh(scene, "multi", left, 1, "Multi");
    e3dMesh *red = AddMesh(scene, "red", right, 1, "Red");
    ASSERT_TRUE(multi && red);
    Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
    ASSERT_EQ(Do(e3dDO_UPDATE, scene), 1u);
    Do(e3dDO_RENDER_PIPELINE, scene);
    ExpectFrame(BackBuffer(), "pipeline_submaterials" + Suffix());
    Pump();
    Do(e3dDO_FREE_SCENE, scene);
}

INSTANTIATE_TEST_SUITE_P(Depths, PipelineFrames, ::testing::Values(16, 32));

} // namespace
