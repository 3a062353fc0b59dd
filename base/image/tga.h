#pragma once
// TGA images (also under the extension "bsg"): reader of colour-mapped, true-colour and grey
// images, raw or run-length encoded, and a writer of uncompressed 24- and 32-bit images.
// One image at a time per thread; nothing is shared between calls.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

// Size and pixel format of a TGA file; 1 when readable, else 0 (logged). Outputs may be null.
// The format receives a default: ARGB8888 for 24/32 bits, RGB565 for 16, RGB555 for 15,
// Indexed8 for colour-mapped and grey images.
int32_t e3dTga_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format);
// The pixels in the format e3dTga_Check gives, top row first, rows tight. buffer null = a new
// malloc'd buffer the caller frees. An indexed format receives a 256-entry palette (its own
// palette block is reused). Null on any fault (logged); a caller's buffer may then be partly
// written.
void *e3dTga_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer);

// The same from the bytes of a whole file.
int32_t e3dTga_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format);
void *e3dTga_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer);

// Writes width x height pixels of format (pitch 0 = tight, first row on top) as an uncompressed
// true-colour TGA of bits 24 or 32, first row on top. A source without alpha writes alpha 255.
// 0 when the file cannot be created or bits is neither 24 nor 32, else 1. A header that cannot
// be written goes to the fatal-error path.
int32_t e3dTga_Write(const char *name, int32_t width, int32_t height, const e3dPixelFormat &format,
                     const void *pixels, int32_t pitch, int32_t bits);
