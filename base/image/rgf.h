#pragma once
// RGF5, the system's own compressed image: a 28-byte header and LZHUF-packed pixels in one of
// the default formats. Row 0 of the image loader table, tried on every name.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

// Pixel types of the header.
enum e3dRgfType : uint32_t {
    e3dRGF_INDEXED8 = 1, // reserved: the format has no room for a palette; never loaded
    e3dRGF_RGB565 = 2,
    e3dRGF_ARGB8888 = 3,
};

// The seven header fields, in file order (read and written field by field).
struct e3dRgfHeader {
    char magic[4]; // "RGF5"
    uint32_t zero;
    uint32_t type; // e3dRgfType
    uint32_t width;
    uint32_t height;
    uint32_t unpackedSize; // width x height x bytes per pixel
    uint32_t packedSize;
};

constexpr size_t e3dRgfHeader_SIZE = 28;

// 1 for an RGF5 file of type 1, 2 or 3 with its size and format filled (outputs may be null),
// else 0. A file without the magic gives 0 silently (every image name is tried as RGF5).
int32_t e3dRgf_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format);
// The unpacked pixels (type 2 as RGB565, type 3 as ARGB8888) into buffer or a new malloc'd one.
// Null for type 1, a wrong magic, sizes that disagree or packed data that is short or bad.
void *e3dRgf_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer);

int32_t e3dRgf_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format);
void *e3dRgf_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer);

// Writes the image (pitch 0 = tight) as type 3 (ARGB8888) when type is 3, else as type 2
// (RGB565). Type 1 cannot be stored and gives 0 without a file. 0 when the file cannot be
// created; packing or write failures go to the fatal-error path. A source without alpha
// writes alpha 255.
int32_t e3dRgf_Write(const char *name, int32_t width, int32_t height, const e3dPixelFormat &format,
                     const void *pixels, int32_t pitch, int32_t type);
