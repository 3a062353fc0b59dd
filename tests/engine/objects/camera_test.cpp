/*
 * Checks how an e3dCamera turns a field of view and a screen size into projection factors, how it
 * is filled from a text block or a binary chunk, and how it darkens colours with depth and makes
 * rays from screen points. The reading tests build their input in memory and pass it through small
 * helpers, then compare the camera's fields with values worked out by hand. The fly-camera test
 * works through engine globals, so it sets them before the calls and clears them afterwards. The
 * mesh tests run the same depth cue over whole vertex arrays.
 */
#include "base/text/token_stream.h"
#include "engine/abi/camera_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Expects success even for a block that the stream cuts short. A failed ASSERT_TRUE leaves only
// this helper, so the calling test still runs its own checks on the camera.
void ReadBlock(e3dCamera &camera, const std::string &text) {
    e3dTokenStream s;
    ASSERT_TRUE(s.OpenString(text.c_str(), std::int32_t(text.size())));
    EXPECT_EQ(camera.ReadScript(nullptr, &s), 1);
}

TEST(Camera, NewCameraProjectsA320By200Screen) {
    e3dCamera c;
    EXPECT_EQ(c.kind, e3dTAG_CAMERA);
    // Half of the 320 pixel width over the tangent of half the 48 degree field of view: 160 /
    // 0.4452 = 359.37.
    EXPECT_NEAR(c.projectionX, 160.0 / std::tan(24.0 * kPi / 180.0), 1e-3);
    EXPECT_NEAR(c.projectionX, 359.37, 0.01);
    // The factor 5/6 is the pixel shape of 320 by 200 on a 4:3 display, (200 / 320) * (4 / 3). The
    // sign is negative because screen rows count downwards.
    EXPECT_NEAR(c.projectionY, -c.projectionX * 5.0 / 6.0, 1e-3);
    EXPECT_FLOAT_EQ(c.Ranges[0], 100.0f);
    EXPECT_FLOAT_EQ(c.Ranges[1], 1000.0f);
    EXPECT_FLOAT_EQ(c.depthLimit, -1.0f);
    // Looking along +z from the origin is the identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(c.rotation.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-4) << i;
}

TEST(Camera, SetScreen) {
    e3dCamera c;
    // Zero for the last two arguments keeps the field of view at 48 and takes the aspect from the
    // size: (480 / 640) * (4 / 3) = 1.
    c.SetScreen(640, 480, 0, 0);
    EXPECT_FLOAT_EQ(c.aspect, 1.0f);
    EXPECT_NEAR(c.projectionX, 320.0 / std::tan(24.0 * kPi / 180.0), 1e-3);
    c.SetScreen(640, 480, 90, 2);
    EXPECT_FLOAT_EQ(c.FOV, 90.0f);
    EXPECT_NEAR(c.projectionX, 320.0, 1e-3);
    // The vertical factor is minus the horizontal one times the aspect given: -320 * 2.
    EXPECT_NEAR(c.projectionY, -640.0, 1e-3);
    // A zero field of view keeps the last finite projection.
    c.FOV = 0;
    // The passed 0 leaves FOV at 0, whose tangent would be a zero divisor, so the 320 of the call
    // before must survive the new size.
    c.SetScreen(800, 600, 0, 0);
    EXPECT_TRUE(std::isfinite(c.projectionX));
    EXPECT_NEAR(c.projectionX, 320.0, 1e-3);
    c.SetScreen(800, 600, 180, 0);
    EXPECT_TRUE(std::isfinite(c.projectionX) && std::isfinite(c.projectionY));
}

