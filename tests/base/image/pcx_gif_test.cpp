/*
 * Tests the PCX and GIF decoders on files assembled in memory. Good files must give exact pixels,
 * one byte each for indexed pictures and four for 24-bit PCX, and broken ones a null pointer.
 * Decoded pixels go into a Loaded, which frees them when it leaves scope; it starts out null, so a
 * refused file needs no cleanup. One GIF test also calls the LZW decoder directly with a buffer of
 * its own.
 */
#include "base/core/osi_log.h"
#include "base/image/gif.h"
#include "base/image/pcx.h"
#include "image_test_util.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using fixture::Bytes;

using Loaded = LoadedImage;

Bytes PcxPalette() {
    // A marker byte 12 and 256 red, green, blue triples, 769 bytes in all. Entry 5 alone is 255,
    // 128, 0, so a palette read from the wrong place does not match.
    Bytes b = {12};
    for (int i = 0; i < 256; ++i)
        fixture::Append(b, {uint8_t(i == 5 ? 255 : i), uint8_t(i == 5 ? 128 : 0), 0});
    return b;
}

TEST(Pcx, EightBitImageWithRunsAndPalette) {
    // 4 x 2: run of three 7s, a literal 1, a run of four 200s (values >= 192 need a run).
    Bytes file = fixture::PcxHeader(4, 2, 1);
    // The low six bits of a run byte are its length: 0xC3 means three and 0xC4 four.
    fixture::Append(file, {0xC3, 7, 1, 0xC4, 200});
    fixture::Append(file, PcxPalette());
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dPcx_LoadBytes(file.data(), file.size(), &img.w, &img.h, &img.format, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.w, 4);
    EXPECT_EQ(img.h, 2);
    EXPECT_EQ(img.Row(8), (Bytes{7, 7, 7, 1, 200, 200, 200, 200}));
    ASSERT_NE(img.format.palette, nullptr);
    EXPECT_TRUE(img.format.Equals(e3dPixelFormat_Indexed8));
    // Four floats an entry put entry 5 at 5 x 4 = 20. The file's palette has no alpha, and it
    // comes out as 0.
    const float *e5 = img.format.palette + 20;
    EXPECT_FLOAT_EQ(e5[0], 1.0f);
    EXPECT_FLOAT_EQ(e5[1], 128.0f / 255.0f);
    EXPECT_EQ(e5[2], 0.0f);
    EXPECT_EQ(e5[3], 0.0f);
}

