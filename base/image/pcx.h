#pragma once
// ZSoft PCX reader: 8-bit images with one plane (256-colour palette) or three planes (24-bit),
// run-length encoded. The "pcx" row of the image loader table.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

// 1 for a readable PCX (size and format filled; outputs may be null), else 0 (logged).
// One plane gives Indexed8, three planes RGB888in32.
int32_t e3dPcx_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format);
// The pixels (Indexed8: width bytes a row; RGB888in32: four bytes a pixel, the fourth not
// written) into buffer or a new zeroed malloc'd one. With a format, a one-plane image hands
// over its palette (alpha 0; the format's own block is reused). Null on any fault (logged).
void *e3dPcx_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer);

int32_t e3dPcx_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format);
void *e3dPcx_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer);
