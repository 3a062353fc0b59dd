/*
 * Defines textures and materials for the DirectX 7 device and checks the surfaces, sizes and
 * states that result. The fixture opens a display, makes a scene, has EndDefineMaterials query the
 * texel formats and makes the interface's context current, after which the tests can call the free
 * dx_ functions. Textures come from generated names, written TGA files or a film, and materials
 * are then set on the device to see which calls reach it. The texture pool, the memory counter,
 * the size limits and the record of the last material set lie outside the fixture, so tests
 * compare with values read beforehand or reset them.
 */
#include "engine/device/dx_texture.h"

#include "base/image/tga.h"
#include "engine/core/object_list.h"
#include "engine/core/render_limits.h"
#include "engine/core/scene_list.h"
#include "engine/device/dx_material.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/language/parser.h"
#include "engine/render/effects.h"
#include "engine/scene/scene_life.h"
#include "platform/display/display.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

// Every byte is 0x80, a flat grey, because the tests that use it look at sizes and sharing, not at
// the picture. A failed ASSERT leaves only this helper; the calling test runs on.
void WriteImage(const std::string &file, int w, int h) {
    std::vector<std::uint8_t> rgb(std::size_t(w * h * 3), 0x80);
    ASSERT_EQ(e3dTga_Write(file.c_str(), w, h, e3dPixelFormat_RGB888, rgb.data(), 0, 24), 1);
}

// A headless display with the device's texel formats queried, current for the texture code.
struct DxTexture : ::testing::Test {
    RI_DirectX7 ri;
    giWindow *display = nullptr;
    e3dScene *scene = nullptr;
    test::TempDir dir;
    void SetUp() override {
        ri.SelectDevice(nullptr, 0);
        display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
        ASSERT_NE(display, nullptr);
        scene = e3dNewScene("DxTexture", &ri);
        ASSERT_EQ(ri.EndDefineMaterials(scene), 1);
        // The dx_ definition functions are not members of the interface and work on the current
        // context, so it has to be set before a test defines anything.
        dx_SetCurrentContext(&ri.context);
        // Zero caps and zero limits mean that an image keeps its own size; a test that wants a
        // size rule sets it itself.
        ri.context.textureCaps = 0;
        e3dMaxTextureWidth = e3dMaxTextureHeight = 0;
    }
    void TearDown() override {
        // The context is a member of ri, so the global pointer to it is cleared before the fixture
        // is destroyed.
        dx_SetCurrentContext(nullptr);
        e3dMaxTextureWidth = e3dMaxTextureHeight = 0;
        e3dDeleteScene(scene);
        if (display)
            display->Close();
        Pump();
    }
    // Only names and sizes the texture; the test still has to define it. Width and height of 0
    // leave the size to the image. The fixture owns the object, so a test calls Release to give up
    // the surface but must not delete the texture.
    dx_Texture *Texture(const char *name, int w = 0, int h = 0) {
        auto *t = new dx_Texture;
        e3dName_Set(t->name, name);
        t->width = w;
        t->height = h;
        owned.emplace_back(t);
        return t;
    }
    // Declared last and so destroyed first: the textures go while ri still exists, though after
    // TearDown has closed the display.
    std::vector<std::unique_ptr<dx_Texture>> owned;
};

TEST_F(DxTexture, GeneratedTexturesNeedASizeAndAreCleared) {
    // This name has no image to take a size from, and no size was given, so the definition fails.
    EXPECT_EQ(dx_DefineSingleTexture(scene, nullptr, Texture("*nosize")), 0);
    std::uint32_t before = dx_Buffers.textureMemory;
    std::int32_t pooled = dx_TexturePool.count;
    dx_Texture *t = Texture("*gen", 32, 32);
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, t), 1);
    ASSERT_NE(t->surface, nullptr);
    EXPECT_EQ(t->surface->Width(), 32);
    EXPECT_EQ(t->pitch, t->surface->Pitch());
    EXPECT_EQ(dx_TexturePool.count, pooled + 1);
    EXPECT_EQ(dx_Buffers.textureMemory, before + t->Bytes());
    // The lookup by name ignores case.
    EXPECT_EQ(ri.FindTexture("*GEN"), t);
    auto *p = static_cast<std::uint8_t *>(t->Lock(e3dLOCK_READ));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    t->Unlock();
    t->Release();
    EXPECT_EQ(dx_Buffers.textureMemory, before);
    EXPECT_EQ(dx_TexturePool.count, pooled);
}

