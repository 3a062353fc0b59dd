/*
 * Runs material and texture script blocks through the token stream and compares the resulting
 * fields and flags with expected values. The fixture makes a scene, and its Read helper passes a
 * text to ReadScript and can report the first token left over. Tables of text and check function
 * cover the words of a material block and of a texture's option block. Further tests cover
 * override, sub-materials, render flags, copying, pixel transfer, sub-texture frames and draw
 * hooks. The hooks and the current scene are global state, so the fixture resets the hooks around
 * each test.
 */
#include "engine/objects/material.h"

#include "base/text/token_stream.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A texture whose pixels live in memory, so upload and download have somewhere to go.
struct MemoryTexture : e3dTexture {
    std::vector<std::uint8_t> pixels;
    // Counts calls of Lock, so a test can tell that one upload takes exactly one lock.
    int locks = 0;
    void *Lock(std::int32_t) override {
        ++locks;
        // An empty vector may still return a non-null data pointer, so the case without pixels is
        // turned into null explicitly.
        return pixels.empty() ? nullptr : pixels.data();
    }
};

// A material whose factory makes plain textures, as the device's material does.
struct TestMaterial : e3dMaterial {
    // Counts factory calls; the copy test uses it to prove that the target made its own texture.
    int made = 0;
    e3dTexture *NewTexture(const char *n, const char *path) override {
        ++made;
        // The new texture is handed to the caller as a raw pointer; this struct keeps no reference
        // to it and does not free it.
        auto *t = new e3dTexture;
        e3dName_Set(t->name, n);
        t->ownerPath = path;
        return t;
    }
};

struct MaterialTest : ::testing::Test {
    e3dScene *scene = nullptr;
    void SetUp() override {
        scene = e3dNewScene("MaterialTest", nullptr);
        // With the override flag set, a block first resets what earlier blocks set. Clearing it
        // here makes accumulation the starting point, and tests that need override switch it on
        // around a single read.
        scene->flags &= ~std::uint32_t(e3dSCENE_OVERRIDE);
        scene->SetPrefix(nullptr);
        // The hooks are one global table. Without the reset here and in TearDown, a lambda
        // installed by one test would answer lookups in the next.
        e3dMaterialHooks = e3dMaterialHooksT{};
    }
    void TearDown() override { e3dMaterialHooks = e3dMaterialHooksT{}; }

    // Reads a block into m; the stream stays open for what follows in `rest`.
    std::int32_t Read(e3dMaterial &m, const std::string &text, std::string *rest = nullptr) {
        // The stream is opened on the text with an explicit length and lives for this call only,
        // so the leftover token has to be fetched before returning.
        e3dTokenStream s;
        s.OpenString(text.data(), std::int32_t(text.size()));
        std::int32_t r = m.ReadScript(scene, &s);
        if (rest) {
            // One element more than the token limit leaves room for the terminating zero.
            std::vector<char> token(size_t(s.TokenLimit()) + 1);
            // Clearing first means that an empty result stands for no further token, whatever the
            // caller's string held before.
            rest->clear();
            if (s.ReadToken(0, token.data()) > 0)
                *rest = token.data();
        }
        return r;
    }
};

// The option bits of a freshly constructed material. Tests compare against them to tell a reset
// from bits that merely happen to be off.
constexpr std::uint32_t kDefaultOptions = e3dMAT_DEPTH_WRITE | e3dMAT_DEPTH_TEST;

