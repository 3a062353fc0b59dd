#include "game/app/logo.h"

#include "game/screen/overlay_fixture.h"
#include "game/state/scene.h"
#include "game/walk/walk_bsp.h"
#include "game/walk/walk_geometry.h"
#include "game/world/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using textrig::Pixel;

TEST(SmallHelpers, StrAppendStaysInItsBuffer) {
    struct Case {
        const char *start, *add;
        size_t size;
        const char *result;
    };
    const Case cases[] = {
        {"ab", "cd", 8, "abcd"}, {"ab", "cdefgh", 6, "abcde"}, {"abcde", "x", 6, "abcde"},
        {"", "", 1, ""},         {"a", "", 4, "a"},
    };
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, c.start);
        EXPECT_STREQ(ge_StrAppend(buf, c.size, c.add), c.result) << c.start << "+" << c.add;
        EXPECT_EQ(buf[c.size], c.size > std::strlen(c.start) ? 'Z' : buf[c.size]); // past the end
    }
    EXPECT_EQ(ge_AlwaysTrue(), 1);
}

TEST(SmallHelpers, ScreenRayThroughTheCentreAndTheLeftEdge) {
    const ge_RayCamera cam = {{0, 0, 0}, {0, 0, 10}, 90.0f};
    e3dVector r;
    ge_ScreenRay(&r, 640, 480, 320, 239, cam);
    EXPECT_NEAR(r.x, 0.0f, 1e-6);
    EXPECT_NEAR(r.z, 1.0f, 1e-5);
    ge_ScreenRay(&r, 640, 480, 0, 239, cam);
    EXPECT_NEAR(std::atan2(-r.x, r.z), M_PI / 4, 1e-5); // half the field of view, to the left
    // A square pixel: a step down turns the ray as much as a step right.
    e3dVector right, down;
    ge_ScreenRay(&right, 640, 480, 420, 239, cam);
    ge_ScreenRay(&down, 640, 480, 320, 339, cam);
    EXPECT_NEAR(right.x, -down.y, 1e-6);
    const ge_RayCamera blind = {{1, 1, 1}, {1, 1, 1}, 60.0f};
    ge_ScreenRay(&r, 640, 480, 10, 10, blind);
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
}

// The engine draws a point (X, Y, Z) of the camera's view at x = W / 2 + X / Z f and
// y = H / 2 - Y / Z f a, f = (W / 2) / tan(F / 2), a the camera's aspect (H 640 / (W 480) for a
// camera that sets none). The ray through the pixel a floor point is drawn at finds that point
// again, whatever the screen's shape.
TEST(SmallHelpers, ScreenRayFindsTheFloorPointDrawnAtThePixel) {
    const e3dVector eye = {0, 0, 0}, look = {-220, -200, 560}; // the Hall's camera
    const float fov = 60.0f, floorY = -200.0f;
    struct Case {
        int w, h;
        float aspect; // 0: the camera sets none
    } const cases[] = {{640, 480, 0}, {800, 600, 0}, {1280, 1024, 0}, {1280, 960, 0},
                       {1600, 1200, 0}, {640, 480, 1.2f}, {1280, 1024, 0.9f}};
    const e3dVector points[] = {{-200, floorY, 420}, {-300, floorY, 650}, {-50, floorY, 320}};
    // The camera's axes: forward, right (world up crossed with forward) and up.
    const double fl = std::sqrt(double(look.x) * look.x + double(look.y) * look.y +
                                double(look.z) * look.z);
    const double fw[3] = {look.x / fl, look.y / fl, look.z / fl};
    const double rl = std::hypot(fw[0], fw[2]);
    const double rt[3] = {fw[2] / rl, 0.0, -fw[0] / rl};
    const double up[3] = {fw[1] * rt[2] - fw[2] * rt[1], fw[2] * rt[0] - fw[0] * rt[2],
                          fw[0] * rt[1] - fw[1] * rt[0]};
    for (const Case &c : cases) {
        for (const e3dVector &p : points) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " aspect " << c.aspect
                                            << " point " << p.x << " " << p.z);
            const double a = c.aspect != 0.0f ? c.aspect : c.h * 640.0 / (c.w * 480.0);
            const double f = c.w / 2.0 / std::tan(fov * M_PI / 360.0);
            const double v[3] = {p.x - eye.x, p.y - eye.y, p.z - eye.z};
            const double X = v[0] * rt[0] + v[1] * rt[1] + v[2] * rt[2];
            const double Y = v[0] * up[0] + v[1] * up[1] + v[2] * up[2];
            const double Z = v[0] * fw[0] + v[1] * fw[1] + v[2] * fw[2];
            const int x = int(std::lround(c.w / 2.0 + X / Z * f));
            const int y = int(std::lround(c.h - 1 - (c.h / 2.0 + Y / Z * f * a)));
            e3dVector r;
            ge_ScreenRay(&r, c.w, c.h, x, y, {eye, look, fov, c.aspect});
            ASSERT_LT(r.y, 0.0f);
            const float s = (floorY - eye.y) / r.y;
            EXPECT_NEAR(eye.x + r.x * s, p.x, 3.0f);
            EXPECT_NEAR(eye.z + r.z * s, p.z, 3.0f);
        }
    }
}

