#pragma once
// Surfaces for the device tests.

#include "platform/surface/surface.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace test {

// A surface of w x h in the pixel format, with the given capabilities.
inline surface::DirectDrawSurface *MakeSurface(surface::DirectDraw *dd, int w, int h,
                                               const surface::DDPIXELFORMAT &pf, uint32_t caps) {
    surface::DDSURFACEDESC2 d;
    d.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                surface::DDSD_PIXELFORMAT;
    d.dwWidth = uint32_t(w);
    d.dwHeight = uint32_t(h);
    d.dwCaps = caps;
    d.ddpfPixelFormat = pf;
    surface::DirectDrawSurface *s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), surface::DD_OK);
    return s;
}

} // namespace test