TEST(Camera, ScriptBlock) {
    e3dCamera c;
    // Keywords come in mixed case, and an unknown word with its number is passed over. The second
    // Source lies after the closing brace and must not replace 1 2 3.
    ReadBlock(c, "{ Source 1 2 3 target 4 5 6 FOV 60 Roll 10 Ranges 5 50 "
                 "Unknown 7 linear_fog 255 128 0 geometric_dcue userdata: \"hello there\" "
                 "Aspect 100 -80 } Source 9 9 9");
    EXPECT_FLOAT_EQ(c.Source.x, 1.0f);
    EXPECT_FLOAT_EQ(c.Source.z, 3.0f);
    EXPECT_FLOAT_EQ(c.Target.y, 5.0f);
    EXPECT_FLOAT_EQ(c.FOV, 60.0f);
    EXPECT_FLOAT_EQ(c.Roll, 10.0f);
    EXPECT_FLOAT_EQ(c.Ranges[0], 5.0f);
    EXPECT_FLOAT_EQ(c.Ranges[1], 50.0f);
    EXPECT_FLOAT_EQ(c.fogColour[0], 1.0f);
    EXPECT_NEAR(c.fogColour[1], 0.502f, 1e-3);
    EXPECT_FLOAT_EQ(c.fogColour[2], 0.0f);
    EXPECT_EQ(c.flags & (e3dCAMERA_LINEAR_FOG | e3dCAMERA_GEOMETRIC_DCUE),
              std::uint32_t(e3dCAMERA_LINEAR_FOG | e3dCAMERA_GEOMETRIC_DCUE));
    ASSERT_NE(c.userData, nullptr);
    EXPECT_STREQ(c.userData, "hello there");
    // Aspect sets both projection factors directly. The field of view of 60 alone would have given
    // 160 / tan 30 = 277.1 on the default screen.
    EXPECT_FLOAT_EQ(c.projectionX, 100.0f);
    EXPECT_FLOAT_EQ(c.projectionY, -80.0f);

    // Fog colours outside 0..255 are clamped; a block cut short ends at the stream's end.
    e3dCamera d;
    // The third colour number and the brace are both missing, yet the read must succeed with the
    // two numbers it got.
    ReadBlock(d, "{ linear_fog 300 -5 ");
    EXPECT_FLOAT_EQ(d.fogColour[0], 1.0f);
    EXPECT_FLOAT_EQ(d.fogColour[1], 0.0f);
    EXPECT_TRUE(d.flags & e3dCAMERA_LINEAR_FOG);
}

