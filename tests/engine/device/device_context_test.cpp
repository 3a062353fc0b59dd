/*
 * Checks how a device context reads option words, fills its table of texel formats and picks one
 * of them by wish bits. Most tests feed made-up pixel formats to dx_TexelFormatCallback, so the
 * table's content and order are known, and FindTexelFormat's choice can depend on that order. The
 * last test opens a display and lets the context query the real framework device instead.
 */
#include "engine/device/device_context.h"

#include "../engine_state_guard.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

surface::DDPIXELFORMAT Format(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                              std::uint32_t a) {
    surface::DDPIXELFORMAT f;
    // The alpha flag is set only with a non-zero alpha mask, so flags and masks agree.
    f.dwFlags = surface::DDPF_RGB | (a ? surface::DDPF_ALPHAPIXELS : 0u);
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

// A context whose table holds the given formats, in order.
struct Table {
    dx_Context context;
    explicit Table(std::initializer_list<surface::DDPIXELFORMAT> formats) {
        // Room for every format must exist before the first callback, which stores into this array
        // through the context pointer. A skipped format leaves its zeroed slot unused at the end.
        context.texelFormats =
            static_cast<dx_TexelFormat *>(std::calloc(formats.size(), sizeof(dx_TexelFormat)));
        for (surface::DDPIXELFORMAT f : formats)
            dx_TexelFormatCallback(&f, &context);
    }
};

// The digits give the bits of alpha, red, green and blue: 0x8000 is one bit of alpha, 0x7C00 five
// bits of red. Three digits mean no alpha, and X marks eight bits that carry none.
const surface::DDPIXELFORMAT k1555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const surface::DDPIXELFORMAT k4444 = Format(16, 0xF00, 0xF0, 0xF, 0xF000);
const surface::DDPIXELFORMAT k565 = Format(16, 0xF800, 0x7E0, 0x1F, 0);
const surface::DDPIXELFORMAT kX888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
const surface::DDPIXELFORMAT k8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

TEST(DeviceContext, OptionWordsIgnoreCase) {
    dx_Context c;
    EXPECT_EQ(c.secondColour, 0xFFFFFFu);
    c.ParseOptions("ZBUFFER junk TrippleBuffer colorkey");
    // The exact comparison also shows that the unknown word "junk" sets no bit.
    EXPECT_EQ(c.options, std::uint32_t(dx_OPTION_ZBUFFER | dx_OPTION_COLORKEY));
    EXPECT_EQ(c.buffering, 1);
    // Null leaves the earlier options in place instead of clearing them.
    c.ParseOptions(nullptr);
    EXPECT_EQ(c.options, std::uint32_t(dx_OPTION_ZBUFFER | dx_OPTION_COLORKEY));
}

struct WishCase {
    std::uint32_t wish;
    int expected; // index into the table
};

TEST(DeviceContext, FindTexelFormat) {
    {
        Table t{k1555, k4444};
        const WishCase cases[] = {
            {dx_WISH_BASE | dx_WISH_ALPHA, 1},                     // 1-bit alpha needs the key
            {dx_WISH_BASE | dx_WISH_ALPHA | dx_WISH_ALPHA_KEY, 0}, // first of the two
            {dx_WISH_BASE | dx_WISH_ALPHA_KEY, 0},
            {dx_WISH_BASE, 0},
        };
        for (const WishCase &c : cases) {
            dx_TexelFormat out;
            ASSERT_EQ(t.context.FindTexelFormat(c.wish, &out), 1) << c.wish;
            // The alpha mask identifies the entry, since the two formats differ there: 0x8000
            // against 0xF000.
            EXPECT_EQ(out.ddFormat.dwRGBAlphaBitMask,
                      t.context.texelFormats[c.expected].ddFormat.dwRGBAlphaBitMask)
                << c.wish;
        }
    }
    {
        // Both 32-bit formats have the same colour masks, so only the alpha mask tells which was
        // picked: 0 for the second entry, 0xFF000000 for the third.
        Table t{k565, kX888, k8888};
        dx_TexelFormat out;
        ASSERT_EQ(t.context.FindTexelFormat(dx_WISH_BASE | dx_WISH_HIGH_RES, &out), 1);
        EXPECT_EQ(out.format.bitsPerPixel, 32);
        EXPECT_EQ(out.ddFormat.dwRGBAlphaBitMask, 0u);
        // Without the high resolution wish the 16-bit entry is enough.
        ASSERT_EQ(t.context.FindTexelFormat(dx_WISH_BASE, &out), 1);
        EXPECT_EQ(out.format.bitsPerPixel, 16);
        ASSERT_EQ(t.context.FindTexelFormat(dx_WISH_BASE | dx_WISH_ALPHA, &out), 1);
        EXPECT_EQ(out.ddFormat.dwRGBAlphaBitMask, 0xFF000000u);
        EXPECT_NE(out.conversion, nullptr);
    }
    // With an empty table the search reports 0, and the output is not looked at.
    dx_Context empty;
    dx_TexelFormat out;
    EXPECT_EQ(empty.FindTexelFormat(dx_WISH_BASE, &out), 0);
}

TEST(DeviceContext, SkipsLuminanceAndBumpFormats) {
    surface::DDPIXELFORMAT lum = k565;
    // Replacing the flags but keeping the 565 masks makes the flag alone the reason for refusal.
    // The 32-bit format then takes slot 0, not slot 1.
    lum.dwFlags = surface::DDPF_LUMINANCE;
    Table t{lum, kX888};
    EXPECT_EQ(t.context.texelFormatCount, 1);
    EXPECT_EQ(t.context.texelFormats[0].format.bitsPerPixel, 32);
}

TEST(DeviceContext, QueriesTheFrameworkDevice) {
    dx_Context c;
    c.QueryTexelFormats(); // no framework: nothing
    EXPECT_EQ(c.texelFormats, nullptr);
    giGfxInterface selector("directx7");
    // Opening the window brings up the framework, so the same query that found nothing above now
    // fills the table.
    giWindow *d = selector.OpenWindow(0, 0, 64, 48);
    ASSERT_NE(d, nullptr);
    c.QueryTexelFormats();
    ASSERT_EQ(c.texelFormatCount, 2);
    EXPECT_EQ(c.texelFormats[1].format.bits[e3dCH_ALPHA], 8);
    c.ReadDeviceCaps(gi7Framework->GetD3DDevice());
    EXPECT_TRUE(c.rasterCaps & device3d::D3DPRASTERCAPS_FOGTABLE);
    void *p[3];
    char base[128];
    dx_SetStridePointers(p, base, 3, 36);
    // Pointer i is base + i * 36, so the third is at 2 * 36 = 72. Three strides take 108 of the
    // 128 bytes.
    EXPECT_EQ(p[2], base + 72);
    d->Close();
    test::DrainClosedDisplays();
}

} // namespace
