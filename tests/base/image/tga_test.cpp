/*
 * Feeds small TGA files, built byte by byte in memory, to the loader and compares the decoded
 * pixels, format and palette. Bad files must give null pixels and a line in the error log. Writing
 * is tested by reading back both the raw bytes and the loaded image. The tests that write files or
 * logs first create a temporary directory, which must outlive them because bare file names are
 * looked up there.
 */
#include "base/image/tga.h"

#include "base/core/osi_log.h"
#include "image_test_util.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using fixture::Bytes;

using Loaded = LoadedImage;

// Stores the loader's result straight in the image. A refused file leaves pixels null, so the
// tests assert on that before they look at any byte.
void Load(const Bytes &file, Loaded *out) {
    out->pixels = static_cast<uint8_t *>(
        e3dTga_LoadBytes(file.data(), file.size(), &out->w, &out->h, &out->format, nullptr));
}

TEST(Tga, TrueColourDepthsAndFormats) {
    struct Case {
        uint8_t bpp;
        Bytes pixel;
        const e3dPixelFormat *format;
        Bytes expected;
    };
    const Case cases[] = {
        {24, {1, 2, 3}, &e3dPixelFormat_ARGB8888, {1, 2, 3, 255}},
        {32, {1, 2, 3, 4}, &e3dPixelFormat_ARGB8888, {1, 2, 3, 4}},
        {16, {0x34, 0x12}, &e3dPixelFormat_RGB565, {0x34, 0x12}},
        {15, {0x34, 0x12}, &e3dPixelFormat_RGB555, {0x34, 0x12}},
    };
    // The 24-bit pixel 1, 2, 3 gains an alpha byte of 255, while the 16-bit and 15-bit pixels keep
    // their two bytes in file order and differ only in the format reported.
    for (const Case &c : cases) {
        Bytes file = fixture::TgaHeader(2, c.bpp, 1, 1, 0x20);
        fixture::Append(file, c.pixel);
        Loaded img;
        Load(file, &img);
        ASSERT_NE(img.pixels, nullptr) << int(c.bpp);
        EXPECT_TRUE(img.format.Equals(*c.format));
        EXPECT_EQ(Bytes(img.pixels, img.pixels + c.expected.size()), c.expected);
    }
}

// Type 52 must load like plain true colour, with or without four 0xFF bytes ahead of the header.
TEST(Tga, PrefixTypeOffsetAndRowOrder) {
    const Bytes rowA = {1, 1, 1}, rowB = {2, 2, 2};
    for (bool topDown : {true, false}) {
        for (bool prefix : {true, false}) {
            Bytes file = prefix ? Bytes{0xFF, 0xFF, 0xFF, 0xFF} : Bytes{};
            fixture::Append(file, fixture::TgaHeader(52, 24, 1, 2, topDown ? 0x20 : 0));
            fixture::Append(file, rowA);
            fixture::Append(file, rowB);
            Loaded img;
            Load(file, &img);
            ASSERT_NE(img.pixels, nullptr);
            // The file stores rowA first. With descriptor bit 0x20 that is the top row, so pixel 0
            // is 1; without it the rows are flipped and pixel 0 is 2. Byte 4 starts the second
            // row, as a row is one pixel of four bytes.
            EXPECT_EQ(img.pixels[0], topDown ? 1 : 2);
            EXPECT_EQ(img.pixels[4], topDown ? 2 : 1);
        }
    }
}

TEST(Tga, RunLengthPacketsRunAcrossRows) {
    // 2 x 2 grey, top down: a raw pixel 5, then a run of 3 pixels 9 that starts on the last
    // pixel of row 0.
    Bytes file = fixture::TgaHeader(11, 8, 2, 2, 0x20);
    // The top bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x00 is one raw pixel, 0x82 is a run of three.
    fixture::Append(file, {0x00, 5, 0x82, 9});
    Loaded img;
    Load(file, &img);
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{5, 9, 9, 9}));
    ASSERT_NE(img.format.palette, nullptr);
    EXPECT_FLOAT_EQ(img.format.palette[4 * 255], 1.0f); // grey ramp
    // The fourth component follows the ramp too: entry 51 is 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(img.format.palette[4 * 51 + 3], 0.2f);
}

TEST(Tga, ColourMapFillsOnlyItsEntries) {
    // The map starts at entry 10 and holds 20 entries of 24 bits, so it covers entries 10 to 29.
    Bytes file = fixture::TgaHeader(1, 8, 2, 1, 0x20, 1, 10, 20, 24);
    for (int i = 0; i < 20; ++i)
        fixture::Append(file, {uint8_t(i), 0, 255}); // blue, green, red
    fixture::Append(file, {10, 29});
    Loaded img;
    Load(file, &img);
    ASSERT_NE(img.pixels, nullptr);
    ASSERT_NE(img.format.palette, nullptr);
    EXPECT_TRUE(img.format.IsIndexed());
    const float *p = img.format.palette;
    // Entries 9 and 30 sit just outside the map, and all four of their components must be zero,
    // alpha included.
    for (int i : {0, 9, 30, 255})
        EXPECT_EQ(p[4 * i] + p[4 * i + 1] + p[4 * i + 2] + p[4 * i + 3], 0.0f) << i;
    EXPECT_EQ(p[4 * 10], 1.0f);
    // Entry 29 is the last one written, with i = 19 as its blue. The file has blue first, the
    // palette has it third.
    EXPECT_FLOAT_EQ(p[4 * 29 + 2], 19.0f / 255.0f);
    EXPECT_EQ(p[4 * 29 + 3], 1.0f);
}