TEST_F(DxTexture, SizesFollowTheDeviceRules) {
    WriteImage(dir.File("odd.tga"), 100, 60);
    WriteImage(dir.File("wide.tga"), 512, 8);
    // Starting from 100 x 60, caps of 0x2 raise each side to the next power of two, 128 x 64, and
    // 0x22 makes the result square as well, 128 x 128. With no caps the size stays. A width limit
    // of 64 cuts 512 x 8 to 64 x 8 and leaves the height alone.
    struct {
        const char *image;
        std::uint32_t caps;
        std::int32_t maxWidth;
        int w, h;
    } cases[] = {{"odd.tga", 0x2, 0, 128, 64},
                 {"odd.tga", 0x22, 0, 128, 128},
                 {"odd.tga", 0, 0, 100, 60},
                 {"wide.tga", 0, 64, 64, 8}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.image);
        ri.context.textureCaps = c.caps;
        e3dMaxTextureWidth = c.maxWidth;
        dx_Texture *t = Texture(c.image);
        ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, t), 1);
        EXPECT_EQ(t->width, c.w);
        EXPECT_EQ(t->height, c.h);
        // Three cases use the same image name. Without the release the next one could become a
        // clone of this texture and take over its surface, sized by the earlier rules.
        t->Release();
    }
}

TEST_F(DxTexture, TexturesOfOneNameShareOneSurface) {
    WriteImage(dir.File("same.tga"), 16, 16);
    dx_Texture *a = Texture("same.tga");
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, a), 1);
    std::uint32_t after = dx_Buffers.textureMemory;
    dx_Texture *b = Texture("SAME.tga");
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, b), 1);
    // The names differ only in case, so the second texture becomes a clone: it points at the first
    // one's surface and adds nothing to the memory count.
    EXPECT_EQ(dx_Buffers.textureMemory, after);
    EXPECT_EQ(b->surface, a->surface);
    EXPECT_TRUE(b->flags & e3dTEX_CLONE);
    EXPECT_EQ(b->cloneSource, a);
    // The owner goes first: the clone's own reference keeps the surface alive.
    a->Release();
    ASSERT_NE(b->surface, nullptr);
    EXPECT_NE(b->Lock(e3dLOCK_READ), nullptr);
    b->Unlock();
    b->Release();
}

TEST_F(DxTexture, AMissingImageGivesAClearedTextureAndTheMaterialStillDefines) {
    dx_Material m;
    m.mapFlags = e3dMAP_TEXTURE;
    m.texture = m.NewTexture("missing.tga", dir.Path().c_str());
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    auto *t = static_cast<dx_Texture *>(m.texture);
    ASSERT_NE(t->surface, nullptr);
    EXPECT_EQ(t->width, 1);
}

TEST_F(DxTexture, BlendModesChooseTheStageStates) {
    // In Direct3D's numbering, operation 4 modulates, 7 adds and 12 blends by the diffuse alpha.
    // The modes that use 12 therefore need the right alpha in the material: 0.5 for an average,
    // the texture's own blendFactor of 0.25 for blending, and 1 for alpha blending.
    struct {
        std::uint32_t blend;
        std::int32_t colourOp;
        float materialAlpha;
    } cases[] = {{e3dTEX_MODULATE, 4, 1.0f},
                 {e3dTEX_AVERAGE, 12, 0.5f},
                 {e3dTEX_ADDITIVE, 7, 1.0f},
                 {e3dTEX_BLENDING, 12, 0.25f},
                 {e3dTEX_ALPHA_BLENDING, 12, 1.0f}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.blend);
        dx_Material m;
        dx_Texture *t = Texture("*blend", 8, 8);
        t->flags = c.blend | e3dTEX_BILINEAR;
        t->blendFactor = 0.25f;
        ASSERT_EQ(dx_DefineSingleTexture(scene, &m, t), 1);
        EXPECT_EQ(t->stageStates[dx_STAGE_COLOR_OP], c.colourOp);
        EXPECT_EQ(t->stageStates[dx_STAGE_MIN_FILTER], 2);
        EXPECT_FLOAT_EQ(m.transparencyValue, c.materialAlpha);
        t->Release();
    }
    dx_Material clamp;
    clamp.flags |= e3dMAT_CLAMP;
    dx_Texture *t = Texture("*clamp", 8, 8);
    ASSERT_EQ(dx_DefineSingleTexture(scene, &clamp, t), 1);
    // Address mode 3 is Direct3D's clamp. It comes from the material's flag, as the texture itself
    // asks for nothing.
    EXPECT_EQ(t->stageStates[dx_STAGE_ADDRESS], 3);
    EXPECT_EQ(t->stageStates[dx_STAGE_COLOR_OP], 2);
    t->Release();
}

