// Where Track02's lights, candle, flame and dialog camera points stand once the world is
// prepared: the places the scene means, read back as the game reads them.

#include "game/world/track02_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Track02Places : public test::Track02Fixture {};

TEST_F(Track02Places, LightsAndCameraPointsStandWhereTheSceneMeansThem) {
    struct Case {
        const char *name;
        int32_t kind;
        float x, y, z;
    } const cases[] = {
        {"hall_light", GE_KIND_LIGHT, -200.0f, 150.0f, 350.0f},
        {"hall_lamp_lit_shd", GE_KIND_LIGHT, -350.0f, 0.0f, 650.0f},
        {"kit_light", GE_KIND_LIGHT, 200.0f, 150.0f, 350.0f},
        {"kit_candle", GE_KIND_LIGHT, 250.0f, -160.0f, 590.0f}, // just above its flame
        {"kit_flame", GE_KIND_MESH, 250.0f, -200.0f, 590.0f},
        {"kit_dialog_a", GE_KIND_CAMERA, 5.0f, -110.0f, -75.0f},
        {"kit_dialog_b", GE_KIND_CAMERA, 30.0f, -110.0f, -75.0f},
    };
    for (const Case &c : cases) {
        ge_NodeHandle *h = Entity(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->kind, c.kind) << c.name;
        float p[3] = {};
        h->GetVector(p, GE_VEC_POSITION);
        EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{c.x, c.y, c.z})) << c.name;
    }
}

} // namespace