TEST(SmallHelpers, SegmentsStopAtTheFirstWall) {
    ge_WalkScene area;
    area.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    area.obstacles = {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}};
    ge_Line2d out(ge_Point2d{2, 8}, ge_Point2d{15, 8});
    ge_ClipSegmentToWalkArea(area, &out);
    EXPECT_NEAR(out.b.x, 10.0, 1e-9);
    EXPECT_NEAR(out.b.y, 8.0, 1e-9);
    ge_Line2d through(ge_Point2d{2, 5}, ge_Point2d{9, 5});
    ge_ClipSegmentToWalkArea(area, &through);
    EXPECT_NEAR(through.b.x, 4.0, 1e-9); // the obstacle's wall comes first
    ge_Line2d inside(ge_Point2d{1, 1}, ge_Point2d{2, 2});
    ge_ClipSegmentToWalkArea(area, &inside);
    EXPECT_EQ(inside.b.x, 2.0);
}

TEST(Logo, BlendLevels) {
    textrig::Rig rig;
    auto *pic = rig.Make(4, 4, 32, 0xFF0000), *scr = rig.Make(4, 4, 32, 0x0000FF),
         *dst = rig.Make(4, 4, 32);
    ge_BlendSurfaces(dst, pic, scr, 31);
    EXPECT_EQ(Pixel(dst, 1, 1), 0xFF0000u);
    ge_BlendSurfaces(dst, pic, scr, 15);
    EXPECT_EQ(Pixel(dst, 1, 1), (255u * 15 / 31) << 16 | (255u * 16 / 31));
    ge_BlendSurfaces(dst, pic, scr, 0);
    EXPECT_EQ(Pixel(dst, 3, 3), 0x0000FFu);
    auto *p16 = rig.Make(4, 4, 16, 0xF800), *s16 = rig.Make(4, 4, 16, 0x001F),
         *d16 = rig.Make(4, 4, 16);
    ge_BlendSurfaces(d16, p16, s16, 15);
    EXPECT_EQ(Pixel(d16, 0, 0), (31u * 15 / 31) << 11 | (31u * 16 / 31));
    ge_BlendSurfaces(d16, pic, s16, 15); // formats differ: nothing
    EXPECT_EQ(Pixel(d16, 0, 0), (31u * 15 / 31) << 11 | (31u * 16 / 31));
    for (auto *s : {pic, scr, dst, p16, s16, d16})
        s->Release();
}

class LogoScreen : public ::testing::Test, public overlaytest::OverlayFixture {
protected:
    void TearDown() override { Close(); }
    test::TempDir dir;
};

TEST_F(LogoScreen, EndsOnTheScreenItStartedFromAtTheScenesRate) {
    Open(32, 0x203040);
    ge_SceneFps = 50.0f;
    test::WriteFile(dir.File("logo_kvre.bmp"),
                    [] {
                        auto b = overlaytest::Bmp24(8, 8, [](int, int) { return 0xFFFFFFu; });
                        return std::string(b.begin(), b.end());
                    }());
    ge_ShowLogo();
    EXPECT_EQ(Pixel(back, 100, 100), 0x203040u);
    EXPECT_FLOAT_EQ(ge_Display.lastFrameRate, 50.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    ge_SceneFps = 70.0f;
    ge_SetFrameRate(70.0f);
}

} // namespace