// The fog keyword takes the numbers that follow it, three at most, and must stop at the first word
// that is not one without using it up. Otherwise the next keyword would be lost, and its setting
// with it.
TEST(Camera, FogWithoutAColourLeavesTheNextWord) {
    // An untouched camera supplies the expected values wherever a block sets nothing, so the cases
    // don't depend on particular defaults.
    const e3dCamera fresh;
    struct Case {
        const char *text;
        float red;          // fog colour's red after the block
        std::uint32_t dcue; // geometric_dcue flag expected
        float fov;
    };
    const Case cases[] = {
        {"{ linear_fog geometric_dcue FOV 30 }", fresh.fogColour[0], e3dCAMERA_GEOMETRIC_DCUE, 30},
        {"{ linear_fog FOV 30 }", fresh.fogColour[0], 0, 30},
        {"{ linear_fog 255 FOV 30 }", 1.0f, 0, 30},
        {"{ linear_fog 0 0 0 geometric_dcue }", 0.0f, e3dCAMERA_GEOMETRIC_DCUE, fresh.FOV},
        {"{ linear_fog -.5 1 2 FOV 30 }", 0.0f, 0, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        e3dCamera cam;
        // The block's "}" must end it: what follows is not the camera's.
        ReadBlock(cam, std::string(c.text) + " Roll 45");
        EXPECT_TRUE(cam.flags & e3dCAMERA_LINEAR_FOG);
        EXPECT_EQ(cam.flags & e3dCAMERA_GEOMETRIC_DCUE, c.dcue);
        EXPECT_FLOAT_EQ(cam.fogColour[0], c.red);
        EXPECT_FLOAT_EQ(cam.FOV, c.fov);
        // Roll would be 45 here if reading had run past the brace.
        EXPECT_FLOAT_EQ(cam.Roll, fresh.Roll);
    }
    // A "}" straight after the keyword still ends the block.
    e3dCamera cam;
    ReadBlock(cam, "{ linear_fog } Roll 45");
    EXPECT_FLOAT_EQ(cam.Roll, fresh.Roll);
    EXPECT_TRUE(cam.flags & e3dCAMERA_LINEAR_FOG);
}

// Appends the low byte first, so 0x12345678 becomes 78 56 34 12.
void PutWord(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
// Copies the bits rather than converting the value: 1.0f goes out as the word 0x3F800000.
void PutFloat(std::vector<std::uint8_t> &out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutWord(out, v);
}

TEST(Camera, BinaryChunk) {
    std::vector<std::uint8_t> chunk;
    // In order: source (1, 2, 3), target (1, 2, 13), roll 5 and field of view 70.
    for (float f : {1.f, 2.f, 3.f, 1.f, 2.f, 13.f, 5.f, 70.f})
        PutFloat(chunk, f);
    PutWord(chunk, 0x12345678); // a further word is skipped
    PutWord(chunk, e3dTAG_END);
    PutWord(chunk, 0xAAAAAAAA); // the next chunk
    e3dCamera c;
    const std::uint8_t *after = c.ReadBinary(nullptr, chunk.data(), chunk.data() + chunk.size());
    // The result points just past the end marker, which leaves the 4 bytes of the following chunk
    // unread.
    EXPECT_EQ(after, chunk.data() + chunk.size() - 4);
    EXPECT_FLOAT_EQ(c.Target.z, 13.0f);
    EXPECT_FLOAT_EQ(c.Roll, 5.0f);
    EXPECT_FLOAT_EQ(c.FOV, 70.0f);
    EXPECT_FLOAT_EQ(c.Ranges[0], 100.0f);
    EXPECT_FLOAT_EQ(c.Ranges[1], 1000.0f);
    EXPECT_NEAR(c.projectionX, 160.0 / std::tan(35.0 * kPi / 180.0), 1e-3);
    // The target lies straight along +z from the source, and the roll turns about that same axis,
    // so this element stays 1.
    EXPECT_NEAR(c.rotation(2, 2), 1.0f, 1e-5);

    std::vector<std::uint8_t> longer;
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 48.f})
        PutFloat(longer, f);
    // This marker announces two more floats, the near and far ranges. The chunk above has none and
    // keeps 100 and 1000.
    PutWord(longer, E3D_CHUNK_LONG_FORM);
    PutFloat(longer, 20.0f);
    PutFloat(longer, 200.0f);
    PutWord(longer, e3dTAG_END);
    e3dCamera d;
    EXPECT_EQ(d.ReadBinary(nullptr, longer.data(), longer.data() + longer.size()),
              longer.data() + longer.size());
    EXPECT_FLOAT_EQ(d.Ranges[0], 20.0f);
    EXPECT_FLOAT_EQ(d.Ranges[1], 200.0f);

    // Cut anywhere before its end marker, a chunk is refused and the camera kept.
    for (std::size_t cut = 0; cut < longer.size(); cut += 3) {
        // A new camera for each cut shows that nothing was stored. At cut 45 of 48 bytes both
        // ranges are already complete and only the end marker is broken, so they must not reach
        // the camera before the marker is found.
        e3dCamera e;
        EXPECT_EQ(e.ReadBinary(nullptr, longer.data(), longer.data() + cut), nullptr) << cut;
        EXPECT_FLOAT_EQ(e.Ranges[0], 100.0f);
    }
}

