/*
 * Makes small off-screen surfaces, reads their raw pixels and compares them with each other or
 * with stored TGA pictures. Rig holds the DirectDraw object that Make creates surfaces from, and
 * the caller releases each surface. ExpectPicture goes through FrameOf to get a raster frame, then
 * either writes it as the new reference or compares it with the stored one.
 */
#pragma once
// Small surfaces for the text tests (the text layer's and the painter's): made, filled, read
// back and compared with checked-in pictures.

#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace textrig {

// Not copyable, because the destructor releases dd and a copy would release the same reference
// twice.
struct Rig {
    surface::DirectDraw *dd = nullptr;
    Rig() { EXPECT_EQ(surface::DirectDrawCreate(nullptr, &dd, nullptr), surface::DD_OK); }
    ~Rig() { dd->Release(); }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // An off-screen surface of 16 (R5G6B5) or 32 (X8R8G8B8) bits filled with raw.
    surface::DirectDrawSurface *Make(int w, int h, int bits, uint32_t raw = 0) {
        surface::DDSURFACEDESC2 d;
        d.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                    surface::DDSD_PIXELFORMAT;
        d.dwWidth = uint32_t(w);
        d.dwHeight = uint32_t(h);
        d.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN;
        d.ddpfPixelFormat = bits == 16 ? surface::PixelFormat_R5G6B5()
                                       : surface::PixelFormat_X8R8G8B8();
        surface::DirectDrawSurface *s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), surface::DD_OK);
        // A failed creation has already been reported; skipping the fill keeps it from also
        // crashing here, and the caller gets null.
        if (s)
            Fill(s, raw);
        return s;
    }
    // raw is in the surface's own format and isn't converted: the same grey is 0x2104 at 16 bits
    // and 0x202020 at 32.
    static void Fill(surface::DirectDrawSurface *s, uint32_t raw) {
        surface::DDBLTFX fx;
        fx.dwFillColor = raw;
        EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, surface::DDBLT_COLORFILL, &fx), surface::DD_OK);
    }
};

// The raw pixel at (x, y).
inline uint32_t Pixel(surface::DirectDrawSurface *s, int x, int y) {
    const int bytes = surface::PixelFormat_Bytes(s->Format());
    // Zeroed first, since a 16-bit pixel fills only two of the four bytes.
    uint32_t v = 0;
    std::memcpy(&v, s->Pixels() + size_t(y) * s->Pitch() + size_t(x) * bytes, size_t(bytes));
    return v;
}

// Compares raw values, so in 32-bit surfaces the unused top byte counts too. Formats themselves
// aren't compared.
inline bool SamePixels(surface::DirectDrawSurface *a, surface::DirectDrawSurface *b) {
    if (a->Width() != b->Width() || a->Height() != b->Height())
        return false;
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y))
                return false;
    return true;
}

// Every depth other than 16 is read as X8R8G8B8, so an 8-bit surface doesn't belong here.
inline raster::Frame FrameOf(surface::DirectDrawSurface *s) {
    raster::Frame f;
    raster::Frame_FromMemory(
        s->Pixels(), s->Width(), s->Height(), s->Pitch(),
        s->Format().dwRGBBitCount == 16 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8, &f);
    return f;
}

// Compares the surface with tests/data/frames/<name>.tga exactly; VESKAR_UPDATE_FRAMES=1
// writes the picture instead. A difference leaves the actual picture in the temp folder.
inline void ExpectPicture(surface::DirectDrawSurface *s, const std::string &name) {
    const raster::Frame actual = FrameOf(s);
    const std::string golden = test::SourceDir() + "/tests/data/frames/" + name + ".tga";
    // Any value of the variable switches to writing. This returns before the stored picture is
    // read, so it can also create one that doesn't exist yet.
    if (std::getenv("VESKAR_UPDATE_FRAMES")) {
        ASSERT_TRUE(raster::Tga_WriteFrame(golden.c_str(), actual, false));
        return;
    }
    raster::Frame expected;
    ASSERT_TRUE(raster::Tga_Read(golden.c_str(), &expected)) << golden;
    const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/" + name + ".actual.tga";
    const raster::FrameDiff diff = raster::Frame_Compare(expected, actual, 0, nullptr);
    // Leaves only this function; the calling test goes on.
    ASSERT_TRUE(diff.sameSize) << name;
    if (diff.differing) {
        raster::Tga_WriteFrame(out.c_str(), actual, false);
        ADD_FAILURE() << name << ": " << diff.differing << " pixels differ; see " << out;
    }
}

} // namespace textrig
