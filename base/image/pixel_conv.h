#pragma once
// Pixel conversion between formats, nearest and bilinear scaling, and the table-driven fast
// path for 32-bit ARGB sources. Single-threaded: the fast-path selection is process-wide.

#include "base/image/pixel_format.h"

#include <cstdint>

// Converts srcWidth x srcHeight pixels of srcFormat into dstFormat at dstWidth x dstHeight.
// Defaults: srcPitch 0 = tight; dstFormat null = srcFormat; dstWidth, dstHeight 0 = the
// source's; dstPitch 0 = tight; dst null = a new malloc'd buffer (the caller frees it).
// filter 1 = bilinear when scaling, 0 = nearest pixel. Returns dst, or null when a needed buffer
// cannot be allocated or a size is negative or too large (logged). Never reads outside the
// source. Same thread as every other conversion.
void *e3dPixelFormat_Convert(const void *src, int32_t srcWidth, int32_t srcHeight,
                             const e3dPixelFormat *srcFormat, int32_t srcPitch, void *dst,
                             int32_t dstWidth, int32_t dstHeight, const e3dPixelFormat *dstFormat,
                             int32_t dstPitch, int32_t filter);

// Precomputed target pixels for each intensity of each channel of an ARGB8888 source.
struct e3dPixelConv {
    e3dPixelFormat format; // shares the palette of the format it was built from; never frees it
    uint32_t red[256];
    uint32_t green[256];
    uint32_t blue[256];
    uint32_t alpha[256];
};

// A new table for target; the builder keeps it for the life of the process (or frees it with
// e3dPixelConv_Free). Null when out of memory.
e3dPixelConv *e3dPixelConv_Build(const e3dPixelFormat &target);
void e3dPixelConv_Free(e3dPixelConv *conv);
// Selects conv (null = none) for the fast path of e3dPixelFormat_Convert. Set, load, clear on
// one thread.
void e3dPixelConv_SetFastFormat(e3dPixelConv *conv);
e3dPixelConv *e3dPixelConv_FastFormat();

// ARGB8888 rows through conv's tables (nearest pixel when the sizes differ). Defaults as in
// e3dPixelFormat_Convert. Only targets of 2 or 4 bytes per pixel are written; the buffer is
// returned unwritten for others. Null when a needed buffer cannot be allocated.
void *e3dPixelConv_ConvertRows(const void *src, int32_t srcWidth, int32_t srcHeight,
                               int32_t srcPitch, void *dst, int32_t dstWidth, int32_t dstHeight,
                               int32_t dstPitch, const e3dPixelConv *conv);

// Bilinear sample of a float RGBA image (16 bytes a pixel, pitch in bytes) at (x, y) in
// pixels. Red, green and blue are interpolated; on the last row or column, or outside the
// image, the nearest edge pixel is copied whole.
void e3dImageSampleBilinear(float *rgba, const void *image, float x, float y, int32_t width,
                            int32_t height, int32_t pitch);

// Every pixel becomes the mean colour of the disc of radius pixels around it, in place.
// pitch 0 = tight. Alpha is left as it was.
void e3dImage_DiscBlur(float radius, void *pixels, int32_t width, int32_t height,
                       const e3dPixelFormat &format, int32_t pitch);