TEST_F(MaterialTest, ConstructionDefaults) {
    e3dMaterial m;
    EXPECT_EQ(m.kind, e3dTAG_MATERIAL);
    EXPECT_EQ(m.flags, kDefaultOptions);
    EXPECT_FLOAT_EQ(m.ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(m.diffuse[2], 1.0f);
    EXPECT_FLOAT_EQ(m.particleParams[0], 100.0f);
    EXPECT_FLOAT_EQ(m.particleParams[1], 100.0f);
    EXPECT_FLOAT_EQ(m.transparencyValue, 1.0f);
    e3dTexture t;
    EXPECT_EQ(t.kind, e3dTAG_TEXTURE);
    EXPECT_FLOAT_EQ(t.scaleU, 1.0f);
    EXPECT_FLOAT_EQ(t.alphaCompare, -1.0f);
}

// Pairs a block text with the checks to run on the material that was read from it.
struct BlockCase {
    const char *text;
    std::function<void(const TestMaterial &)> check;
};

// Words are matched without regard to case, which is why the texts mix spellings. Where two words
// in a block set the same property, the later one wins.
TEST_F(MaterialTest, MaterialBlockWords) {
    const BlockCase cases[] = {
        {"{ Diffuse 2 0.5 -1 }",
         [](const TestMaterial &m) {
             // Colour components are clamped to the range 0 to 1 as they are read: 2 becomes 1,
             // 0.5 stays and -1 becomes 0.
             EXPECT_FLOAT_EQ(m.diffuse[0], 1.0f);
             EXPECT_FLOAT_EQ(m.diffuse[1], 0.5f);
             EXPECT_FLOAT_EQ(m.diffuse[2], 0.0f);
         }},
        {"{ Diffuse256 255 128 0 }",
         [](const TestMaterial &m) {
             EXPECT_FLOAT_EQ(m.diffuse[0], 1.0f);
             // The 256 form divides by 255, so 128 gives 128 / 255 = 0.50196, hence the tolerance.
             EXPECT_NEAR(m.diffuse[1], 0.502f, 0.001f);
             EXPECT_FLOAT_EQ(m.diffuse[2], 0.0f);
         }},
        {"{ ambient256 510 -3 51 specular 0.25 7 0 }",
         [](const TestMaterial &m) {
             // Clamping applies to the 256 form too: 510 / 255 = 2 becomes 1, -3 becomes 0, and 51
             // / 255 = 0.2 passes unchanged.
             EXPECT_FLOAT_EQ(m.ambient[0], 1.0f);
             EXPECT_FLOAT_EQ(m.ambient[1], 0.0f);
             EXPECT_FLOAT_EQ(m.ambient[2], 0.2f);
             EXPECT_FLOAT_EQ(m.specular[0], 0.25f);
             EXPECT_FLOAT_EQ(m.specular[1], 1.0f);
         }},
        {"{ Specular256 255 255 255 }",
         [](const TestMaterial &m) { EXPECT_FLOAT_EQ(m.specular[1], 1.0f); }},
        {"{ wrapu wrapv }",
         [](const TestMaterial &m) {
             // Each word sets one bit and leaves the other's alone, so both bits must be present
             // in the masked value.
             EXPECT_EQ(m.flags & (e3dMAT_WRAP_U | e3dMAT_WRAP_V), e3dMAT_WRAP_U | e3dMAT_WRAP_V);
         }},
        {"{ WRAPUV twosides }",
         [](const TestMaterial &m) { EXPECT_EQ(m.flags >> 16 & 0xE, 0xEu); }},
        {"{ Fill_WireFrame Phong }",
         [](const TestMaterial &m) {
             EXPECT_EQ(m.fill, e3dFILL_WIREFRAME);
             EXPECT_EQ(m.shading, e3dSHADING_PHONG);
             // A shading word also turns on the lit bit in the render mode part of the flags,
             // whereas the fill word leaves that part alone.
             EXPECT_EQ(m.flags & e3dMATMODE_MASK, e3dMATMODE_LIT);
         }},
        {"{ Fill_Point Metal Fill_Solid None }",
         [](const TestMaterial &m) {
             EXPECT_EQ(m.fill, e3dFILL_SOLID);
             EXPECT_EQ(m.shading, e3dSHADING_NONE);
             // None takes the lit bit away again, even though Metal stood earlier in the block.
             EXPECT_EQ(m.flags & e3dMATMODE_MASK, 0u);
         }},
        {"{ lambert Shininess 12.5 Strength 40 }",
         [](const TestMaterial &m) {
             EXPECT_EQ(m.shading, e3dSHADING_LAMBERT);
             EXPECT_FLOAT_EQ(m.shininess, 12.5f);
             EXPECT_FLOAT_EQ(m.strength, 40.0f);
         }},
        {"{ gouraud no_zwrite no_ztest transgroup_sorting }",
         [](const TestMaterial &m) {
             // Both depth bits are on by default, so the two "no_" words must remove them while
             // the sorting word adds its own bit. The mask leaves just these three bits to
             // compare.
             EXPECT_EQ(m.flags & (kDefaultOptions | e3dMAT_SORTED), e3dMAT_SORTED);
         }},
        {"{ no_zwrite zwrite no_ztest ztest transpgroup_sorting no_sorting }",
         [](const TestMaterial &m) {
             // Each "no_" word is undone by its counterpart and the sorting word by no_sorting,
             // which leaves exactly the defaults. The sorting word is accepted in two spellings,
             // here with "transp" and in the case above with "trans".
             EXPECT_EQ(m.flags & (kDefaultOptions | e3dMAT_SORTED), kDefaultOptions);
         }},
        {"{ particles_params 3 4 distance_detail 10 20 }",
         [](const TestMaterial &m) {
             // Giving the parameters is enough to switch the feature on; the separate word
             // "particles" is not needed with them.
             EXPECT_TRUE(m.flags & e3dMAT_PARTICLES);
             EXPECT_TRUE(m.flags & e3dMAT_DISTANCE_DETAIL);
             EXPECT_FLOAT_EQ(m.particleParams[1], 4.0f);
             EXPECT_FLOAT_EQ(m.distanceDetail[0], 10.0f);
             EXPECT_FLOAT_EQ(m.distanceDetail[1], 20.0f);
         }},
        {"{ particles }", [](const TestMaterial &m) { EXPECT_TRUE(m.flags & e3dMAT_PARTICLES); }},
        {"{ Transparency { blending 0.25 } }",
         [](const TestMaterial &m) {
             // A Transparency block acts on the material itself and makes no texture. Besides
             // storing mode and value it stops depth writing and turns sorting on, so code that
             // changes the transparency must keep these flags in step.
             EXPECT_EQ(m.transparencyMode, std::int32_t(e3dTEX_BLENDING));
             EXPECT_FLOAT_EQ(m.transparencyValue, 0.25f);
             EXPECT_FALSE(m.flags & e3dMAT_DEPTH_WRITE);
             EXPECT_TRUE(m.flags & e3dMAT_SORTED);
             EXPECT_EQ(m.texture, nullptr);
         }},
        {"{ Texture wall.tga { bilinear Scaling 2 3 } LightMap lm.tga { additive } }",
         [](const TestMaterial &m) {
             // A failed ASSERT leaves just this lambda, which is enough to protect the
             // dereferences below it.
             ASSERT_NE(m.texture, nullptr);
             ASSERT_NE(m.lightMap, nullptr);
             EXPECT_STREQ(m.texture->name, "wall.tga");
             EXPECT_EQ(m.texture->kind, e3dTAG_TEXTURE);
             EXPECT_TRUE(m.texture->flags & e3dTEX_BILINEAR);
             EXPECT_FLOAT_EQ(m.texture->scaleV, 3.0f);
             EXPECT_EQ(m.lightMap->flags & e3dTEX_BLEND_MASK, std::uint32_t(e3dTEX_ADDITIVE));
             // The map flags are compared as a whole: each map that was read adds its own bit and
             // nothing else is set.
             EXPECT_EQ(m.mapFlags, e3dMAP_TEXTURE | e3dMAP_LIGHT_MAP);
         }},
        {"{ BumpMap b { envmap } }",
         [](const TestMaterial &m) {
             EXPECT_EQ(m.mapFlags, e3dMAP_BUMP_MAP);
             // envmap is an option of the texture, yet it also raises two flags on the material:
             // the option bit and the environment bit of the render mode. UpdateRenderFlags later
             // derives the second from the first.
             EXPECT_TRUE(m.flags & e3dMAT_ENVIRONMENT_MAP);
             EXPECT_TRUE(m.flags & e3dMATMODE_ENVIRONMENT);
         }},
        {"{ SlideMap one { } copy }",
         [](const TestMaterial &m) {
             // This is an equality, so after "copy" the flags are just e3dMAP_COPY. The texture
             // made by SlideMap stays and keeps its name.
             EXPECT_EQ(m.mapFlags, e3dMAP_COPY);
             ASSERT_NE(m.texture, nullptr);
             EXPECT_STREQ(m.texture->name, "one");
         }},
        {"{ SubMaterial other copy }",
         [](const TestMaterial &m) {
             // No texture yet: "copy" makes one named after the sub-material.
             ASSERT_NE(m.texture, nullptr);
             EXPECT_STREQ(m.texture->name, "other");
             // The copy word does not use up the sub-material: it is still in the list, and the
             // flag that announces the list is set.
             EXPECT_EQ(m.subMaterials.count, 1);
             EXPECT_TRUE(m.flags & e3dMAT_SUB_MATERIALS);
         }},
        {"{ userdata: IS { 7 text } }",
         [](const TestMaterial &m) {
             ASSERT_NE(m.userData, nullptr);
             // The first value in the braces is stored as a 32-bit integer at the very start of
             // the user data block.
             EXPECT_EQ(*static_cast<const std::int32_t *>(m.userData), 7);
         }},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.text);
        // A new material for each text keeps flags and colours of one case from satisfying the
        // checks of the next.
        TestMaterial m;
        e3dName_Set(m.name, "m");
        EXPECT_EQ(Read(m, c.text), 1);
        c.check(m);
    }
}

