/*
 * Builds material records byte by byte and feeds them to ReadBinary, which fills a material and
 * returns the position after the record, or null on failure. Record uses the Put helpers to write
 * the bytes low byte first, so the expected values can be worked out from its loop and constants.
 * TestMaterial supplies the texture factory that ReadBinary calls when the record has a texture
 * part. The tests cover decoding, exact length, truncation at each size and a factory that makes
 * nothing.
 */
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct TestMaterial : e3dMaterial {
    e3dTexture *NewTexture(const char *n, const char *) override {
        auto *t = new e3dTexture;
        e3dName_Set(t->name, n);
        return t;
    }
};

void Put16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void PutF(std::vector<std::uint8_t> &b, float f) {
    // Copying the bits through memcpy keeps the float's exact pattern without breaking the
    // aliasing rules.
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// A record: shading, map flags, nine colours, shininess, strength, the texture part when
// asked, a stray word and the end mark.
std::vector<std::uint8_t> Record(std::uint16_t mapFlags, const char *textureName) {
    std::vector<std::uint8_t> b;
    Put16(b, 2);
    Put16(b, mapFlags);
    // Colour value i is 0.1 * i, three per colour: ambient starts at 0, diffuse at 0.3 and
    // specular at 0.6, so specular[2] is value 8, or 0.8.
    for (int i = 0; i < 9; ++i)
        PutF(b, 0.1f * float(i));
    PutF(b, 8.0f);
    PutF(b, 50.0f);
    if (textureName) {
        char name[32] = {};
        // A name of 32 or more characters fills the field and leaves no terminating zero; a
        // shorter one is padded with zeros.
        std::memcpy(name, textureName, std::min(sizeof name, std::strlen(textureName)));
        b.insert(b.end(), name, name + 32);
        PutF(b, 0.5f);
        PutF(b, 2.0f);
        PutF(b, 3.0f);
    }
    Put32(b, 0x12345678);
    Put32(b, e3dTAG_END);
    return b;
}

TEST(MaterialBinary, DecodesFieldByField) {
    std::vector<std::uint8_t> b = Record(e3dMAP_TEXTURE, "brick.tga");
    b.push_back(0xAA); // the next chunk
    TestMaterial m;
    const std::uint8_t *after = m.ReadBinary(nullptr, b.data(), b.size());
    // The returned pointer must stop at the 0xAA byte, one before the end of the buffer.
    ASSERT_EQ(after, b.data() + b.size() - 1);
    EXPECT_EQ(m.shading, e3dSHADING_GOURAUD);
    EXPECT_EQ(m.mapFlags, e3dMAP_TEXTURE);
    EXPECT_FLOAT_EQ(m.ambient[1], 0.1f);
    EXPECT_FLOAT_EQ(m.diffuse[0], 0.3f);
    EXPECT_FLOAT_EQ(m.specular[2], 0.8f);
    EXPECT_FLOAT_EQ(m.shininess, 8.0f);
    EXPECT_FLOAT_EQ(m.strength, 50.0f);
    ASSERT_NE(m.texture, nullptr);
    EXPECT_STREQ(m.texture->name, "brick.tga");
    EXPECT_FLOAT_EQ(m.texture->weight, 0.5f);
    EXPECT_FLOAT_EQ(m.texture->scaleV, 3.0f);
    EXPECT_EQ(m.texture->kind, e3dTAG_TEXTURE);
}

TEST(MaterialBinary, WithoutTextureTheRecordIs48BytesAndTheWords) {
    std::vector<std::uint8_t> b = Record(0, nullptr);
    TestMaterial m;
    // 2 + 2 bytes of words, 9 * 4 of colours and 2 * 4 of shininess and strength make 48; the
    // stray word and end mark add 8.
    EXPECT_EQ(m.ReadBinary(nullptr, b.data(), b.size()), b.data() + 48 + 8);
    EXPECT_EQ(m.texture, nullptr);
}

TEST(MaterialBinary, AFullTextureNameIsCutTo31Characters) {
    std::vector<std::uint8_t> b = Record(e3dMAP_TEXTURE, "0123456789012345678901234567890123");
    TestMaterial m;
    ASSERT_NE(m.ReadBinary(nullptr, b.data(), b.size()), nullptr);
    EXPECT_EQ(std::strlen(m.texture->name), 31u);
}

TEST(MaterialBinary, EveryShorterRecordFailsWithoutReadingPastIt) {
    std::vector<std::uint8_t> full = Record(e3dMAP_TEXTURE, "t");
    // With the texture part the record has 100 bytes, so n runs from 0 to 99 and cuts inside each
    // field as well as between fields.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        // A copy of exactly n bytes, so the sanitizer sees a read past it.
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(n));
        TestMaterial m;
        EXPECT_EQ(m.ReadBinary(nullptr, cut.data(), cut.size()), nullptr);
    }
}

TEST(MaterialBinary, TextureThatCannotBeMadeFails) {
    std::vector<std::uint8_t> b = Record(e3dMAP_TEXTURE, "t");
    e3dMaterial m; // makes no textures
    EXPECT_EQ(m.ReadBinary(nullptr, b.data(), b.size()), nullptr);
}

} // namespace
