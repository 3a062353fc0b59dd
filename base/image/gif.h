#pragma once
// CompuServe GIF reader (87a and 89a): the first image of the file, with its local colour
// table or else the global one, interlaced images put in row order. The "gif" row of the
// image loader table.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

// 1 for a readable GIF (size of the first image, format Indexed8; outputs may be null), else 0
// (logged).
int32_t e3dGif_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format);
// The first image's indices, width bytes a row, into buffer or a new zeroed malloc'd one; with
// a format, the image's colour table becomes its 256-entry palette (alpha 0, missing entries
// black). A file whose first block
// after the table is the trailer gives buffer back untouched (null when none was given). Null
// on any fault (logged); pixels after an early end code stay as they were.
void *e3dGif_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer);

int32_t e3dGif_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format);
void *e3dGif_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer);

// Decodes one image's LZW data (minimum code size byte, then sub-blocks) from data into out,
// at most width x height pixels. 0 on success, 1 on a bad code size or data that ends before
// the end code and before the image is full.
int32_t e3dGif_DecodeLzw(const uint8_t *data, size_t size, int32_t width, int32_t height,
                         uint8_t *out);
