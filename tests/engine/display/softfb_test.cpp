/*
 * Checks pixel buffers that hold 32-bit or 8-bit palette pixels and convert them to a target's
 * format when Update is called. Most tests make the target a plain block of memory reached through
 * three callbacks, draw into the buffer through Lock, call Update, and then read the target's raw
 * bytes. The last two open a real display through the selector and read the result back from the
 * window that GetBaseDisplay returns. A target has to outlive the buffer made over it, because the
 * buffer holds its address.
 */
#include "engine/display/softfb.h"

#include "../engine_state_guard.h"
#include "engine/display/gi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A target in memory with guard bytes after it, and counters of the target functions.
struct Target {
    // The pixels plus 64 spare bytes, all starting as 0xA5. A conversion that runs past its last
    // row changes a spare byte and GuardIntact sees it.
    std::vector<std::uint8_t> bytes;
    int unlocks = 0, closes = 0;
    Target(int w, int h, int bpp) : bytes(std::size_t(w) * h * bpp + 64, 0xA5) {}
    void *First() { return bytes.data(); }
    // Takes the number of bytes the conversion may write, not the number of pixels. Everything
    // from there to the end must still be 0xA5, so a 3-pixel row at 2 bytes each passes 6.
    bool GuardIntact(std::size_t used) const {
        for (std::size_t i = used; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5)
                return false;
        return true;
    }
};

void *LockT(void *t) { return static_cast<Target *>(t)->First(); }
void UnlockT(void *t) { ++static_cast<Target *>(t)->unlocks; }
void CloseT(void *t) { ++static_cast<Target *>(t)->closes; }

// Source and target get the same width and height, and the target pitch is the tightly packed row.
// A test whose target is larger than its source has to correct targetPitch afterwards.
giBuffer *Make(const char *mode, int w, int h, Target &t, const e3dPixelFormat &f) {
    return giBuffer_Create(mode, w, h, w * f.bytesPerPixel, &f, &t, LockT, UnlockT, CloseT);
}

// Writes to the first row unless x runs on past its end. Channels are in blue, green, red byte
// order, and the fourth byte is left as it was. In the plain rgb32 mode a channel runs from 0 to
// 31.
void Put(giBuffer *b, int x, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    auto *p = static_cast<std::uint8_t *>(b->Lock(0)) + x * 4;
    p[0] = blue, p[1] = green, p[2] = red;
}

// The offset is in bytes, not pixels. Copying avoids any alignment demand on the byte vector.
template <class T> T Read(const Target &t, std::size_t at) {
    T v;
    std::memcpy(&v, t.bytes.data() + at, sizeof v);
    return v;
}

} // namespace

TEST(SoftFrameBuffer, ThirtyTwoBitPixelsConvertByTarget) {
    struct Case {
        const char *mode;
        const e3dPixelFormat *format;
        std::uint8_t b, g, r;
        std::uint32_t expected;
    };
    // Channels are five bits wide and are moved to the top of wider target channels. Green 31 in
    // 5-6-5 becomes 62 in six bits, and 62 << 5 is 0x7C0. For eight-bit channels the value is
    // shifted up by 3, so red 1 lands at 1 << 19. The rgb32s row shows values over 31 being
    // clamped: 200 and 255 both come out as 31. Mode names match in either case.
    const Case cases[] = {
        {"rgb32", &e3dPixelFormat_RGB565, 0, 31, 0, 0x7C0},
        {"RGB32", &e3dPixelFormat_RGB565, 31, 0, 31, 0xF81F},
        {"rgb32", &e3dPixelFormat_RGB555, 1, 2, 3, (3 << 10) | (2 << 5) | 1},
        {"rgb32", &e3dPixelFormat_RGB888in32, 31, 16, 1, (1 << 19) | (16 << 11) | (31 << 3)},
        {"rgb32s", &e3dPixelFormat_RGB888in32, 200, 0, 255, (31 << 19) | (31 << 3)},
        {"rgb32", &e3dPixelFormat_ARGB5555in32, 31, 0, 0, 31},
        {"rgb32", &e3dPixelFormat_Indexed8, 4, 8, 12, 8}, // one byte: grey
    };
    for (const Case &c : cases) {
        // Three pixels with the middle one drawn, so that a wrong pixel step in source or target
        // would show.
        Target t(3, 1, c.format->bytesPerPixel);
        giBuffer *b = Make(c.mode, 3, 1, t, *c.format);
        ASSERT_NE(b, nullptr) << c.mode;
        EXPECT_EQ(b->pitch, 12);
        EXPECT_EQ(b->format.bytesPerPixel, 4);
        Put(b, 1, c.b, c.g, c.r);
        EXPECT_EQ(b->Update(), 1);
        const int bpp = c.format->bytesPerPixel;
        // Cleared first because targets of one or two bytes fill just the low part of the word.
        std::uint32_t got = 0;
        std::memcpy(&got, t.bytes.data() + bpp, std::size_t(bpp));
        EXPECT_EQ(got, c.expected) << c.mode << " " << bpp;
        EXPECT_TRUE(t.GuardIntact(std::size_t(3) * bpp));
        EXPECT_EQ(t.unlocks, 1);
        b->Close();
        // A second Close must not reach the target's close function again, and Lock gives null
        // from then on.
        b->Close();
        EXPECT_EQ(t.closes, 1);
        EXPECT_EQ(b->Lock(0), nullptr);
        delete b;
    }
}

