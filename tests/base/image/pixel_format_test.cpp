/*
 * Tests the pixel format type: the built-in formats, packing floats into pixels and back, palette
 * search, comparison and palette ownership. A direct format is described by bit counts, masks and
 * shifts; an indexed one looks colours up in a palette with four floats an entry. Encoding
 * truncates, so the round trip test guards against losing a step. An indexed format owns its
 * palette and releases it on destruction or when a direct format is assigned; a direct one does
 * not own what its pointer names.
 */
#include "base/image/pixel_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A zeroed heap block, 16 bytes for the four floats of an entry, which an indexed format can take
// over and release.
float *NewPalette(int entries) { return static_cast<float *>(calloc(size_t(entries), 16)); }

TEST(PixelFormat, DefaultsHoldTheirTableValues) {
    struct Row {
        const e3dPixelFormat *f;
        uint16_t flags;
        uint8_t bpp, bytes;
        int32_t bits[4];
        uint32_t mask[4];
        int32_t shift[4];
    };
    const Row rows[] = {
        {&e3dPixelFormat_RGB888,
         0,
         24,
         3,
         {8, 8, 8, 0},
         {0xFF0000, 0xFF00, 0xFF, 0},
         {16, 8, 0, 0}},
        {&e3dPixelFormat_RGB888in32,
         0,
         24,
         4,
         {8, 8, 8, 0},
         {0xFF0000, 0xFF00, 0xFF, 0},
         {16, 8, 0, 0}},
        {&e3dPixelFormat_ARGB8888,
         0,
         32,
         4,
         {8, 8, 8, 8},
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         {16, 8, 0, 24}},
        {&e3dPixelFormat_RGB555in32,
         0,
         24,
         4,
         {5, 5, 5, 0},
         {0x1F0000, 0x1F00, 0x1F, 0},
         {16, 8, 0, 0}},
        {&e3dPixelFormat_ARGB5555in32,
         0,
         32,
         4,
         {5, 5, 5, 5},
         {0x1F0000, 0x1F00, 0x1F, 0x1F000000},
         {16, 8, 0, 24}},
        {&e3dPixelFormat_RGB565, 0, 16, 2, {5, 6, 5, 0}, {0xF800, 0x7E0, 0x1F, 0}, {11, 5, 0, 0}},
        {&e3dPixelFormat_RGB555, 0, 15, 2, {5, 5, 5, 0}, {0x7C00, 0x3E0, 0x1F, 0}, {10, 5, 0, 0}},
        {&e3dPixelFormat_Indexed8, 1, 8, 1, {0, 0, 0, 0}, {0xFF, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // The first pass checks the values as found, the second that running the initialisation again
    // leaves them the same. The rows hold pointers, so they see the globals as rewritten.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row &r : rows) {
            EXPECT_EQ(r.f->flags, r.flags);
            EXPECT_EQ(r.f->bitsPerPixel, r.bpp);
            EXPECT_EQ(r.f->bytesPerPixel, r.bytes);
            EXPECT_EQ(memcmp(r.f->bits, r.bits, sizeof r.bits), 0);
            EXPECT_EQ(memcmp(r.f->mask, r.mask, sizeof r.mask), 0);
            EXPECT_EQ(memcmp(r.f->shift, r.shift, sizeof r.shift), 0);
            EXPECT_EQ(r.f->palette, nullptr);
        }
        e3dPixelFormat_InitDefaults();
        EXPECT_STREQ(e3dPixelFormat_DefaultsMarker, "Default_Pixel_Formats_Initialized");
    }
}

TEST(PixelFormat, EncodeTruncatesAndMasksWithoutClamping) {
    struct Case {
        float v;
        uint8_t expected;
    };
    // 1.5 x 255 = 382.5 is cut to 382, whose low eight bits are 126; 0.999 x 255 = 254.7 becomes
    // 254.
    const Case cases[] = {{1.0f, 255}, {0.999f, 254}, {1.5f, 126}, {0.0f, 0}};
    for (const Case &c : cases) {
        // Filled with 0xAA to prove that zero channels are written too. Red has shift 16 and so
        // lands in the third byte.
        uint8_t px[3] = {0xAA, 0xAA, 0xAA};
        const float rgba[4] = {c.v, 0.0f, 0.0f, 0.0f};
        e3dPixelFormat_RGB888.Encode(px, rgba);
        EXPECT_EQ(px[2], c.expected) << c.v;
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[0], 0);
    }
}

TEST(PixelFormat, OneBitAlphaIsSetFromOneHalf) {
    e3dPixelFormat argb1555;
    argb1555.Set(0, 16, 2, 5, 5, 5, 1, 0x7C00, 0x3E0, 0x1F, 0x8000, 10, 5, 0, 15, nullptr);
    uint8_t px[2];
    // Truncating 0.5 x 1 would give 0, so one-bit alpha needs a rule of its own. Its mask 0x8000
    // is the top bit of the second byte.
    const float half[4] = {0, 0, 0, 0.5f};
    argb1555.Encode(px, half);
    EXPECT_EQ(px[1] & 0x80, 0x80);
    const float below[4] = {0, 0, 0, 0.49f};
    argb1555.Encode(px, below);
    EXPECT_EQ(px[1] & 0x80, 0);
}

