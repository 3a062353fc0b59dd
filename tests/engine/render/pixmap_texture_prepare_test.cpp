// A texture pixmap read with the scene ("TextureMap material.Texture") is made before its
// texture has a device surface; preparing the scene puts it over that surface.

#include "../engine_fixture.h"
#include "engine/abi/abi.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TexturePixmapPrepare, APixmapReadWithTheSceneGetsItsTexturesSurface) {
    test::EngineStateGuard hooks;
    test::TempDir dir;
    fixture::Bytes tga = fixture::TgaHeader(2, 32, 16, 8, 0x28);
    // The bytes are blue, green, red, alpha, so the image has little red. Full red in the texture
    // can then come from the pipeline's clear alone.
    for (int i = 0; i < 16 * 8; ++i)
        fixture::Append(tga, {0x10, 0x20, 0x30, 0xFF});
    test::WriteFile(dir.File("tex.tga"), std::string(tga.begin(), tga.end()));
    ASSERT_TRUE(test::StartEngine());
    ASSERT_NE(e3dLib_Open(64, 48, 0, 0), nullptr);
    e3dWord scene = e3dLib_Create(0, e3dWord_FromPtr("TexPixPrepare"), 0);
    ASSERT_EQ(test::Do(e3dDO_PARSE_TEXT, scene, 0,
                       e3dWord_FromPtr("Material M { Gouraud Texture tex.tga { } } "
                                       "TextureMap M.Texture { color 1 0 0 1 pipeline: clear }")),
              1u);
    // The word returned by the create call is the scene pointer itself, so the test can look
    // inside the scene without going through the dispatcher.
    e3dScene *s = e3dWord_Ptr<e3dScene>(scene);
    auto *m = dynamic_cast<e3dMaterial *>(
        e3dObject_FromHeader(e3dObjectList_Find(&s->ri[0]->materials, "M")));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->texture, nullptr);
    e3dPixmap *p = e3dPixmap_FromObject(m->texture->pixmap);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 0u); // no surface yet

    ASSERT_TRUE(s->Prepare());
    // Preparing fills in the existing pixmap instead of making a new one, so pointers taken while
    // the scene was read stay valid. Its size now comes from the 16 by 8 image.
    EXPECT_EQ(e3dPixmap_FromObject(m->texture->pixmap), p);
    EXPECT_EQ(p->width, 16u);
    EXPECT_EQ(p->height, 8u);
    ASSERT_NE(p->Lock(0, -1), nullptr);
    p->Unlock(0, -1);
    // Its pipeline reaches the texture.
    EXPECT_TRUE(p->RunPipeline(s));
    const void *texel = m->texture->Lock(e3dLOCK_READ);
    ASSERT_NE(texel, nullptr);
    float rgba[4] = {0, 0, 0, 0};
    // The texel is decoded with the texture's own format, since the device surface need not share
    // the pixmap's layout. This has to happen between Lock and Unlock, while the address is valid.
    m->texture->pixelFormat.Decode(rgba, texel);
    m->texture->Unlock();
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    test::StopEngine();
}

} // namespace