TEST(SoftFrameBuffer, TablesOfNarrowChannelsAndBadModes) {
    // 4-4-4-4: the top four of the five bits.
    e3dPixelFormat f4444(0, 16, 2, 4, 4, 4, 4, 0xF00, 0xF0, 0xF, 0xF000, 8, 4, 0, 12);
    // One allocation holds 32 entries per channel: blue from 0, green from 32, red from 64. Each
    // entry is already shifted into place, so a pixel is the combination of three lookups. The
    // caller releases it with free.
    std::uint32_t *t = giBuffer_BuildChannelTables(f4444, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[31], 0xFu);        // blue 31
    EXPECT_EQ(t[32 + 2], 0x10u);   // green 2 -> 1
    EXPECT_EQ(t[64 + 31], 0xF00u); // red 31
    std::free(t);
    // A three-byte target is refused for both kinds of buffer. The rgb32 attempt closes the target
    // it was given on the way out, while the index8 attempt leaves the count at 1.
    Target tt(2, 2, 3);
    e3dPixelFormat rgb888 = e3dPixelFormat_RGB888;
    EXPECT_EQ(Make("rgb32", 2, 2, tt, rgb888), nullptr);
    EXPECT_EQ(tt.closes, 1);
    EXPECT_EQ(Make("index8", 2, 2, tt, rgb888), nullptr);
    EXPECT_EQ(tt.closes, 1); // never open: not closed
    EXPECT_EQ(Make("rgb16", 2, 2, tt, e3dPixelFormat_RGB565), nullptr);
    EXPECT_EQ(
        giBuffer_Create(nullptr, 2, 2, 4, &e3dPixelFormat_RGB565, &tt, LockT, UnlockT, CloseT),
        nullptr);
}

TEST(SoftFrameBuffer, DoubledAndFilteredConversion) {
    Target t(4, 2, 2);
    giBuffer *b = Make("rgb32", 2, 1, t, e3dPixelFormat_RGB565);
    ASSERT_NE(b, nullptr);
    auto *rgb = static_cast<giBuffer_RGB32 *>(b);
    // The flag is set after creation, so the conversion has to be set up again to take it into
    // account.
    rgb->bufferFlags |= GI_BUFFER_DOUBLED;
    giBuffer_SetupConversion(rgb, false, e3dPixelFormat_RGB565);
    // Make gave a pitch of 2 pixels x 2 bytes = 4. The doubled row is 4 pixels wide, which needs
    // 8.
    b->targetPitch = 8;
    Put(b, 0, 31, 0, 0);
    Put(b, 1, 0, 0, 31);
    b->Update();
    // Each source pixel covers a 2 x 2 block: blue fills columns 0 and 1 of both rows, red columns
    // 2 and 3.
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Read<std::uint16_t>(t, row * 8 + 0), 0x1F);
        EXPECT_EQ(Read<std::uint16_t>(t, row * 8 + 2), 0x1F);
        EXPECT_EQ(Read<std::uint16_t>(t, row * 8 + 4), 0xF800);
        EXPECT_EQ(Read<std::uint16_t>(t, row * 8 + 6), 0xF800);
    }
    EXPECT_TRUE(t.GuardIntact(16));
    delete b;

    // Smoothing averages 2 x 2 blocks; the last row and column are copied.
    Target t2(2, 2, 4);
    giBuffer *s = Make("rgb32", 2, 2, t2, e3dPixelFormat_RGB888in32);
    ASSERT_NE(s, nullptr);
    auto *px = static_cast<std::uint32_t *>(s->Lock(0));
    // Blue values 16 and 8 over 4 and 0. The first output is 28 / 4 = 7, while the top right pixel
    // has no right neighbour and stays 8.
    px[0] = 0x000010, px[1] = 0x000008, px[2] = 0x000004, px[3] = 0x000000;
    s->flags |= GI_FILTER_SMOOTH2X2;
    s->Update();
    EXPECT_EQ(Read<std::uint32_t>(t2, 0), std::uint32_t((16 + 8 + 4) / 4) << 3);
    EXPECT_EQ(Read<std::uint32_t>(t2, 4), 8u << 3);
    // Assigning, not or-ing, also drops the smoothing flag. Getting 16 back shows that the
    // smoothing pass left the buffer's own pixels alone.
    s->flags = GI_FILTER_BLUR4; // no inner pixels: a copy
    s->Update();
    EXPECT_EQ(Read<std::uint32_t>(t2, 0), 16u << 3);
    delete s;
}

