// A skinned body in two poses and a sprite, drawn headless through the engine's exports and
// operations at 32 bits and compared with tests/data/frames/skin_pose*.tga.
// VESKAR_UPDATE_FRAMES=1 writes the pictures instead.

#include "../engine_fixture.h"
#include "../engine_state_guard.h"
#include "engine/abi/abi.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_fixture.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/ri.h"
#include "frame_util.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The golden pictures were compared at this size, so changing it means writing them again.
constexpr int kWidth = 128;
constexpr int kHeight = 96;

using test::CheckerTga;
using test::Do;
using test::Pump;

// The materials stand ahead of the sprite that names Spark. The camera looks along z from 200
// units away, so the strip at z = 0 is seen face on.
const char kSceneText[] = "Camera Eye { Source 0 0 -200 Target 0 0 0 FOV 60 } "
                          "Material Checker { None Diffuse 1 1 1 Texture checker.tga { } } "
                          "Material Spark { None Diffuse 1 0.8 0.3 Texture checker.tga { } } "
                          "Sprite Star { Material Spark two_side Position -50 25 0 Size 30 30 0 }";

// The library hands the surface over as a plain word, which is turned back into a pointer before
// its pixels are taken as a frame.
raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(
        e3dWord_Ptr<surface::DirectDrawSurface>(e3dLib_Get(3, 0, nullptr)));
}

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

// The name travels as a pointer inside a word, and the vertex and face counts fix how many
// elements the caller may fill in. The result can be null, which SkinnedStrip checks.
e3dMesh *NewMesh(e3dWord scene, const char *name, int vertices, int faces) {
    return e3dWord_Ptr<e3dMesh>(Do(e3dDO_NEW_MESH, scene, 0, e3dWord_FromPtr(name), 0, 0, 0, 0,
                                   e3dWord_FromInt(vertices), e3dWord_FromInt(faces), 1));
}

// A strip two vertices wide and four rows high (rows at y = -45, -15, 15, 45), three quads,
// skinned by a lower bone (rows 0 and 1, half of row 2) and an upper one (half of row 2,
// row 3). The animation "bend" moves the upper bone 40 units to the right over frames 0..4.
e3dBody *SkinnedStrip(e3dWord sceneWord) {
    e3dScene *scene = e3dWord_Ptr<e3dScene>(sceneWord);
    // Eight vertices are four rows of two, and six faces are three quads of two triangles. The
    // bones have one vertex per weight: six for the lower, four for the upper.
    e3dMesh *flesh = NewMesh(sceneWord, "arm_skin", 8, 6);
    e3dMesh *lower = NewMesh(sceneWord, "arm_lower", 6, 1);
    e3dMesh *upper = NewMesh(sceneWord, "arm_upper", 4, 1);
    if (!flesh || !lower || !upper)
        return nullptr;
    // Vertex 2 * row + col, so an even number lies on the left edge and an odd one on the right:
    // vertex 5 is row 2, right, at (15, 15, 0).
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 2; ++col)
            flesh->vertices[2 * row + col] = {col ? 15.0f : -15.0f, -45.0f + 30.0f * row, 0};
    for (int q = 0; q < 3; ++q) {
        // The lower left vertex of the quad. For q = 1 it is 2, and the two triangles are 2, 3, 5
        // and 2, 5, 4.
        std::uint16_t b = std::uint16_t(2 * q);
        // Counter-clockwise as the camera sees them.
        flesh->faces[2 * q] = {{b, std::uint16_t(b + 1), std::uint16_t(b + 3)}};
        flesh->faces[2 * q + 1] = {{b, std::uint16_t(b + 3), std::uint16_t(b + 2)}};
        // The texture runs once over the whole strip, with v falling from 1 at row 0 to 0 at row
        // 3; the first quad covers 1 to 2/3.
        float v0 = 1.0f - q / 3.0f, v1 = 1.0f - (q + 1) / 3.0f;
        // The corners are listed in the order of the face's vertices above, so a change to one
        // table needs the same change in the other.
        const float corners[2][6] = {{0, v0, 1, v0, 1, v1}, {0, v0, 1, v1, 0, v1}};
        for (int f = 0; f < 2; ++f)
            std::memcpy(flesh->cornerUV[2 * q + f].uv, corners[f], sizeof corners[f]);
    }
    std::strcpy(flesh->groups[0].material, "Checker");
    flesh->ComputeBounds();
    e3dFlesh_Attach(flesh);
    flesh->flags |= e3dMESH_RECALC_NORMALS;

    struct Weight {
        int vertex;
        float weight;
    };
    // Ties a bone mesh to the skin by the skin's name. Entry i of the weights and vertex i of the
    // bone describe the same point, placed where the skin has it at rest.
    auto bone = [&](e3dMesh *mesh, std::initializer_list<Weight> weights) {
        e3dBone *record = e3dBone_Attach(mesh, "arm_skin");
        if (!record || !record->AllocateWeights(int(weights.size())))
            return false;
        int i = 0;
        for (const Weight &w : weights) {
            mesh->vertices[i] = flesh->vertices[w.vertex];
            record->weights[i++] = {std::uint32_t(w.vertex), w.weight};
        }
        std::strcpy(mesh->groups[0].material, "Checker");
        mesh->ComputeBounds();
        mesh->flags |= e3dMESH_HIDDEN;
        return true;
    };
    // The two weights of a skin vertex add up to 1. Vertices 4 and 5 are split in halves, so they
    // follow the upper bone half of the way.
    if (!bone(lower, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0.5f}, {5, 0.5f}}) ||
        !bone(upper, {{4, 0.5f}, {5, 0.5f}, {6, 1}, {7, 1}}))
        return nullptr;

    e3dBody *body = e3dScene_NewBody(scene, "arm_body");
    test::Bytes nodes;
    // Both bones hang directly from the root, so moving the upper one does not carry the lower one
    // along. The node names must match the bone meshes made above.
    nodes.Append(test::PivotRecord("arm_root", "NULL"))
        .Append(test::ObjectRecord("arm_lower", "arm_root"))
        .Append(test::ObjectRecord("arm_upper", "arm_root"))
        .Word(0xFFFFED00);
    if (!body || !body->ReadBinary(scene, nodes.data.data(), nodes.data.size()))
        return nullptr;
    test::Bytes chunk =
        test::AnimationChunk("bend", 4, {{"arm_root", 0}, {"arm_lower", 0}, {"arm_upper", 40}});
    if (!body->ReadAnimation(scene, chunk.data.data(), chunk.data.size()))
        return nullptr;
    return body;
}