TEST(Camera, DepthCueColour) {
    struct Case {
        float d, nearR, farR, expected;
    };
    // Between the ranges the factor is (far - d) / (far - near): for 550 it is 450 / 900 = 0.5.
    const Case cases[] = {
        {50, 100, 1000, 1.0f},
        {100, 100, 1000, 1.0f},
        {550, 100, 1000, 0.5f},
        {1000, 100, 1000, 0.0f},
        {2000, 100, 1000, 0.0f},
        // Equal ranges: black from there on, nothing nearer is touched, no division.
        {99, 100, 100, 1.0f},
        {100, 100, 100, 0.0f},
    };
    for (const Case &c : cases) {
        float rgb[3] = {1.0f, 0.5f, 0.25f};
        e3dCamera::CueColour(rgb, c.d, c.nearR, c.farR);
        EXPECT_FLOAT_EQ(rgb[0], c.expected) << c.d << " " << c.nearR << " " << c.farR;
        EXPECT_FLOAT_EQ(rgb[2], 0.25f * c.expected);
    }
}

TEST(Camera, ScreenRayThroughTheCentreIsForward) {
    e3dCamera c;
    c.Source = {0, 0, 0};
    c.Target = {0, 0, 10};
    // Source and Target were written directly, so the rotation has to be made again before rays
    // are asked for.
    c.UpdateRotation();
    c.SetScreen(640, 480, 90, 0);
    e3dVector ray;
    // Row 239, one above half the height, is the one that gives a vertical part of zero.
    c.ScreenRay(&ray, 320, 239, 640, 480);
    EXPECT_NEAR(ray.x, 0.0f, 1e-5);
    EXPECT_NEAR(ray.y, 0.0f, 1e-5);
    EXPECT_NEAR(ray.z, 1.0f, 1e-5);
    // The right edge at 90 degrees is 45 degrees off the axis, to the right.
    c.ScreenRay(&ray, 640, 239, 640, 480);
    // At 90 degrees the horizontal factor is 320, so 320 pixels off centre gives (1, 0, 1), which
    // has length sqrt(2) before scaling to a unit vector.
    EXPECT_NEAR(ray.x, std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(ray.z, std::sqrt(0.5f), 1e-4);
    // The top row looks up.
    c.ScreenRay(&ray, 320, -1, 640, 480);
    // Row -1 is 240 rows above the centre: 240 / 320 = 0.75, and 0.75 / 1.25 = 0.6 once made a
    // unit vector.
    EXPECT_GT(ray.y, 0.5f);
    // Zero field of view: still a unit vector, no NaN.
    c.FOV = 0;
    c.ScreenRay(&ray, 10, 10, 640, 480);
    EXPECT_TRUE(std::isfinite(ray.x) && std::isfinite(ray.y) && std::isfinite(ray.z));
    EXPECT_NEAR(ray.z, 1.0f, 1e-5);
}

} // namespace

#include "engine/core/scene_list.h"
#include "engine/dispatch/camera_ops.h"
#include "engine/dispatch/dispatch.h"
#include "engine/dispatch/dispatch_fly.h"

namespace {

TEST(CameraOps, AspectAndKeyboardCameras) {
    e3dCamera *c = new e3dCamera;
    // The word returned holds the bits of projectionY, not the aspect field, and e3dWord_Float
    // turns it back into a float.
    EXPECT_EQ(e3dWord_Float(e3dCamera_AspectOf(c)), c->projectionY);
    int notACamera = 0;
    EXPECT_EQ(e3dWord_Float(e3dCamera_AspectOf(&notACamera)), 0.0f);

    // Taking over the current camera, then flying it forward with Q held.
    c->Source = {0, 0, 0};
    c->Target = {0, 0, -10};
    e3dCurrentCamera = c;
    std::uint8_t keys[256] = {};
    e3dKeyBuffer = keys;
    e3dFlyCamera_Reset();
    e3dFlySpeed = 2.0f;
    e3dFlyStep = 1.0f;
    // This call makes the fly camera current and gives it the view of the camera that was current
    // before.
    EXPECT_EQ(e3dCamera_Fly(false, 1, 640, 480), 1u);
    EXPECT_EQ(e3dCurrentCamera, e3dFlyCamera1());
    EXPECT_FLOAT_EQ(e3dFlyCamera1()->Target.z, -10.0f);
    EXPECT_FLOAT_EQ(e3dFlyCamera1()->aspect, 1.0f);
    keys[0x10] = 0x80; // DIK_Q
    e3dCamera_Fly(false, 0, 640, 480);
    // The view is along -z, so speed 2 with step 1 takes the source from 0 to -2.
    EXPECT_NEAR(e3dFlyCamera1()->Source.z, -2.0f, 1e-4);
    EXPECT_EQ(e3dCurrentCamera, e3dFlyCamera1());
    // The key array is local and c is about to be deleted, so neither global may keep pointing at
    // this test's data.
    e3dKeyBuffer = nullptr;
    e3dCurrentCamera = nullptr;
    delete c;
}

} // namespace

