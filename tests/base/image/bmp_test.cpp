/*
 * Builds Windows bitmap files in memory, decodes them and compares the pixels with expected
 * 0x00RRGGBB values, top row first. Good files go through one helper that also checks that the
 * output format is 32-bit. Bad files must give a null result and a matching line in the error log.
 * The header check is run beside the loader to show which faults it finds without pixel data.
 * Logging is switched on for the bad files and off again afterwards, since that setting is shared
 * by the whole process.
 */
#include "base/image/bmp.h"

#include "base/core/osi_log.h"
#include "image_test_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as bitmap files need, and drops anything above 16 bits.
void Put16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A bitmap file: file header, a 40-byte info header, the palette (B, G, R, 0 entries), the
// masks of a bit-field image, then the pixel rows as given.
struct Bmp {
    // The tests fill these fields by position, so their order is part of the interface: width,
    // height, bits, planes, compression, usedColours, palette, masks, pixels. A negative height
    // means the rows are stored top-down.
    int32_t width = 1, height = 1;
    uint16_t bits = 24, planes = 1;
    uint32_t compression = 0, usedColours = 0;
    std::vector<uint32_t> palette; // 0x00RRGGBB
    std::vector<uint32_t> masks;
    // Written as given: the test itself must pad each uncompressed row to four bytes.
    Bytes pixels;

