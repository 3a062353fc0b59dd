// Lip-sync materials: the texture names of mouth-frame grids, and the materials the entries
// make in Track02's engine scene (real engine, headless).

#include "game/shell/surfaces.h"
#include "game/world/labial.h"
#include "game/world/track02_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LabialTextureName, DropsTrailingZerosAndTheCharacterBefore) {
    const struct {
        const char *file, *name;
    } cases[] = {
        {"mouth00.tga", "mout.tga"}, {"lips_00.tga", "lips.tga"}, {"faces/hero/mouth00.tga", "mout.tga"},
        {"mouth.tga", "mout.tga"},   {"00.tga", ".tga"},          {".tga", ".tga"},
        {"mouth10", "mouth"},         {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        ge_LabialTextureName(c.file, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.file;
    }
}

using Labial = test::Track02Fixture;

TEST_F(Labial, EachEntryMakesItsMaterial) {
    EXPECT_EQ(ge_GetSurface(world, "test_mouth", 8, nullptr), nullptr);
    ge_LabialInfo &e = scene.labials[0];
    std::snprintf(e.character, sizeof e.character, "Hero");
    std::snprintf(e.material, sizeof e.material, "test_mouth");
    std::snprintf(e.texture, sizeof e.texture, "mouth00.tga");
    const int32_t params[5] = {8, 256, 256, 2, 2};
    std::memcpy(e.params, params, sizeof params);
    scene.labialCount = 1;
    EXPECT_EQ(scene.MakeLabialMaterials(), 1);
    EXPECT_NE(ge_GetSurface(world, "test_mouth", 8, nullptr), nullptr);
}

} // namespace