TEST(Tga, BadHeadersAreRefusedWithALogLine) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    struct Case {
        Bytes file;
        const char *message;
    };
    Bytes cmapWide = fixture::TgaHeader(1, 16, 4, 4, 0x20, 1, 0, 4, 24);
    // 12 bytes for four 24-bit map entries and 32 for 4 x 4 pixels of 16 bits make the file
    // complete, so the pixel depth is the only reason left to refuse it.
    cmapWide.resize(cmapWide.size() + 12 + 32, 0);
    const Case cases[] = {
        {fixture::TgaHeader(1, 8, 1, 1, 0x20, 1, 200, 100, 24),
         "TGA Image: Color-mapped image has > 256 colors"},
        {fixture::TgaHeader(1, 8, 1, 1, 0x20, 0),
         "TGA Image: Color-mapped TGA image has no palette"},
        {cmapWide, "TGA Image: Color-mapped image is not 8 bits/pixel."},
        {fixture::TgaHeader(2, 8, 1, 1, 0x20),
         "TGA Image: True color image is not 24/32 bits/pixel."},
        {fixture::TgaHeader(2, 24, 0, 1, 0x20), "TGA Image: width or height is 0."},
        {fixture::TgaHeader(7, 24, 1, 1, 0x20), "TGA Image: unsupported format"},
        {Bytes{0, 0, 2, 0, 0}, "tga reader: Unexpected end of file."},
        {fixture::TgaHeader(2, 24, 1, 1, 0x20, 0, 0, 0, 0, 9), "Unexpected EOF in TGA Checking."},
        // Truncated pixels, raw and run-length.
        {fixture::TgaHeader(2, 24, 4, 4, 0x20), "Load tga: error reading image (memory)"},
        {fixture::TgaHeader(10, 24, 4, 4, 0x20), "Load tga: error reading image (memory)"},
        // A huge size from a tiny file allocates nothing.
        {fixture::TgaHeader(10, 32, 0xFFFF, 0xFFFF, 0x20),
         "TGA Image: image size 65535 x 65535 refused."},
    };
    for (const Case &c : cases) {
        Loaded img;
        Load(c.file, &img);
        EXPECT_EQ(img.pixels, nullptr) << c.message;
        // The message is searched for anywhere in the log, so whatever else the logger puts on the
        // line does not matter.
        EXPECT_NE(test::ReadFile(dir.File("error.txt")).find(c.message), std::string::npos)
            << c.message;
    }
    // The log switch is global and would otherwise stay on for later tests.
    osi_EnableErrorLog(0);
}

TEST(Tga, WriteThenReadGivesTheSamePixels) {
    test::TempDir dir;
    const uint8_t argb[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_EQ(e3dTga_Write("a.tga", 2, 1, e3dPixelFormat_ARGB8888, argb, 0, 24), 1);
    const std::string file = test::ReadFile(dir.File("a.tga"));
    // An 18-byte header and two pixels of three bytes, with no padding or footer after them.
    ASSERT_EQ(file.size(), 18u + 6u);
    EXPECT_EQ(file[2], 2);
    // 32 is 0x20, the top-down bit: rows are written in the order they have in memory.
    EXPECT_EQ(file[17], 32);
    // Every fourth source byte, 40 and 80, is dropped; 10, 20, 30, 50, 60, 70 remain in the same
    // order.
    EXPECT_EQ(file.substr(18), std::string("\x0a\x14\x1e\x32\x3c\x46", 6));

    ASSERT_EQ(e3dTga_Write("b.tga", 2, 1, e3dPixelFormat_ARGB8888, argb, 0, 32), 1);
    Loaded img;
    img.pixels = static_cast<uint8_t *>(e3dTga_Load("b.tga", &img.w, &img.h, &img.format, nullptr));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(memcmp(img.pixels, argb, 8), 0);

    // A 565 source without alpha is written with full alpha.
    const uint8_t rgb565[2] = {0xFF, 0xFF};
    ASSERT_EQ(e3dTga_Write("c.tga", 1, 1, e3dPixelFormat_RGB565, rgb565, 0, 32), 1);
    EXPECT_EQ(test::ReadFile(dir.File("c.tga")).substr(18), std::string("\xff\xff\xff\xff", 4));

    // A depth of 16 and a path that cannot be opened both return 0.
    EXPECT_EQ(e3dTga_Write("d.tga", 1, 1, e3dPixelFormat_RGB565, rgb565, 0, 16), 0);
    EXPECT_EQ(e3dTga_Write("no/such/dir/e.tga", 1, 1, e3dPixelFormat_RGB565, rgb565, 0, 24), 0);
}

} // namespace