TEST_F(MaterialTest, TextureWithoutOptionsEndsTheMaterialAtTheNextUnknownWord) {
    TestMaterial m;
    std::string rest;
    // The texture's options consume the material's "}"; "gouraud" is still the material's,
    // "Mesh" is not and is left for the parser.
    EXPECT_EQ(Read(m, "{ Texture wall } gouraud Mesh box { }", &rest), 1);
    ASSERT_NE(m.texture, nullptr);
    EXPECT_EQ(m.shading, e3dSHADING_GOURAUD);
    // Read fetches one token after ReadScript has returned, so getting "Mesh" proves that the
    // unknown word was put back and not swallowed.
    EXPECT_EQ(rest, "Mesh");
}

TEST_F(MaterialTest, OverrideClearsBeforeReadingAgain) {
    TestMaterial m;
    ASSERT_EQ(Read(m, "{ phong twosides Texture t { } Transparency { additive } }"), 1);
    // The flag is on for the second read only. An empty block then shows the reset by itself,
    // since no word in it sets anything.
    scene->flags |= e3dSCENE_OVERRIDE;
    ASSERT_EQ(Read(m, "{ }"), 1);
    scene->flags &= ~std::uint32_t(e3dSCENE_OVERRIDE);
    EXPECT_EQ(m.shading, e3dSHADING_NONE);
    EXPECT_EQ(m.mapFlags, 0);
    EXPECT_EQ(m.transparencyMode, 0);
    // Equality with the defaults means that the two-sided bit is gone and both depth bits are on.
    EXPECT_EQ(m.flags & e3dMAT_OPTIONS_MASK, kDefaultOptions);
}

