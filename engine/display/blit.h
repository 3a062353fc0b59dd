#pragma once
// Blitters between pixmaps, the shared lookup tables they use, and the 32-to-16-bit copy.
// Render thread only.

#include "engine/display/pixmap_format.h"

#include <cstdint>

// Builds the clamp, multiply and addition tables once; later calls do nothing.
void e3dBlit_InitTables();
// clamp[v] = min(v, 255) for v 0..511; mul[k][v] = k / 255 x v truncated; add = min(k + v, 255).
extern uint8_t e3dBlit_Clamp[512];
extern uint8_t e3dBlit_Mul[256][256];
extern uint8_t e3dBlit_Add[256][256];

bool e3dBlit_Convert(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                     const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1);
bool e3dBlit32_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                    const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1);
bool e3dBlit32_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1);
bool e3dBlit32_CopyMC(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                      const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1,
                      int32_t sy1);
bool e3dBlit32_ColorKeyMC(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                          int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                          int32_t sx1, int32_t sy1);
bool e3dBlit32to16_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1);
bool e3dBlit32to16_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                            int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                            int32_t sx1, int32_t sy1);
bool e3dBlit16_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                    const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1);
bool e3dBlit16_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1);

// The blitter tables the format list hands out.
extern const e3dBlitter e3dBlit_Table32[4];
extern const e3dBlitter e3dBlit_Table32to16[4];
extern const e3dBlitter e3dBlit_Table16[4];
extern const e3dBlitter e3dBlit_TableConvert[4];

// Each 32-bit pixel of src becomes 5-6-5 in dst, two at a time; an odd last pixel of a row is
// left. Only rows and pairs inside both surfaces are touched.
void e3dPixmap_Convert32To16(const e3dBlitSurface &src, const e3dBlitSurface &dst);

// Clips destination rectangle d (pixels, x1 and y1 exclusive) to a dstWidth x dstHeight
// destination, moving the source rectangle s to match: a part left of or above 0 moves the
// source start by the clipped part scaled to the source, edges are then rounded up, and a part
// past the right or bottom edge shortens the source by the same number of pixels. False when
// nothing of d is visible; outD and outS are then untouched.
bool e3dBlit_Clip(int32_t dstWidth, int32_t dstHeight, const float d[4], const float s[4],
                  int32_t outD[4], int32_t outS[4]);
