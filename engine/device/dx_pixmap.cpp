// The back-buffer pixmap of the DirectX 7 display and its DirectDraw blits.

#include "engine/device/dx_pixmap.h"

#include "base/core/osi_log.h"
#include "engine/abi/display_layout.h"
#include "engine/device/dx_texture.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <cstdint>
#include <cstring>

// Copies a source pixmap's pixels onto the display's back surface through DirectDraw. The table's
// four slots come down to two static blitters that differ in one flag; both go through BlitOnto,
// which checks the destination, to dx_BlitPixmapToSurface, which locks the source, reuses or
// rebuilds the wrapper kept in its surfaceCache, and blits. ReadBackSurface refreshes the borrowed
// back surface from the constructor, Lock and Create, and the blitters use the pointer as the last
// of these left it.
const e3dBlitter dx_BackBufferBlitters[4] = {
    dx_BackBufferPixmap::Blit, dx_BackBufferPixmap::BlitColorKey, dx_BackBufferPixmap::Blit,
    dx_BackBufferPixmap::BlitColorKey};

namespace {

// The source's key colour (0..1 channels) as a pixel of the target: by the format's masks,
// or for an indexed target the nearest entry of its palette (0 without one).
std::uint32_t KeyPixel(surface::DirectDrawSurface *target, const float *rgb) {
    // Channels are clamped before scaling, since converting a negative float to unsigned is
    // undefined. The product is truncated: 0.5 gives 127 and 1.0 gives 255.
    std::uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
        float v = rgb[k] < 0.0f ? 0.0f : (rgb[k] > 1.0f ? 1.0f : rgb[k]);
        c[k] = std::uint32_t(v * 255.0f);
    }
    const surface::DDPIXELFORMAT &pf = target->Format();
    if (pf.dwFlags & surface::DDPF_PALETTEINDEXED8) {
        surface::DirectDrawPalette *palette = nullptr;
        if (surface::Failed(target->GetPalette(&palette)) || !palette)
            return 0;
        // The palette reference got from the surface is dropped as soon as its entries are copied.
        surface::PALETTEENTRY entries[256];
        palette->GetEntries(0, 0, 256, entries);
        palette->Release();
        // Nearest means the smallest sum of squared channel differences. On a tie the lower index
        // stays, and the loop stops early at distance 0, an exact match. The sum is at most 3 *
        // 255 * 255 = 195075, so the first entry replaces the starting value.
        std::uint32_t best = 0, bestDistance = UINT32_MAX;
        for (std::uint32_t i = 0; i < 256 && bestDistance; ++i) {
            const int dr = int(entries[i].peRed) - int(c[0]),
                      dg = int(entries[i].peGreen) - int(c[1]),
                      db = int(entries[i].peBlue) - int(c[2]);
            const std::uint32_t distance = std::uint32_t(dr * dr + dg * dg + db * db);
            if (distance < bestDistance)
                best = i, bestDistance = distance;
        }
        return best;
    }
    const std::uint32_t masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
    std::uint32_t raw = 0;
    for (int k = 0; k < 3; ++k) {
        std::uint32_t m = masks[k];
        if (!m)
            continue;
        // Finds the lowest set bit of the mask and the length of the run of ones above it. A zero
        // mask was skipped above, as the first loop would find no bit to stop at. Mask 0xF800
        // gives shift 11 and bits 5.
        int shift = 0, bits = 0;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
        // Fits the 8-bit channel to the field's width. For a 5-bit field, 255 becomes 255 >> 3 =
        // 31, which shifted by 11 gives 0xF800; 127 becomes 15 and gives 0x7800.
        std::uint32_t v = bits >= 8 ? c[k] << (bits - 8) : c[k] >> (8 - bits);
        raw |= (v << shift) & m;
    }
    return raw;
}

bool BlitOnto(const e3dBlitSurface &dst, std::int32_t dx0, std::int32_t dy0, std::int32_t dx1,
              std::int32_t dy1, const e3dBlitSurface &src, std::int32_t sx0, std::int32_t sy0,
              std::int32_t sx1, std::int32_t sy1, bool colorKey) {
    // The cast gives null for a destination that is not a back-buffer pixmap, and the blit is then
    // refused, as it is for an empty or inverted destination rectangle. The source rectangle is
    // passed on unchecked.
    auto *target = dynamic_cast<dx_BackBufferPixmap *>(dst.pixmap);
    if (!target || !target->backSurface || !src.pixmap || dx1 <= dx0 || dy1 <= dy0)
        return false;
    const std::int32_t d[4] = {dx0, dy0, dx1, dy1};
    const std::int32_t s[4] = {sx0, sy0, sx1, sy1};
    return dx_BlitPixmapToSurface(target->backSurface, src.pixmap, d, s, colorKey);
}

} // namespace

surface::DirectDrawSurface *dx_CreateOffscreenSurface(std::int32_t width, std::int32_t height,
                                                      std::int32_t pitch, void *pixels,
                                                      const surface::DDPIXELFORMAT *format) {
    // The DirectDraw object is borrowed from the framework, so it is not released here.
    surface::DirectDraw *dd = gi7Framework ? gi7Framework->GetDirectDraw() : nullptr;
    if (!dd || !pixels || width <= 0 || height <= 0)
        return nullptr;
    surface::DDSURFACEDESC2 desc = dx_SystemMemoryDesc(width, height, pitch, pixels);
    // dx_SystemMemoryDesc flags the pixel format as present but leaves its value to the caller, so
    // it must be filled in before CreateSurface.
    desc.ddpfPixelFormat = format ? *format : surface::PixelFormat_X8R8G8B8();
    surface::DirectDrawSurface *out = nullptr;
    if (surface::Failed(dd->CreateSurface(&desc, &out, nullptr)))
        return nullptr;
    return out;
}

