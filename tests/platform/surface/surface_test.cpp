/*
 * Drives a DirectDraw-style surface layer through its calls and checks return codes, reference
 * counts, memory figures and raw pixels. Each test makes its own DD objects, gets surfaces from
 * Make or from a description it fills in itself, and releases them before DD drops its DirectDraw
 * reference. Pixels are mostly written and read straight through Pixels() and Pitch(), so the blit
 * checks don't depend on Lock. The video memory total is the one setting changed through a static
 * call, and the test that lowers it raises it again at its end.
 */
#include "platform/surface/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace surface;

// Holds one DirectDraw reference for the length of a scope. Declared first in a test, it is
// destroyed last, and its destructor releases only dd: surfaces handed out by Make stay the
// caller's to release.
struct DD {
    DirectDraw *dd = nullptr;
    DD() { EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK); }
    ~DD() { dd->Release(); }
    DirectDrawSurface *Make(int w, int h, const DDPIXELFORMAT &pf,
                            uint32_t caps = DDSCAPS_OFFSCREENPLAIN) {
        DDSURFACEDESC2 d;
        // The flags name the fields that have been filled in; a field whose flag is missing counts
        // as not given, as BadDescriptionsAreRefused shows for the height.
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = uint32_t(w);
        d.dwHeight = uint32_t(h);
        d.dwCaps = caps;
        d.ddpfPixelFormat = pf;
        DirectDrawSurface *s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
};

// Works only on formats of four bytes a pixel. Pitch is in bytes, so the row offset is y * Pitch
// and only x is scaled by 4. Coordinates aren't checked, and memcpy keeps the read free of
// alignment and aliasing rules.
uint32_t Get32(DirectDrawSurface *s, int x, int y) {
    uint32_t v;
    std::memcpy(&v, s->Pixels() + size_t(y) * s->Pitch() + x * 4, 4);
    return v;
}
void Put32(DirectDrawSurface *s, int x, int y, uint32_t v) {
    std::memcpy(s->Pixels() + size_t(y) * s->Pitch() + x * 4, &v, 4);
}
// The two-byte counterpart, for R5G6B5 surfaces: same row arithmetic, with x scaled by 2.
uint16_t Get16(DirectDrawSurface *s, int x, int y) {
    uint16_t v;
    std::memcpy(&v, s->Pixels() + size_t(y) * s->Pitch() + x * 2, 2);
    return v;
}