TEST_F(MaterialTest, WithoutOverrideASecondBlockKeepsWhatItDoesNotSet) {
    TestMaterial m;
    ASSERT_EQ(Read(m, "{ phong twosides }"), 1);
    // The same empty block as in the override test, but with the flag clear: a block changes just
    // what its words name.
    ASSERT_EQ(Read(m, "{ }"), 1);
    EXPECT_EQ(m.shading, e3dSHADING_PHONG);
    EXPECT_TRUE(m.flags & e3dMAT_TWO_SIDED);
}

TEST_F(MaterialTest, FailuresOfTheBlock) {
    e3dMaterial base; // its factory makes no textures
    e3dName_Set(base.name, "plain");
    EXPECT_EQ(Read(base, "{ Texture t { } }"), 0);
    EXPECT_EQ(Read(base, "{ LightMap t { } }"), 0);
    TestMaterial m;
    // The index is taken modulo the number of sub-materials, so with none in the list there is
    // nothing to select and the block fails.
    EXPECT_EQ(Read(m, "{ ModifySubMaterial 0 x }"), 0);
}

TEST_F(MaterialTest, SubMaterialsArePrefixedAndNumbered) {
    scene->SetPrefix("pre_");
    // The hook is asked for the prefixed name, so "b" arrives as "pre_b" and gets number 5. Other
    // names get -1, which stands for not found.
    e3dMaterialHooks.materialNumber = [](e3dScene *, const char *n) {
        return std::strcmp(n, "pre_b") == 0 ? 5 : -1;
    };
    TestMaterial m;
    // The list is a, c. Index 2 modulo 2 is 0, so entry 0 takes the number of "pre_b", which is 5.
    // Index 1 takes the number of "pre_zz", which is unknown, so -1.
    ASSERT_EQ(Read(m, "{ SubMaterial a SubMaterial c ModifySubMaterial 2 b ModifySubMaterial "
                      "1 zz }"),
              1);
    scene->SetPrefix(nullptr);
    ASSERT_EQ(m.subMaterials.count, 2);
    // ModifySubMaterial replaces the number; the entry keeps the name it was added with.
    EXPECT_STREQ(m.SubMaterialAt(0)->name, "pre_a");
    EXPECT_EQ(m.SubMaterialAt(0)->number, 5); // 2 modulo 2
    EXPECT_EQ(m.SubMaterialAt(1)->number, -1);
    // Negative indices wrap as well: with two entries, -1 means the last one.
    EXPECT_EQ(m.SubMaterialAt(-1), m.SubMaterialAt(1));
}

TEST_F(MaterialTest, LinkWithoutPropertyTablesIsLoggedAndTheBlockGoesOn) {
    TestMaterial m;
    EXPECT_EQ(Read(m, "{ link a b c phong }"), 1);
    // Reaching phong shows that link consumed its three arguments although it could not use them.
    EXPECT_EQ(m.shading, e3dSHADING_PHONG);
}

// The check also receives the scene, because some options raise a flag there as well as changing
// the texture.
struct OptionCase {
    const char *text;
    std::function<void(const e3dTexture &, const e3dScene &)> check;
};

