/*
 * Tests pixel conversion between formats, sizes and row pitches, the lookup tables it can use, and
 * the float sampler and disc blur. In the convert call a zero pitch means packed rows, zero target
 * sizes mean the source's, a null target makes the call allocate the result, and the last argument
 * picks bilinear over nearest. Installed tables are global state that later conversions use, so a
 * test must uninstall them before it frees them.
 */
#include "base/image/pixel_conv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t Word32(const uint8_t *p) {
    // The top byte is widened first, since shifting a value of 128 or more by 24 would overflow a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

TEST(PixelConvert, SameFormatCopiesRowsAcrossPitches) {
    // 2 x 2 RGB565, source pitch 6, target pitch 8.
    const uint8_t src[12] = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE};
    uint8_t dst[16];
    memset(dst, 0x55, sizeof dst);
    ASSERT_EQ(e3dPixelFormat_Convert(src, 2, 2, &e3dPixelFormat_RGB565, 6, dst, 2, 2,
                                     &e3dPixelFormat_RGB565, 8, 0),
              dst);
    const uint8_t expected[16] = {1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55,
                                  5, 6, 7, 8, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(memcmp(dst, expected, 16), 0);
}

TEST(PixelConvert, IndexedCopiesIndicesWherePalettesAgreeAndMatchesElsewhere) {
    e3dPixelFormat a = e3dPixelFormat_Indexed8, b = e3dPixelFormat_Indexed8;
    // 256 entries of four floats, 16 bytes each, owned and released by the two formats.
    a.palette = static_cast<float *>(calloc(256, 16));
    b.palette = static_cast<float *>(calloc(256, 16));
    for (int i = 0; i < 256; ++i) {
        a.palette[4 * i] = b.palette[4 * i] = float(i) / 255.0f;
    }
    // Entry 3 of the target differs; its colour lives at entry 200 there.
    b.palette[4 * 3] = 0.5f;
    b.palette[4 * 200] = 3.0f / 255.0f;
    // Entries 1 and 7 agree in both palettes and keep their index; 3 does not, so its colour is
    // searched for and found at 200.
    const uint8_t src[3] = {1, 3, 7};
    uint8_t dst[3];
    e3dPixelFormat_Convert(src, 3, 1, &a, 0, dst, 0, 0, &b, 0, 0);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 200);
    EXPECT_EQ(dst[2], 7);
}

TEST(PixelConvert, NearestScalingPicksColumns) {
    const uint8_t four[4] = {10, 11, 12, 13};
    uint8_t out[4] = {};
    e3dPixelFormat grey = e3dPixelFormat_Indexed8;
    e3dPixelFormat_Convert(four, 4, 1, &grey, 0, out, 2, 1, &grey, 0, 0);
    // The step is 4 / 2 = 2 source columns, which picks 0 and 2. Going up it is 2 / 4 = 0.5, so
    // each column appears twice.
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 12);
    const uint8_t two[2] = {20, 21};
    e3dPixelFormat_Convert(two, 2, 1, &grey, 0, out, 4, 1, &grey, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{20, 20, 21, 21}));
}

TEST(PixelConvert, NearestScalingHandlesWideSources) {
    // 40000 x 1 would overflow 16.16 steps in 32 bits.
    std::vector<uint8_t> src(40000);
    // 40000 x 65536 is 2,621,440,000, above the signed limit of 2,147,483,647. Dividing by 157
    // keeps the values within a byte and gives pixel 20000 the value 127 against 0 at the start.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i / 157);
    uint8_t out[2];
    e3dPixelFormat_Convert(src.data(), 40000, 1, &e3dPixelFormat_Indexed8, 0, out, 2, 1,
                           &e3dPixelFormat_Indexed8, 0, 0);
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[1], src[20000]);
}

TEST(PixelConvert, BilinearInterpolatesAndCopiesTheLastRowAndColumn) {
    // 2 x 2 ARGB8888 to 4 x 4: red 0 and 255 on the left and right.
    const uint8_t src[16] = {0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255};
    uint8_t dst[64];
    e3dPixelFormat_Convert(src, 2, 2, &e3dPixelFormat_ARGB8888, 0, dst, 4, 4,
                           &e3dPixelFormat_ARGB8888, 0, 1);
    // Output columns sit at source 0, 0.5, 1 and 1.5; the last has no right neighbour and is
    // copied.
    const int inner[4] = {0, 127, 255, 255}; // 0.5 x 255 truncates to 127
    const int lastRow[4] = {0, 0, 255, 255}; // nearest pixel to the left, not interpolated
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst[(y * 4 + x) * 4 + 2], y == 3 ? lastRow[x] : inner[x]) << x << "," << y;
    EXPECT_EQ(dst[3], 255); // alpha taken from the first source pixel
}

TEST(PixelConvert, BilinearReadsNothingPastTheSource) {
    // Exactly sized heap blocks: ASan reports any read past them.
    for (int sw : {1, 2, 3, 7}) {
        std::vector<uint8_t> *src = new std::vector<uint8_t>(size_t(sw) * sw * 4, 9);
        // The target sizes put samples between pixels, and a 1 x 1 source has no neighbours at
        // all. The result was allocated by the call, so it is freed here.
        void *out = e3dPixelFormat_Convert(src->data(), sw, sw, &e3dPixelFormat_ARGB8888, 0,
                                           nullptr, sw * 3 + 1, sw * 2 + 1, &e3dPixelFormat_RGB565,
                                           0, 1);
        ASSERT_NE(out, nullptr);
        free(out);
        delete src;
    }
}

