// Blits: stretching copies with source colour keys and format conversion, colour fills, and
// unscaled copies.

#include "platform/surface/surface.h"
#include "platform/surface/surface_local.h"

#include <algorithm>

namespace surface {

// Copies, fills and converts rectangles of pixels between surfaces. Analyse splits a format into
// masks, shifts and bit counts, and the per-pixel helpers work from that. Pixels move as raw
// values while both formats match; otherwise each goes through 0xAARRGGBB by RawToArgb and
// ArgbToRaw. BltFast builds a destination of the source's size and hands over to Blt, which
// settles both surfaces before it takes their mutexes.
FormatInfo Analyse(const DDPIXELFORMAT &pf) {
    FormatInfo f;
    f.bytes = PixelFormat_Bytes(pf);
    f.indexed = (pf.dwFlags & DDPF_PALETTEINDEXED8) != 0;
    if (f.indexed) {
        f.mask[0] = f.mask[1] = f.mask[2] = 0xFF;
        return f;
    }
    uint32_t masks[4] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask,
                         (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0u};
    for (int c = 0; c < 4; ++c) {
        uint32_t m = masks[c];
        f.mask[c] = m;
        int shift = 0, bits = 0;
        // An empty mask has no lowest bit to find, so its channel stays at shift 0 and 0 bits. A
        // mask of 0x07E0 gives shift 5 and 6 bits.
        if (m) {
            while (!((m >> shift) & 1))
                ++shift;
            // The bound stops a mask that reaches bit 31, such as 0xFF000000, from being shifted
            // by 32, which is undefined.
            while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
                ++bits;
        }
        f.shift[c] = shift;
        f.bits[c] = bits;
    }
    return f;
}

namespace {

// Repeats the value until at least 8 bits are filled, then drops the surplus low bits, so full
// scale becomes 255. With 5 bits, 16 is doubled to 528 and shifted right by 2, giving 132. Wider
// channels keep their top 8 bits.
uint32_t Widen(uint32_t v, int bits) {
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return (v >> (bits - 8)) & 255;
    uint32_t out = 0;
    for (int have = 0; have < 8; have += bits)
        out = (out << bits) | v;
    return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 255;
}

} // namespace

uint32_t RawToArgb(const FormatInfo &f, uint32_t raw, const PALETTEENTRY *palette) {
    if (f.indexed) {
        uint32_t i = raw & 255;
        if (!palette)
            return 0xFF000000u | i << 16 | i << 8 | i;
        const PALETTEENTRY &e = palette[i];
        return 0xFF000000u | uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
    }
    uint32_t c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = Widen((raw & f.mask[k]) >> f.shift[k], f.bits[k]);
    // Widen gives 0 for a channel without bits, which would make formats without alpha fully
    // transparent.
    if (!f.mask[3])
        c[3] = 255;
    return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

uint32_t ArgbToRaw(const FormatInfo &f, uint32_t argb) {
    uint32_t c[4] = {(argb >> 16) & 255, (argb >> 8) & 255, argb & 255, argb >> 24};
    uint32_t raw = 0;
    for (int k = 0; k < 4; ++k) {
        if (!f.mask[k])
            continue;
        // Undoes Widen for channels of up to 8 bits: 132 in 5 bits is 132 >> 3 = 16 again.
        uint32_t v = f.bits[k] >= 8 ? c[k] << (f.bits[k] - 8) : c[k] >> (8 - f.bits[k]);
        raw |= (v << f.shift[k]) & f.mask[k];
    }
    return raw;
}

uint32_t PixelFormat_ToArgb(const DDPIXELFORMAT &pf, uint32_t raw) {
    return RawToArgb(Analyse(pf), raw, nullptr);
}

// Channels are compared in place, since masking both sides alike keeps their order. Testing whole
// values would be wrong: with a 565 key from 0x0000 to 0xF800, 0x001F lies between them as a
// number, but its blue of 31 exceeds the key's 0. Alpha is ignored.
bool InKey(const FormatInfo &f, uint32_t raw, const DDCOLORKEY &key) {
    for (int k = 0; k < 3; ++k) {
        uint32_t m = f.mask[k];
        uint32_t v = raw & m;
        if (v < (key.dwColorSpaceLowValue & m) || v > (key.dwColorSpaceHighValue & m))
            return false;
    }
    return true;
}

namespace {

// Where the source pixels are read from: the surface itself, or a copy when a surface blits
// onto itself.
struct SourceView {
    const uint8_t *base;
    int pitch, ox, oy, bytes;
    // Takes surface coordinates in both cases; ox and oy are those of the first pixel at base.
    const uint8_t *At(int x, int y) const {
        return base + size_t(y - oy) * pitch + size_t(x - ox) * bytes;
    }
};

bool ValidRect(const RECT &r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
           r.bottom <= height;
}

} // namespace

HRESULT DirectDrawSurface::Blt(const RECT *dstRect, DirectDrawSurface *src, const RECT *srcRect,
                               uint32_t flags, const DDBLTFX *fx) {
    RECT d = dstRect ? *dstRect : RECT{0, 0, width_, height_};
    if (d.left >= d.right || d.top >= d.bottom)
        return DDERR_INVALIDRECT;
    // The part of the destination that lies on the surface.
    int cx0 = std::max(d.left, 0), cy0 = std::max(d.top, 0);
    int cx1 = std::min(d.right, width_), cy1 = std::min(d.bottom, height_);
    const FormatInfo df = Analyse(format_);
    // A plain whole copy of a surface that queued work draws on can join that work.
    if (src && src != this && (flags & ~uint32_t(DDBLT_WAIT)) == 0 && !dstRect && !srcRect &&
        src->width_ == width_ && src->height_ == height_ &&
        PixelFormat_Equal(format_, src->format_) && !locked_ && !src->locked_) {
        PendingWork *w = src->pending_.load(std::memory_order_acquire);
        if (w && w->TakeCopy(this, src)) {
            Touch();
            return DD_OK;
        }
    }
    // Reached when the copy was not handed to queued work. A colour fill never reads src, so only
    // the destination is settled for it.
    Settle();
    if (src && !(flags & DDBLT_COLORFILL))
        src->Settle();

    if (flags & DDBLT_COLORFILL) {
        if (!fx)
            return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> hold(mutex_);
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x)
                WriteRaw(pixels_ + size_t(y) * pitch_ + size_t(x) * df.bytes, df.bytes,
                         fx->dwFillColor);
        Touch();
        return DD_OK;
    }
    if (!src)
        return DDERR_INVALIDPARAMS;
    RECT s = srcRect ? *srcRect : RECT{0, 0, src->width_, src->height_};
    if (!ValidRect(s, src->width_, src->height_))
        return DDERR_INVALIDRECT;
    if ((flags & DDBLT_KEYSRCOVERRIDE) && !fx)
        return DDERR_INVALIDPARAMS;

    // std::lock takes both mutexes without deadlock when two threads blit between the same
    // surfaces in opposite directions. A blit onto itself locks once, as std::mutex is not
    // recursive.
    std::unique_lock<std::mutex> holdDst(mutex_, std::defer_lock),
        holdSrc(src->mutex_, std::defer_lock);
    if (src == this)
        holdDst.lock();
    else
        std::lock(holdDst, holdSrc);

    bool keyed = false;
    DDCOLORKEY key;
    // The override key wins over the surface's own. DDBLT_KEYSRC on a source without a key copies
    // every pixel.
    if (flags & DDBLT_KEYSRCOVERRIDE) {
        keyed = true;
        key = fx->ddckSrcColorkey;
    } else if ((flags & DDBLT_KEYSRC) && src->hasKey_) {
        keyed = true;
        key = src->key_;
    }
    const FormatInfo sf = Analyse(src->format_);
    PALETTEENTRY palette[256];
    const PALETTEENTRY *pal = nullptr;
    if (sf.indexed && src->palette_) {
        src->palette_->GetEntries(0, 0, 256, palette);
        pal = palette;
    }
    // Two indexed surfaces of equal format exchange bare indices; their palettes are not compared.
    bool sameFormat = PixelFormat_Equal(format_, src->format_);
    if (!sameFormat && df.indexed)
        return DDERR_INVALIDPIXELFORMAT;

    SourceView view{src->pixels_, src->pitch_, 0, 0, sf.bytes};
    std::vector<uint8_t> copy;
    // Source and destination may overlap, so the source rectangle is saved first; otherwise later
    // reads could see pixels already written.
    if (src == this) {
        int rowBytes = (s.right - s.left) * sf.bytes;
        copy.resize(size_t(rowBytes) * (s.bottom - s.top));
        for (int y = s.top; y < s.bottom; ++y)
            std::memcpy(copy.data() + size_t(y - s.top) * rowBytes,
                        pixels_ + size_t(y) * pitch_ + size_t(s.left) * sf.bytes, rowBytes);
        view = SourceView{copy.data(), rowBytes, s.left, s.top, sf.bytes};
    }

    int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
    int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    bool unscaled = dw == sw && dh == sh;
    for (int y = cy0; y < cy1; ++y) {
        // Measured from d.top rather than the clipped cy0, so clipping does not shift the scaling.
        // With 2 source rows over 4 starting at -2, surface row 0 takes source row 2 * 2 / 4 = 1.
        int sy = s.top + int((int64_t(y) - d.top) * sh / dh);
        uint8_t *out = pixels_ + size_t(y) * pitch_;
        if (unscaled && sameFormat && !keyed) {
            std::memcpy(out + size_t(cx0) * df.bytes,
                        view.At(s.left + int(int64_t(cx0) - d.left), sy),
                        size_t(cx1 - cx0) * df.bytes);
            continue;
        }
        for (int x = cx0; x < cx1; ++x) {
            int sx = s.left + int((int64_t(x) - d.left) * sw / dw);
            uint32_t raw = ReadRaw(view.At(sx, sy), sf.bytes);
            // The key is tested on the raw source value before conversion; a match leaves the
            // destination pixel as it was.
            if (keyed && InKey(sf, raw, key))
                continue;
            if (!sameFormat)
                raw = ArgbToRaw(df, RawToArgb(sf, raw, pal));
            WriteRaw(out + size_t(x) * df.bytes, df.bytes, raw);
        }
    }
    Touch();
    return DD_OK;
}

HRESULT DirectDrawSurface::BltFast(int32_t x, int32_t y, DirectDrawSurface *src,
                                   const RECT *srcRect, uint32_t flags) {
    if (!src)
        return DDERR_INVALIDPARAMS;
    RECT s = srcRect ? *srcRect : RECT{0, 0, src->width_, src->height_};
    if (!ValidRect(s, src->width_, src->height_))
        return DDERR_INVALIDRECT;
    // The sums are made in 64 bits because x or y near INT32_MAX would overflow before the check.
    int64_t right = int64_t(x) + (s.right - s.left), bottom = int64_t(y) + (s.bottom - s.top);
    if (right > INT32_MAX || bottom > INT32_MAX)
        return DDERR_INVALIDRECT;
    RECT d{x, y, int32_t(right), int32_t(bottom)};
    uint32_t bltFlags = (flags & DDBLTFAST_SRCCOLORKEY) ? uint32_t(DDBLT_KEYSRC) : 0u;
    return Blt(&d, src, &s, bltFlags, nullptr);
}

} // namespace surface