TEST_F(MaterialTest, TextureOptionWords) {
    const OptionCase cases[] = {
        {"{ colorkey 0.2 0.4 0.6 }",
         [](const e3dTexture &t, const e3dScene &) {
             EXPECT_TRUE(t.flags & e3dTEX_COLOR_KEY);
             for (int i = 0; i < 3; ++i) {
                 // A plain colour key is a range of one colour, so low and high get the same
                 // values: 0.2, 0.4 and 0.6.
                 EXPECT_FLOAT_EQ(t.colorKeyLow[i], 0.2f * float(i + 1));
                 EXPECT_FLOAT_EQ(t.colorKeyHigh[i], 0.2f * float(i + 1));
             }
         }},
        {"{ colorkey256 255 0 510 }",
         [](const e3dTexture &t, const e3dScene &) {
             // As with the material colours, 255 / 255 is 1 and 510 / 255 is clamped from 2 to 1.
             EXPECT_FLOAT_EQ(t.colorKeyLow[0], 1.0f);
             EXPECT_FLOAT_EQ(t.colorKeyHigh[2], 1.0f);
         }},
        {"{ colorkey_range 0 0.1 2 0.5 0.6 -1 }",
         [](const e3dTexture &t, const e3dScene &) {
             // The first three numbers are the low end and the next three the high end. Both ends
             // are clamped: 2 becomes 1 and -1 becomes 0.
             EXPECT_FLOAT_EQ(t.colorKeyLow[2], 1.0f);
             EXPECT_FLOAT_EQ(t.colorKeyHigh[0], 0.5f);
             EXPECT_FLOAT_EQ(t.colorKeyHigh[2], 0.0f);
         }},
        {"{ Weight 0.5 Size 64 32 alphacmp 0.5 }",
         [](const e3dTexture &t, const e3dScene &) {
             EXPECT_FLOAT_EQ(t.weight, 0.5f);
             EXPECT_EQ(t.width, 64);
             EXPECT_EQ(t.height, 32);
             EXPECT_FLOAT_EQ(t.alphaCompare, 0.5f);
         }},
        {"{ Offset 0.1 0.2 OffsetInc 0.3 0.4 }",
         [](const e3dTexture &t, const e3dScene &s) {
             // A texture that moves needs work at run time, so these options mark both the
             // texture, as animated, and the scene, with e3dSCENE_RI_UPDATE.
             EXPECT_TRUE(t.flags & e3dTEX_OFFSET_ANIMATION);
             EXPECT_FLOAT_EQ(t.offsetV, 0.2f);
             EXPECT_FLOAT_EQ(t.offsetIncU, 0.3f);
             EXPECT_TRUE(s.flags & e3dSCENE_RI_UPDATE);
         }},
        {"{ Rotation 0.5 0.25 45 RotationInc 2 }",
         [](const e3dTexture &t, const e3dScene &s) {
             EXPECT_TRUE(t.flags & e3dTEX_ROTATION_ANIMATION);
             // The three numbers of Rotation are the centre in u and v and then the angle;
             // RotationInc takes a single number.
             EXPECT_FLOAT_EQ(t.rotationCentreU, 0.5f);
             EXPECT_FLOAT_EQ(t.rotationCentreV, 0.25f);
             EXPECT_FLOAT_EQ(t.rotationAngle, 45.0f);
             EXPECT_FLOAT_EQ(t.rotationInc, 2.0f);
             EXPECT_TRUE(s.flags & e3dSCENE_RI_UPDATE);
         }},
        {"{ persp bilinear envmap palettized alpha alphakey hires }",
         [](const e3dTexture &t, const e3dScene &) {
             // The flags are compared as a whole, so this also proves that a new texture starts
             // with no flags and that these words set no others.
             EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_PERSPECTIVE | e3dTEX_BILINEAR |
                                              e3dTEX_ENVIRONMENT_MAP | e3dTEX_PALETTIZED |
                                              e3dTEX_ALPHA | e3dTEX_ALPHA_KEY | e3dTEX_HIGH_RES));
         }},
        {"{ bilinear linear Perspective highres }",
         [](const e3dTexture &t, const e3dScene &) {
             // linear removes the bit that bilinear set. Perspective and highres are longer
             // spellings of persp and hires and set the same bits.
             EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_PERSPECTIVE | e3dTEX_HIGH_RES));
         }},
        {"{ modulate average }",
         [](const e3dTexture &t, const e3dScene &) {
             // The blend words share one masked field of the flags, so a later word replaces the
             // earlier one instead of being added to it.
             EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_AVERAGE));
         }},
        {"{ max enlight }",
         [](const e3dTexture &t, const e3dScene &) {
             EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_ENLIGHT));
         }},
        {"{ blending 0.3 alphablending }",
         [](const e3dTexture &t, const e3dScene &) {
             EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_ALPHA_BLENDING));
             // The 0.3 belonged to blending; switching to alphablending puts the factor back to 1.
             EXPECT_FLOAT_EQ(t.blendFactor, 1.0f);
         }},
        {"{ SubTextures walk000.tga 10 128 64 4 2 }",
         [](const e3dTexture &t, const e3dScene &) {
             ASSERT_NE(t.subTextures, nullptr);
             // The arguments come in a fixed order: image name, number of frames, sheet width and
             // height, then columns and rows.
             EXPECT_STREQ(t.subTextures->imageName, "walk000.tga");
             EXPECT_EQ(t.subTextures->frameCount, 10);
             EXPECT_EQ(t.subTextures->sheetWidth, 128);
             EXPECT_EQ(t.subTextures->sheetHeight, 64);
             EXPECT_EQ(t.subTextures->columns, 4);
             EXPECT_EQ(t.subTextures->rows, 2);
         }},
        {"{ UserEffect Nothing here is text\n bilinear }",
         [](const e3dTexture &t, const e3dScene &s) {
             // No effect hook is installed here, so the lookup gives -1 and the flag stays clear,
             // but the text is kept. It runs to the end of the line, which is why bilinear after
             // the newline is read as an option again.
             EXPECT_EQ(t.userEffectNumber, -1);
             EXPECT_FALSE(t.flags & e3dTEX_USER_EFFECT);
             EXPECT_STREQ(t.userEffectText, "here is text");
             EXPECT_TRUE(t.flags & e3dTEX_BILINEAR);
             EXPECT_TRUE(s.flags & e3dSCENE_RI_UPDATE);
         }},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one scene. Without clearing the flag, a case that fails to raise it
        // would pass because an earlier one did.
        scene->flags &= ~std::uint32_t(e3dSCENE_RI_UPDATE);
        e3dTexture t;
        e3dTokenStream s;
        s.OpenString(c.text, std::int32_t(std::strlen(c.text)));
        EXPECT_EQ(t.ReadOptions(scene, &s), 1);
        c.check(t, *scene);
    }
}