TEST_F(DxTexture, MaterialsDefineAndTheirStateIsCached) {
    dx_Material additive;
    e3dName_Set(additive.name, "add");
    additive.transparencyMode = e3dTEX_ADDITIVE;
    additive.shading = e3dSHADING_GOURAUD;
    additive.flags &= ~std::uint32_t(e3dMAT_DEPTH_WRITE);
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &additive), 1);
    EXPECT_EQ(additive.sourceBlend, 2);
    EXPECT_EQ(additive.destinationBlend, 2);
    EXPECT_EQ(additive.alphaBlending, 1);
    EXPECT_EQ(additive.depthWrite, 0);
    EXPECT_EQ(additive.shadeMode, 2);
    dx_Material writes;
    writes.transparencyMode = e3dTEX_ADDITIVE;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &writes), 1);
    EXPECT_EQ(writes.depthWrite, 1); // the depth-write flag overrules the blending
    EXPECT_EQ(writes.shadeMode, 1);

    device3d::Direct3DDevice *d = gi7Framework->GetD3DDevice();
    // Forgets the last material, so that the first set below has to reach the device whatever an
    // earlier test left behind.
    dx_ResetMaterialState();
    d->ResetCalls();
    dx_SetMaterialState(&additive, dx_MATSTATE_IF_CHANGED);
    std::uint64_t first = d->Calls().Total();
    EXPECT_GT(first, 0u);
    dx_SetMaterialState(&additive, dx_MATSTATE_IF_CHANGED);
    EXPECT_EQ(d->Calls().Total(), first);
    // A mode that is neither of the two named ones sends nothing.
    dx_SetMaterialState(&additive, 5);
    EXPECT_EQ(d->Calls().Total(), first);
    dx_SetMaterialState(&additive, dx_MATSTATE_ALWAYS);
    EXPECT_GT(d->Calls().Total(), first);
    std::uint32_t value = 0;
    d->GetRenderState(device3d::D3DRENDERSTATE_SRCBLEND, &value);
    EXPECT_EQ(value, 2u);
    // The materials are locals, so the cache must not go on referring to them after the test.
    dx_ResetMaterialState();
}

// An untextured blended material takes the alpha test of the last texture set, but never of
// one that was freed since.
TEST_F(DxTexture, AFreedTextureIsNoLongerTheLastOneSet) {
    device3d::Direct3DDevice *d = gi7Framework->GetD3DDevice();
    dx_ResetMaterialState();
    // Made with new and not through Texture(), because the test deletes it itself and the fixture
    // would otherwise delete it a second time.
    auto *keyed = new dx_Texture;
    e3dName_Set(keyed->name, "*keyed");
    keyed->width = keyed->height = 8;
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, keyed), 1);
    keyed->alphaCompare = 0.5f;
    dx_Material textured, blended;
    textured.mapFlags = e3dMAP_TEXTURE;
    textured.texture = keyed;
    blended.alphaBlending = 1;
    // The textured material has to come first: the blended one has no texture and picks up the
    // alpha test this one leaves behind.
    dx_SetMaterialState(&textured, dx_MATSTATE_ALWAYS);
    dx_SetMaterialState(&blended, dx_MATSTATE_ALWAYS);
    std::uint32_t test = 0;
    d->GetRenderState(device3d::D3DRENDERSTATE_ALPHATESTENABLE, &test);
    EXPECT_EQ(test, 1u);
    textured.texture = nullptr;
    delete keyed;
    dx_SetMaterialState(&blended, dx_MATSTATE_ALWAYS);
    d->GetRenderState(device3d::D3DRENDERSTATE_ALPHATESTENABLE, &test);
    EXPECT_EQ(test, 0u);
    dx_ResetMaterialState();
}

