/*
 * Exercises the pixel blitters and the format list that chooses between them. A drawing test
 * builds Image buffers, whose construction enters their format in the list, and BlitPair then asks
 * the list for the blitter that fits the two formats and the source's copy mode, and runs it.
 * Expected pixels are exact values worked out by hand or by a simple per-pixel rule. The format
 * list is shared by the whole program, so the fixture empties it around each test; node indexes
 * and counts are only predictable from that empty start.
 */
#include "engine/display/blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A pixel buffer with guard bytes on both sides, so a write outside shows.
struct Image {
    // The surface's pixel pointer points into this vector. A copied Image would still draw into
    // the original's bytes, so images are passed by reference.
    std::vector<uint8_t> bytes;
    e3dBlitSurface surface{};
    static constexpr int GUARD = 64;

    // The format is kept by address and must outlive the image. Rows have no padding: a 4 x 4
    // ARGB8888 image has a pitch of 16, so 64 pixel bytes between two guards of 64.
    Image(const e3dPixelFormat &format, int w, int h, uint8_t fill = 0) {
        const int pitch = w * format.bytesPerPixel;
        bytes.assign(pitch * h + 2 * GUARD, 0xA5);
        std::memset(bytes.data() + GUARD, fill, pitch * h);
        surface.pixels = bytes.data() + GUARD;
        surface.width = w;
        surface.height = h;
        surface.pitch = pitch;
        surface.format = &format;
        // The first image of a format adds it to the list and later ones get the same node. The
        // blitter lookup works from these nodes.
        surface.node = e3dPixmapFormatList_Find(format, nullptr);
        // Defaults that change nothing: a master colour of 1.0 in each channel, and opaque black
        // as the colour key, which is 0xFF000000 in ARGB8888.
        for (int k = 0; k < 4; ++k) {
            surface.masterColor[k] = 1.0f;
            surface.colorKey[k] = k == 3 ? 1.0f : 0.0f;
        }
        surface.copyMode = e3dCOPY;
    }
    uint32_t At32(int x, int y) const {
        uint32_t v;
        // Copying the bytes avoids a cast to a wider pointer, which would break aliasing rules.
        // The caller must keep x and y inside the image and use the accessor that matches its
        // pixel size.
        std::memcpy(&v, surface.pixels + y * surface.pitch + x * 4, 4);
        return v;
    }
    uint16_t At16(int x, int y) const {
        uint16_t v;
        std::memcpy(&v, surface.pixels + y * surface.pitch + x * 2, 2);
        return v;
    }
    void Set32(int x, int y, uint32_t v) {
        std::memcpy(surface.pixels + y * surface.pitch + x * 4, &v, 4);
    }
    void Set16(int x, int y, uint16_t v) {
        std::memcpy(surface.pixels + y * surface.pitch + x * 2, &v, 2);
    }
    // Walks inwards from both ends at once, so one loop of 64 steps covers the front and the back
    // guard.
    bool GuardsIntact() const {
        for (int i = 0; i < GUARD; ++i) {
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

class BlitTest : public ::testing::Test {
protected:
    // Emptying the list before the test as well as after it keeps formats entered elsewhere from
    // shifting the indexes.
    void SetUp() override { e3dPixmapFormatList_Free(); }
    void TearDown() override { e3dPixmapFormatList_Free(); }
};

bool BlitPair(Image &dst, Image &src, int dx0, int dy0, int dx1, int dy1, int sx0, int sy0, int sx1,
              int sy1) {
    // Rectangles are left, top, right, bottom, with right and bottom excluded. False means either
    // that the pair has no blitter or that the blitter refused the rectangles.
    e3dBlitter b = e3dPixmapFormatList_Blitter(dst.surface, src.surface, src.surface.copyMode);
    return b && b(dst.surface, dx0, dy0, dx1, dy1, src.surface, sx0, sy0, sx1, sy1);
}

TEST_F(BlitTest, FormatListRegistersOnceNamesAndRefusesANinth) {
    e3dPixmapFormatNode *a = e3dPixmapFormatList_Find(e3dPixelFormat_ARGB8888, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(e3dPixmapFormatList_Find(e3dPixelFormat_ARGB8888, nullptr), a);
    EXPECT_EQ(e3dPixmapFormatList_Count(), 1);
    EXPECT_STREQ(a->name, "4(32),8888");
    EXPECT_EQ(a->index, 0);
    for (int i = 1; i < 8; ++i) {
        e3dPixelFormat f = e3dPixelFormat_RGB565;
        // A different depth alone makes a different format, so the values 1 to 7 add seven entries
        // to the first one and fill the list to its limit of eight.
        f.bitsPerPixel = static_cast<uint8_t>(i);
        ASSERT_NE(e3dPixmapFormatList_Find(f, nullptr), nullptr);
    }
    EXPECT_EQ(e3dPixmapFormatList_Count(), 8);
    e3dPixelFormat ninth = e3dPixelFormat_RGB555;
    EXPECT_EQ(e3dPixmapFormatList_Find(ninth, nullptr), nullptr);
    EXPECT_EQ(e3dPixmapFormatList_Count(), 8);
}

TEST_F(BlitTest, PairsGetTheirBlitterTables) {
    e3dPixmapFormatNode *n32 = e3dPixmapFormatList_Find(e3dPixelFormat_ARGB8888, nullptr);
    e3dPixmapFormatNode *n16 = e3dPixmapFormatList_Find(e3dPixelFormat_RGB565, nullptr);
    // Blitters supplied by the caller for the format paired with itself. They are only compared
    // here, never run, so a 16-bit copy can stand in a 24-bit format's table as a recognisable
    // entry.
    static const e3dBlitter own[4] = {e3dBlit_Convert, e3dBlit_Convert, e3dBlit16_Copy,
                                      e3dBlit16_Copy};
    e3dPixmapFormatNode *n24 = e3dPixmapFormatList_Find(e3dPixelFormat_RGB888, own);
    ASSERT_TRUE(n32 && n16 && n24);
    EXPECT_EQ(n32->entries[n32->index].blitters, e3dBlit_Table32);
    // The node is the destination and the index is the source: 32-bit into 16-bit has its own
    // table, while the reverse pair further down falls back to the general conversion.
    EXPECT_EQ(n16->entries[n32->index].blitters, e3dBlit_Table32to16);
    EXPECT_EQ(n16->entries[n16->index].blitters, e3dBlit_Table16);
    EXPECT_EQ(n24->entries[n24->index].blitters, n24->own);
    EXPECT_EQ(n24->own[2], e3dBlit16_Copy);
    EXPECT_EQ(n32->entries[n16->index].blitters, e3dBlit_TableConvert);
    EXPECT_EQ(n32->entries[n24->index].blitters, e3dBlit_TableConvert);
    // The lookup tables of the 32 to 16 pair must exist as soon as both formats are registered,
    // before anything is drawn.
    for (void *t : n16->entries[n32->index].tables) {
        EXPECT_NE(t, nullptr);
    }
}

TEST_F(BlitTest, DoubleScaleRepeatsEachSourceColumn) {
    Image src(e3dPixelFormat_ARGB8888, 10, 1);
    Image dst(e3dPixelFormat_ARGB8888, 20, 2);
    for (int x = 0; x < 10; ++x) {
        // Values start at 1 and differ by column, so neither an undrawn pixel nor a neighbouring
        // column can pass. Destination column 7 comes from source column 3 and must hold 4.
        src.Set32(x, 0, 0xFF000000u | static_cast<uint32_t>(x + 1));
    }
    ASSERT_TRUE(BlitPair(dst, src, 0, 0, 20, 2, 0, 0, 10, 1));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(dst.At32(x, y), 0xFF000000u | static_cast<uint32_t>(x / 2 + 1)) << x;
        }
    }
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST_F(BlitTest, ColorKeyLeavesKeyPixelsAndMasterColourMultiplies) {
    Image src(e3dPixelFormat_ARGB8888, 2, 1);
    src.Set32(0, 0, 0xFF000000u); // the default key (0, 0, 0, 1)
    src.Set32(1, 0, 0xFFC864FFu);
    struct Case {
        uint32_t mode;
        uint32_t first, second;
    } cases[] = {
        {e3dCOPY, 0xFF000000u, 0xFFC864FFu},
        {e3dCOPY_COLORKEY, 0x11111111u, 0xFFC864FFu},
        // master red 0.5 -> factor 127: 200 x 127 / 255 = 99 (0x63)
        {e3dCOPY_MC, 0xFF000000u, 0xFF6364FFu},
        {e3dCOPY_COLORKEY_MC, 0x11111111u, 0xFF6364FFu},
    };
    for (const Case &c : cases) {
        // A fresh destination for each mode, filled with 0x11, so a skipped key pixel reads
        // 0x11111111 and cannot be mistaken for one drawn by an earlier case.
        Image dst(e3dPixelFormat_ARGB8888, 2, 1, 0x11);
        src.surface.copyMode = c.mode;
        // Set for all four modes, so the two without _MC also show that they ignore it.
        src.surface.masterColor[0] = 0.5f;
        ASSERT_TRUE(BlitPair(dst, src, 0, 0, 2, 1, 0, 0, 2, 1)) << c.mode;
        EXPECT_EQ(dst.At32(0, 0), c.first) << c.mode;
        EXPECT_EQ(dst.At32(1, 0), c.second) << c.mode;
    }
}

// Keyed and plain copies of the same width, a row at a time, against the pixel-by-pixel rule:
// groups of four all keyed, none keyed and mixed, odd tails, a rectangle inside both pixmaps;
// three source rows onto three, two and one, and onto nine, where the 16.16 step's
// truncation picks row 0 for the fourth row (3 x 21845 >> 16).
TEST_F(BlitTest, SameWidthCopiesMatchThePixelRule) {
    const uint32_t key = 0xFF000000u;
    // Widths 1 and 3 never fill a group of four, 4 and 16 fill groups exactly, 7 leaves a tail of
    // three, and 21 leaves a tail of one after five groups.
    for (int w : {1, 3, 4, 7, 16, 21}) {
        Image src(e3dPixelFormat_ARGB8888, w + 2, 3);
        // Columns 4 to 7 are all key; elsewhere the remainder decides, so at row 0 column 0 is key
        // (0) and column 2 is not (14 % 5 = 4). The other pixels encode x + 97 * y, unique because
        // rows are at most 23 wide, so a wrong row or column shows.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w + 2; ++x)
                src.Set32(x, y,
                          (x * 7 + y * 3) % 5 < 2 || (x >= 4 && x < 8)
                              ? key
                              : 0xFF102030u + uint32_t(x + 97 * y));
        for (int rows : {3, 2, 1, 9})
            for (uint32_t mode : {e3dCOPY, e3dCOPY_COLORKEY}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << " rows " << rows << " mode " << mode);
                src.surface.copyMode = mode;
                // Leaves a border on all sides of the drawn area: two columns left, three right,
                // row 0 above, and at least row 10 below even when nine rows are drawn.
                Image dst(e3dPixelFormat_ARGB8888, w + 5, 11, 0x11);
                ASSERT_TRUE(BlitPair(dst, src, 2, 1, 2 + w, 1 + rows, 1, 0, 1 + w, 3));
                for (int y = 0; y < 11; ++y)
                    for (int x = 0; x < w + 5; ++x) {
                        const bool inside = x >= 2 && x < 2 + w && y >= 1 && y < 1 + rows;
                        // Two rows give a step of 98304 and so pick source rows 0 and 1. Above the
                        // rectangle this yields -1, which is harmless because the source is read
                        // only when inside is true.
                        const int row = int((int64_t(y - 1) * ((int64_t(3) << 16) / rows)) >> 16);
                        // The destination starts at column 2 and the source at column 1, hence x -
                        // 1.
                        const uint32_t from = inside ? src.At32(x - 1, row) : 0;
                        const bool drawn = inside && !(mode == e3dCOPY_COLORKEY && from == key);
                        EXPECT_EQ(dst.At32(x, y), drawn ? from : 0x11111111u) << x << "," << y;
                    }
                EXPECT_TRUE(dst.GuardsIntact());
            }
    }
}

TEST_F(BlitTest, ThirtyTwoToSixteenThroughTables) {
    Image src(e3dPixelFormat_ARGB8888, 3, 1);
    src.Set32(0, 0, 0xFFFF0000u);
    // Mid grey tells scaling from shifting: 128 x 31 / 255 gives 15 and 128 x 63 / 255 gives 31,
    // so 0x7BEF, whereas dropping low bits would give 16 and 32. With the half master, red 15
    // becomes 15 x 31 / 63 = 7, so 0x3BEF.
    src.Set32(1, 0, 0xFF808080u);
    src.Set32(2, 0, 0xFF000000u);
    struct Case {
        uint32_t mode;
        float masterRed;
        uint16_t p0, p1, p2;
    } cases[] = {
        {e3dCOPY, 0.5f, 0xF800, 0x7BEF, 0x0000},             // master ignored without _mc
        {e3dCOPY_MC, 0.5f, 0x7800, 0x3BEF, 0x0000},          // level 31: 31 x 31/63 -> 15
        {e3dCOPY_COLORKEY, 1.0f, 0xF800, 0x7BEF, 0x1234},    // key pixel skipped
        {e3dCOPY_COLORKEY_MC, 0.5f, 0x7800, 0x3BEF, 0x1234}, // both
    };
    for (const Case &c : cases) {
        Image dst(e3dPixelFormat_RGB565, 3, 1);
        // The third source pixel is black, the key. Drawn, it overwrites this marker with 0;
        // skipped, the marker remains.
        dst.Set16(2, 0, 0x1234);
        src.surface.copyMode = c.mode;
        src.surface.masterColor[0] = c.masterRed;
        ASSERT_TRUE(BlitPair(dst, src, 0, 0, 3, 1, 0, 0, 3, 1));
        EXPECT_EQ(dst.At16(0, 0), c.p0) << c.mode;
        EXPECT_EQ(dst.At16(1, 0), c.p1) << c.mode;
        EXPECT_EQ(dst.At16(2, 0), c.p2) << c.mode;
    }
}

TEST_F(BlitTest, SixteenBitCopyAndKeyInSourceFormat) {
    Image src(e3dPixelFormat_RGB565, 2, 1);
    src.Set16(0, 0, 0xF81F);
    src.Set16(1, 0, 0x07E0);
    src.surface.colorKey[0] = 1.0f;
    src.surface.colorKey[2] = 1.0f; // magenta = 0xF81F in 5-6-5
    Image dst(e3dPixelFormat_RGB565, 2, 1, 0x22);
    // The mode is still plain copy here, so the pixel that equals the key must be drawn as well.
    ASSERT_TRUE(BlitPair(dst, src, 0, 0, 2, 1, 0, 0, 2, 1));
    EXPECT_EQ(dst.At16(0, 0), 0xF81F);
    Image keyed(e3dPixelFormat_RGB565, 2, 1, 0x22);
    src.surface.copyMode = e3dCOPY_COLORKEY;
    ASSERT_TRUE(BlitPair(keyed, src, 0, 0, 2, 1, 0, 0, 2, 1));
    EXPECT_EQ(keyed.At16(0, 0), 0x2222);
    EXPECT_EQ(keyed.At16(1, 0), 0x07E0);
    // The master colour does not apply between 16-bit pixmaps: _mc modes copy and key alone.
    src.surface.masterColor[1] = 0.0f;
    // With master green at zero a multiplied 0x07E0 would turn black, so the unchanged green pixel
    // shows that no multiplication took place.
    for (uint32_t mode : {uint32_t(e3dCOPY_MC), uint32_t(e3dCOPY_COLORKEY_MC)}) {
        Image out(e3dPixelFormat_RGB565, 2, 1, 0x22);
        src.surface.copyMode = mode;
        ASSERT_TRUE(BlitPair(out, src, 0, 0, 2, 1, 0, 0, 2, 1));
        EXPECT_EQ(out.At16(0, 0), mode == e3dCOPY_MC ? 0xF81F : 0x2222) << mode;
        EXPECT_EQ(out.At16(1, 0), 0x07E0) << mode;
    }
}

TEST_F(BlitTest, OtherPairsConvertThroughTheGeneralPath) {
    Image src(e3dPixelFormat_RGB888, 1, 1);
    src.surface.pixels[0] = 0xFF; // blue
    src.surface.pixels[1] = 0x00;
    src.surface.pixels[2] = 0xFF;
    src.surface.copyMode = e3dCOPY_COLORKEY_MC; // neither applies to a conversion
    Image dst(e3dPixelFormat_ARGB8888, 2, 2);
    ASSERT_TRUE(BlitPair(dst, src, 0, 0, 2, 2, 0, 0, 1, 1));
    for (int i = 0; i < 4; ++i) {
        // The source has no alpha, so the top byte is masked off and only the colour is compared.
        // All four pixels come from the single source pixel.
        EXPECT_EQ(dst.At32(i % 2, i / 2) & 0xFFFFFFu, 0xFF00FFu);
    }
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST_F(BlitTest, BadRectanglesDrawNothing) {
    Image src(e3dPixelFormat_ARGB8888, 4, 4, 0x77);
    struct Case {
        int d[4], s[4];
    } cases[] = {
        {{0, 0, 0, 4}, {0, 0, 4, 4}},  // zero width
        {{0, 2, 4, 2}, {0, 0, 4, 4}},  // zero height
        {{0, 0, 5, 4}, {0, 0, 4, 4}},  // past the destination
        {{-1, 0, 3, 4}, {0, 0, 4, 4}}, // left of it
        {{0, 0, 4, 4}, {0, 0, 5, 4}},  // past the source
        {{0, 0, 4, 4}, {0, -2, 4, 4}}, // above it
        {{0, 0, 4, 4}, {3, 0, 1, 4}},  // reversed source
    };
    for (const Case &c : cases) {
        // The tables are called directly, so each of the four mode entries must do its own
        // checking, in the 32-bit blitters as well as the general conversion.
        for (const e3dBlitter *table : {e3dBlit_Table32, e3dBlit_TableConvert}) {
            for (int m = 0; m < 4; ++m) {
                Image dst(e3dPixelFormat_ARGB8888, 4, 4, 0x11);
                EXPECT_FALSE(table[m](dst.surface, c.d[0], c.d[1], c.d[2], c.d[3], src.surface,
                                      c.s[0], c.s[1], c.s[2], c.s[3]));
                EXPECT_EQ(dst.At32(0, 0), 0x11111111u);
                EXPECT_TRUE(dst.GuardsIntact());
            }
        }
    }
    // A blitter for the wrong pixel size refuses rather than overrunning.
    Image small(e3dPixelFormat_RGB565, 4, 4);
    // The 16-bit image holds 32 bytes, its last row starting at byte 24. Four 32-bit pixels there
    // would end at byte 40, eight bytes into the guard.
    EXPECT_FALSE(e3dBlit32_Copy(small.surface, 0, 0, 4, 4, src.surface, 0, 0, 4, 4));
    EXPECT_TRUE(small.GuardsIntact());
}

TEST_F(BlitTest, ClipAtTheEdgesMovesTheSource) {
    struct Case {
        // Rectangles are left, top, right, bottom against a 20 x 10 target. In the second case 40
        // pixels show 20, so 10 clipped at the left move the source by 5, while 10 clipped at the
        // right take off a full 10.
        float d[4], s[4];
        bool visible;
        int outD[4], outS[4];
    } cases[] = {
        {{-10, 0, 10, 5}, {0, 0, 20, 5}, true, {0, 0, 10, 5}, {10, 0, 20, 5}},
        // the right edge shortens the source by the clipped destination pixels, unscaled
        {{-10, 0, 30, 5}, {0, 0, 20, 5}, true, {0, 0, 20, 5}, {5, 0, 10, 5}},
        {{0, -4, 20, 4}, {0, 0, 20, 4}, true, {0, 0, 20, 4}, {0, 2, 20, 4}},
        {{15, 8, 25, 12}, {0, 0, 10, 4}, true, {15, 8, 20, 10}, {0, 0, 5, 2}},
        {{20, 0, 30, 5}, {0, 0, 10, 5}, false, {}, {}},
        {{-5, 0, 0, 5}, {0, 0, 5, 5}, false, {}, {}},
        {{0, -5, 5, 0}, {0, 0, 5, 5}, false, {}, {}},
        {{0, 10, 5, 12}, {0, 0, 5, 2}, false, {}, {}},
    };
    for (const Case &c : cases) {
        // The results are compared only for visible cases. A rectangle that merely touches an
        // edge, such as one starting at x = 20 or ending at x = 0, counts as not visible.
        int d[4] = {-1, -1, -1, -1}, s[4] = {-1, -1, -1, -1};
        ASSERT_EQ(e3dBlit_Clip(20, 10, c.d, c.s, d, s), c.visible) << c.d[0] << "," << c.d[1];
        if (c.visible) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(d[k], c.outD[k]) << k;
                EXPECT_EQ(s[k], c.outS[k]) << k;
            }
        }
    }
}

TEST_F(BlitTest, Convert32To16PairsAndOddPixel) {
    Image src(e3dPixelFormat_ARGB8888, 3, 2);
    src.Set32(0, 0, 0x00FF0000u);
    src.Set32(1, 0, 0x0000FF00u);
    src.Set32(2, 0, 0x000000FFu);
    src.Set32(0, 1, 0x000000FFu);
    src.Set32(1, 1, 0x00FFFFFFu);
    Image dst(e3dPixelFormat_RGB565, 3, 2, 0x33);
    // The source comes first here, the opposite of the blitters. Pixels are handled in pairs, and
    // row 1 must start at its own first pixel although row 0 ended on an unpaired one.
    e3dPixmap_Convert32To16(src.surface, dst.surface);
    EXPECT_EQ(dst.At16(0, 0), 0xF800);
    EXPECT_EQ(dst.At16(1, 0), 0x07E0);
    EXPECT_EQ(dst.At16(2, 0), 0x3333); // odd last pixel left
    EXPECT_EQ(dst.At16(0, 1), 0x001F);
    EXPECT_EQ(dst.At16(1, 1), 0xFFFF);
    // A smaller destination is written only inside itself.
    Image tiny(e3dPixelFormat_RGB565, 2, 1);
    e3dPixmap_Convert32To16(src.surface, tiny.surface);
    EXPECT_EQ(tiny.At16(0, 0), 0xF800);
    EXPECT_TRUE(tiny.GuardsIntact());
}

} // namespace
