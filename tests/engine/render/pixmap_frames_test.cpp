// Pictures of the pixmap pipeline: a 3D scene drawn through the engine's operations, then a
// screen pixmap over the display that copies a small pixmap and prints in two bitmap fonts, at
// 16 and 32 bits, compared with tests/data/frames/pixmap_text*.tga. VESKAR_UPDATE_FRAMES=1
// writes the pictures instead.

#include "../engine_fixture.h"
#include "../engine_state_guard.h"
#include "engine/abi/abi.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "frame_util.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each run writes two generated font files, starts the engine on a stepped clock, opens a window
// at the parameter's depth and parses kScene. AddQuads then builds the meshes, taking material
// numbers from the parsed list, so the text must come before any mesh. Preparation, camera, update
// and rendering follow, and the front pixmaps go on last, just before the back buffer is read and
// compared.
constexpr int kWidth = 128;
constexpr int kHeight = 96;

using test::Do;
using test::Pump;

// Counts along the list of ri[0], so the head is 0; case is ignored, and a name that is not there
// gives -1.
std::int32_t MaterialNumber(e3dWord scene, const char *name) {
    std::int32_t n = 0;
    for (e3dNamedObject *m = e3dWord_Ptr<e3dScene>(scene)->ri[0]->materials.head; m;
         m = m->next, ++n)
        if (!strcasecmp(m->name, name))
            return n;
    return -1;
}

// A run-time mesh of one quad per face pair, one material group.
e3dMesh *AddQuads(e3dWord scene, const char *name, const e3dVector (*quads)[4], int count,
                  const char *material) {
    // Each quad has four vertices of its own, so the three-sided box asks for 12 vertices and 6
    // faces. No corner coordinates are filled in, as Floor and Red have no texture.
    auto *mesh =
        e3dWord_Ptr<e3dMesh>(Do(e3dDO_NEW_MESH, scene, 0, e3dWord_FromPtr(name), 0, 0, 0, 0,
                                e3dWord_FromInt(4 * count), e3dWord_FromInt(2 * count), 1));
    if (!mesh)
        return nullptr;
    for (int q = 0; q < count; ++q) {
        for (int k = 0; k < 4; ++k)
            mesh->vertices[4 * q + k] = quads[q][k];
        // Quad 2 starts at vertex 8 and gives faces {8, 9, 10} and {8, 10, 11}, which share a
        // diagonal. Indices are 16 bits wide, so one mesh can hold at most 16384 quads.
        const std::uint16_t b = std::uint16_t(4 * q);
        mesh->faces[2 * q] = e3dFace{{b, std::uint16_t(b + 1), std::uint16_t(b + 2)}};
        mesh->faces[2 * q + 1] = e3dFace{{b, std::uint16_t(b + 2), std::uint16_t(b + 3)}};
    }
    std::strcpy(mesh->groups[0].material, material);
    mesh->groups[0].materialNumber = MaterialNumber(scene, material);
    mesh->ComputeBounds();
    mesh->PrepareNormals(e3dWord_Ptr<e3dScene>(scene));
    // The cast to the base class comes before the pointer becomes a plain word, because no
    // conversion can adjust it afterwards.
    Do(e3dDO_MESH_NORMALS, e3dWord_FromPtr(static_cast<e3dObject *>(mesh)));
    return mesh;
}

raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(
        e3dWord_Ptr<surface::DirectDrawSurface>(e3dLib_Get(3, 0, nullptr)));
}

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

// Built from an iterator range, the string keeps the zero bytes of the binary picture.
void WriteFont(const std::string &path, const fixture::FontGrid &g) {
    const fixture::Bytes b = fixture::FontGridTga(g);
    test::WriteFile(path, std::string(b.begin(), b.end()));
}

// The literals join into one string, so each needs its trailing space to keep words apart. The
// test looks up Eye, Floor, Red, small and screen by name, and the font file names must match
// those it writes.
const char kScene[] =
    "Camera Eye { Source 0 30 -200 Target 0 0 0 FOV 60 } "
    "Light Lamp { Source -150 120 -160 Color 1 0.95 0.9 Multiplier 1 Ranges 0 5000 } "
    "Material Floor { Gouraud Diffuse 0.3 0.5 0.9 } "
    "Material Red { Gouraud Diffuse 1 0.25 0.2 } "
    // Two fonts cut from generated grids; the large one tinted through its master colour.
    "font small { load font_small.tga colorkey 0 0 0 1 DefaultContext { InterSpaceMult 0.8 } } "
    "font large { load font_large.tga colorkey_mc 0 0 0 1 "
    "  DefaultContext { master_color 1 0.75 0.25 1 InterCharMult 0.2 InterSpaceMult 0.6 } } "
    "Pixmap badge { width 12 height 8 color 0.2 0.9 0.3 1 empty } "
    "Screenmap screen { pipeline: copyfrom badge 0.85 0.05 ; "
    "  printfxy small 0.03 0.04 \"Pixmaps & text: 16/32\" "
    "  printfxy large 0.05 0.62 \"Two fonts!\" } } "
    "front_pixmap screen";

