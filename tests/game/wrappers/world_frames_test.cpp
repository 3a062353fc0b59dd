// Pictures drawn through the game's wrappers: a scene file loaded into the world, a run-time
// mesh made with ge_MeshEdit, entities moved, turned and hidden, frames drawn with the frame
// wrappers on a headless window and compared with tests/data/frames/world_*.tga.
// VESKAR_UPDATE_FRAMES=1 writes the pictures instead.

#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"
#include "entity_fixture.h"
#include "frame_util.h"
#include "game/wrappers/mesh_edit.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

const char kSceneText[] =
    "Camera Eye { Source 0 40 -220 Target 0 0 0 FOV 60 } "
    "Body Eye { object camera Eye NULL } "
    "Light Lamp { Source -150 120 -160 Color 1 0.95 0.9 Multiplier 1 Ranges 0 5000 } "
    "Material Red { Gouraud Diffuse 1 0.25 0.2 } "
    "Material Blue { Gouraud Diffuse 0.2 0.4 1 } ";

raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(e3dWord_Ptr<surface::DirectDrawSurface>(ge_EngineGet(0)));
}

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

// A closed box of six quads around its centre as a run-time mesh with one material.
std::unique_ptr<ge_MeshEdit> MakeBox(ge_World *world, const char *name, float h,
                                     const char *material) {
    std::unique_ptr<ge_MeshEdit> edit(world->CreateMesh(name, 24, 12, 1));
    if (!edit)
        return edit;
    const float s[6][4][3] = {
        {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}}, // front
        {{h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}},     // right
        {{-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}}, // left
        {{-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}},     // top
        {{-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}}, // bottom
        {{h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}},     // back
    };
    for (int q = 0; q < 6; q++) {
        for (int k = 0; k < 4; k++)
            edit->SetVertex(4 * q + k, s[q][k][0], s[q][k][1], s[q][k][2]);
        edit->SetFace(2 * q, 4 * q, 4 * q + 1, 4 * q + 2);
        edit->SetFace(2 * q + 1, 4 * q, 4 * q + 2, 4 * q + 3);
    }
    edit->SetFaceGroup(0, material, 0, 12);
    return edit;
}

class WorldFrames : public ::testing::Test {
protected:
    void SetUp() override {
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        ASSERT_TRUE(test::BindRealEngine());
        test::CloseDisplay();
        ASSERT_EQ(ge_OpenDisplayWindow(0, kWidth, kHeight, 0, 0), 1);
    }
    void TearDown() override {
        world.reset();
        test::CloseDisplay();
        ge_SetFrameRate(70.0f);
        os::SetTimeSource(nullptr);
        unsetenv("VESKAR_DESKTOP_DEPTH");
    }
    // One frame of one engine tick. Bodies without animations place their root on top of the
    // pose it has, so the meshes start each frame from their own pose.
    raster::Frame Draw(std::initializer_list<ge_MeshEdit *> meshes) {
        for (ge_MeshEdit *m : meshes) {
            *m->pivot = {0, 0, 0};
            m->matrix->SetIdentity();
        }
        ge_World::MakeCurrent(world.get());
        ge_SetFrameRate(0);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_RenderAndEndFrame();
        return BackBuffer();
    }
    // A frame of the scene on the fixture's display, then that world gone and a display twice
    // as large opened.
    void DrawThenOpenALargerDisplay() {
        world = std::make_unique<ge_World>("small");
        ASSERT_EQ(world->ParseText(kSceneText), 1);
        ASSERT_EQ(world->Prepare(), 1);
        world->SelectCamera(world->entities.Find("Eye"));
        Draw({});
        world.reset();
        test::CloseDisplay();
        ASSERT_EQ(ge_OpenDisplayWindow(0, 2 * kWidth, 2 * kHeight, 0, 0), 1);
    }
    std::unique_ptr<ge_World> world;
};

