/*
 * Checks image loading from end to end: reading a file's size and format, loading its pixels in
 * its own or a requested format, and registering further loaders. Files come from raw bytes, the
 * RGF writer or the checked-in fixtures, and pass through a dispatcher that tries RGF before it
 * looks at the extension. Some tests write under a relative name and read back through the
 * temporary directory, so both must name the same place. The loader table is shared by the whole
 * process, so a test that extends it must restore it.
 */
#include "base/image/image_file.h"

#include "base/core/osi_log.h"
#include "base/image/rgf.h"
#include "base/image/tga.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using fixture::Bytes;

void WriteBytes(const std::string &path, const Bytes &b) {
    test::WriteFile(path, std::string(b.begin(), b.end()));
}

Bytes ReadBytes(const std::string &path) {
    const std::string s = test::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// 3 x 2 ARGB8888 pixels with distinct values.
Bytes Argb3x2() {
    // Four bytes per pixel, 24 in all, in the order blue, green, red, alpha. Pixel 2 is 80, 195,
    // 14, 102, so a swapped channel or pixel shows up in a comparison.
    Bytes b;
    for (int i = 0; i < 6; ++i)
        fixture::Append(b,
                        {uint8_t(i * 40), uint8_t(255 - i * 30), uint8_t(i * 7), uint8_t(100 + i)});
    return b;
}

class ImageFile : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(ImageFile, RgfRoundTripsBothTypesUnderAnyName) {
    const Bytes argb = Argb3x2();
    // The name has no image extension, so the check and the load can succeed only by recognising
    // the content.
    ASSERT_EQ(e3dRgf_Write("picture.dat", 3, 2, e3dPixelFormat_ARGB8888, argb.data(), 0, 3), 1);
    int32_t w = 0, h = 0;
    e3dPixelFormat fmt;
    ASSERT_EQ(e3dImageFile_Check("picture.dat", &w, &h, &fmt), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(fmt.Equals(e3dPixelFormat_ARGB8888));
    uint8_t *px =
        static_cast<uint8_t *>(e3dImageFile_LoadNative("picture.dat", &w, &h, &fmt, nullptr));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(Bytes(px, px + 24), argb);
    free(px);

    // Type 5 stores 5-6-5; 0x1F, 0x3F, 0x1F per channel survive the round trip.
    const uint8_t rgb565[6] = {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8};
    ASSERT_EQ(e3dRgf_Write("c.rgf", 3, 1, e3dPixelFormat_RGB565, rgb565, 0, 5), 1);
    Bytes file = ReadBytes(dir.File("c.rgf"));
    // The header takes 28 bytes. The type passed as 5 is stored as 2 at offset 8, and three pixels
    // of two bytes make the 6 at offset 20.
    ASSERT_GE(file.size(), 28u);
    EXPECT_EQ(file[8], 2);
    EXPECT_EQ(file[20], 6); // unpacked size
    px = static_cast<uint8_t *>(e3dRgf_Load("c.rgf", &w, &h, &fmt, nullptr));
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(fmt.Equals(e3dPixelFormat_RGB565));
    EXPECT_EQ(memcmp(px, rgb565, 6), 0);
    free(px);
}

TEST_F(ImageFile, RgfRefusesBadHeaders) {
    osi_SetLogDirectory(dir.Path().c_str());
    const Bytes argb = Argb3x2();
    ASSERT_EQ(e3dRgf_Write("a.rgf", 3, 2, e3dPixelFormat_ARGB8888, argb.data(), 0, 3), 1);
    const Bytes good = ReadBytes(dir.File("a.rgf"));
    ASSERT_GT(good.size(), 28u);
    // Returns a copy of the good file with v stored little-endian at the given offset, so a case
    // spoils one field alone.
    auto with = [&](size_t at, uint32_t v) {
        Bytes b = good;
        for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    Bytes type1 = with(8, 1);
    // The header check accepts type 1 although the loader refuses the same bytes below, so a
    // passing check does not promise a load.
    EXPECT_EQ(e3dRgf_CheckBytes(type1.data(), type1.size(), nullptr, nullptr, nullptr), 1);
    struct Case {
        Bytes file;
        const char *why;
    };
    // The good file unpacks to 3 x 2 x 4 = 24 bytes, so 25 is off by one. At four bytes a pixel, a
    // size of 0x40000001 needs 0x100000004 bytes, which 32 bits cut to 4. Twenty bytes end just
    // before the unpacked size field.
    const Case cases[] = {
        {type1, "type 1 is never loaded"},
        {with(8, 4), "unknown type"},
        {with(20, 25), "unpacked size disagrees"},
        {with(24, 100000), "packed size past the file"},
        {with(12, 0x40000001), "size that wraps 32 bits"},
        {Bytes(good.begin(), good.begin() + 20), "short header"},
    };
    for (const Case &c : cases) {
        uint8_t *px = static_cast<uint8_t *>(
            e3dRgf_LoadBytes(c.file.data(), c.file.size(), nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(px, nullptr) << c.why;
        free(px);
    }
    Bytes renamed = good;
    renamed[3] = '6';
    EXPECT_EQ(e3dRgf_CheckBytes(renamed.data(), renamed.size(), nullptr, nullptr, nullptr), 0);
    // Type 1 cannot be stored: no file, result 0.
    EXPECT_EQ(e3dRgf_Write("i.rgf", 3, 2, e3dPixelFormat_ARGB8888, argb.data(), 0, 1), 0);
    EXPECT_FALSE(test::FileExists(dir.File("i.rgf")));
}

TEST_F(ImageFile, TableChoosesByExtensionAfterTryingRgf) {
    // A complete 1 x 1 picture with one three-byte pixel. The same bytes go under four names, so
    // only the name can explain the answers: capital letters and .bsg reach the TGA reader, an
    // unknown or absent extension does not.
    Bytes tga = fixture::TgaHeader(2, 24, 1, 1, 0x20);
    fixture::Append(tga, {1, 2, 3});
    for (const char *name : {"Image.TGA", "image.bsg", "picture.dat", "noextension"})
        WriteBytes(dir.File(name), tga);
    int32_t w, h;
    EXPECT_EQ(e3dImageFile_Check("Image.TGA", &w, &h, nullptr), 1);
    EXPECT_EQ(e3dImageFile_Check("image.bsg", &w, &h, nullptr), 1);
    EXPECT_EQ(e3dImageFile_Check("picture.dat", &w, &h, nullptr), 0);
    EXPECT_EQ(e3dImageFile_Check("noextension", &w, &h, nullptr), 0);
    EXPECT_EQ(e3dImageFile_Check("missing.tga", &w, &h, nullptr), 0);
    EXPECT_EQ(e3dImageFile_LoadNative("picture.dat", &w, &h, nullptr, nullptr), nullptr);

    // An RGF5 file named .tga is still read as RGF5.
    const Bytes argb = Argb3x2();
    ASSERT_EQ(e3dRgf_Write("real.tga", 3, 2, e3dPixelFormat_ARGB8888, argb.data(), 0, 3), 1);
    e3dPixelFormat fmt;
    ASSERT_EQ(e3dImageFile_Check("real.tga", &w, &h, &fmt), 1);
    EXPECT_EQ(w, 3);
}

TEST_F(ImageFile, RegisterFillsTheFreeRows) {
    static const auto check = [](const char *, int32_t *, int32_t *, e3dPixelFormat *) -> int32_t {
        return 7;
    };
    int added = 0;
    // Registers until the table refuses. Ten rows are free, the first at index 6.
    while (e3dImageFile_Register("zz", check, nullptr))
        ++added;
    EXPECT_EQ(added, 10);
    // No x.zz was written, so the answer comes from the callback; its 7 reaches the caller as 1.
    EXPECT_EQ(e3dImageFile_Check("x.zz", nullptr, nullptr, nullptr), 1);
    // Clears the added rows, since the table outlives the test and would otherwise stay full for
    // later registrations.
    for (int i = 6; i < e3dImageLoaderTable_ROWS; ++i)
        e3dImageLoaderTable[i] = e3dImageLoader{};
}

TEST_F(ImageFile, LoadConvertsAndScales) {
    // 2 x 2 colour-mapped TGA: indices 1 2 / 3 4, palette entry i has red i x 10.
    Bytes tga = fixture::TgaHeader(1, 8, 2, 2, 0x20, 1, 0, 8, 24);
    for (int i = 0; i < 8; ++i)
        fixture::Append(tga, {0, 0, uint8_t(i * 10)});
    fixture::Append(tga, {1, 2, 3, 4});
    WriteBytes(dir.File("map.tga"), tga);

    // Twice the size: each pixel a 2 x 2 block, converted to ARGB8888 at a wider pitch.
    e3dPixelFormat argb = e3dPixelFormat_ARGB8888;
    uint8_t *px = static_cast<uint8_t *>(e3dImageFile_Load("map.tga", 4, 4, &argb, nullptr, 20));
    ASSERT_NE(px, nullptr);
    // Pixel (1, 2) has its red at byte 2 x 20 + 4 + 2 = 46 and comes from index 3, so it is 30.
    // The pitch of 20 leaves 4 spare bytes after each row.
    const int red[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px[y * 20 + x * 4 + 2], red[y][x]) << x << "," << y;
    free(px);

    // An indexed format without a palette receives a copy of the file's.
    e3dPixelFormat indexed = e3dPixelFormat_Indexed8;
    px = static_cast<uint8_t *>(e3dImageFile_Load("map.tga", 0, 0, &indexed, nullptr, 0));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(Bytes(px, px + 4), (Bytes{1, 2, 3, 4}));
    // Four floats an entry make 4 * 3 the red of entry 3. The palette belongs to the format, whose
    // destructor releases it, while the pixels are freed by hand.
    ASSERT_NE(indexed.palette, nullptr);
    EXPECT_FLOAT_EQ(indexed.palette[4 * 3], 30.0f / 255.0f);
    free(px);

    // Null format: the file's own format.
    px = static_cast<uint8_t *>(e3dImageFile_Load("map.tga", 0, 0, nullptr, nullptr, 0));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(Bytes(px, px + 4), (Bytes{1, 2, 3, 4}));
    free(px);

    // Bilinear: 2 x 1 RGB565 -> 4 x 1 keeps the last column a copy.
    px = static_cast<uint8_t *>(e3dImageFile_LoadEx("map.tga", 4, 1, &argb, nullptr, 0));
    ASSERT_NE(px, nullptr);
    // The source is the 2 x 2 map again. Red 10 at the left and 20 at byte 14, in the fourth
    // column, come from its first row.
    EXPECT_EQ(px[2], 10);
    EXPECT_EQ(px[4 * 3 + 2], 20);
    free(px);

    EXPECT_EQ(e3dImageFile_Load("missing.tga", 0, 0, nullptr, nullptr, 0), nullptr);
}

TEST_F(ImageFile, GeneratedFixturesLoad) {
    // The checked-in fixtures (made by tools/image_fixtures) load with the right pixels.
    const std::string root = test::SourceDir() + "/tests/data/images/";
    struct Case {
        const char *file;
        int32_t w, h;
    };
    const Case cases[] = {
        {"bands.tga", 16, 8}, {"bands_rle.tga", 16, 8}, {"bands.rgf", 16, 8},
        {"bands.pcx", 16, 8}, {"bands.gif", 16, 8},     {"bands.flc", 16, 8},
    };
    // Pixel (x, y) has colour (x / 2 + y) mod 8, colour i being red, green and blue 255 or 0 by
    // its bits 0, 1 and 2.
    Bytes reference;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // At (3, 2) the index is 3 / 2 + 2 = 3, with bits 0 and 1 set, so the bytes are 0,
            // 255, 255 in the order blue, green, red.
            const int i = (x / 2 + y) % 8;
            fixture::Append(reference, {uint8_t(i & 4 ? 255 : 0), uint8_t(i & 2 ? 255 : 0),
                                        uint8_t(i & 1 ? 255 : 0)});
        }
    for (const Case &c : cases) {
        e3dPixelFormat argb = e3dPixelFormat_ARGB8888;
        int32_t w = 0, h = 0;
        const std::string path = root + c.file;
        ASSERT_EQ(e3dImageFile_Check(path.c_str(), &w, &h, nullptr), 1) << c.file;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        uint8_t *px =
            static_cast<uint8_t *>(e3dImageFile_Load(path.c_str(), 0, 0, &argb, nullptr, 0));
        ASSERT_NE(px, nullptr) << c.file;
        Bytes rgb;
        // Drops the fourth byte, so the comparison does not depend on the alpha a reader supplies.
        for (int i = 0; i < w * h; ++i)
            fixture::Append(rgb, {px[4 * i], px[4 * i + 1], px[4 * i + 2]});
        free(px);
        EXPECT_EQ(rgb, reference) << c.file;
    }
}

} // namespace
