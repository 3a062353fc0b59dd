#pragma once
// Frame capture: up to 80 pictures of the engine's drawing surface kept in memory and written
// later as numbered TGA files "%s_%d.tga", and single pictures written at once. Pixels are
// kept as 32-bit X8R8G8B8 (blue, green, red, unused in memory) whatever the surface's depth;
// rows are read by the surface's own pitch. Game thread.

#include "platform/surface/surface.h"

#include <cstdint>

constexpr int32_t GE_TGA_CAPTURE_FRAMES = 80;

// Copies width x height pixels of s (the part outside s black) into out as X8R8G8B8. False
// when s is null, of a format that is not 16 or 32-bit RGB, or does not lock.
bool ge_ReadSurface32(surface::DirectDrawSurface *s, int32_t width, int32_t height, uint32_t *out);

// Stores the name (255 characters at most) and the size and makes the 80 buffers. 1, or 0
// when a buffer cannot be made (or the size is not positive).
int32_t ge_TgaCapture_Init(const char *base, int32_t width, int32_t height);
// 1 when a picture was taken, 2 when 80 are held, 0 without a readable drawing surface.
int32_t ge_TgaCapture_Grab();
// Writes the held pictures as "%s_%d.tga" numbered by the grab count, then empties the store.
int32_t ge_TgaCapture_Write();
int32_t ge_TgaCapture_Free();
// The drawing surface into a TGA file: 1, or 0 without a readable surface.
int32_t ge_Tga_WriteSurface(const char *path, int32_t width, int32_t height);
// A 24-bit TGA of width x height 32-bit pixels (the first three bytes of each, first row on
// top): 1, or 0 when the file cannot be made.
int32_t ge_Tga_WriteFile(const char *path, int32_t width, int32_t height, const void *pixels);
