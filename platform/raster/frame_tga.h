#pragma once
// Frame pictures as uncompressed TGA files: dumping a frame, reading one back, and comparing
// two frames pixel by pixel. The platform cannot use the base library's image code, so these
// few bytes are written here.

#include "platform/raster/raster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace raster {

// A picture in memory: width x height pixels 0xAARRGGBB, first row on top.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Copies target-format memory (R5G6B5, X8R8G8B8 or A8R8G8B8) into a frame. False on a bad size.
RASTER_API bool Frame_FromMemory(const uint8_t *pixels, int width, int height, int pitch,
                                 Format format, Frame *out);

// Writes an uncompressed TGA, 24 bits (X8R8G8B8 and R5G6B5 sources) or 32 bits (A8R8G8B8),
// first row on top. False when the file cannot be written.
RASTER_API bool Tga_Write(const char *path, const uint8_t *pixels, int width, int height, int pitch,
                          Format format);
RASTER_API bool Tga_WriteFrame(const char *path, const Frame &frame, bool withAlpha);

// Reads an uncompressed true-colour TGA of 24 or 32 bits, either row order. False on any
// other kind of file or a file that is cut short; out is then empty. 24-bit pixels read alpha
// 0xFF.
RASTER_API bool Tga_Read(const char *path, Frame *out);
RASTER_API bool Tga_Decode(const uint8_t *data, size_t size, Frame *out);

// Result of comparing two frames.
struct FrameDiff {
    bool sameSize = false;
    int differing = 0; // pixels whose red, green or blue differ by more than the tolerance
    int maxDelta = 0;  // largest channel difference seen
};
// Compares red, green and blue (alpha is ignored). When diffPath is given and pixels differ,
// a difference picture is written there: differing pixels white, the others a dim copy of the
// expected picture.
RASTER_API FrameDiff Frame_Compare(const Frame &expected, const Frame &actual, int tolerance,
                                   const char *diffPath);

} // namespace raster