TEST(SkinFrames, ASkinnedBodyInTwoPosesAndASprite) {
    test::EngineStateGuard hooks;
    test::TempDir dir;
    test::WriteFile(dir.File("checker.tga"), CheckerTga());
    // Static, because the time source is a lambda without captures and could not reach a local
    // variable.
    static std::uint64_t now;
    // Each reading moves the clock on by a fixed amount, so the run does not depend on real time.
    os::SetTimeSource([] { return now += 50'000'000u; });
    // Set before the engine starts, so that the display is opened at the depth of the golden
    // pictures.
    setenv("VESKAR_DESKTOP_DEPTH", "32", 1);

    ASSERT_TRUE(test::StartEngine());
    giWindow *display = e3dLib_Open(kWidth, kHeight, 0, 0);
    ASSERT_NE(display, nullptr);

    e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("Skin"), 0);
    ASSERT_NE(scene, 0u);
    // The text comes before the strip because it defines the material Checker that the meshes
    // refer to by name.
    ASSERT_EQ(Do(e3dDO_PARSE_TEXT, scene, 0, e3dWord_FromPtr(kSceneText)), 1u);
    e3dBody *body = SkinnedStrip(scene);
    ASSERT_NE(body, nullptr);
    e3dScene *s = e3dWord_Ptr<e3dScene>(scene);
    ASSERT_TRUE(s->Prepare());
    e3dMesh *flesh = e3dMesh_Known(s->FindMesh("arm_skin"));
    ASSERT_NE(flesh, nullptr);
    // The skin names no body itself; the link to the one that animates its bones must stand once
    // the scene is prepared.
    EXPECT_EQ(e3dMesh_Flesh(flesh)->body, body);

    // Draws one complete picture. The surface is copied before the messages are pumped, so the
    // frame is the one just rendered.
    auto frame = [&]() {
        Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
        Do(e3dDO_UPDATE, scene);
        Do(e3dDO_RENDER_PIPELINE, scene);
        raster::Frame f = BackBuffer();
        Pump();
        return f;
    };
    // The poses are set by hand; the scene's updates leave the paused body alone.
    body->SetFlags(e3dBODY_PAUSED, true);
    ExpectFrame(frame(), "skin_pose0_32");
    // Vertex 7 is the right end of the top row, still at its rest position.
    EXPECT_FLOAT_EQ(flesh->vertices[7].x, 15);
    body->SetFlags(e3dBODY_PAUSED, false);
    // Eight steps of 1 are enough to bring "bend" to its end, where the upper bone has its full
    // shift of 40.
    for (int i = 0; i < 8; ++i)
        body->Animate(1, true);
    body->SetFlags(e3dBODY_PAUSED, true);
    ExpectFrame(frame(), "skin_pose1_32");
    // Vertex 7 follows the upper bone alone: 15 + 40 = 55. Vertex 5 takes half from each bone: 0.5
    // * 15 + 0.5 * 55 = 35.
    EXPECT_FLOAT_EQ(flesh->vertices[7].x, 55);
    EXPECT_FLOAT_EQ(flesh->vertices[5].x, 35);

    // The engine stops while the artificial clock is still in place; the real one and the
    // environment come back afterwards.
    test::StopEngine();
    os::SetTimeSource(nullptr);
    unsetenv("VESKAR_DESKTOP_DEPTH");
}

} // namespace