TEST(SoftFrameBuffer, IndexedBuffersLookUpTheirPalette) {
    Target t(3, 1, 2);
    giBuffer *b = Make("C256", 3, 1, t, e3dPixelFormat_RGB565);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pitch, 3);
    ASSERT_NE(b->format.palette, nullptr);
    // Four floats per entry in red, green, blue order, with 1.0 as full intensity.
    float *pal = b->format.palette;
    pal[4 * 1 + 0] = 1.0f; // 1: red
    pal[4 * 3 + 2] = 1.0f; // 3: blue
    pal[4 * 2 + 1] = 1.0f; // 2: green
    auto *px = static_cast<std::uint8_t *>(b->Lock(0));
    px[0] = 1, px[1] = 2, px[2] = 3;
    b->Update();
    EXPECT_EQ(Read<std::uint16_t>(t, 0), 0xF800);
    EXPECT_EQ(Read<std::uint16_t>(t, 2), 0x07E0);
    EXPECT_EQ(Read<std::uint16_t>(t, 4), 0x001F);
    EXPECT_TRUE(t.GuardIntact(6));
    delete b;

    // Smooth: inner indices averaged with their neighbours; a 1-pixel row keeps its own.
    Target t32(3, 1, 4);
    giBuffer *s = Make("smooth_index8", 3, 1, t32, e3dPixelFormat_RGB888in32);
    ASSERT_NE(s, nullptr);
    // A red ramp in which entry i has red i / 255, so the red byte of an output pixel is the index
    // that was looked up.
    for (int i = 0; i < 256; ++i)
        s->format.palette[4 * i] = float(i) / 255.0f;
    px = static_cast<std::uint8_t *>(s->Lock(0));
    px[0] = 10, px[1] = 20, px[2] = 40;
    s->Update();
    EXPECT_EQ(Read<std::uint32_t>(t32, 0) >> 16, 10u);
    EXPECT_EQ(Read<std::uint32_t>(t32, 4) >> 16, 22u); // (20 + (10 + 40) / 2) / 2
    EXPECT_EQ(Read<std::uint32_t>(t32, 8) >> 16, 40u);
    Target one(1, 1, 4);
    // Resizing swaps size, mode name and target in place. The palette ramp survives, since index 7
    // still gives red 7 below. Pixel pointers from before must be fetched again with Lock.
    EXPECT_EQ(giBuffer_Resize(s, "smooth_c256", 1, 1, 4, &e3dPixelFormat_RGB888in32, &one, LockT,
                              UnlockT, CloseT),
              1);
    static_cast<std::uint8_t *>(s->Lock(0))[0] = 7;
    s->Update();
    EXPECT_EQ(Read<std::uint32_t>(one, 0) >> 16, 7u);
    EXPECT_TRUE(one.GuardIntact(4));
    // The other kind's mode is refused.
    EXPECT_EQ(giBuffer_Resize(s, "rgb32", 1, 1, 4, &e3dPixelFormat_RGB888in32, &one, LockT, UnlockT,
                              CloseT),
              0);
    delete s;
}

