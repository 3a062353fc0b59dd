/*
 * Checks how lights read from a script or a binary record get their light map material and
 * texture, and what remains when no texture can be made. Fake interfaces stand in for a device:
 * the engine asks them for a material, then asks that material for a texture. The fixture installs
 * the readers before it makes the scene, and deletes the scene while its interface is still alive.
 * The last test adds a second interface and compares the log of calls that preparation makes on
 * it.
 */
#include "../engine_state_guard.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/material_ops.h"
#include "engine/language/parser.h"
#include "engine/objects/light.h"
#include "engine/readers/light_script.h"
#include "engine/readers/material_reader.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

namespace {

// An interface whose materials make plain textures, as a device's do, or none at all (a
// device that has run out of texture memory).
struct TexturingRI : RI {
    bool texturesFail = false;
    struct Material : e3dMaterial {
        // Points to the interface's flag instead of copying it, so a change also reaches materials
        // already made. The interface must therefore outlive them.
        const bool *fail;
        explicit Material(const bool *f) : fail(f) {}
        e3dTexture *NewTexture(const char *n, const char *path) override {
            if (*fail)
                return nullptr;
            auto *t = new e3dTexture;
            // Only the name and path are filled in here. The width and height the tests see are
            // set by the code that asked for the texture.
            e3dName_Set(t->name, n);
            t->ownerPath = path;
            return t;
        }
    };
    e3dObject *NewMaterial() override { return new Material(&texturesFail); }
};

struct LightMaps : ::testing::Test {
    test::EngineStateGuard hooks;
    TexturingRI ri;
    e3dScene *scene = nullptr;
    void SetUp() override {
        // Both sets of readers are needed before a light is parsed, because reading a light also
        // parses a material text for the shadow map.
        e3dMaterials_Start();
        e3dSceneLanguage_AddMeshAndLightReaders();
        scene = e3dNewScene("LightMaps", &ri);
    }
    void TearDown() override { e3dDeleteScene(scene); }
    std::int32_t Parse(e3dScene *s, const char *text) { return s->ParseScript(text, 1, nullptr); }
    static e3dLight *Light(e3dScene *s, const char *name) {
        return static_cast<e3dLight *>(e3dObjectList_Find(&s->lights, name));
    }
    // Walks the whole list and counts equal names, since a find by name would not reveal a
    // duplicate.
    int Count(const char *name) {
        int n = 0;
        for (e3dNamedObject *node = ri.materials.head; node; node = node->next)
            n += e3dName_Compare(node->name, name) == 0;
        return n;
    }
};

TEST_F(LightMaps, LightMapTextureTakesTheSizeOrThirtyTwo) {
    struct Case {
        const char *block;
        const char *light;
        std::int32_t width, height;
    };
    // Covers both sides given, one side zero and no Size word at all. The cases share one scene,
    // so each light needs its own name.
    const Case cases[] = {
        {"Light lamp { Size 64 128 }", "lamp", 64, 128},
        {"Light wide { Size 16 0 }", "wide", 16, 32},
        {"Light bare { Color 1 1 1 }", "bare", 32, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(Parse(scene, c.block), 1);
        e3dLight *l = Light(scene, c.light);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->lightMap, nullptr);
        EXPECT_TRUE(l->lightMap->flags & e3dMAT_CLAMP);
        e3dTexture *t = l->lightMap->texture;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t->name), std::string("*littxt_") + c.light);
        // The fake stores the path pointer as it was passed, so null here means that a light map
        // texture is asked for without a path.
        EXPECT_EQ(t->ownerPath, nullptr);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_TRUE(l->lightMap->mapFlags & e3dMAP_TEXTURE);
    }
    // Read again: the light keeps its material and texture.
    e3dTexture *before = Light(scene, "lamp")->lightMap->texture;
    ASSERT_EQ(Parse(scene, "Light lamp { Size 8 8 }"), 1);
    EXPECT_EQ(Light(scene, "lamp")->lightMap->texture, before);
    // Size 8 8 is accepted but has no effect. The pointer check alone would miss a texture resized
    // in place, so the width is checked as well.
    EXPECT_EQ(before->width, 64);
}

TEST_F(LightMaps, ShadowMapMaterialIsMadeOnceWithItsOwnName) {
    // With a prefix set, the lights become lv_a and lv_b, while the shadow map material must still
    // be found under its bare name. If it took the prefix, this lookup would miss it.
    scene->SetPrefix("lv_");
    ASSERT_EQ(Parse(scene, "Light a { } Light b { }"), 1);
    EXPECT_EQ(Count(e3dSHADOW_MAP_MATERIAL), 1);
    e3dMaterial *shadow = e3dLight_ShadowMapMaterial(scene);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->shading, e3dSHADING_NONE);
    EXPECT_STREQ(scene->namePrefix, "lv_"); // the prefix is back after the inner parse
    // The light read after the inner parse is whole, and the outer text goes on after it.
    e3dLight *b = Light(scene, "lv_b");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->lightMap, nullptr);

    // The binary record makes it too, in a fresh interface, and only once.
    TexturingRI other;
    e3dScene *second = e3dNewScene("LightMapsBinary", &other);
    std::uint8_t record[64] = {};
    record[60] = 0x00;
    record[61] = 0xED;
    record[62] = 0xFF;
    record[63] = 0xFF;
    // This light is in no scene list. The reader fills it in place and needs its name for the map,
    // and the return value is the number of bytes read, here the full 64.
    e3dLight light;
    e3dName_Set(light.name, "disk");
    EXPECT_EQ(e3dLight_ReadBinary(&light, second, record, sizeof record), sizeof record);
    EXPECT_EQ(e3dLight_ReadBinary(&light, second, record, sizeof record), sizeof record);
    EXPECT_NE(e3dLight_ShadowMapMaterial(second), nullptr);
    ASSERT_NE(light.lightMap, nullptr);
    ASSERT_NE(light.lightMap->texture, nullptr);
    EXPECT_EQ(light.lightMap->texture->width, 32);
    e3dDeleteScene(second);
}

