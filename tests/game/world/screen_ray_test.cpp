// The view ray through a pixel of the screen.

#include "game/world/camera_place.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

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
    } const cases[] = {{640, 480, 0},   {800, 600, 0},    {1280, 1024, 0},   {1280, 960, 0},
                       {1600, 1200, 0}, {640, 480, 1.2f}, {1280, 1024, 0.9f}};
    const e3dVector points[] = {{-200, floorY, 420}, {-300, floorY, 650}, {-50, floorY, 320}};
    // The camera's axes: forward, right (world up crossed with forward) and up.
    const double fl =
        std::sqrt(double(look.x) * look.x + double(look.y) * look.y + double(look.z) * look.z);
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

} // namespace