TEST_F(WorldFrames, EntitiesMovedTurnedAndHiddenThroughTheWrappers) {
    world = std::make_unique<ge_World>("frames");
    ASSERT_EQ(world->ParseText(kSceneText), 1);
    auto red = MakeBox(world.get(), "redbox", 25, "Red");
    auto blue = MakeBox(world.get(), "bluebox", 15, "Blue");
    ASSERT_TRUE(red && blue);
    ASSERT_EQ(world->Prepare(), 1);
    // The scene's preparation prepared the run-time meshes: materials, normals, light colours.
    EXPECT_TRUE(red->mesh->flags & e3dMESH_PREPARED);
    world->SelectCamera(world->entities.Find("Eye"));
    ASSERT_NE(ge_CurrentCameraHandle(), nullptr);

    ge_NodeHandle *r = red->Mesh(), *b = blue->Mesh();
    r->SetVector(-40, 0, 0, GE_VEC_POSITION);
    r->Rotate(3, 0, 0.6f, 0, 0);
    b->SetVector(50, 10, -20, GE_VEC_POSITION);
    raster::Frame first = Draw({red.get(), blue.get()});
    ExpectFrame(first, "world_boxes");
    b->SetState(GE_STATE_HIDDEN, 1);
    ExpectFrame(Draw({red.get(), blue.get()}), "world_hidden");
    // Shown again and turned back: the first picture again.
    b->SetState(GE_STATE_HIDDEN, 0);
    EXPECT_EQ(Draw({red.get(), blue.get()}).pixels, first.pixels);
    r->Rotate(3, 0, 0, 0, 0);
    EXPECT_NE(Draw({red.get(), blue.get()}).pixels, first.pixels);

    // Picking: the boxes made pickable and prepared again (bounds), a render with picking on;
    // a grid of points finds both boxes by name and nothing else.
    red->mesh->flags |= e3dMESH_PICKABLE;
    blue->mesh->flags |= e3dMESH_PICKABLE;
    red->Prepare();
    blue->Prepare();
    world->scene->flags |= e3dSCENE_PICKING;
    r->Rotate(3, 0, 0.6f, 0, 0);
    Draw({red.get(), blue.get()});
    std::set<std::string> picked;
    for (int y = 2; y < kHeight; y += 4)
        for (int x = 2; x < kWidth; x += 4) {
            float at[3];
            if (const char *name = world->PickAt(float(x), float(y), at))
                picked.insert(name);
        }
    EXPECT_EQ(picked, (std::set<std::string>{"redbox", "bluebox"}));
    world->scene->flags &= ~e3dSCENE_PICKING;

    // In view of the current camera, then behind it.
    EXPECT_EQ(r->TestState(GE_STATE_IN_VIEW), 1);
    *red->pivot = {0, 0, -1000};
    EXPECT_EQ(r->TestState(GE_STATE_IN_VIEW), 0);
}

// A display opened after a smaller one that drew frames: its first frame clears the whole
// target with the scene's background, not the old display's viewport only.
TEST_F(WorldFrames, ADisplayOpenedAfterASmallerOneClearsAllOfIt) {
    DrawThenOpenALargerDisplay();
    if (HasFatalFailure())
        return;
    world = std::make_unique<ge_World>("large");
    ASSERT_EQ(world->ParseText("background_color: 0 0 255"), 1);
    ge_World::MakeCurrent(world.get());
    ge_BeginFrame(1);
    ge_EndFrame();
    const raster::Frame frame = BackBuffer();
    ASSERT_EQ(frame.width, 2 * kWidth);
    for (const int at : {0, (kHeight + 1) * frame.width - 1, 2 * kHeight * frame.width - 1})
        EXPECT_EQ(frame.pixels[size_t(at)] & 0xFFFFFFu, 0x0000FFu) << at;
}

// A display opened after a smaller one: its first frame sees a mesh that only its own,
// larger view holds (the visibility test takes the new viewport, not the old one's edges).
TEST_F(WorldFrames, AMeshOnlyTheLargerDisplaySeesIsDrawnInItsFirstFrame) {
    DrawThenOpenALargerDisplay();
    if (HasFatalFailure())
        return;
    world = std::make_unique<ge_World>("large");
    ASSERT_EQ(world->ParseText(kSceneText), 1);
    auto red = MakeBox(world.get(), "redbox", 20, "Red");
    ASSERT_TRUE(red);
    ASSERT_EQ(world->Prepare(), 1);
    world->SelectCamera(world->entities.Find("Eye"));
    red->Mesh()->SetVector(100, 0, 0, GE_VEC_POSITION);
    const raster::Frame frame = Draw({red.get()});
    ASSERT_EQ(frame.width, 2 * kWidth);
    // The box stands in the right quarter of the picture, the rest is background.
    const std::uint32_t background = frame.pixels[0] & 0xFFFFFFu;
    int boxPixels = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = frame.width * 3 / 4; x < frame.width; ++x)
            boxPixels += (frame.pixels[size_t(y * frame.width + x)] & 0xFFFFFFu) != background;
    EXPECT_GT(boxPixels, 100);
}

} // namespace