TEST_F(LightMaps, TextureThatCannotBeMadeFailsTheBlockButNotTheRecord) {
    // The flag is looked at when a texture is asked for, so it has to be set before the parse.
    ri.texturesFail = true;
    EXPECT_EQ(Parse(scene, "Light lamp { Size 64 64 }"), 0);
    e3dLight light;
    e3dName_Set(light.name, "disk");
    std::uint8_t record[64] = {};
    record[61] = 0xED;
    record[62] = 0xFF;
    record[63] = 0xFF;
    // Unlike the script block, the record reports all its bytes as read and leaves a material with
    // a null texture. Code that uses the light map must check the texture for null.
    EXPECT_EQ(e3dLight_ReadBinary(&light, scene, record, sizeof record), sizeof record);
    ASSERT_NE(light.lightMap, nullptr);
    EXPECT_EQ(light.lightMap->texture, nullptr);
}

TEST_F(LightMaps, NullInterfaceReadsLightsWithoutTextures) {
    e3dScene *bare = e3dNewScene("LightMapsNull", nullptr);
    ASSERT_NE(bare, nullptr);
    // With no interface, a missing texture is not a failure: the parse returns 1, and the light
    // map and shadow map materials still exist. An interface that returns no texture makes the
    // same kind of block return 0.
    ASSERT_EQ(Parse(bare, "Light lamp { Size 64 64 Material { phong } } Light other { }"), 1);
    e3dLight *l = Light(bare, "lamp");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->lightMap, nullptr);
    EXPECT_EQ(l->lightMap->texture, nullptr);
    EXPECT_NE(Light(bare, "other"), nullptr);
    EXPECT_NE(e3dLight_ShadowMapMaterial(bare), nullptr);
    e3dDeleteScene(bare);
}

} // namespace

namespace {

// A shadow interface: records what preparation asks of it.
struct ShadowTargetRI : TexturingRI {
    // One string holds every logged call with its arguments, so a single comparison checks both
    // content and order.
    std::string calls;
    std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
    std::int32_t SetTarget(e3dObject *texture) override {
        calls += std::string("target ") +
                 (texture ? static_cast<e3dTexture *>(texture)->name : "null") + ", ";
        return 0;
    }
    void SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                  std::int32_t b) override {
        calls += "state " + std::to_string(type) + " " + std::to_string(value) + " " +
                 std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + ", ";
    }
    void BeginFrame() override { calls += "begin, "; }
    void EndFrame() override { calls += "end, "; }
};

struct MainRI : TexturingRI {
    std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
};

TEST(ShadowMaps, PrepareClearsTheMapsOfShadowLightsToWhiteOnTheShadowInterface) {
    test::EngineStateGuard hooks;
    e3dMaterials_Start();
    e3dSceneLanguage_AddMeshAndLightReaders();
    MainRI main;
    ShadowTargetRI shadow;
    e3dScene *scene = e3dNewScene("ShadowMaps", &main);
    ASSERT_EQ(scene->ParseScript("Light sun { Color 1 1 1 } Light lamp { Color 1 1 1 } "
                                 "Light off { Color 1 1 1 }",
                                 1, nullptr),
              1);
    auto light = [&](const char *n) {
        return static_cast<e3dLight *>(e3dObjectList_Find(&scene->lights, n));
    };
    ASSERT_TRUE(light("sun") && light("lamp") && light("off"));
    // Each light covers one case: sun has the shadow flag and a map, lamp has a map but no flag,
    // and off has the flag but no map.
    light("sun")->flags |= e3dLIGHT_SHADOW;
    light("off")->flags |= e3dLIGHT_SHADOW;
    e3dTexture *offMap = light("off")->lightMap->texture;
    light("off")->lightMap->texture = nullptr; // no map to clear

    // Without a shadow interface there is nothing to clear.
    ASSERT_EQ(scene->Prepare(), 1);
    EXPECT_EQ(shadow.calls, "");

    // Slot 1 takes the shadow interface; the main one was given when the scene was made.
    scene->SetRI(1, &shadow);
    ASSERT_EQ(scene->Prepare(), 1);
    // One sequence for three lights shows that lamp and off were skipped. The target is set first,
    // then the white clear colour, and the begin and end pair follows. SetTarget returning 0 does
    // not stop it.
    EXPECT_EQ(shadow.calls, "target *littxt_sun, state 7 0 255 255 255, begin, end, ");
    scene->SetRI(1, nullptr);
    // The texture goes back to its material before the scene is deleted, so it is not left without
    // an owner.
    light("off")->lightMap->texture = offMap;
    e3dDeleteScene(scene);
}

} // namespace
