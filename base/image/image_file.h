#pragma once
// Image files through one table of loaders chosen by extension. RGF5 is tried first on every
// name, so RGF5 files are known by their content. A loaded image is a malloc'd pixel buffer
// (first row on top) plus a pixel format, width and height; the caller frees the buffer and the
// format's palette. One image read at a time in the process.

#include "base/image/pixel_format.h"

#include <cstdint>

// Fills width, height and (when format is not null) the file's pixel format; > 0 when the file
// is readable.
using e3dImageCheckFn = int32_t (*)(const char *name, int32_t *width, int32_t *height,
                                    e3dPixelFormat *format);
// The pixels in the file's own format, into buffer or a new malloc'd one; null on failure.
using e3dImageLoadFn = void *(*)(const char *name, int32_t *width, int32_t *height,
                                 e3dPixelFormat *format, void *buffer);

struct e3dImageLoader {
    const char *extension; // compared without regard to case; null = a free row
    e3dImageCheckFn check;
    e3dImageLoadFn load;
};

constexpr int32_t e3dImageLoaderTable_ROWS = 16;
// Rows 0 to 5: rgf, tga, bsg, pcx, gif, flc; the rest are free.
extern e3dImageLoader e3dImageLoaderTable[e3dImageLoaderTable_ROWS];

// Adds a row (the extension text is kept by pointer, not copied). 1, or 0 when the table is
// full. Start-up only.
int32_t e3dImageFile_Register(const char *extension, e3dImageCheckFn check, e3dImageLoadFn load);

// 1 when name is a readable image, with width, height and (format not null) its format filled;
// else 0.
int32_t e3dImageFile_Check(const char *name, int32_t *width, int32_t *height,
                           e3dPixelFormat *format);
// The pixels in the file's own format (buffer null = a new malloc'd one), or null.
void *e3dImageFile_LoadNative(const char *name, int32_t *width, int32_t *height,
                              e3dPixelFormat *format, void *buffer);
// The image converted to format at width x height (0 = the file's size; format null = the
// file's own, whose palette is then not handed out; pitch 0 = tight; buffer null = a new malloc'd
// buffer of pitch x height). Scaling takes the nearest pixel. An indexed format without a
// palette receives a copy of the file's. Null on failure (a new buffer is freed then).
void *e3dImageFile_Load(const char *name, int32_t width, int32_t height, e3dPixelFormat *format,
                        void *buffer, int32_t pitch);
// As e3dImageFile_Load with bilinear scaling.
void *e3dImageFile_LoadEx(const char *name, int32_t width, int32_t height, e3dPixelFormat *format,
                          void *buffer, int32_t pitch);
