#pragma once
// Windows bitmap (.bmp) reader for the game's overlay pictures and cursor: 1-, 4- and 8-bit
// palette images (uncompressed or run-length encoded), 16-bit 5-5-5 or bit-field images, 24-bit
// and 32-bit images, bottom-up or top-down. Not a row of the image loader table: only the
// .bmp paths of the game read it.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

// 1 for a readable bitmap (size and format filled; outputs may be null), else 0 (logged).
// Every bitmap reads as RGB888in32.
int32_t e3dBmp_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format);
// The pixels, first row on top, four bytes a pixel (the fourth not written), into buffer or a
// new zeroed malloc'd one (the caller frees it). Null on any fault: a bad header, a size that
// overflows or is refused, a palette or pixel data cut short, an unknown compression (logged).
void *e3dBmp_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer);
// As e3dBmp_Load, into the memory place(context, width, height) gives, asked for once the
// header and the pixel data are known to be whole (nothing is decoded, and null returned, when
// it gives none). Returns that memory.
void *e3dBmp_LoadPlaced(const char *name, int32_t *width, int32_t *height,
                        void *(*place)(void *context, int32_t width, int32_t height),
                        void *context);

int32_t e3dBmp_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format);
void *e3dBmp_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer);
void *e3dBmp_LoadPlacedBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                             void *(*place)(void *context, int32_t width, int32_t height),
                             void *context);
