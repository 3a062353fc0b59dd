/*
 * Writes small pictures to TGA files in a temporary directory, reads them back and compares
 * pixels, then feeds altered bytes to the decoder. The first test goes from raw target memory
 * through Tga_Write and Tga_Read; the second starts from a Frame and edits header bytes of the
 * file it gave; the third checks the counts and the picture from Frame_Compare. Each test has its
 * own TempDir, so they share no files.
 */
#include "platform/raster/frame_tga.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace raster;

TEST(FrameTga, WritesAndReadsBackEachTargetFormat) {
    test::TempDir dir;
    // Two rows of three pixels with a padded pitch.
    const uint32_t argb[6] = {0xFF102030, 0xFFFFFFFF, 0xFF000000,
                              0x80FF0000, 0xFF00FF00, 0xFF0000FF};
    for (Format f : {Format::X8R8G8B8, Format::A8R8G8B8, Format::R5G6B5}) {
        int bpp = BytesPerPixel(f), pitch = 3 * bpp + 6;
        // A writer that ignored the pitch would take its second row from the 6 padding bytes, and
        // the 0xEE filler would show.
        std::vector<uint8_t> memory(size_t(pitch) * 2, 0xEE);
        for (int i = 0; i < 6; ++i) {
            uint32_t p = PackPixel(f, argb[i]);
            std::memcpy(memory.data() + (i / 3) * pitch + (i % 3) * bpp, &p, size_t(bpp));
        }
        std::string path = dir.File("f.tga");
        ASSERT_TRUE(Tga_Write(path.c_str(), memory.data(), 3, 2, pitch, f));
        Frame back;
        ASSERT_TRUE(Tga_Read(path.c_str(), &back));
        ASSERT_EQ(back.width, 3);
        ASSERT_EQ(back.height, 2);
        for (int i = 0; i < 6; ++i) {
            // The expected value makes the same trip through the format, because R5G6B5 loses low
            // bits: blue 0x30 is stored as 6 and reads back as 0x31.
            uint32_t want = UnpackPixel(f, PackPixel(f, argb[i]));
            if (f != Format::A8R8G8B8)
                want |= 0xFF000000u; // 24-bit files read alpha 0xFF
            EXPECT_EQ(back.pixels[i], want) << int(f) << " " << i;
        }
    }
    EXPECT_FALSE(Tga_Write(dir.File("x.tga").c_str(), nullptr, 3, 2, 12, Format::X8R8G8B8));
    EXPECT_FALSE(Tga_Write("/nonexistent/dir/x.tga", reinterpret_cast<const uint8_t *>(argb), 3, 2,
                           12, Format::X8R8G8B8));
}

TEST(FrameTga, RefusesOtherAndShortFiles) {
    Frame f;
    f.width = 2, f.height = 2, f.pixels = {1, 2, 3, 4};
    test::TempDir dir;
    ASSERT_TRUE(Tga_WriteFrame(dir.File("a.tga").c_str(), f, false));
    std::string bytes = test::ReadFile(dir.File("a.tga"));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    Frame out;
    EXPECT_TRUE(Tga_Decode(p, bytes.size(), &out));
    // The Frame still holds the good decode above, so the next check shows that a failure drops
    // old pixels.
    EXPECT_FALSE(Tga_Decode(p, bytes.size() - 1, &out));
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_FALSE(Tga_Decode(p, 10, &out));
    std::string rle = bytes;
    // Byte 2 of the header is the image type; 10 means run-length coded true colour.
    rle[2] = 10;
    EXPECT_FALSE(Tga_Decode(reinterpret_cast<const uint8_t *>(rle.data()), rle.size(), &out));
    std::string mapped = bytes;
    mapped[1] = 1;
    EXPECT_FALSE(Tga_Decode(reinterpret_cast<const uint8_t *>(mapped.data()), mapped.size(), &out));
    // Rows stored bottom first are turned the right way up.
    std::string bottom = bytes;
    // Byte 17 holds the origin bits. With 0 the first stored row, {1, 2}, is the bottom one, so
    // {3, 4} comes out on top.
    bottom[17] = 0;
    ASSERT_TRUE(Tga_Decode(reinterpret_cast<const uint8_t *>(bottom.data()), bottom.size(), &out));
    EXPECT_EQ(out.pixels[0] & 0xFFFFFF, 3u);
    EXPECT_FALSE(Tga_Read(dir.File("missing.tga").c_str(), &out));
}

TEST(FrameTga, CompareCountsDifferencesAndWritesThePicture) {
    test::TempDir dir;
    Frame a, b;
    a.width = b.width = 3, a.height = b.height = 1;
    a.pixels = {0x000000, 0x101010, 0xFFFFFF};
    b.pixels = {0x000001, 0x101010, 0x00FFFF};
    FrameDiff d = Frame_Compare(a, b, 0, dir.File("diff.tga").c_str());
    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.differing, 2);
    EXPECT_EQ(d.maxDelta, 255);
    Frame diff;
    ASSERT_TRUE(Tga_Read(dir.File("diff.tga").c_str(), &diff));
    EXPECT_EQ(diff.pixels[0], 0xFFFFFFFFu);
    // Equal pixels appear at a quarter of their brightness: 0x10 / 4 = 0x04.
    EXPECT_EQ(diff.pixels[1], 0xFF040404u);
    // Pixel 0 differs by 1 in blue, which a tolerance of 1 accepts.
    EXPECT_EQ(Frame_Compare(a, b, 1, nullptr).differing, 1);
    b.width = 1;
    EXPECT_FALSE(Frame_Compare(a, b, 0, nullptr).sameSize);
}

} // namespace
