/*
 * Feeds short script texts to a scene and checks what the installed readers leave on its lights
 * and meshes: flags, limited colours, exclusion codes, and the name and size of a light map. Tests
 * mostly go through a small helper that installs the readers, makes a scene without a render
 * interface and deletes it when the test ends. Objects are looked up by name after a parse, and
 * the test of the light map material makes its own scene because it inspects the interface's
 * material list.
 */
#include "../engine_state_guard.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/readers/light_script.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

namespace {

// A scene with the mesh and light readers installed; deleted at the end.
struct ParsedScene {
    // Declared first, so it is built before the constructor installs the readers and destroyed
    // after the destructor has deleted the scene.
    test::EngineStateGuard hooks;
    e3dScene *scene;
    explicit ParsedScene(const char *name) {
        e3dSceneLanguage_AddMeshAndLightReaders();
        scene = e3dNewScene(name, nullptr);
    }
    ~ParsedScene() { e3dDeleteScene(scene); }
    std::int32_t Parse(const char *text) { return scene->ParseScript(text, 1, nullptr); }
    e3dLight *Light(const char *name) {
        return static_cast<e3dLight *>(e3dObjectList_Find(&scene->lights, name));
    }
};

TEST(LightBlock, WordsOfTheBlock) {
    ParsedScene p("light_block_words");
    ASSERT_NE(p.scene, nullptr);
    ASSERT_EQ(p.Parse("Light lamp { SpotLight Attenuation OFF Source 1 2 3 Target 4 5 6 "
                      "Color 2 0.5 -1 Multiplier 3 Ranges 10 200 HotSpot 20 FOV 30 FallOff 50 "
                      "Roll 15 FactorRanges 0.25 0.75 }"),
              1);
    e3dLight *l = p.Light("lamp");
    ASSERT_NE(l, nullptr);
    // Compared for equality, so a stray bit fails too. No word of the block asks for the last
    // flag; the override test below ends without it.
    EXPECT_EQ(l->flags, e3dLIGHT_SPOT | e3dLIGHT_ATTENUATION | e3dLIGHT_OFF | e3dLIGHT_STATUS_2000);
    EXPECT_EQ(l->view.Source.z, 3);
    EXPECT_EQ(l->view.Target.x, 4);
    // Colour parts are held to 0..1: 2 becomes 1, 0.5 stays and -1 becomes 0. The multiplier of 3
    // is kept apart and not multiplied in.
    EXPECT_EQ(l->colour[0], 1);
    EXPECT_EQ(l->colour[1], 0.5f);
    EXPECT_EQ(l->colour[2], 0);
    EXPECT_EQ(l->multiplier, 3);
    EXPECT_EQ(l->nearRange, 10);
    EXPECT_EQ(l->farRange, 200);
    EXPECT_EQ(l->hotSpot, 20);
    // FOV and FallOff both set the fall-off and the view's field of view; the last one wins.
    EXPECT_EQ(l->fallOff, 50);
    EXPECT_EQ(l->view.FOV, 50);
    EXPECT_EQ(l->view.Roll, 15);
    EXPECT_EQ(l->factorRanges[1], 0.75f);
    EXPECT_EQ(e3dLight_RoutineFor(l), e3dLight_LightSpotAttenuated);
}

TEST(LightBlock, ExcludedPrefixes) {
    ParsedScene p("light_block_prefixes");
    // A light holds three prefixes. The fourth, floor, is dropped without failing the parse. In b
    // the slot word meets an empty list and leaves one slot holding -1; in c slot 0 is already
    // used, so door replaces wall and the count stays 1.
    ASSERT_EQ(p.Parse("Light a { ExcludeByPrefix wall ExcludeByPrefix door ExcludeByPrefix roof "
                      "ExcludeByPrefix floor } "
                      "Light b { ExcludeByPrefixSlot 0 wall } "
                      "Light c { ExcludeByPrefix wall ExcludeByPrefixSlot 0 door }"),
              1);
    e3dLight *a = p.Light("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->exclusionCount, 3);
    EXPECT_EQ(a->exclusionCodes[0], static_cast<std::int32_t>(e3dNameCode("wall")));
    EXPECT_EQ(a->exclusionCodes[2], static_cast<std::int32_t>(e3dNameCode("roof")));
    e3dMesh floor;
    floor.nameCode = e3dNameCode("floor");
    EXPECT_FALSE(e3dLight_Excludes(a, &floor));
    e3dLight *b = p.Light("b");
    EXPECT_EQ(b->exclusionCount, 1);
    EXPECT_EQ(b->exclusionCodes[0], -1);
    e3dLight *c = p.Light("c");
    EXPECT_EQ(c->exclusionCount, 1);
    EXPECT_EQ(c->exclusionCodes[0], static_cast<std::int32_t>(e3dNameCode("door")));
}

TEST(LightBlock, OverrideResetsFlagsOfALightReadAgain) {
    ParsedScene p("light_block_override");
    // The second block alone would add to the light; with Override the spot flag and the excluded
    // prefix of the first block are gone before Attenuation is set.
    ASSERT_EQ(
        p.Parse("Light a { SpotLight ExcludeByPrefix wall } Override Light a { Attenuation }"), 1);
    e3dLight *a = p.Light("a");
    EXPECT_EQ(a->flags, e3dLIGHT_ATTENUATION);
    EXPECT_EQ(a->exclusionCount, 0);
}

std::int32_t FailTexture(e3dScene *, e3dLight *, std::int32_t, std::int32_t) { return 0; }
// Globals, because the replacement hook below is a plain function with no object to store the
// sizes in.
std::int32_t width, height;
std::int32_t KeepTexture(e3dScene *, e3dLight *, std::int32_t w, std::int32_t h) {
    width = w;
    height = h;
    return 1;
}

TEST(LightBlock, LightMapTextureSizeAndFailure) {
    ParsedScene p("light_block_texture");
    e3dLightHooksT saved = e3dLightHooks;
    e3dLightHooks.makeLightMapTexture = KeepTexture;
    // A zero side falls back to 32 before the hook is called, each side by itself, so 64 0 arrives
    // as 64 and 32.
    ASSERT_EQ(p.Parse("Light a { Size 64 0 }"), 1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    e3dLightHooks.makeLightMapTexture = FailTexture;
    // The block gives no Size, yet the hook is still called, and its 0 fails the whole parse.
    EXPECT_EQ(p.Parse("Light b { Material { none } }"), 0);
    e3dLightHooks = saved;
}

TEST(LightBlock, LightMapMaterialInTheMainInterface) {
    test::EngineStateGuard hooks;
    e3dSceneLanguage_AddMeshAndLightReaders();
    RI ri;
    e3dScene *scene = e3dNewScene("light_map_scene", &ri);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->ParseScript("Light lamp { Omni } Light lamp { ResetStatus }", 1, nullptr), 1);
    auto *lamp = static_cast<e3dLight *>(e3dObjectList_Find(&scene->lights, "lamp"));
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->lightMap, nullptr);
    EXPECT_STREQ(lamp->lightMap->name, "litmap_lamp");
    // The light was read twice but has one material: the second block finds the lamp and keeps its
    // light map.
    EXPECT_EQ(ri.materials.count, 1);
    EXPECT_TRUE(lamp->lightMap->flags & e3dMAT_CLAMP);
    EXPECT_FALSE(lamp->lightMap->flags & 0x400000);
    EXPECT_FALSE(lamp->flags & e3dLIGHT_STATUS_2000);
    // The lamp points to a material in the interface's list, so the scene goes before the
    // interface frees its resources.
    e3dDeleteScene(scene);
    ri.FreeResources();
}

TEST(MeshBlock, FoundOrCreatedWithTheScenesFlags) {
    ParsedScene p("mesh_block_scene");
    // Set before the parse, because a mesh takes this flag over from the scene while it is being
    // read.
    p.scene->flags |= e3dSCENE_FACE_SORTED;
    ASSERT_EQ(p.Parse("Mesh box { two_side Position 1 2 3 } mesh box { hidden }"), 1);
    EXPECT_EQ(p.scene->meshes.count, 1);
    auto *m = e3dMesh_Known(e3dObject_FromHeader(e3dObjectList_Find(&p.scene->meshes, "box")));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->flags & e3dMESH_TWO_SIDED);
    EXPECT_TRUE(m->flags & e3dMESH_HIDDEN);
    EXPECT_TRUE(m->flags & e3dMESH_FACE_SORTED);
    EXPECT_EQ(m->position.z, 3);
    EXPECT_EQ(m->nameCode, e3dNameCode("box"));
}

} // namespace
