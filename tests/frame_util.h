#pragma once
// Golden-frame helpers shared by the tests that draw pictures.

#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace test {

// Compares the frame with tests/data/frames/<name>.tga. VESKAR_UPDATE_FRAMES=1 writes the
// picture instead. On a difference the actual and difference pictures go to the temp folder.
inline void ExpectGoldenFrame(const raster::Frame &actual, const std::string &name) {
    std::string golden = SourceDir() + "/tests/data/frames/" + name + ".tga";
    if (std::getenv("VESKAR_UPDATE_FRAMES")) {
        ASSERT_TRUE(raster::Tga_WriteFrame(golden.c_str(), actual, false));
        return;
    }
    raster::Frame expected;
    ASSERT_TRUE(raster::Tga_Read(golden.c_str(), &expected)) << golden;
    std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" +
                      name;
    raster::FrameDiff diff =
        raster::Frame_Compare(expected, actual, 0, (out + ".diff.tga").c_str());
    ASSERT_TRUE(diff.sameSize) << name;
    if (diff.differing) {
        raster::Tga_WriteFrame((out + ".actual.tga").c_str(), actual, false);
        ADD_FAILURE() << name << ": " << diff.differing << " pixels differ, by up to "
                      << diff.maxDelta << "; see " << out << ".actual.tga and .diff.tga";
    }
}

// The pixels of a 16- or 32-bit surface as a frame (empty when it does not lock); the
// surface's reference is released.
inline raster::Frame TakeSurfaceFrame(surface::DirectDrawSurface *s) {
    raster::Frame frame;
    if (!s)
        return frame;
    surface::DDSURFACEDESC2 d;
    if (s->Lock(nullptr, &d, 0, nullptr) == surface::DD_OK) {
        raster::Format f = d.ddpfPixelFormat.dwRGBBitCount == 16 ? raster::Format::R5G6B5
                                                                 : raster::Format::X8R8G8B8;
        raster::Frame_FromMemory(static_cast<const std::uint8_t *>(d.lpSurface), int(d.dwWidth),
                                 int(d.dwHeight), int(d.lPitch), f, &frame);
        s->Unlock(nullptr);
    }
    s->Release();
    return frame;
}

} // namespace test