TEST(Surface, CreationLockAndDescription) {
    DD d;
    DirectDrawSurface *s = d.Make(5, 3, PixelFormat_R5G6B5());
    DDSURFACEDESC2 desc;
    // Asserted rather than expected, because the checks below read the description that only a
    // successful lock fills in.
    ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    EXPECT_EQ(desc.dwWidth, 5u);
    EXPECT_EQ(desc.dwHeight, 3u);
    EXPECT_EQ(desc.lPitch, 12); // 10 bytes rounded up to 4
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x07E0u);
    EXPECT_NE(desc.lpSurface, nullptr);
    // A second lock of a locked surface is refused, as is a drawing context.
    DDSURFACEDESC2 again;
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    // Read while the lock is held. The lock was taken read-only, yet the unlock must still raise
    // the generation; by how much is left open.
    uint32_t generation = s->Generation();
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_GT(s->Generation(), generation);
    // The refused second lock and GetDC must not have nested: one Unlock ends the lock, so the
    // next one finds nothing to undo.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // A rectangle lock points at its corner; one outside the surface is refused.
    RECT r{1, 2, 3, 3};
    ASSERT_EQ(s->Lock(&r, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // The corner is column 1 of row 2: two rows of 12 bytes plus one pixel of 2 bytes, so 26 bytes
    // past the first pixel. Right and bottom are exclusive, which is why bottom 3 still fits a
    // surface three rows high.
    EXPECT_EQ(static_cast<uint8_t *>(desc.lpSurface), s->Pixels() + 2 * 12 + 2);
    s->Unlock(nullptr);
    // Right edge 6 is one past the width of 5. Lock refuses such a rectangle, where a Blt
    // destination would be clipped.
    RECT bad{0, 0, 6, 1};
    EXPECT_EQ(s->Lock(&bad, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(Surface, BadDescriptionsAreRefused) {
    DD d;
    // A junk non-null value, never dereferenced: only a call that clears its output on failure
    // makes the null check below pass.
    DirectDrawSurface *s = reinterpret_cast<DirectDrawSurface *>(1);
    DDSURFACEDESC2 desc;
    // The height flag is left out, so the size is incomplete.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH;
    desc.dwWidth = 4;
    EXPECT_EQ(d.dd->CreateSurface(&desc, &s, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s, nullptr);
    // The size is now complete, and the height of 100000 is what gets refused. The missing
    // DDSD_CAPS isn't the reason: BadRectanglesNeverWriteOutside creates a surface without that
    // flag.
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwHeight = 100000;
    EXPECT_EQ(d.dd->CreateSurface(&desc, &s, nullptr), DDERR_INVALIDPARAMS);
    // With a legal height again, the FOURCC pixel format is what remains wrong, and the error code
    // has to change with it.
    desc.dwHeight = 4;
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    EXPECT_EQ(d.dd->CreateSurface(&desc, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(d.dd->CreateSurface(nullptr, &s, nullptr), DDERR_INVALIDPARAMS);
}

TEST(Surface, ReferenceCountsKeepTheOwnerAlive) {
    DD d;
    DirectDrawSurface *s = d.Make(2, 2, PixelFormat_X8R8G8B8());
    void *q = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IDirectDrawSurface4, &q), DD_OK);
    // The query returns the same object with one more reference, not a wrapper, hence the count of
    // 2 below.
    EXPECT_EQ(q, s);
    EXPECT_EQ(s->RefCount(), 2u);
    // A refused query must add no reference; otherwise the releases at the end would return 2 and
    // 1 instead of 1 and 0.
    EXPECT_EQ(s->QueryInterface(IID_IDirectDraw4, &q), DDERR_NOINTERFACE);
    void *owner = nullptr;
    ASSERT_EQ(s->GetDDInterface(&owner), DD_OK);
    EXPECT_EQ(owner, d.dd);
    void *dd4 = nullptr;
    ASSERT_EQ(static_cast<DirectDraw *>(owner)->QueryInterface(IID_IDirectDraw4, &dd4), DD_OK);
    // The DirectDraw object: the test's, the surface's, GetDDInterface's and the query's.
    EXPECT_EQ(d.dd->RefCount(), 4u);
    // Of the four references, these two calls give back the query's and GetDDInterface's. The
    // surface's own goes with its last Release, which leaves the test's single one.
    static_cast<DirectDraw *>(dd4)->Release();
    static_cast<DirectDraw *>(owner)->Release();
    EXPECT_EQ(s->Release(), 1u);
    // LiveSurfaces counts objects, not references: it stays 1 while the surface still has a holder
    // and drops when the count reaches 0.
    EXPECT_EQ(d.dd->LiveSurfaces(), 1);
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(d.dd->LiveSurfaces(), 0);
    EXPECT_EQ(d.dd->RefCount(), 1u);
}

TEST(Surface, TextureMemoryFigures) {
    DD d;
    uint32_t total = 0, free = 0;
    uint32_t caps = DDSCAPS_TEXTURE;
    d.dd->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(total, DirectDraw::TextureMemoryTotal);
    EXPECT_EQ(free, total);
    DirectDrawSurface *t = d.Make(64, 32, PixelFormat_A8R8G8B8(), DDSCAPS_TEXTURE);
    DirectDrawSurface *plain = d.Make(64, 32, PixelFormat_A8R8G8B8());
    d.dd->GetAvailableVidMem(&caps, &total, &free);
    // The texture costs 64 * 32 * 4 = 8192 bytes. The plain surface of the same size is alive too
    // but isn't charged to this figure.
    EXPECT_EQ(free, total - 64 * 32 * 4);
    t->Release();
    plain->Release();
    d.dd->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(free, total);
}

// One blit of a whole 4 x 1 source onto a 4 x 1 destination. dst may reach past the surface;
// expect[x] is the source column that must land in destination column x.
struct StretchCase {
    RECT dst;
    int expect[4]; // destination row 0 as source indexes, -1 untouched
};
// The expected column is (x - left) * 4 / (right - left), rounded down, with left and right taken
// before clipping. For {-2, 0, 2, 1}, x = 0 gives 2 * 4 / 4 = 2; for {2, 0, 10, 1}, x = 3 gives 1
// * 4 / 8 = 0. Clipping first and scaling afterwards would give other columns.
TEST(SurfaceBlt, StretchPicksNearestSourcePixels) {
    const StretchCase cases[] = {
        {{0, 0, 4, 1}, {0, 1, 2, 3}},    // unscaled
        {{0, 0, 2, 1}, {0, 2, -1, -1}},  // halved
        {{1, 0, 3, 1}, {-1, 0, 2, -1}},  // halved, moved
        {{-2, 0, 2, 1}, {2, 3, -1, -1}}, // left half off the surface: the source follows
        {{2, 0, 10, 1}, {-1, -1, 0, 0}}, // doubled and cut at the right
    };
    for (const StretchCase &k : cases) {
        // New surfaces for each case, so a pixel left by an earlier blit can't pass for this
        // one's.
        DD d;
        DirectDrawSurface *src = d.Make(4, 1, PixelFormat_X8R8G8B8());
        DirectDrawSurface *dst = d.Make(4, 1, PixelFormat_X8R8G8B8());
        for (int x = 0; x < 4; ++x) {
            // Each source pixel carries its own column, 0x100 to 0x103, so the result tells where
            // it came from. 0xDEAD lies outside that range and marks untouched pixels.
            Put32(src, x, 0, 0x100 + x);
            Put32(dst, x, 0, 0xDEAD);
        }
        ASSERT_EQ(dst->Blt(&k.dst, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Get32(dst, x, 0), k.expect[x] < 0 ? 0xDEADu : uint32_t(0x100 + k.expect[x]))
                << k.dst.left << "," << k.dst.right << " x " << x;
        src->Release();
        dst->Release();
    }
}

TEST(SurfaceBlt, SourceKeyRangesPerChannel) {
    DD d;
    DirectDrawSurface *src = d.Make(4, 1, PixelFormat_X8R8G8B8());
    DirectDrawSurface *dst = d.Make(4, 1, PixelFormat_X8R8G8B8());
    // In order: the low end of the key range, its high end, blue one above the high end, and red
    // one above it. The first two must be skipped and the last two copied.
    const uint32_t pixels[4] = {0x000000, 0x008080, 0x008081, 0x010000};
    for (int x = 0; x < 4; ++x) {
        Put32(src, x, 0, pixels[x]);
        Put32(dst, x, 0, 0xFFFFFF);
    }
    // The overlay key: low 0, high 0x8080 keys red 0, green and blue up to 0x80.
    DDBLTFX fx;
    fx.ddckSrcColorkey.dwColorSpaceLowValue = 0;
    fx.ddckSrcColorkey.dwColorSpaceHighValue = 0x8080;
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_WAIT | DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    // A keyed source pixel leaves the destination as it was, here the white put there beforehand.
    EXPECT_EQ(Get32(dst, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Get32(dst, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(Get32(dst, 2, 0), 0x008081u);
    EXPECT_EQ(Get32(dst, 3, 0), 0x010000u);
    // The surface's own key with DDBLT_KEYSRC: an exact key.
    DDCOLORKEY key{0x010000, 0};
    // The second value, 0, is below the first, and the key still has to match exactly 0x010000
    // rather than nothing.
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // White again, because the first blit already left 0x010000 in column 3 and a skipped pixel
    // couldn't be told from a copied one.
    for (int x = 0; x < 4; ++x)
        Put32(dst, x, 0, 0xFFFFFF);
    // BltFast has flags of its own; DDBLTFAST_SRCCOLORKEY is what makes it use the key stored on
    // the source surface.
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // Black is copied this time: the range passed in fx applied to that one call and didn't become
    // the surface's key.
    EXPECT_EQ(Get32(dst, 0, 0), 0x000000u);
    EXPECT_EQ(Get32(dst, 3, 0), 0xFFFFFFu);
    src->Release();
    dst->Release();
}

TEST(SurfaceBlt, ColourFillAndFormatConversion) {
    DD d;
    DirectDrawSurface *s16 = d.Make(3, 2, PixelFormat_R5G6B5());
    DDBLTFX fx;
    // A fill colour is a raw pixel in the surface's own format, not RGB: 0xF800 is full red in
    // R5G6B5.
    fx.dwFillColor = 0xF800;
    // Right edge 5 lies past the width of 3. The fill is clipped, so columns 1 and 2 of row 0 are
    // written and the call succeeds.
    RECT r{1, 0, 5, 1};
    ASSERT_EQ(s16->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // Nothing has written this pixel or row 1, so the zero checks also need a new surface to start
    // out zeroed.
    EXPECT_EQ(Get16(s16, 0, 0), 0u);
    EXPECT_EQ(Get16(s16, 1, 0), 0xF800u);
    EXPECT_EQ(Get16(s16, 2, 0), 0xF800u);
    EXPECT_EQ(Get16(s16, 1, 1), 0u);
    // 16 to 32 bits widens by repeating bits; 32 to 16 keeps the top bits.
    DirectDrawSurface *s32 = d.Make(3, 2, PixelFormat_X8R8G8B8());
    ASSERT_EQ(s32->Blt(nullptr, s16, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The top byte of X8R8G8B8 carries no colour and is masked off. Red 31 of 31 must widen to
    // 0xFF, not to 0xF8, which a plain shift would give.
    EXPECT_EQ(Get32(s32, 1, 0) & 0xFFFFFF, 0xFF0000u);
    Put32(s32, 0, 1, 0x80FF40);
    ASSERT_EQ(s16->Blt(nullptr, s32, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // From 0x80FF40: red 0x80 >> 3 = 16, green 0xFF >> 2 = 63, blue 0x40 >> 3 = 8.
    EXPECT_EQ(Get16(s16, 0, 1), (16u << 11) | (63u << 5) | 8u);
    s16->Release();
    s32->Release();
}

TEST(SurfaceBlt, BadRectanglesNeverWriteOutside) {
    DD d;
    DirectDrawSurface *src = d.Make(4, 4, PixelFormat_X8R8G8B8());
    // The destination wraps memory with guard words around it.
    std::vector<uint32_t> memory(6 * 6, 0xA5A5A5A5);
    DDSURFACEDESC2 desc;
    // With DDSD_LPSURFACE and DDSD_PITCH the surface draws into the vector's memory, which
    // therefore has to outlive dst.
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    desc.dwWidth = 4;
    desc.dwHeight = 4;
    desc.lPitch = 6 * 4;
    // One row of six words plus one word in, so surface pixel (0, 0) is memory[7]. The pitch of
    // six words leaves a guard word on either side of each four-pixel row.
    desc.lpSurface = memory.data() + 6 + 1;
    desc.ddpfPixelFormat = PixelFormat_X8R8G8B8();
    DirectDrawSurface *dst = nullptr;
    ASSERT_EQ(d.dd->CreateSurface(&desc, &dst, nullptr), DD_OK);
    // A source rectangle must lie inside its surface: column 5 of a width of 4 is refused, not
    // clipped.
    RECT outside{0, 0, 5, 4};
    EXPECT_EQ(dst->Blt(nullptr, src, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    RECT inverted{3, 0, 1, 4};
    EXPECT_EQ(dst->Blt(&inverted, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // A valid but oversized destination is clipped. Its width is 2001000000, and that times the
    // source width of 4 no longer fits 32 bits, so scaling needs wider arithmetic.
    RECT huge{-1000000, -5, 2000000000, 1000};
    EXPECT_EQ(dst->Blt(&huge, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Wholly off the surface: the call succeeds and has nothing to draw.
    RECT far{100, 100, 200, 200};
    EXPECT_EQ(dst->Blt(&far, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Clipped to a single pixel at the lower right corner; the next call, at (-2, -2), leaves 2 x
    // 2 pixels at the upper left.
    EXPECT_EQ(dst->BltFast(3, 3, src, nullptr, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(dst->BltFast(-2, -2, src, nullptr, DDBLTFAST_WAIT), DD_OK);
    // Adding the source width of 4 to this x would pass INT32_MAX, so the position is refused, not
    // clipped.
    EXPECT_EQ(dst->BltFast(INT32_MAX - 1, 0, src, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDRECT);
    DDBLTFX fx;
    fx.dwFillColor = 0x123456;
    // Comes last, so the check of memory[7] below sees its colour and proves that clipped calls do
    // draw inside.
    EXPECT_EQ(dst->Blt(&huge, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            if (x == 0 || x == 5 || y == 0 || y == 5) {
                EXPECT_EQ(memory[y * 6 + x], 0xA5A5A5A5u) << x << "," << y;
            }
        }
    EXPECT_EQ(memory[6 + 1], 0x123456u);
    dst->Release();
    src->Release();
}

// Moves columns 0 to 2 one to the right within one row. Copying in place from left to right would
// read pixels already overwritten and smear column 0 into 0, 0, 0, 0; the right result is 0, 0, 1,
// 2.
TEST(SurfaceBlt, OverlappingBlitOntoItselfReadsTheOldPixels) {
    DD d;
    DirectDrawSurface *s = d.Make(4, 1, PixelFormat_X8R8G8B8());
    for (int x = 0; x < 4; ++x)
        Put32(s, x, 0, uint32_t(x));
    RECT src{0, 0, 3, 1}, dst{1, 0, 4, 1};
    ASSERT_EQ(s->Blt(&dst, s, &src, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Get32(s, 0, 0), 0u);
    EXPECT_EQ(Get32(s, 1, 0), 0u);
    EXPECT_EQ(Get32(s, 2, 0), 1u);
    EXPECT_EQ(Get32(s, 3, 0), 2u);
    s->Release();
}

TEST(Surface, FlipChainSwapsMemory) {
    DD d;
    d.dd->SetCooperativeLevel(0, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    ASSERT_EQ(d.dd->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
    // The refused mode must leave the one before it in force: the primary made below is still 800
    // wide.
    EXPECT_EQ(d.dd->SetDisplayMode(801, 600, 16, 0, 0), DDERR_INVALIDMODE);
    DDSURFACEDESC2 desc;
    // No size or format is given; a primary surface takes both from the display mode.
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    DirectDrawSurface *front = nullptr, *back = nullptr;
    ASSERT_EQ(d.dd->CreateSurface(&desc, &front, nullptr), DD_OK);
    EXPECT_EQ(front->Width(), 800);
    EXPECT_EQ(front->Format().dwRGBBitCount, 16u);
    uint32_t caps = DDSCAPS_BACKBUFFER;
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
    // Remembered before the flip, since afterwards the back surface has other memory.
    uint8_t *backMemory = back->Pixels();
    back->Pixels()[0] = 7;
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // Flipping exchanges the memory behind the two surfaces while the surface objects stay put, so
    // front and back remain valid pointers and the byte written to the back now shows at the
    // front.
    EXPECT_EQ(front->Pixels(), backMemory);
    EXPECT_EQ(front->Pixels()[0], 7);
    // A flip starts from the front of the chain; the attached back buffer can't start one.
    EXPECT_EQ(back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    // The application's reference keeps the back buffer when the chain goes.
    EXPECT_EQ(front->Release(), 0u);
    EXPECT_EQ(back->Width(), 800);
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(d.dd->LiveSurfaces(), 0);
}

// What DirectDraw refuses: chains of more than one back buffer, and video memory beyond its
// total; a palettised mode's primary is indexed.
TEST(Surface, ChainsAndVideoMemoryAreRefusedBeyondWhatTheLayerHas) {
    DD d;
    d.dd->SetCooperativeLevel(0, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    ASSERT_EQ(d.dd->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    desc.dwBackBufferCount = 2;
    DirectDrawSurface *front = nullptr;
    // Only the count of two is at fault: the same description with one back buffer succeeds
    // further down.
    EXPECT_EQ(d.dd->CreateSurface(&desc, &front, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(front, nullptr);
    desc.dwBackBufferCount = 1;
    // At 8 bits each buffer takes 640 * 480 = 307200 bytes, so front and back need 614400. One
    // byte less must refuse the whole chain.
    DirectDraw::SetVideoMemoryTotal(640 * 480 * 2 - 1);
    EXPECT_EQ(d.dd->CreateSurface(&desc, &front, nullptr), DDERR_OUTOFVIDEOMEMORY);
    // The failed creation may not leave a charge behind for the buffer that would have fitted.
    EXPECT_EQ(d.dd->VideoMemoryUsed(), 0u);
    DirectDraw::SetVideoMemoryTotal(640 * 480 * 2);
    ASSERT_EQ(d.dd->CreateSurface(&desc, &front, nullptr), DD_OK);
    EXPECT_EQ(d.dd->VideoMemoryUsed(), 640u * 480 * 2);
    EXPECT_TRUE(PixelFormat_Equal(front->Format(), PixelFormat_Indexed8()));
    EXPECT_EQ(front->Pitch(), 640);
    // Full: an off-screen surface in video memory is refused, one in system memory is not.
    DDSURFACEDESC2 off;
    off.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // No pixel format is given, so both requests take the mode's 8-bit one; PixelFormat_Bytes
    // below confirms it.
    off.dwWidth = off.dwHeight = 4;
    off.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    DirectDrawSurface *o = nullptr;
    // The chain has used the total to the last byte, so not even these 16 bytes fit.
    EXPECT_EQ(d.dd->CreateSurface(&off, &o, nullptr), DDERR_OUTOFVIDEOMEMORY);
    off.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(d.dd->CreateSurface(&off, &o, nullptr), DD_OK);
    EXPECT_EQ(PixelFormat_Bytes(o->Format()), 1);
    o->Release();
    front->Release();
    EXPECT_EQ(d.dd->VideoMemoryUsed(), 0u);
    // The total is set through a static call and outlives this DirectDraw object, so the tight
    // limit has to be lifted before other tests run.
    DirectDraw::SetVideoMemoryTotal(size_t(64) << 20);
    EXPECT_EQ(d.dd->SetDisplayMode(641, 480, 8, 0, 0), DDERR_INVALIDMODE);
}

TEST(Surface, WindowedPrimaryTakesTheDesktop) {
    DD d;
    // No display mode is set here, so the primary has only the desktop's size and depth to go by.
    d.dd->SetDesktop(1280, 1024, 16);
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.dwCaps = DDSCAPS_PRIMARYSURFACE;
    DirectDrawSurface *p = nullptr;
    ASSERT_EQ(d.dd->CreateSurface(&desc, &p, nullptr), DD_OK);
    EXPECT_EQ(p->Width(), 1280);
    EXPECT_EQ(p->Height(), 1024);
    EXPECT_EQ(p->Format().dwRGBBitCount, 16u);
    // Off-screen surfaces without a format take the desktop's.
    DirectDrawSurface *o = nullptr;
    // Reuses the description: the flags are replaced as a whole, and with DDSD_PIXELFORMAT absent
    // the format comes from the desktop's 16 bits.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = 10;
    desc.dwHeight = 10;
    ASSERT_EQ(d.dd->CreateSurface(&desc, &o, nullptr), DD_OK);
    EXPECT_TRUE(PixelFormat_Equal(o->Format(), PixelFormat_R5G6B5()));
    o->Release();
    p->Release();
}

TEST(Surface, ModeListAndEnumerationFilters) {
    DD d;
    struct Seen {
        std::vector<DisplayMode> modes;
    } seen;
    // Captures nothing and reaches the list through the context pointer. Returning true asks for
    // the next mode.
    auto collect = [](const DDSURFACEDESC2 &m, void *ctx) {
        static_cast<Seen *>(ctx)->modes.push_back(
            {int(m.dwWidth), int(m.dwHeight), int(m.ddpfPixelFormat.dwRGBBitCount)});
        return true;
    };
    d.dd->EnumDisplayModes(0, nullptr, &seen, collect);
    // The device's modes, then a palettised mode of each of their sizes.
    ASSERT_EQ(seen.modes.size(), DirectDrawModes().size());
    // The device lists 16 and 32 bits for each size, and one 8-bit mode per size is added: two
    // sizes would make 4 device modes and 6 in all.
    ASSERT_EQ(seen.modes.size(), DisplayModes().size() * 3 / 2);
    EXPECT_EQ(seen.modes[0].width, 640);
    EXPECT_EQ(seen.modes[0].bpp, 16);
    EXPECT_EQ(seen.modes[1].bpp, 32);
    for (size_t i = 0; i < seen.modes.size(); ++i) {
        const DisplayMode &m = seen.modes[i];
        EXPECT_GE(m.width, 640);
        if (i < DisplayModes().size())
            EXPECT_TRUE(m.bpp == 16 || m.bpp == 32);
        else
            EXPECT_EQ(m.bpp, 8);
    }
    seen.modes.clear();
    DDSURFACEDESC2 filter;
    // Only the flagged fields filter, here the width and the bit count, which leaves the height to
    // be found by the enumeration.
    filter.dwFlags = DDSD_PIXELFORMAT | DDSD_WIDTH;
    filter.dwWidth = 1024;
    filter.ddpfPixelFormat.dwRGBBitCount = 32;
    d.dd->EnumDisplayModes(0, &filter, &seen, collect);
    ASSERT_EQ(seen.modes.size(), 1u);
    EXPECT_EQ(seen.modes[0].height, 768);
}

TEST(Surface, PaletteClipperAndDeviceContext) {
    DD d;
    PALETTEENTRY entries[256] = {};
    entries[3] = {10, 20, 30, 0};
    DirectDrawPalette *pal = nullptr;
    ASSERT_EQ(d.dd->CreatePalette(0, entries, &pal, nullptr), DD_OK);
    PALETTEENTRY e[2];
    // Entries 255 and 256 are asked for, and a palette ends at 255: the request is refused, not
    // shortened.
    EXPECT_EQ(pal->GetEntries(0, 255, 2, e), DDERR_INVALIDPARAMS);
    ASSERT_EQ(pal->GetEntries(0, 3, 1, e), DD_OK);
    EXPECT_EQ(e[0].peGreen, 20);
    DirectDrawSurface *idx = d.Make(2, 1, PixelFormat_Indexed8());
    // Indexed pixels have no colour of their own; the blit to 32 bits below looks index 3 up in
    // this palette.
    idx->SetPalette(pal);
    idx->Pixels()[1] = 3;
    DirectDrawSurface *rgb = d.Make(2, 1, PixelFormat_X8R8G8B8());
    ASSERT_EQ(rgb->Blt(nullptr, idx, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Entry 3 is 10, 20, 30, which is 0x0A, 0x14, 0x1E in red, green, blue order.
    EXPECT_EQ(Get32(rgb, 1, 0) & 0xFFFFFF, 0x0A141Eu);
    DirectDrawClipper *clip = nullptr;
    ASSERT_EQ(d.dd->CreateClipper(0, &clip, nullptr), DD_OK);
    clip->SetHWnd(0, 42);
    rgb->SetClipper(clip);
    // Gives up the test's own reference; the surface must hold another, or GetClipper below would
    // have no clipper to return.
    clip->Release();
    DirectDrawClipper *back = nullptr;
    ASSERT_EQ(rgb->GetClipper(&back), DD_OK);
    EXPECT_EQ(back->GetHWnd(), 42u);
    back->Release();
    HDC dc = nullptr;
    ASSERT_EQ(rgb->GetDC(&dc), DD_OK);
    // The context points at the surface's own memory, not at a copy, so drawing through it needs
    // no writing back.
    EXPECT_EQ(dc->pixels, rgb->Pixels());
    EXPECT_EQ(dc->width, 2);
    HDC second = nullptr;
    EXPECT_EQ(rgb->GetDC(&second), DDERR_DCALREADYCREATED);
    DDSURFACEDESC2 desc;
    // A context and a lock shut each other out, but the context isn't itself a lock, so Unlock
    // finds none to end.
    EXPECT_EQ(rgb->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(rgb->Unlock(nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(rgb->ReleaseDC(dc), DD_OK);
    // The first ReleaseDC ended the context, so the same handle is no longer accepted.
    EXPECT_EQ(rgb->ReleaseDC(dc), DDERR_INVALIDPARAMS);
    idx->Release();
    rgb->Release();
    pal->Release();
}

TEST(SurfaceBlt, TwoThreadsBlitOntoOneSurface) {
    DD d;
    DirectDrawSurface *dst = d.Make(64, 64, PixelFormat_X8R8G8B8());
    DirectDrawSurface *a = d.Make(64, 64, PixelFormat_X8R8G8B8());
    // Other size and format than the destination, so one thread scales and converts while the
    // other copies straight.
    DirectDrawSurface *b = d.Make(32, 32, PixelFormat_R5G6B5());
    auto work = [dst](DirectDrawSurface *src) {
        for (int i = 0; i < 200; ++i)
            dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr);
    };
    std::thread t1(work, a), t2(work, b);
    // Both threads use the surfaces through plain pointers, so they must have finished before
    // anything is released.
    t1.join();
    t2.join();
    // Two threads of 200 blits each raise the generation at least 400 times; a count lost between
    // them could show here. The final pixels depend on which blit came last and aren't checked.
    EXPECT_GE(dst->Generation(), 400u);
    dst->Release();
    a->Release();
    b->Release();
}

} // namespace