TEST(Pcx, EmptyRunAndLinePadding) {
    // 3 x 2 with lines padded to 4 bytes; 0xC0 gives no pixel.
    Bytes file = fixture::PcxHeader(3, 2, 1, 4);
    // The count byte 0xC0 still uses up its value byte, so 99 is skipped as well. The fourth byte
    // of each line is padding and must not reach the pixels.
    fixture::Append(file, {0xC0, 99, 1, 2, 3, 0, 4, 5, 6, 0});
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dPcx_LoadBytes(file.data(), file.size(), &img.w, &img.h, nullptr, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.Row(6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(Pcx, TwentyFourBitRowsArePlaneByPlane) {
    Bytes file = fixture::PcxHeader(2, 1, 3);
    fixture::Append(file, {10, 11, 20, 21, 30, 31}); // red, green, blue planes
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dPcx_LoadBytes(file.data(), file.size(), &img.w, &img.h, &img.format, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_TRUE(img.format.Equals(e3dPixelFormat_RGB888in32));
    // Each pixel gathers one byte from every plane and is stored blue, green, red, 0.
    EXPECT_EQ(img.Row(8), (Bytes{30, 20, 10, 0, 31, 21, 11, 0}));
}

TEST(Pcx, BadFilesAreRefused) {
    Bytes notPcx = fixture::PcxHeader(4, 4, 1);
    notPcx[0] = 11;
    Bytes backwards = fixture::PcxHeader(4, 4, 1);
    backwards[8] = 0;
    backwards[4] = 5; // xmax below xmin
    Bytes fourPlanes = fixture::PcxHeader(4, 4, 4);
    Bytes truncated = fixture::PcxHeader(4, 4, 1);
    // Supplies 4 of the 16 pixels.
    fixture::Append(truncated, {0xC4, 1});
    // At four bytes a pixel this would come to 65535 x 65535 x 4, about 17 GB, far past 32 bits.
    Bytes huge = fixture::PcxHeader(0xFFFF, 0xFFFF, 3);
    for (const Bytes &f : {notPcx, backwards, fourPlanes, truncated, huge}) {
        Loaded img;
        img.pixels = static_cast<uint8_t *>(
            e3dPcx_LoadBytes(f.data(), f.size(), &img.w, &img.h, &img.format, nullptr));
        EXPECT_EQ(img.pixels, nullptr);
    }
}

// The encoder and the image data must get the same minCode, since the decoder takes its first code
// width from the stored value.
Bytes GifOf(const Bytes &pixels, uint16_t w, uint16_t h, int minCode = 8) {
    return fixture::Gif(w, h, fixture::GifImageData(fixture::LzwEncode(pixels, minCode), minCode));
}

TEST(Gif, DecodesWhatAnLzwEncoderWrote) {
    // Long runs and varied data grow the table to 12 bits and past it (a clear).
    Bytes pixels;
    for (int i = 0; i < 300 * 97; ++i)
        pixels.push_back(uint8_t((i / 300) % 3 == 0 ? 7 : (i * 31 + i / 7) % 251));
    const Bytes file = GifOf(pixels, 300, 97);
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dGif_LoadBytes(file.data(), file.size(), &img.w, &img.h, &img.format, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.w, 300);
    EXPECT_EQ(img.h, 97);
    EXPECT_EQ(img.Row(int(pixels.size())), pixels);
    ASSERT_NE(img.format.palette, nullptr);
    EXPECT_FLOAT_EQ(img.format.palette[4 * 10 + 1], 245.0f / 255.0f);
    EXPECT_EQ(img.format.palette[4 * 10 + 3], 0.0f);
}

TEST(Gif, SmallCodeSizeAndKwKwK) {
    // With a minimum size of 2, clear is 4, end is 5 and the first free code is 6. The zeros
    // encode as 0, then 6 for a pair; the decoder meets that 6 before its entry is complete and
    // must build it from the previous string.
    const Bytes pixels = {0, 0, 0, 0, 1, 1, 1, 3, 3, 0, 0, 0};
    const Bytes file = GifOf(pixels, 4, 3, 2);
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dGif_LoadBytes(file.data(), file.size(), &img.w, &img.h, nullptr, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.Row(12), pixels);
}

TEST(Gif, ClearLiteralEndGivesOnePixel) {
    // Minimum code size 8: clear (256), 65, end (257) in 9-bit codes.
    const uint32_t bits = 256 | (65 << 9) | (257u << 18);
    // Codes are packed from the low bit up, so the three start at bits 0, 9 and 18 and fill 27
    // bits of four bytes. The early end does not fail the load.
    const Bytes codes = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                         uint8_t(bits >> 24)};
    const Bytes file = fixture::Gif(2, 2, fixture::GifImageData(codes, 8));
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dGif_LoadBytes(file.data(), file.size(), &img.w, &img.h, nullptr, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.pixels[0], 65);
    EXPECT_EQ(img.pixels[1], 0);
}

TEST(Gif, ExtensionsInterlaceAndVersions) {
    const Bytes pixels = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}; // 2 x 5, row r holds r
    // Stored interlaced: rows 0, 4, then 2, then 1, 3.
    const Bytes stored = {0, 0, 4, 4, 2, 2, 1, 1, 3, 3};
    // A graphic control block with 4 data bytes, which the reader must step over to reach the
    // picture. The 0x40 passed along with it marks the picture as interlaced.
    const Bytes gce = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
    Bytes file =
        fixture::Gif(2, 5, fixture::GifImageData(fixture::LzwEncode(stored, 8), 8), gce, 0x40);
    Loaded img;
    img.pixels = static_cast<uint8_t *>(
        e3dGif_LoadBytes(file.data(), file.size(), &img.w, &img.h, nullptr, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.Row(10), pixels);

    for (const char *version : {"87a", "89a"}) {
        Bytes v = file;
        std::copy(version, version + 3, v.begin() + 3);
        EXPECT_EQ(e3dGif_CheckBytes(v.data(), v.size(), nullptr, nullptr, nullptr), 1);
    }
    Bytes bad = file;
    bad[4] = 'x';
    EXPECT_EQ(e3dGif_CheckBytes(bad.data(), bad.size(), nullptr, nullptr, nullptr), 0);
    Bytes noTable = file;
    // Byte 10 holds the screen flags; 0x07 has the top bit clear, which says there is no global
    // colour table.
    noTable[10] = 0x07;
    EXPECT_EQ(e3dGif_CheckBytes(noTable.data(), noTable.size(), nullptr, nullptr, nullptr), 0);
}

TEST(Gif, BadDataIsRefused) {
    Bytes pixels(64, 5);
    const Bytes good = GifOf(pixels, 8, 8);
    Bytes truncated(good.begin(), good.begin() + long(good.size() - 6));
    Bytes badCodeSize = good;
    // 13 bytes of header and screen, 768 of palette and 10 of image descriptor lead to the minimum
    // code size.
    badCodeSize[13 + 768 + 10] = 11;
    Bytes wide =
        fixture::Gif(9000, 1, fixture::GifImageData(fixture::LzwEncode(Bytes(9000, 1), 8), 8));
    for (const Bytes &f : {truncated, badCodeSize, wide}) {
        Loaded img;
        img.pixels = static_cast<uint8_t *>(
            e3dGif_LoadBytes(f.data(), f.size(), &img.w, &img.h, &img.format, nullptr));
        EXPECT_EQ(img.pixels, nullptr);
    }
    // Codes past the table are taken as the next free code, never read outside it.
    const Bytes junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes data = fixture::GifImageData(junk, 2);
    // Read three bits at a time the junk is all 7s, while the first free code is 6. The output is
    // not inspected: the call has to return and stay inside the 64 bytes.
    uint8_t out[64];
    e3dGif_DecodeLzw(data.data(), data.size(), 8, 8, out);
}

} // namespace