TEST(SoftFrameBuffer, ResizeGrowsAndBaseDisplayDescribesTheTarget) {
    Target t(2, 2, 4);
    giBuffer *b = Make("rgb32", 1, 1, t, e3dPixelFormat_RGB888in32);
    ASSERT_NE(b, nullptr);
    // The size is in bytes of the buffer's own 32-bit pixels: 1 x 1 x 4 here, and 4 x 3 x 4 = 48
    // after the resize.
    EXPECT_EQ(b->size, 4);
    Target big(4, 3, 4);
    // A null lock makes the target its own first pixel.
    ASSERT_EQ(giBuffer_Resize(b, "rgb32", 4, 3, 16, &e3dPixelFormat_RGB888in32, big.First(),
                              nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(b->size, 48);
    EXPECT_EQ(b->pitch, 16);
    // The base display is a separate window object that carries the target's geometry and format,
    // not the buffer's.
    giWindow *base = b->GetBaseDisplay();
    EXPECT_NE(base, b);
    EXPECT_EQ(base->width, 4);
    EXPECT_EQ(base->pitch, 16);
    EXPECT_EQ(base->format.bytesPerPixel, 4);
    Put(b, 3, 0, 0, 31);
    b->Update();
    EXPECT_EQ(Read<std::uint32_t>(big, 12), 31u << 19);
    EXPECT_TRUE(big.GuardIntact(48));
    delete b;
}

TEST(SoftFrameBuffer, SelectorOpensABufferOverAWindow) {
    giGfxInterface selector("ddraw");
    EXPECT_EQ(selector.OpenRGB32Window("index8", 0, 0, 32, 16), nullptr);
    giWindow *w = selector.OpenRGB32Window("rgb32", 0, 0, 32, 16);
    ASSERT_NE(w, nullptr);
    auto *b = dynamic_cast<giBuffer_RGB32 *>(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(selector.LastOpened(), w);
    giWindow *display = w->GetBaseDisplay();
    ASSERT_NE(display, w);
    Put(b, 5, 0, 31, 0);
    EXPECT_EQ(w->Update(), 1);
    const auto *row = static_cast<const std::uint8_t *>(display->Lock(1));
    ASSERT_NE(row, nullptr);
    const int bpp = display->format.bytesPerPixel;
    std::uint32_t v = 0;
    std::memcpy(&v, row + 5 * bpp, std::size_t(bpp));
    display->Unlock();
    // Green 31 in the top five of the display's green bits.
    const e3dPixelFormat &f = display->format;
    // The display's format isn't fixed here, so the expected value is built from its own bit
    // counts and shifts, with the fourth channel masked out. With six green bits at shift 5 it
    // would be (31 << 1) << 5 = 0x7C0.
    EXPECT_EQ(v & ~f.mask[3], (31u << (f.bits[1] - 5)) << f.shift[1]);
    w->Close();
    w->Close();
    delete b;
    // Closing a display posts messages to its window, and these would otherwise wait for the next
    // test's message pump.
    test::DrainClosedDisplays();
}

TEST(SoftFrameBuffer, FullScreenTakesTheFirstModeThatOpensAndDoublesIt) {
    giGfxInterface selector("ddraw");
    EXPECT_EQ(selector.OpenRGB32(nullptr, 0, 0), nullptr);
    giWindow *w = selector.OpenRGB32("rgb32", 0, 0);
    ASSERT_NE(w, nullptr);
    auto *b = dynamic_cast<giBuffer_RGB32 *>(w);
    ASSERT_NE(b, nullptr);
    giWindow *display = w->GetBaseDisplay();
    ASSERT_NE(display, w);
    // No 320-wide modes here: the first halved mode, 640 x 480 at 16 bits, doubles the pixels.
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->format.bytesPerPixel, 2);
    EXPECT_EQ(w->width, 320);
    EXPECT_EQ(w->height, 240);
    EXPECT_TRUE(b->bufferFlags & GI_BUFFER_DOUBLED);
    Put(b, 319, 0, 0, 31);
    // The red byte of the bottom right pixel: row 239, column 319, four bytes a pixel, red at
    // offset 2. Put reaches the top row's last pixel in the line before.
    static_cast<std::uint8_t *>(w->Lock(0))[(239 * 320 + 319) * 4 + 2] = 31;
    EXPECT_EQ(w->Update(), 1);
    // What the display shows after the buffer's Update.
    const auto *p = static_cast<const std::uint8_t *>(display->Lock(2));
    ASSERT_NE(p, nullptr);
    std::uint16_t v[2];
    // Source pixel (319, 0) covers columns 638 and 639 of rows 0 and 1, so the far corner of that
    // block is read. The second sample is the display's last pixel, from source row 239. Both are
    // copied out before Unlock.
    std::memcpy(&v[0], p + display->pitch + 639 * 2, 2);
    std::memcpy(&v[1], p + 479 * display->pitch + 639 * 2, 2);
    display->Unlock();
    EXPECT_EQ(v[0], 0xF800);
    EXPECT_EQ(v[1], 0xF800);
    w->Close();
    delete b;
    test::DrainClosedDisplays();
}