#include "engine/abi/mesh_layout.h"

namespace {

TEST(Camera, DepthCueOfAMesh) {
    e3dMesh mesh;
    ASSERT_EQ(mesh.AllocateNormals(4), 1);
    mesh.normalCount = mesh.vertexCount = 4;
    for (int i = 0; i < 4; ++i)
        mesh.lightColours[i] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The last number is the reciprocal of the depth, so the vertices lie at 50, 550, 2000 and
    // 2000. The fourth differs from the third only in its clip flag.
    e3dTransformedVertex v[4] = {{0, 0, 0, 1.0f / 50},
                                 {0, 0, 0, 1.0f / 550},
                                 {0, 0, 0, 1.0f / 2000},
                                 {e3dCLIP_NEAR, 0, 0, 1.0f / 2000}};
    mesh.currentBuffer = v;
    e3dCamera camera; // ranges 100 and 1000, depth scale 1
    EXPECT_EQ(camera.DepthCue(&mesh), 1);
    EXPECT_FLOAT_EQ(mesh.lightColours[0].g, 1.0f);
    EXPECT_NEAR(mesh.lightColours[1].g, 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(mesh.lightColours[2].g, 0.0f);
    EXPECT_FLOAT_EQ(mesh.lightColours[3].g, 1.0f); // clipped: left alone
    // Only the colour is darkened; alpha keeps its value.
    EXPECT_FLOAT_EQ(mesh.lightColours[1].a, 1.0f);
    mesh.pass = 2;
    EXPECT_EQ(camera.DepthCue(&mesh), 0);
    // The array v is declared after the mesh and is gone before the mesh is destroyed, so the
    // borrowed pointer is dropped here.
    mesh.currentBuffer = nullptr;

    // The Direct3D camera takes the depth along the view axis from the object position.
    dx_Camera dx;
    mesh.pass = 0;
    ASSERT_EQ(mesh.Allocate(4, 0, 0), 1);
    mesh.normalCount = mesh.vertexCount = 4;
    mesh.viewMatrix.SetIdentity();
    mesh.viewTranslation = {0, 0, 500};
    // With the translation of 500 the depths are 50, 550, 1500 and -100.
    const float z[4] = {-450, 50, 1000, -600};
    for (int i = 0; i < 4; ++i) {
        mesh.vertices[i] = {0, 0, z[i]};
        // The first half darkened some of these colours, so they start again from white.
        mesh.lightColours[i] = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    EXPECT_EQ(dx.DepthCue(&mesh), 1);
    EXPECT_FLOAT_EQ(mesh.lightColours[0].r, 1.0f);
    EXPECT_NEAR(mesh.lightColours[1].r, 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(mesh.lightColours[2].r, 0.0f);
    EXPECT_FLOAT_EQ(mesh.lightColours[3].r, 1.0f); // behind the camera: left alone
    e3dMesh plain;
    EXPECT_EQ(dx.DepthCue(&plain), 1); // no light colours
}

} // namespace