// The material last set is set again, though unchanged, on the device of a display opened
// anew, and a material made where a freed one was is not taken for it.
TEST_F(DxTexture, ANewDeviceOrANewMaterialIsGivenItsStates) {
    auto blendOn = [] {
        std::uint32_t on = 0;
        gi7Framework->GetD3DDevice()->GetRenderState(device3d::D3DRENDERSTATE_ALPHABLENDENABLE,
                                                     &on);
        return on;
    };
    dx_ResetMaterialState();
    // Placement new puts both materials at one address, which the heap would do only by chance.
    // The buffer needs the type's alignment, and each destructor is called by hand.
    alignas(dx_Material) unsigned char place[sizeof(dx_Material)];
    auto *additive = new (place) dx_Material;
    additive->transparencyMode = e3dTEX_ADDITIVE;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, additive), 1);
    dx_SetMaterialState(additive, dx_MATSTATE_IF_CHANGED);
    ASSERT_EQ(blendOn(), 1u);
    display->Close();
    Pump();
    // Stored in the fixture's member so that TearDown closes the new display. The new device
    // starts with blending off, so the cached material no longer describes it.
    display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(blendOn(), 0u);
    dx_SetMaterialState(additive, dx_MATSTATE_IF_CHANGED);
    EXPECT_EQ(blendOn(), 1u);

    additive->~dx_Material();
    auto *opaque = new (place) dx_Material;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, opaque), 1);
    // The pointer equals that of the material set before, so comparing addresses alone would skip
    // this call and leave blending on.
    dx_SetMaterialState(opaque, dx_MATSTATE_IF_CHANGED);
    EXPECT_EQ(blendOn(), 0u);
    opaque->~dx_Material();
    dx_ResetMaterialState();
}

} // namespace

// The "Film" effect plays a FLIC film into a texture defined from the film's first frame.
TEST_F(DxTexture, TheFilmEffectPlaysFramesIntoTheTexture) {
    test::WriteFile(dir.File("bands.flc"),
                    test::ReadFile(test::SourceDir() + "/tests/data/images/bands.flc"));
    dx_Texture *t = Texture("bands.flc");
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, t), 1);
    ASSERT_EQ(t->width, 16);
    // With the delay at 0, two ticks in a row show two frames and the test need not wait.
    std::strcpy(t->userEffectText, "loop delay 0");
    t->userEffectState = 1;
    auto pixels = [&] {
        auto *p = static_cast<const std::uint8_t *>(t->Lock(e3dLOCK_READ));
        // Copies whole rows by pitch, padding included, so that the bytes can be compared after
        // the texture is unlocked.
        std::vector<std::uint8_t> bytes(p, p + std::size_t(t->pitch) * std::size_t(t->height));
        t->Unlock();
        return bytes;
    };
    std::vector<std::uint8_t> loaded = pixels();
    FXFilm(t, e3dEFFECT_OPEN); // opens without drawing
    EXPECT_EQ(pixels(), loaded);
    FXFilm(t, e3dEFFECT_TICK);
    std::vector<std::uint8_t> first = pixels();
    // The first tick draws the film's first frame, the one the texture was defined from, so
    // nothing changes yet. Only the second tick brings a new picture.
    EXPECT_EQ(first, loaded);
    FXFilm(t, e3dEFFECT_TICK);
    EXPECT_NE(pixels(), first);
    FXFilm(t, e3dEFFECT_CLOSE);
    EXPECT_EQ(t->userEffectState, 1);

    // A film that is not there is logged and the texture's effect stops; the texture stays.
    dx_Texture *gone = Texture("gone.flc", 8, 8);
    ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, gone), 1);
    gone->userEffectState = 1;
    FXFilm(gone, e3dEFFECT_RESTART);
    EXPECT_EQ(gone->userEffectState, 0);
    EXPECT_NE(gone->surface, nullptr);
}