    Bytes File() const {
        Bytes b = {'B', 'M'};
        // The pixels start after both headers and the tables: 54 bytes with no tables, 54 + 4 * 4
        // = 70 with four palette entries.
        const uint32_t offBits = uint32_t(14 + 40 + masks.size() * 4 + palette.size() * 4);
        Put32(b, uint32_t(offBits + pixels.size()));
        Put32(b, 0);
        Put32(b, offBits);
        Put32(b, 40);
        Put32(b, uint32_t(width));
        Put32(b, uint32_t(height));
        Put16(b, planes);
        Put16(b, bits);
        Put32(b, compression);
        Put32(b, uint32_t(pixels.size()));
        Put32(b, 2835);
        Put32(b, 2835);
        // Kept apart from palette.size(), so a test can leave it at 0 or let the two disagree.
        Put32(b, usedColours);
        Put32(b, 0);
        for (uint32_t m : masks)
            Put32(b, m);
        for (uint32_t c : palette)
            Put32(b, c);
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

// The loaded pixels as 0x00RRGGBB, first row on top.
std::vector<uint32_t> Load(const Bytes &file, int32_t *w = nullptr, int32_t *h = nullptr) {
    LoadedImage img;
    img.pixels = static_cast<uint8_t *>(
        e3dBmp_LoadBytes(file.data(), file.size(), &img.w, &img.h, &img.format, nullptr));
    // The size is handed out before the null check, so a caller receives it even when loading
    // failed.
    if (w)
        *w = img.w;
    if (h)
        *h = img.h;
    std::vector<uint32_t> out;
    // A failed load gives an empty vector, which no test mistakes for a picture because each
    // expects at least one pixel.
    if (!img.pixels)
        return out;
    // The loop below relies on this format: four bytes per pixel in the order blue, green, red,
    // with the fourth ignored.
    EXPECT_TRUE(img.format.Equals(e3dPixelFormat_RGB888in32));
    for (int32_t i = 0; i < img.w * img.h; ++i) {
        const uint8_t *p = img.pixels + i * 4;
        out.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    return out;
}

struct GoodCase {
    const char *name;
    Bmp bmp;
    std::vector<uint32_t> expected;
};

TEST(Bmp, DecodesEachPixelKind) {
    // Indices are packed from the high bits down. At 4 bits, 0x12 0x30 reads as 1, 2, 3. At 1 bit,
    // 0xA0 0x40 sets pixels 0, 2 and 9 of the ten.
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // In the 24-bit case each 6-byte row is padded to 8, and the row stored first comes out last.
    // In the 5-6-5 case the word 0x0010 is blue 16 of 31, which widens to 0x84. In the RLE8 case
    // the bottom row becomes 1, 1, 2, 3, 1; the delta then skips one pixel of the top row, index 3
    // follows, and the pixels not written stay index 0.
    GoodCase cases[] = {
        // 2 x 2, bottom row first, rows padded to four bytes.
        {"24 bits",
         {2, 2, 24, 1, 0, 0, {}, {}, {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
         {0x070809, 0x0A0B0C, 0x010203, 0x040506}},
        {"32 bits top-down",
         {2, -1, 32, 1, 0, 0, {}, {}, {3, 2, 1, 99, 6, 5, 4, 99}},
         {0x010203, 0x040506}},
        {"8-bit palette",
         {3, 1, 8, 1, 0, 4, pal, {}, {1, 2, 3, 0}},
         {0xFF0000, 0x00FF00, 0x0000FF}},
        {"4-bit palette",
         {3, 1, 4, 1, 0, 4, pal, {}, {0x12, 0x30, 0, 0}},
         {0xFF0000, 0x00FF00, 0x0000FF}},
        {"1-bit palette",
         {10, 1, 1, 1, 0, 2, {0x000000, 0xFFFFFF}, {}, {0xA0, 0x40, 0, 0}},
         {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFF}},
        {"index past a short palette reads black",
         {2, 1, 8, 1, 0, 2, {0x112233, 0x445566}, {}, {1, 7, 0, 0}},
         {0x445566, 0x000000}},
        {"16-bit 5-5-5",
         {2, 1, 16, 1, 0, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00}},
         {0xFF0000, 0x0000FF}},
        {"16-bit 5-6-5 bit fields",
         {2, 1, 16, 1, 3, 0, {}, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0x10, 0x00}},
         {0x00FF00, 0x000084}},
        // RLE8: a run of 2, a literal of 3 (padded), end of line; a delta of (1, 0), a run, end.
        {"RLE8 with literal, delta and end",
         {5, 2, 8, 1, 1, 4, pal, {}, {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1}},
         {0x000000, 0x0000FF, 0x000000, 0x000000, 0x000000, 0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF,
          0xFF0000}},
        {"RLE4 run and literal",
         {4, 1, 4, 1, 2, 4, pal, {}, {3, 0x12, 0, 1}},
         {0xFF0000, 0x00FF00, 0xFF0000, 0x000000}},
    };
    for (const GoodCase &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        EXPECT_EQ(Load(c.bmp.File(), &w, &h), c.expected);
        EXPECT_EQ(w, c.bmp.width);
        // The sign of the height tells the row order alone; the loader reports the height as a
        // positive number.
        EXPECT_EQ(h, c.bmp.height < 0 ? -c.bmp.height : c.bmp.height);
    }
}

TEST(Bmp, CoreHeaderWithThreeBytePalette) {
    Bytes b = {'B', 'M'};
    // The file size field is left 0 here, and the picture must load all the same.
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 14 + 12 + 6);
    // A 12-byte header stores width and height as 16-bit values, and its palette entries have
    // three bytes with no filler. The pixels therefore start at 14 + 12 + 6 = 32, and the byte
    // 0x40 gives index 0, then index 1.
    Put32(b, 12);
    Put16(b, 2);
    Put16(b, 1);
    Put16(b, 1);
    Put16(b, 1);
    for (uint8_t v : {0x30, 0x20, 0x10, 0x60, 0x50, 0x40})
        b.push_back(v);
    for (uint8_t v : {0x40, 0, 0, 0})
        b.push_back(v);
    EXPECT_EQ(Load(b), (std::vector<uint32_t>{0x102030, 0x405060}));
}

TEST(Bmp, CheckGivesSizeWithoutPixels) {
    Bmp bmp{640, -480, 24};
    const Bytes file = bmp.File(); // no pixel data: the check reads only the header
    int32_t w = 0, h = 0;
    e3dPixelFormat format;
    EXPECT_EQ(e3dBmp_CheckBytes(file.data(), file.size(), &w, &h, &format), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // This is the format the loader would deliver, not the 24 bits stored in the file.
    EXPECT_TRUE(format.Equals(e3dPixelFormat_RGB888in32));
    EXPECT_EQ(e3dBmp_LoadBytes(file.data(), file.size(), &w, &h, nullptr, nullptr), nullptr);
}

struct BadCase {
    const char *name;
    Bytes file;
    const char *logged; // part of the error line
};

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

TEST(Bmp, BadFilesGiveNullAndALogLine) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    // A full 256-entry palette keeps the 8-bit cases from failing for want of palette data.
    const std::vector<uint32_t> pal(256, 0x808080);
    Bytes notBm = Bmp{}.File();
    notBm[0] = 'X';
    Bytes oddHeader = Bmp{}.File();
    // Byte 14 is the low byte of the info header's size, changed from 40 to 20.
    oddHeader[14] = 20;
    Bytes farOffset = Bmp{1, 1, 24, 1, 0, 0, {}, {}, {1, 2, 3, 0}}.File();
    // Bytes 10 and 11 are the low half of the pixel offset, which becomes 65535 in a file of 58
    // bytes.
    farOffset[10] = 0xFF;
    farOffset[11] = 0xFF;
    // Cuts stop just short of what is needed: 1000 of 1024 palette bytes, and 47 of the 48 pixel
    // bytes of a 4 x 4 picture. The refused sizes hit arithmetic limits: INT32_MAX * 4 bytes
    // overflows a row, INT32_MIN has no positive counterpart, and 60000 * 60000 pixels exceed a
    // signed 32-bit count.
    BadCase cases[] = {
        {"not a bitmap", notBm, "not a Windows bitmap"},
        {"header size", oddHeader, "unknown header size"},
        {"header cut", Cut(Bmp{}.File(), 30), "header cut short"},
        {"two planes", Bmp{1, 1, 24, 2}.File(), "not one plane"},
        {"jpeg inside", Bmp{1, 1, 24, 1, 4}.File(), "not supported"},
        {"RLE8 at 4 bits", Bmp{1, 1, 4, 1, 1}.File(), "not supported"},
        {"width overflows", Bmp{INT32_MAX, 1, 32}.File(), "refused"},
        {"negative width", Bmp{-4, 1, 32}.File(), "refused"},
        {"most negative height", Bmp{4, INT32_MIN, 32}.File(), "refused"},
        {"too many pixels", Bmp{60000, 60000, 1}.File(), "refused"},
        {"palette cut short",
         Cut(Bmp{2, 1, 8, 1, 0, 256, pal, {}, {0, 0, 0, 0}}.File(), 14 + 40 + 1000),
         "palette cut short"},
        {"pixels cut short", Cut(Bmp{4, 4, 24, 1, 0, 0, {}, {}, Bytes(48, 7)}.File(), 14 + 40 + 47),
         "pixel data cut short"},
        {"offset past end", farOffset, "offset past the end"},
        {"top-down RLE", Bmp{4, -1, 8, 1, 1, 0, pal, {}, {0, 1}}.File(), "top-down"},
        // A few bytes claiming a huge run-length picture must not be filled.
        {"huge RLE8 from a few bytes", Bmp{8192, 8192, 8, 1, 1, 0, pal, {}, {0, 1}}.File(),
         "run-length data too short"},
        {"huge RLE4 from a few bytes", Bmp{8192, 4096, 4, 1, 2, 0, {}, {}, Bytes(64, 0x11)}.File(),
         "run-length data too short"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        EXPECT_EQ(e3dBmp_LoadBytes(c.file.data(), c.file.size(), &w, &h, nullptr, nullptr),
                  nullptr);
        // Read straight after the load, because the check below may log a line of its own.
        EXPECT_NE(std::string(osi_LastErrorLine()).find(c.logged), std::string::npos)
            << osi_LastErrorLine();
        // The check accepts just the file whose pixels are cut short, as it does not need them;
        // the other faults show before the pixels. The std::string makes this a comparison of text
        // instead of pointers.
        EXPECT_EQ(e3dBmp_CheckBytes(c.file.data(), c.file.size(), &w, &h, nullptr),
                  std::string(c.logged) == "pixel data cut short" ? 1 : 0);
    }
    osi_EnableErrorLog(0);
}

TEST(Bmp, RunLengthDataEndingEarlyLeavesIndexZero) {
    // Runs past the row's end and a delta past the picture are cut; no end-of-bitmap mark.
    Bmp bmp{2, 2, 8, 1, 1, 2, {0x010101, 0xFEFEFE}, {}, {9, 1, 0, 2, 5, 5}};
    // The run of 9 is cut to the two pixels of the bottom row, so index 1 appears in the last two
    // values. The top row is never reached and keeps index 0.
    EXPECT_EQ(Load(bmp.File()), (std::vector<uint32_t>{0x010101, 0x010101, 0xFEFEFE, 0xFEFEFE}));
}

TEST(Bmp, RunLengthPictureMostlySkippedStillLoads) {
    // An end-of-bitmap mark alone may leave a picture of moderate size all index 0.
    const Bytes file = Bmp{1024, 1024, 8, 1, 1, 2, {0x010101, 0xFEFEFE}, {}, {1, 1, 0, 1}}.File();
    // Four bytes stand for 1024 * 1024 pixels: one pixel of index 1, then the end mark. The 8192 x
    // 8192 picture in the bad cases is refused, so this size must stay on the accepted side of
    // that limit.
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Load(file, &w, &h);
    // Must stop the test on failure, because an empty vector would be indexed out of range below.
    ASSERT_EQ(pixels.size(), size_t(1024) * 1024);
    EXPECT_EQ(pixels[size_t(1023) * 1024], 0xFEFEFEu); // bottom row first in the file
    EXPECT_EQ(pixels[0], 0x010101u);
}

TEST(Bmp, LoadsIntoTheCallersBuffer) {
    const Bytes file = Bmp{1, 1, 24, 1, 0, 0, {}, {}, {1, 2, 3, 0}}.File();
    uint8_t buffer[4] = {0, 0, 0, 0xAA};
    int32_t w = 0, h = 0;
    // Given a buffer, the loader returns that same pointer, so there is nothing to free. The
    // buffer needs four bytes per pixel.
    EXPECT_EQ(e3dBmp_LoadBytes(file.data(), file.size(), &w, &h, nullptr, buffer), buffer);
    // The fourth byte keeps its 0xAA: the loader writes the three colours and leaves the filler
    // byte alone.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 0xAA}));
}

} // namespace