class PixmapFrames : public ::testing::TestWithParam<int> {};

TEST_P(PixmapFrames, TextInTwoFontsOverAScene) {
    test::EngineStateGuard hooks;
    const int depth = GetParam();
    test::TempDir dir;
    WriteFont(dir.File("font_small.tga"), fixture::MakeFontGrid(6, 8, 16, 0xFFFFFFFF));
    WriteFont(dir.File("font_large.tga"), fixture::MakeFontGrid(10, 14, 10, 0xFFFFFFFF));
    // Static, so the lambda needs no capture, and time keeps rising from one depth's run to the
    // next. The big step per reading keeps the clock measurement at device open short.
    static std::uint64_t now;
    os::SetTimeSource([] { return now += 50'000'000u; });
    // Must be set before the display opens; the depth assertion below shows that it took effect.
    setenv("VESKAR_DESKTOP_DEPTH", depth == 16 ? "16" : "32", 1);

    ASSERT_TRUE(test::StartEngine());
    giWindow *display = e3dLib_Open(kWidth, kHeight, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(int(display->format.bitsPerPixel), depth);

    e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("Frames"), 0);
    ASSERT_NE(scene, 0u);
    ASSERT_EQ(Do(e3dDO_PARSE_TEXT, scene, 0, e3dWord_FromPtr(kScene)), 1u);
    // The clear colour, in 0..255 per channel: 20, 20, 30 is 0x14141E at 32 bits.
    Do(e3dDO_RI_SET_STATE, scene, e3dWord_FromInt(-2), 0, 0, e3dWord_FromFloat(20.0f),
       e3dWord_FromFloat(20.0f), e3dWord_FromFloat(30.0f), 7);
    const e3dVector floor[1][4] = {
        {{-90, -40, -60}, {90, -40, -60}, {90, -40, 120}, {-90, -40, 120}}};
    const float h = 25.0f;
    // Only the front, right and top sides are made.
    const e3dVector box[3][4] = {
        {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}},
        {{h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}},
        {{-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}},
    };
    e3dMesh *ground = AddQuads(scene, "ground", floor, 1, "Floor");
    e3dMesh *cube = AddQuads(scene, "cube", box, 3, "Red");
    ASSERT_TRUE(ground && cube);
    // Cosine and sine of 35 degrees, for a turn about y. With a half height of 25 and its centre
    // at y = -15, the box stands on the floor at -40.
    const float c = 0.819152f, s = 0.573576f;
    cube->mainMatrix = e3dMatrix{{c, 0, s, 0, 1, 0, -s, 0, c}};
    cube->position = {-10, -15, 20};
    ASSERT_TRUE(e3dWord_Ptr<e3dScene>(scene)->Prepare());
    e3dFont *small = e3dFont_Find("small");
    ASSERT_NE(small, nullptr);
    EXPECT_GT(small->lineHeight, 0.0f);
    e3dPixmap *screen = e3dPixmap_Find(e3dWord_Ptr<e3dScene>(scene), "screen");
    ASSERT_NE(screen, nullptr);
    // The text gives the screen pixmap no size, so this checks that it took the display's width.
    EXPECT_EQ(screen->width, std::uint32_t(kWidth));

    Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
    Do(e3dDO_UPDATE, scene);
    Do(e3dDO_RENDER_PIPELINE, scene);
    // The shown frame stays in the window's back buffer; the front pixmaps draw over it.
    Do(e3dDO_FRONT_PIXMAPS, scene);
    raster::Frame frame = BackBuffer();
    Pump();
    ASSERT_EQ(frame.width, kWidth);
    ExpectFrame(frame, std::string("pixmap_text") + (depth == 16 ? "16" : "32"));

    // The clock and the variable belong to the whole process, so they are reset for later tests
    // once the engine has stopped.
    test::StopEngine();
    os::SetTimeSource(nullptr);
    unsetenv("VESKAR_DESKTOP_DEPTH");
}

INSTANTIATE_TEST_SUITE_P(Depths, PixmapFrames, ::testing::Values(16, 32));

} // namespace