TEST(PixelFormat, DecodeLeavesMissingChannelsAlone) {
    // RGB565 has no alpha bits, so the 0.25 must survive; a caller that needs an alpha sets it
    // beforehand.
    float rgba[4] = {0, 0, 0, 0.25f};
    const uint8_t white[2] = {0xFF, 0xFF};
    e3dPixelFormat_RGB565.Decode(rgba, white);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 1.0f);
    EXPECT_EQ(rgba[2], 1.0f);
    EXPECT_EQ(rgba[3], 0.25f);

    // Five bits have a full value of 31, so 0x1F decodes to 1.0 although the channel has a byte to
    // itself.
    const uint8_t blue[4] = {0x1F, 0, 0, 0};
    e3dPixelFormat_RGB555in32.Decode(rgba, blue);
    EXPECT_EQ(rgba[2], 1.0f);
    EXPECT_EQ(rgba[0], 0.0f);
}

TEST(PixelFormat, DecodeEncodeRoundTripKeepsSixAndEightBitChannels) {
    for (uint32_t v = 0; v < 64; ++v) {
        uint8_t px[2];
        // Green straddles the two bytes: 37 << 5 is 0x4A0, stored as 0xA0, 0x04. If 37 came back
        // from the floats as 36.99, truncation would turn it into 36.
        px[0] = uint8_t((v << 5) & 0xFF);
        px[1] = uint8_t(v >> 3);
        float rgba[4] = {0, 0, 0, 1};
        e3dPixelFormat_RGB565.Decode(rgba, px);
        uint8_t back[2];
        e3dPixelFormat_RGB565.Encode(back, rgba);
        EXPECT_EQ((back[0] | (back[1] << 8)) >> 5 & 0x3F, int(v));
    }
    for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t px[4] = {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(v)};
        float rgba[4];
        e3dPixelFormat_ARGB8888.Decode(rgba, px);
        uint8_t back[4];
        e3dPixelFormat_ARGB8888.Encode(back, rgba);
        EXPECT_EQ(memcmp(px, back, 4), 0) << v;
    }
}

TEST(PixelFormat, NearestColorSearch) {
    e3dPixelFormat f = e3dPixelFormat_Indexed8;
    f.palette = NewPalette(256);
    for (int i = 0; i < 256; ++i)
        f.palette[4 * i] = 0.9f; // far from everything below
    auto set = [&](int i, float r, float g, float b) {
        f.palette[4 * i] = r;
        f.palette[4 * i + 1] = g;
        f.palette[4 * i + 2] = b;
    };
    set(5, 0.2f, 0.4f, 0.6f);
    set(9, 0.2f, 0.4f, 0.6f);
    const float exact[3] = {0.2f, 0.4f, 0.6f};
    EXPECT_EQ(f.NearestColor(exact, 1.0f), 5);

    set(5, 0.5f, 0.5f, 0.5f);
    set(9, 0.5f, 0.5f, 0.5f);
    set(2, 0.1f, 0.0f, 0.0f);
    set(7, 0.0f, 0.1f, 0.0f);
    // Entries 2 and 7 are both 0.1 away from black, nearer than the greys at 5 and 9. A result of
    // -2 reports that nothing lies within the limit.
    const float black[3] = {0, 0, 0};
    EXPECT_EQ(f.NearestColor(black, 1.0f), 2);    // tie keeps the lower index
    EXPECT_EQ(f.NearestColor(black, 0.001f), -2); // beyond the limit
    uint8_t px = 0xFF;
    const float blackA[4] = {0, 0, 0, 1};
    f.Encode(&px, blackA);
    EXPECT_EQ(px, 2);

    // Without a palette, search and encoding both settle on index 0.
    e3dPixelFormat none = e3dPixelFormat_Indexed8;
    EXPECT_EQ(none.NearestColor(black, 1.0f), 0);
    none.Encode(&px, blackA);
    EXPECT_EQ(px, 0);
}

TEST(PixelFormat, EqualsIgnoresOnlyThePalette) {
    e3dPixelFormat a = e3dPixelFormat_Indexed8, b = e3dPixelFormat_Indexed8;
    a.palette = NewPalette(256);
    b.palette = NewPalette(256);
    b.palette[0] = 1.0f;
    EXPECT_TRUE(a.Equals(b));
    // These two differ only in bytes per pixel, 3 against 4, and the pair below only in a flag, so
    // both fields count.
    EXPECT_FALSE(e3dPixelFormat_RGB888.Equals(e3dPixelFormat_RGB888in32));
    e3dPixelFormat display = e3dPixelFormat_ARGB8888;
    display.flags |= e3dPF_ALPHA;
    EXPECT_FALSE(display.Equals(e3dPixelFormat_ARGB8888));
}

TEST(PixelFormat, DestructionFreesOnlyAnOwnedPalette) {
    float *shared = NewPalette(256);
    {
        e3dPixelFormat direct = e3dPixelFormat_RGB565;
        direct.palette = shared; // not owned: direct colour
    }
    shared[0] = 1.0f; // still alive (ASan would object otherwise)
    {
        // The sanitizer build's leak check fails the run if this palette is not freed.
        e3dPixelFormat owner = e3dPixelFormat_Indexed8;
        // An indexed format takes ownership, so shared must not be used after this block.
        owner.palette = shared;
    }
}

TEST(PixelFormat, AssignKeepsAnOwnedPaletteForAnotherIndexedFormat) {
    e3dPixelFormat f = e3dPixelFormat_Indexed8;
    f.palette = NewPalette(256);
    float *block = f.palette;
    // The source has no palette, yet the target keeps its own block at the same address. Going to
    // a direct format has to release it, since a direct format would not free it later.
    e3dPixelFormat_Assign(&f, e3dPixelFormat_Indexed8);
    EXPECT_EQ(f.palette, block);
    e3dPixelFormat_Assign(&f, e3dPixelFormat_ARGB8888); // frees it
    EXPECT_EQ(f.palette, nullptr);
    EXPECT_TRUE(f.Equals(e3dPixelFormat_ARGB8888));
}

} // namespace
