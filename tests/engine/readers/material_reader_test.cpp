/*
 * Parses Material blocks into the list of a scene's first interface, then checks the materials,
 * the lookup by name and the texture operations. A fake interface makes materials and textures in
 * memory and counts device updates. The fixture starts the material code before any parse and,
 * after deleting the scene, clears the global reader and hooks so that nothing carries over to the
 * next test.
 */
#include "engine/readers/material_reader.h"

#include "../engine_state_guard.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/material_ops.h"
#include "engine/language/parser.h"
#include "engine/objects/material.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An interface whose materials make plain textures, as a device's do.
struct TexturingRI : RI {
    struct Material : e3dMaterial {
        int defined = 0;
        // Returns the new count, which is never zero on a first call, so it serves both as a
        // success result and as a record of how often it ran.
        std::int32_t Define() override { return ++defined; }
        e3dTexture *NewTexture(const char *n, const char *path) override {
            auto *t = new e3dTexture;
            e3dName_Set(t->name, n);
            t->ownerPath = path;
            return t;
        }
    };
    e3dObject *NewMaterial() override { return new Material; }
};

struct MaterialReader : ::testing::Test {
    test::EngineStateGuard hooks;
    TexturingRI ri;
    e3dScene *scene = nullptr;
    void SetUp() override {
        e3dMaterials_Start();
        scene = e3dNewScene("MaterialReader", &ri);
    }
    void TearDown() override {
        e3dDeleteScene(scene);
        e3dSceneLanguage_SetReader("Material", nullptr);
        e3dMaterialHooks = e3dMaterialHooksT{};
    }
    // Counts from zero in the order of creation. The checked cast gives null if the entry is not a
    // material.
    e3dMaterial *At(int n) {
        return dynamic_cast<e3dMaterial *>(
            e3dObject_FromHeader(e3dObjectList_At(&ri.materials, n)));
    }
};

TEST_F(MaterialReader, MaterialBlocksFillTheFirstInterfacesList) {
    // The prefix and the default flags are applied as a material is read, so both must be set
    // before the parse.
    scene->SetPrefix("lv_");
    scene->defaultMaterialFlags = 0x2;
    // Stone comes first because glass refers to it by name. SubMaterial fills slot 0, which
    // ModifySubMaterial 0 then needs to exist.
    ASSERT_EQ(scene->ParseScript("Material stone { phong Texture s.tga { } } "
                                 "Material glass { SubMaterial stone ModifySubMaterial 0 stone }",
                                 1, nullptr),
              1);
    ASSERT_EQ(ri.materials.count, 2);
    e3dMaterial *stone = At(0);
    e3dMaterial *glass = At(1);
    EXPECT_STREQ(stone->name, "lv_stone");
    EXPECT_EQ(stone->kind, e3dTAG_MATERIAL);
    EXPECT_TRUE(stone->flags & e3dMAT_TWO_SIDED); // default material flags in the options
    EXPECT_EQ(stone->shading, e3dSHADING_PHONG);
    ASSERT_NE(stone->texture, nullptr);
    EXPECT_EQ(glass->SubMaterialAt(0)->number, 0);

    // Read again: the same material, and its device update once the scene is prepared.
    scene->flags |= e3dSCENE_PREPARED;
    ASSERT_EQ(scene->ParseScript("Material stone { gouraud }", 1, nullptr), 1);
    EXPECT_EQ(ri.materials.count, 2);
    EXPECT_EQ(stone->shading, e3dSHADING_GOURAUD);
    EXPECT_EQ(static_cast<TexturingRI::Material *>(stone)->defined, 1);

    // The dispatcher's finder: by name, case ignored, and the first for a null name.
    EXPECT_EQ(e3dMaterialOp_Find(scene, "LV_GLASS"), e3dWord_FromPtr(glass));
    EXPECT_EQ(e3dMaterialOp_Find(scene, nullptr), e3dWord_FromPtr(stone));
    EXPECT_EQ(e3dMaterialOp_Find(scene, "none"), 0u);
    int notAScene;
    EXPECT_EQ(e3dMaterialOp_Find(&notAScene, nullptr), 0u);
}

TEST_F(MaterialReader, AFailingMaterialEndsTheParse) {
    // Material m has no slot 1 to modify, so its block fails. It is already in the list by then,
    // and n is never reached, which leaves a count of 1.
    EXPECT_EQ(scene->ParseScript("Material m { ModifySubMaterial 1 x } Material n { }", 1, nullptr),
              0);
    EXPECT_EQ(ri.materials.count, 1);
}

TEST_F(MaterialReader, SubTextureFrameAndUploadOperations) {
    ASSERT_EQ(scene->ParseScript("Material m { Texture t { SubTextures w000.tga 4 32 32 2 2 } }", 1,
                                 nullptr),
              1);
    e3dTexture *t = At(0)->texture;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->subTextures, nullptr);
    // The frame count is set by hand to give the clamp a known limit: frame 9 of 4 becomes 3, the
    // last index. The call returns 1 here and for a refused address, so the result does not tell
    // the two apart.
    t->subTextures->frameCount = 4;
    EXPECT_EQ(e3dTextureOp_SetSubTexture(t, 9), 1u);
    EXPECT_EQ(t->subTextures->currentFrame, 3);
    // Addresses that are no texture are refused without being used.
    int junk = 0;
    EXPECT_EQ(e3dTextureOp_SetSubTexture(&junk, 1), 1u);
    EXPECT_EQ(e3dTextureOp_Transfer(&junk, true, &e3dPixelFormat_RGB888, &junk, 1, 1, 0), 1u);
    EXPECT_EQ(e3dMaterialOp_Update(&junk), 1u);
}

} // namespace