TEST_F(MaterialTest, UserEffectFoundInTheRegistry) {
    e3dMaterialHooks.effectNumber = [](const char *n) {
        // The registered effect has number 0, so found must mean "not -1"; a test for a nonzero
        // number would miss it.
        return std::strcmp(n, "Film") == 0 ? 0 : -1;
    };
    e3dTexture t;
    const char text[] = "{ UserEffect Film intro.avi }";
    e3dTokenStream s;
    // sizeof counts the terminating zero, which is not part of the script.
    s.OpenString(text, std::int32_t(sizeof text - 1));
    EXPECT_EQ(t.ReadOptions(scene, &s), 1);
    EXPECT_EQ(t.userEffectNumber, 0);
    EXPECT_TRUE(t.flags & e3dTEX_USER_EFFECT);
}

// A result of -1 means that a closing brace came without an opening one, so it belonged to the
// surrounding block. The material reader needs this to know that its own brace has been consumed.
// A closed block, a block cut off by the end of the text and an empty text give 1.
TEST_F(MaterialTest, OptionBlockResults) {
    struct {
        const char *text;
        std::int32_t result;
    } cases[] = {{"} x", -1}, {"bilinear } x", -1}, {"{ } x", 1}, {"{ bilinear", 1}, {"", 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        e3dTexture t;
        e3dTokenStream s;
        s.OpenString(c.text, std::int32_t(std::strlen(c.text)));
        EXPECT_EQ(t.ReadOptions(scene, &s), c.result);
    }
}

TEST_F(MaterialTest, OverrideResetsTextureOptions) {
    e3dTexture t;
    // e3dTEX_CLONE is the one bit that has to survive the reset; the filter and blend bits must
    // go.
    t.flags = e3dTEX_CLONE | e3dTEX_BILINEAR | e3dTEX_ADDITIVE;
    t.scaleU = 4.0f;
    t.offsetU = 0.5f;
    t.rotationInc = 3.0f;
    t.blendFactor = 0.2f;
    t.alphaCompare = 0.7f;
    scene->flags |= e3dSCENE_OVERRIDE;
    e3dTokenStream s;
    // The length 3 is exactly the text "{ }", so whatever the checks find changed comes from the
    // override alone.
    s.OpenString("{ }", 3);
    EXPECT_EQ(t.ReadOptions(scene, &s), 1);
    scene->flags &= ~std::uint32_t(e3dSCENE_OVERRIDE);
    EXPECT_EQ(t.flags, std::uint32_t(e3dTEX_CLONE));
    EXPECT_FLOAT_EQ(t.scaleU, 1.0f);
    EXPECT_FLOAT_EQ(t.offsetU, 0.0f);
    EXPECT_FLOAT_EQ(t.rotationInc, 0.0f);
    EXPECT_FLOAT_EQ(t.blendFactor, 1.0f);
    EXPECT_FLOAT_EQ(t.alphaCompare, -1.0f);
}

TEST_F(MaterialTest, RenderFlagsFollowTheSceneMasks) {
    TestMaterial m;
    m.shading = e3dSHADING_GOURAUD;
    m.flags |= e3dMAT_ENVIRONMENT_MAP;
    // UpdateRenderFlags takes no scene argument and reads the masks from the current scene, so
    // this must be set before the first call.
    e3dCurrentScene = scene;
    scene->materialForceMask = 0;
    // -1 has each bit set, so the render mask lets everything through, and a force mask of 0 adds
    // nothing.
    scene->materialRenderMask = -1;
    EXPECT_EQ(m.UpdateRenderFlags(), e3dMATMODE_LIT | e3dMATMODE_ENVIRONMENT);
    scene->materialForceMask = 0x10;
    // The lit and environment bits make 0x5, and the forced bit 0x10 is added to give 0x15.
    EXPECT_EQ(m.UpdateRenderFlags(), 0x15u);
    scene->materialRenderMask = 0;
    // The render mask is applied after the force mask, so a mask of 0 removes forced bits too.
    EXPECT_EQ(m.UpdateRenderFlags(), 0u);
    // The calls rewrite the render mode bits only; the option bits they are derived from must come
    // through unchanged.
    EXPECT_EQ(m.flags & e3dMAT_OPTIONS_MASK, kDefaultOptions | e3dMAT_ENVIRONMENT_MAP);
    scene->materialForceMask = 0;
    scene->materialRenderMask = -1;
    // An unknown shading number must not count as lit.
    m.shading = 9;
    EXPECT_EQ(m.UpdateRenderFlags() & e3dMATMODE_LIT, 0u);
}

TEST_F(MaterialTest, CopyToGivesTheOtherItsOwnMapsAndSharesTheRest) {
    TestMaterial from;
    e3dName_Set(from.name, "from");
    ASSERT_EQ(Read(from, "{ phong diffuse 0.5 0.5 0.5 Texture t { additive Scaling 2 2 } "
                         "SubMaterial s }"),
              1);
    // Any heap block will do: the test compares the address and does not look at the contents.
    from.rendererData = std::malloc(16);
    from.fourthColor[1] = 0.75f;
    TestMaterial to;
    from.CopyTo(&to);
    EXPECT_EQ(to.shading, e3dSHADING_PHONG);
    EXPECT_FLOAT_EQ(to.diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(to.fourthColor[1], 0.75f);
    EXPECT_EQ(to.rendererData, from.rendererData);
    // The renderer data now has two holders. The flag marks the copy as the one that does not own
    // it, and the original must stay unmarked.
    EXPECT_TRUE(to.flags & e3dMAT_SHARED);
    EXPECT_FALSE(from.flags & e3dMAT_SHARED);
    ASSERT_NE(to.texture, nullptr);
    EXPECT_NE(to.texture, from.texture);
    // The texture is made by the factory of the target, not of the source, and is a separate
    // object with the options copied over.
    EXPECT_EQ(to.made, 1);
    EXPECT_STREQ(to.texture->name, "t");
    EXPECT_FLOAT_EQ(to.texture->scaleU, 2.0f);
    EXPECT_EQ(to.texture->flags & e3dTEX_BLEND_MASK, std::uint32_t(e3dTEX_ADDITIVE));
    ASSERT_EQ(to.subMaterials.count, 1);
    EXPECT_STREQ(to.subMaterials.head->name, "s");
    // Destroying the copy leaves the shared renderer data to the original (no double free).
    to.Destroy();
    EXPECT_EQ(to.texture, nullptr);
}

TEST_F(MaterialTest, TextureCopyToClearsPixmapSubTexturesAndUserData) {
    e3dTexture a, b;
    a.flags = e3dTEX_BILINEAR;
    a.width = 8;
    a.colorKeyHigh[1] = 0.5f;
    e3dName_Set(a.name, "a");
    e3dName_Set(b.name, "b");
    // The target starts with both pointers filled, so the null checks below show that the copy
    // cleared them and did not just find them empty.
    b.subTextures = static_cast<e3dSubTextures *>(std::calloc(1, sizeof(e3dSubTextures)));
    b.userData = std::malloc(4);
    a.CopyTo(&b);
    EXPECT_EQ(b.flags, std::uint32_t(e3dTEX_BILINEAR));
    EXPECT_EQ(b.width, 8);
    EXPECT_FLOAT_EQ(b.colorKeyHigh[1], 0.5f);
    EXPECT_EQ(b.subTextures, nullptr);
    EXPECT_EQ(b.userData, nullptr);
    // The name is not copied; a material copy gets its texture names by passing them to the
    // factory.
    EXPECT_STREQ(b.name, "b");
}

TEST_F(MaterialTest, UploadAndDownloadConvertThroughTheLock) {
    MemoryTexture t;
    t.width = 2;
    t.height = 2;
    // Two pixels of 4 bytes give a pitch of 8, and two rows give the 16 bytes below. The caller's
    // side has 3 bytes per pixel, hence its pitch of 6.
    t.pitch = 8;
    t.pixelFormat = e3dPixelFormat_ARGB8888;
    t.pixels.assign(16, 0);
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    t.Upload(rgb, 2, 2, &e3dPixelFormat_RGB888, 6);
    EXPECT_EQ(t.locks, 1);
    std::uint8_t back[12] = {};
    t.Download(back, 2, 2, &e3dPixelFormat_RGB888, 6);
    // Both formats hold 8 bits per channel, so the round trip must return the same bytes without
    // rounding loss.
    EXPECT_EQ(std::memcmp(back, rgb, sizeof rgb), 0);
    // Nothing to lock: nothing happens.
    e3dTexture plain;
    plain.Upload(rgb, 2, 2, &e3dPixelFormat_RGB888, 6);
}

TEST_F(MaterialTest, SubTextureFramesClampAndRestartTheTimer) {
    e3dTexture sheet0, sheet1;
    e3dSubTextureSheet sheets[2] = {{&sheet0, nullptr}, {&sheet1, nullptr}};
    // Each frame holds a sheet number and its u, v corner. Frames 0 and 1 lie on the first sheet,
    // frame 2 on the second.
    e3dSubTextureFrame frames[3] = {{0, 0.0f, 0.0f}, {0, 0.5f, 0.0f}, {1, 0.0f, 0.5f}};
    e3dSubTextures s{};
    s.frameCount = 3;
    s.frames = frames;
    s.sheets = sheets;
    s.sheetCount = 2;
    s.timer = 9;
    // With 3 frames the last index is 2, so 7 is clamped to 2. Setting a frame also clears the
    // timer, whose 9 would otherwise shorten the time the new frame is shown.
    s.SetFrame(7);
    EXPECT_EQ(s.currentFrame, 2);
    EXPECT_EQ(s.timer, 0u);
    float u = -1, v = -1;
    EXPECT_EQ(s.CurrentFrame(&u, &v), &sheet1);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Negative numbers are clamped to the first frame.
    s.SetFrame(-4);
    EXPECT_EQ(s.currentFrame, 0);
    EXPECT_EQ(s.CurrentTexture(), &sheet0);
    // A broken sheet number gives no texture rather than a read past the table.
    frames[0].sheet = 5;
    EXPECT_EQ(s.CurrentTexture(), nullptr);
    e3dSubTextures empty{};
    // With no frames, clamping to the count less one would give -1; the result has to be 0, and no
    // texture may be looked up.
    empty.SetFrame(3);
    EXPECT_EQ(empty.currentFrame, 0);
    EXPECT_EQ(empty.CurrentTexture(), nullptr);
}

TEST_F(MaterialTest, SetEffectStateReachesMapsWithUserEffects) {
    TestMaterial m;
    ASSERT_EQ(Read(m, "{ Texture a { } LightMap b { } }"), 1);
    // Neither map carries a user effect, so nothing takes the state and the result is 0.
    EXPECT_EQ(m.SetEffectState(scene, 3), 0);
    m.lightMap->flags |= e3dTEX_USER_EFFECT;
    EXPECT_EQ(m.SetEffectState(scene, 3), 1);
    EXPECT_EQ(m.lightMap->userEffectState, 3);
    // The texture has no user effect flag, so its state must remain 0 although the call succeeded.
    EXPECT_EQ(m.texture->userEffectState, 0);
}

// The hook lambdas below capture nothing, so they reach the sub-material and the counter through
// these globals.
e3dMaterial *gSubMaterial;
int gDrawCalls;

TEST_F(MaterialTest, CallSubMaterialsCallsTheSecondHook) {
    TestMaterial m, sub;
    // Without sub-materials the result is the material's own address as a word. The cast to
    // e3dObject comes first so that the address of the base part is compared.
    EXPECT_EQ(m.CallSubMaterials(nullptr, 0, 0),
              reinterpret_cast<e3dWord>(static_cast<e3dObject *>(&m)));
    gSubMaterial = &sub;
    gDrawCalls = 0;
    e3dMaterialHooks.materialAt = [](std::int32_t) { return gSubMaterial; };
    sub.secondDrawHook = [](e3dObject *, e3dMaterial *material, std::int32_t first,
                            std::int32_t count) {
        ++gDrawCalls;
        // Returning first + count shows that both numbers arrived; -1 would show that the wrong
        // material was passed.
        return material == gSubMaterial ? first + count : -1;
    };
    m.AddSubMaterial("s", 0);
    m.AddSubMaterial("t", 0);
    // 6 + 2 = 8 is the result of one call, not the sum of both, while the counter shows that both
    // sub-materials were drawn.
    EXPECT_EQ(m.CallSubMaterials(nullptr, 6, 2), 8u);
    EXPECT_EQ(gDrawCalls, 2);
}

TEST_F(MaterialTest, DefaultMaterialText) {
    // The text is itself a script, so its spelling is part of the behaviour: size and additive
    // stand inside the texture's own braces and apply to the texture, not to the material.
    EXPECT_STREQ(E3D_DEFAULT_MATERIAL_TEXT,
                 "material e3d_geom_default { gouraud diffuse 1 1 1 texture *e3d_geom_texture "
                 "{ size 128 128 additive } }");
}

} // namespace