bool dx_BlitPixmapToSurface(surface::DirectDrawSurface *target, e3dPixmap *source,
                            const std::int32_t d[4], const std::int32_t s[4], bool colorKey) {
    if (!target || !source)
        return false;
    const surface::DDPIXELFORMAT &targetFormat = target->Format();
    // The cache reads the source's bytes in the target's format: they must agree.
    if (source->BytesPerPixel() != surface::PixelFormat_Bytes(targetFormat))
        return false;
    // The wrapper points straight at the source's memory, so the lock is held until the blit is
    // over. Each way out from here on, the failed lock included, calls Unlock with the same
    // arguments.
    std::uint8_t *pixels = source->Lock(1, -1);
    if (!pixels) {
        source->Unlock(1, -1);
        return false;
    }
    auto *cache = static_cast<surface::DirectDrawSurface *>(source->surfaceCache);
    // Another frame, new pixels or a new size make the wrapper stale.
    if (cache && (cache->Pixels() != pixels || cache->Width() != std::int32_t(source->width) ||
                  cache->Height() != std::int32_t(source->height) ||
                  cache->Pitch() != std::int32_t(source->pitch) ||
                  !surface::PixelFormat_Equal(cache->Format(), targetFormat))) {
        // Drops the reference that surfaceCache held; the new wrapper made below takes its place.
        cache->Release();
        cache = nullptr;
    }
    if (!cache)
        cache = dx_CreateOffscreenSurface(std::int32_t(source->width), std::int32_t(source->height),
                                          std::int32_t(source->pitch), pixels, &targetFormat);
    // Stored even when creation failed: the field then becomes null instead of keeping a pointer
    // to the wrapper just released, and the next blit tries again.
    source->surfaceCache = cache;
    bool ok = false;
    if (cache) {
        surface::RECT to{d[0], d[1], d[2], d[3]};
        surface::RECT from{s[0], s[1], s[2], s[3]};
        surface::DDBLTFX fx;
        std::uint32_t flags = surface::DDBLT_WAIT;
        if (colorKey) {
            // The key is worked out in the target's format, which is also the source's after the
            // check above. Equal low and high values make the range a single colour, and the
            // override flag makes Blt take the key from fx, not from one set on the surface.
            fx.ddckSrcColorkey.dwColorSpaceLowValue = KeyPixel(target, source->colorKey);
            fx.ddckSrcColorkey.dwColorSpaceHighValue = fx.ddckSrcColorkey.dwColorSpaceLowValue;
            flags |= surface::DDBLT_KEYSRCOVERRIDE;
        }
        ok = !surface::Failed(target->Blt(&to, cache, &from, flags, colorKey ? &fx : nullptr));
    }
    source->Unlock(1, -1);
    return ok;
}

// The back surface is read only after the base constructor has run, because ReadBackSurface uses
// the display member.
dx_BackBufferPixmap::dx_BackBufferPixmap(giWindow *window)
    : e3dDisplayPixmap(window), backSurface(nullptr) {
    // The table the display's format node takes when this pixmap registers it.
    for (int i = 0; i < 4; ++i)
        blitters[i] = dx_BackBufferBlitters[i];
    ReadBackSurface();
}

void dx_BackBufferPixmap::ReadBackSurface() {
    // The pointer is borrowed: no reference is added or released. With no display, or one that is
    // not open, it becomes null and BlitOnto refuses to draw.
    backSurface = display && display->open
                      ? e3dWord_Ptr<surface::DirectDrawSurface>(display->GetAttribute(GI_ATTR_BACK))
                      : nullptr;
    backFormat = backSurface ? backSurface->Format() : surface::DDPIXELFORMAT();
}

std::uint8_t *dx_BackBufferPixmap::Lock(std::int32_t mode, std::int32_t frame) {
    // Refreshed before the base call, so that backSurface and backFormat are current even if the
    // base lock then fails.
    ReadBackSurface();
    return e3dDisplayPixmap::Lock(mode, frame);
}

std::int32_t dx_BackBufferPixmap::Create(const e3dPixelFormat *format, std::int32_t w,
                                         std::int32_t h, std::int32_t p, const float *colour,
                                         std::uint8_t *given, std::int32_t kind,
                                         std::int32_t frameCount, std::int32_t ignored) {
    ReadBackSurface();
    return e3dDisplayPixmap::Create(format, w, h, p, colour, given, kind, frameCount, ignored);
}

bool dx_BackBufferPixmap::Blit(const e3dBlitSurface &dst, std::int32_t dx0, std::int32_t dy0,
                               std::int32_t dx1, std::int32_t dy1, const e3dBlitSurface &src,
                               std::int32_t sx0, std::int32_t sy0, std::int32_t sx1,
                               std::int32_t sy1) {
    return BlitOnto(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1, false);
}

bool dx_BackBufferPixmap::BlitColorKey(const e3dBlitSurface &dst, std::int32_t dx0,
                                       std::int32_t dy0, std::int32_t dx1, std::int32_t dy1,
                                       const e3dBlitSurface &src, std::int32_t sx0,
                                       std::int32_t sy0, std::int32_t sx1, std::int32_t sy1) {
    return BlitOnto(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1, true);
}
