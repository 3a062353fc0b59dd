/*
 * Packs and unpacks single pixels according to a format record, holds the ready-made formats and
 * manages palette memory. Decode and Encode are opposite routes between four floats and a word of
 * up to four bytes, low byte first; indexed formats go through the palette instead, with Encode
 * searching it by NearestColor. Both skip shifts that ChannelUsable rejects. Palettes are
 * malloc-family blocks tied to indexed records, released by the destructor or by
 * e3dPixelFormat_Assign, so a record's flags and palette pointer have to stay consistent.
 */
#include "base/image/pixel_format.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Constant-initialised, so they hold their values before any static constructor runs.
e3dPixelFormat e3dPixelFormat_RGB888(0, 24, 3, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0);
e3dPixelFormat e3dPixelFormat_RGB888in32(0, 24, 4, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0,
                                         0);
e3dPixelFormat e3dPixelFormat_ARGB8888(0, 32, 4, 8, 8, 8, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16,
                                       8, 0, 24);
e3dPixelFormat e3dPixelFormat_RGB555in32(0, 24, 4, 5, 5, 5, 0, 0x1F0000, 0x1F00, 0x1F, 0, 16, 8, 0,
                                         0);
e3dPixelFormat e3dPixelFormat_ARGB5555in32(0, 32, 4, 5, 5, 5, 5, 0x1F0000, 0x1F00, 0x1F, 0x1F000000,
                                           16, 8, 0, 24);
e3dPixelFormat e3dPixelFormat_RGB565(0, 16, 2, 5, 6, 5, 0, 0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0);
e3dPixelFormat e3dPixelFormat_RGB555(0, 15, 2, 5, 5, 5, 0, 0x7C00, 0x3E0, 0x1F, 0, 10, 5, 0, 0);
e3dPixelFormat e3dPixelFormat_Indexed8(e3dPF_INDEXED, 8, 1, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0);

const char *e3dPixelFormat_DefaultsMarker = nullptr;

