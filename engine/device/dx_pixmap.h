#pragma once
// dx_BackBufferPixmap, the pixmap over the back surface of the DirectX 7 display that
// RI_DirectX7::NewPixmap (1) makes, and the DirectDraw blits its blitter table brings: the
// source's pixels are wrapped once in a system-memory surface (the source's surface cache)
// and blitted onto the back surface, with a colour-key override for the colorkey modes.
// Render thread only.

#include "engine/render/pixmap.h"
#include "platform/surface/surface.h"

#include <cstdint>

class dx_BackBufferPixmap : public e3dDisplayPixmap {
public:
    surface::DirectDrawSurface *backSurface; // the display's back surface, borrowed
    surface::DDPIXELFORMAT backFormat;       // its DirectDraw pixel format

    explicit dx_BackBufferPixmap(giWindow *display);
    // As the display pixmap; the back surface and its format are read again.
    std::uint8_t *Lock(std::int32_t mode, std::int32_t frame) override;
    std::int32_t Create(const e3dPixelFormat *format, std::int32_t width, std::int32_t height,
                        std::int32_t pitch, const float *colour, std::uint8_t *pixels,
                        std::int32_t kind, std::int32_t frames, std::int32_t ignored) override;

    // Blitters of the table: copy and copy_mc, colorkey and colorkey_mc. The source goes onto
    // the destination's back surface through dx_BlitPixmapToSurface.
    static bool Blit(const e3dBlitSurface &dst, std::int32_t dx0, std::int32_t dy0,
                     std::int32_t dx1, std::int32_t dy1, const e3dBlitSurface &src,
                     std::int32_t sx0, std::int32_t sy0, std::int32_t sx1, std::int32_t sy1);
    static bool BlitColorKey(const e3dBlitSurface &dst, std::int32_t dx0, std::int32_t dy0,
                             std::int32_t dx1, std::int32_t dy1, const e3dBlitSurface &src,
                             std::int32_t sx0, std::int32_t sy0, std::int32_t sx1,
                             std::int32_t sy1);

private:
    void ReadBackSurface();
};

// The blitter table of back-buffer pixmaps (copy, colorkey, copy_mc, colorkey_mc).
extern const e3dBlitter dx_BackBufferBlitters[4];

// Blits source's rectangle s onto rectangle d of target (pixels, x1 and y1 exclusive) with
// DirectDraw, through the source's surface cache (made, or made again when the source's
// pixels, size or pitch changed); with colorKey the source's colour key is skipped. The source
// must hold target's pixel format. False when it does not, when nothing locks or the blit
// fails.
bool dx_BlitPixmapToSurface(surface::DirectDrawSurface *target, e3dPixmap *source,
                            const std::int32_t d[4], const std::int32_t s[4], bool colorKey);

// A plain off-screen system-memory surface of the DirectX 7 display's DirectDraw over
// width x height pixels at pixels, pitch bytes a row, in format (null: 32-bit XRGB). The
// memory must outlive the surface. Null without a display or on a bad description.
surface::DirectDrawSurface *dx_CreateOffscreenSurface(std::int32_t width, std::int32_t height,
                                                      std::int32_t pitch, void *pixels,
                                                      const surface::DDPIXELFORMAT *format);