TEST(PixelConvert, BadSizesGiveNull) {
    const uint8_t px[4] = {};
    EXPECT_EQ(e3dPixelFormat_Convert(px, -1, 1, &e3dPixelFormat_ARGB8888, 0, nullptr, 0, 0, nullptr,
                                     0, 0),
              nullptr);
    // One valid pixel scaled to this size would need 40,000,000,000 bytes.
    EXPECT_EQ(e3dPixelFormat_Convert(px, 1, 1, &e3dPixelFormat_ARGB8888, 0, nullptr, 100000, 100000,
                                     nullptr, 0, 0),
              nullptr);
}

TEST(PixelConv, TablesConvertArgbTo565ByTruncation) {
    e3dPixelConv *conv = e3dPixelConv_Build(e3dPixelFormat_RGB565);
    ASSERT_NE(conv, nullptr);
    e3dPixelConv_SetFastFormat(conv);
    const uint8_t argb[4] = {32, 64, 128, 255}; // blue, green, red, alpha
    uint8_t out[2];
    e3dPixelFormat_Convert(argb, 1, 1, &e3dPixelFormat_ARGB8888, 0, out, 0, 0,
                           &e3dPixelFormat_RGB565, 0, 0);
    const uint32_t w = out[0] | (out[1] << 8);
    // Red is 128 / 255 x 31 = 15.6, green 64 / 255 x 63 = 15.8 and blue 32 / 255 x 31 = 3.9, each
    // cut down. Plain shifts would give 16, 16 and 4.
    EXPECT_EQ(w >> 11, 15u);
    EXPECT_EQ((w >> 5) & 0x3F, 15u);
    EXPECT_EQ(w & 0x1F, 3u);
    // Uninstalled before it is freed, or later conversions would use tables that are gone.
    e3dPixelConv_SetFastFormat(nullptr);
    e3dPixelConv_Free(conv);
}

TEST(PixelConv, ThreeByteTargetsAreLeftUnwritten) {
    e3dPixelConv *conv = e3dPixelConv_Build(e3dPixelFormat_RGB888);
    const uint8_t argb[4] = {1, 2, 3, 4};
    uint8_t out[3] = {7, 7, 7};
    e3dPixelConv_SetFastFormat(conv);
    // With tables for a three-byte format installed, the convert call leaves the target as it was.
    e3dPixelFormat_Convert(argb, 1, 1, &e3dPixelFormat_ARGB8888, 0, out, 0, 0,
                           &e3dPixelFormat_RGB888, 0, 0);
    e3dPixelConv_SetFastFormat(nullptr);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 7);
    e3dPixelConv_Free(conv);
}

TEST(PixelConv, RowsScaleByNearestPixel) {
    e3dPixelConv *conv = e3dPixelConv_Build(e3dPixelFormat_ARGB8888);
    const uint8_t argb[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[16];
    // The tables are passed in directly, so nothing needs installing. Two columns spread over four
    // give the first pixel twice, then the second.
    e3dPixelConv_ConvertRows(argb, 2, 1, 0, out, 4, 1, 0, conv);
    EXPECT_EQ(Word32(out), Word32(argb));
    EXPECT_EQ(Word32(out + 4), Word32(argb));
    EXPECT_EQ(Word32(out + 8), Word32(argb + 4));
    e3dPixelConv_Free(conv);
}

TEST(ImageSample, BilinearSampler) {
    // 2 x 2, red 0 1 / 0 1.
    const float img[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1};
    // Alpha starts at 0.5 while the image holds 1, so it shows which path ran: blending leaves it,
    // a plain copy replaces it.
    float out[4] = {0, 0, 0, 0.5f};
    e3dImageSampleBilinear(out, img, 0.5f, 0.5f, 2, 2, 32);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[3], 0.5f); // alpha not written
    e3dImageSampleBilinear(out, img, 1.0f, 0.0f, 2, 2, 32);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], 1.0f);                                  // copied whole
    e3dImageSampleBilinear(out, img, -50.0f, 1e9f, 2, 2, 32); // clamped, no stray read
    // -50 lands in the left column, where red is 0 in both rows.
    EXPECT_EQ(out[0], 0.0f);
}

TEST(ImageSample, DiscBlurRadii) {
    // 3 x 3 ARGB8888: red 0..8 x 30 across the rows.
    uint8_t base[36];
    for (int i = 0; i < 9; ++i) {
        base[4 * i] = 0;
        base[4 * i + 1] = 0;
        base[4 * i + 2] = uint8_t(i * 30);
        base[4 * i + 3] = 200;
    }
    uint8_t px[36];
    memcpy(px, base, 36);
    // The blur works in place, so px is restored from base before each further radius. Radius 0
    // clears the colours, and radius 1 keeps each pixel to within rounding.
    e3dImage_DiscBlur(0.0f, px, 3, 3, e3dPixelFormat_ARGB8888, 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(px[4 * i + 2], 0);
        EXPECT_EQ(px[4 * i + 3], 200); // alpha kept
    }
    memcpy(px, base, 36);
    e3dImage_DiscBlur(1.0f, px, 3, 3, e3dPixelFormat_ARGB8888, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(px[4 * i + 2], base[4 * i + 2], 1);
    memcpy(px, base, 36);
    // Opposite neighbours balance out: red 30 and 210, like 90 and 150, average 120.
    e3dImage_DiscBlur(1.5f, px, 3, 3, e3dPixelFormat_ARGB8888, 0);
    // The centre averages its neighbourhood, which is symmetric around 120.
    EXPECT_NEAR(px[4 * 4 + 2], 120, 1);
}

} // namespace