namespace {

// Shifts and widths outside a 32-bit word would be undefined; such channels read as 0.
bool ChannelUsable(int32_t bits, int32_t shift) {
    return bits > 0 && bits <= 32 && shift >= 0 && shift < 32;
}

// The 64-bit shift keeps a 32-bit channel valid: 5 bits give 31, 8 give 255 and 32 give
// 4294967295.
double ChannelMax(int32_t bits) { return double((uint64_t(1) << bits) - 1); }

// Built byte by byte, so the result does not depend on the host's byte order and a 3-byte pixel is
// not read past its end. Bytes 10 20 30 (hex) give 0x302010.
uint32_t ReadPixelWord(const uint8_t *p, int32_t bytes) {
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes && i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// v x (2^n - 1) truncated toward zero; values beyond 64 bits (and NaN) become 0. A float
// times a number of up to 29 bits is exact in double, so only wider channels need the slow
// extended type.
uint64_t ChannelValue(float v, int32_t bits) {
    if (bits <= 29) {
        const double k = double(v) * ChannelMax(bits);
        // The bounds lie just inside the int64_t range, because converting a larger value or NaN
        // would be undefined. The negated form is what catches NaN.
        if (!(k > -9.0e18 && k < 9.0e18))
            return 0;
        // Going through the signed type gives negative values a defined wrap: -0.5 in 8 bits is
        // -127, whose low byte is 129.
        return uint64_t(int64_t(k));
    }
    const long double k = (long double)v * (long double)ChannelMax(bits);
    if (!(k > -9.0e18L && k < 9.0e18L))
        return 0;
    return uint64_t(int64_t(k));
}

} // namespace

// The flag decides ownership: a palette on a record without e3dPF_INDEXED is not freed here, so do
// not clear the flag while the record still owns one.
e3dPixelFormat::~e3dPixelFormat() {
    if ((flags & e3dPF_INDEXED) && palette) {
        free(palette);
        palette = nullptr;
    }
}

void e3dPixelFormat::Set(uint16_t f, uint8_t bpp, uint8_t bytes, int32_t rb, int32_t gb, int32_t bb,
                         int32_t ab, uint32_t rm, uint32_t gm, uint32_t bm, uint32_t am, int32_t rs,
                         int32_t gs, int32_t bs, int32_t as, float *pal) {
    flags = f;
    bitsPerPixel = bpp;
    bytesPerPixel = bytes;
    bits[0] = rb;
    bits[1] = gb;
    bits[2] = bb;
    bits[3] = ab;
    mask[0] = rm;
    mask[1] = gm;
    mask[2] = bm;
    mask[3] = am;
    shift[0] = rs;
    shift[1] = gs;
    shift[2] = bs;
    shift[3] = as;
    palette = pal;
}

int32_t e3dPixelFormat::PaletteEntries() const {
    // Indexed pixels are one byte, so no palette needs more than 256 entries.
    int32_t b = bitsPerPixel > 8 ? 8 : bitsPerPixel;
    // 4 bits give 16 entries and 8 bits give 256.
    return 1 << b;
}

void e3dPixelFormat::Decode(float *rgba, const void *pixel) const {
    const uint8_t *p = static_cast<const uint8_t *>(pixel);
    if (flags & e3dPF_INDEXED) {
        // With fewer than 8 bits the index byte can exceed the palette; such a pixel leaves rgba
        // as it was, just as a missing palette does.
        if (!palette || p[0] >= PaletteEntries())
            return;
        memcpy(rgba, palette + 4 * p[0], 4 * sizeof(float));
        return;
    }
    uint32_t value = ReadPixelWord(p, bytesPerPixel);
    for (int c = 0; c < 4; ++c) {
        if (bits[c] == 0)
            continue;
        if (!ChannelUsable(bits[c], shift[c])) {
            rgba[c] = 0.0f;
            continue;
        }
        // Dividing by the channel's maximum makes a full field exactly 1: in 5-6-5, 0xF800 gives
        // red 31 / 31.
        rgba[c] = float(double((value & mask[c]) >> shift[c]) / ChannelMax(bits[c]));
    }
}

void e3dPixelFormat::Encode(void *pixel, const float *rgba) const {
    uint8_t *p = static_cast<uint8_t *>(pixel);
    if (flags & e3dPF_INDEXED) {
        // The limit equals the distance NearestColor starts from, so no entry is refused and the
        // result is not negative.
        int32_t i = NearestColor(rgba, 1000000.0f);
        p[0] = uint8_t(i < 0 ? -i : i);
        return;
    }
    uint64_t word = 0;
    for (int c = 0; c < 4; ++c) {
        if (!ChannelUsable(bits[c], shift[c]))
            continue;
        // One-bit alpha is rounded at one half; plain truncation would turn everything below 1
        // transparent.
        float v = rgba[c];
        if (c == e3dCH_ALPHA && bits[c] == 1)
            v = v >= 0.5f ? 1.0f : 0.0f;
        // The mask drops bits that overflow the channel, so excess values wrap: 1.5 in 8 bits is
        // 382, or 0x17E, and 0x7E is stored. Callers wanting saturation must clamp first.
        word |= (ChannelValue(v, bits[c]) << shift[c]) & mask[c];
    }
    for (int32_t i = 0; i < bytesPerPixel && i < 4; ++i)
        p[i] = uint8_t(word >> (8 * i));
}

// Distance is the sum of the squared differences of red, green and blue, with alpha ignored. limit
// is therefore a square too: 0.25 accepts a difference of 0.5 in one channel.
int32_t e3dPixelFormat::NearestColor(const float *rgb, float limit) const {
    float best = 1000000.0f;
    int32_t bestIndex = 0;
    if (!palette)
        return 0;
    int32_t n = PaletteEntries();
    for (int32_t i = 0; i < n; ++i) {
        const float *e = palette + 4 * i;
        long double dr = (long double)rgb[0] - e[0];
        long double dg = (long double)rgb[1] - e[1];
        long double db = (long double)rgb[2] - e[2];
        long double d = dr * dr + dg * dg + db * db;
        // An exact match ends the search at once, whatever the limit.
        if (d == 0)
            return i;
        // Compared at the precision best is held in, so equal distances keep the lower index.
        if (float(d) < best) {
            best = float(d);
            bestIndex = i;
        }
    }
    return best <= limit ? bestIndex : -bestIndex;
}

bool e3dPixelFormat::Equals(const e3dPixelFormat &o) const {
    if (flags != o.flags || bitsPerPixel != o.bitsPerPixel || bytesPerPixel != o.bytesPerPixel)
        return false;
    for (int c = 0; c < 4; ++c)
        if (bits[c] != o.bits[c] || mask[c] != o.mask[c] || shift[c] != o.shift[c])
            return false;
    return true;
}

void e3dPixelFormat_InitDefaults() {
    // Sets the 8-8-8 layout shared by three of the defaults; ARGB8888 then gets its alpha channel
    // and 32 significant bits on top.
    auto fill = [](e3dPixelFormat &f, uint8_t bytes) {
        f.flags = 0;
        f.bitsPerPixel = 24;
        f.bytesPerPixel = bytes;
        const int32_t b[4] = {8, 8, 8, 0};
        const uint32_t m[4] = {0xFF0000, 0xFF00, 0xFF, 0};
        const int32_t s[4] = {16, 8, 0, 0};
        memcpy(f.bits, b, sizeof b);
        memcpy(f.mask, m, sizeof m);
        memcpy(f.shift, s, sizeof s);
        f.palette = nullptr;
    };
    fill(e3dPixelFormat_RGB888, 3);
    fill(e3dPixelFormat_RGB888in32, 4);
    fill(e3dPixelFormat_ARGB8888, 4);
    e3dPixelFormat_ARGB8888.bitsPerPixel = 32;
    e3dPixelFormat_ARGB8888.bits[3] = 8;
    e3dPixelFormat_ARGB8888.mask[3] = 0xFF000000;
    e3dPixelFormat_ARGB8888.shift[3] = 24;
    e3dPixelFormat_RGB555in32.Set(0, 24, 4, 5, 5, 5, 0, 0x1F0000, 0x1F00, 0x1F, 0, 16, 8, 0, 0,
                                  nullptr);
    e3dPixelFormat_ARGB5555in32.Set(0, 32, 4, 5, 5, 5, 5, 0x1F0000, 0x1F00, 0x1F, 0x1F000000, 16, 8,
                                    0, 24, nullptr);
    e3dPixelFormat_RGB565.Set(0, 16, 2, 5, 6, 5, 0, 0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0, nullptr);
    e3dPixelFormat_RGB555.Set(0, 15, 2, 5, 5, 5, 0, 0x7C00, 0x3E0, 0x1F, 0, 10, 5, 0, 0, nullptr);
    e3dPixelFormat_Indexed8.Set(e3dPF_INDEXED, 8, 1, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                                nullptr);
    e3dPixelFormat_DefaultsMarker = "Default_Pixel_Formats_Initialized";
}

void e3dPixelFormat_Assign(e3dPixelFormat *fmt, const e3dPixelFormat &src) {
    // Without this an indexed record assigned to itself would free its palette and keep the
    // dangling pointer.
    if (fmt == &src)
        return;
    float *keep = nullptr;
    if (fmt->IsIndexed() && fmt->palette) {
        // The old block is kept only if src brings no palette of its own. If src does bring one,
        // both records point to the same block afterwards and only one of them may free it.
        if (src.IsIndexed() && src.PaletteEntries() == fmt->PaletteEntries() && !src.palette)
            keep = fmt->palette;
        else
            free(fmt->palette);
    }
    *fmt = src;
    // The plain copy has just overwritten the pointer with src's null.
    if (keep)
        fmt->palette = keep;
}

bool e3dPixelFormat_EnsurePalette(e3dPixelFormat *fmt) {
    // An existing palette is accepted as it is, with its old contents, so the caller has to fill
    // in the entries.
    if (fmt->palette)
        return true;
    // Sixteen bytes an entry, so 4096 for 8 bits. The block must come from the malloc family
    // because the destructor uses free, and fmt must be indexed for that to happen.
    fmt->palette = static_cast<float *>(calloc(size_t(fmt->PaletteEntries()), 16));
    return fmt->palette != nullptr;
}
