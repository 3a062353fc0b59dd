/*
 * Converts pixel buffers between formats, with optional scaling, by decoding each pixel to four
 * floats and encoding those into the target. Convert is the shared core: e3dPixelFormat_Convert
 * enters it with the table path allowed, ConvertGeneral with it barred. When the source equals
 * ARGB8888 and the selected table was built for the target, control passes to
 * e3dPixelConv_ConvertRows, which ORs four looked-up words a pixel and does no float work. Such a
 * table has to be built by e3dPixelConv_Build and then selected through
 * e3dPixelConv_SetFastFormat. The bilinear sampler and the disc blur work on float RGBA images
 * instead.
 */
#include "base/image/pixel_conv.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Borrowed, not owned: selecting a table stores just the pointer, and e3dPixelConv_Free does not
// reset it. Select null before freeing the table that is selected here.
e3dPixelConv *fastFormat = nullptr;

// Four bytes is the most that the pixel word and the px scratch array in e3dPixelConv_Build can
// hold.
bool BytesUsable(const e3dPixelFormat &f) { return f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4; }

// True when two formats that Equals calls equal also agree on what their indices mean.
bool SamePixels(const e3dPixelFormat &a, const e3dPixelFormat &b) {
    // Equals ignores palettes, so for indexed formats this is only the first half of the test.
    if (!a.Equals(b))
        return false;
    // A missing palette on either side counts as agreement, since there are no colours to compare;
    // the indices are then copied as they are.
    if (!a.IsIndexed() || !a.palette || !b.palette || a.palette == b.palette)
        return true;
    return memcmp(a.palette, b.palette, size_t(a.PaletteBytes())) == 0;
}

bool SameEntry(const float *a, const float *b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// One source pixel into one target pixel through the working colour.
struct PixelConverter {
    // Held by reference, so both formats must outlive the converter.
    const e3dPixelFormat &src;
    const e3dPixelFormat &dst;
    bool copyBytes;
    bool indexPair;
    // Kept from one pixel to the next. Decode leaves channels the source lacks alone, so alpha
    // stays at 1 and an RGB source becomes opaque in an ARGB target.
    float work[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    PixelConverter(const e3dPixelFormat &s, const e3dPixelFormat &d)
        : src(s), dst(d), copyBytes(SamePixels(s, d)), indexPair(s.IsIndexed() && d.IsIndexed()) {}

    void Convert(const uint8_t *s, uint8_t *d) {
        if (copyBytes) {
            memcpy(d, s, src.bytesPerPixel);
            return;
        }
        // Keeping the index where both palettes hold the same entry saves a palette search. It
        // also preserves the index when that colour occurs twice, where NearestColor would return
        // the first occurrence.
        if (indexPair) {
            int32_t i = s[0];
            // Without both palettes there is nothing to match: keep the index.
            if (!src.palette || !dst.palette || i >= dst.PaletteEntries() ||
                SameEntry(src.palette + 4 * i, dst.palette + 4 * i)) {
                d[0] = s[0];
                return;
            }
        }
        // An index beyond the source palette leaves work unchanged, so such a pixel takes the
        // colour decoded before it.
        src.Decode(work, s);
        dst.Encode(d, work);
    }
};

// Runs after the callers have replaced a zero target size by the source size, so a zero found here
// is an error in the source size itself. The 64-bit parameters match what SizeAllowed and the log
// line are given.
bool CheckSizes(const char *what, int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        osi_ErrorLog("%s: bad size %lld x %lld to %lld x %lld.", what, (long long)sw, (long long)sh,
                     (long long)dw, (long long)dh);
        return false;
    }
    return e3dImage::SizeAllowed(what, sw, sh, 1) && e3dImage::SizeAllowed(what, dw, dh, 1);
}

// 16.16 source positions of nearest-pixel scaling; 64-bit so wide images cannot overflow.
std::vector<int32_t> NearestMap(int32_t srcSize, int32_t dstSize) {
    std::vector<int32_t> map(static_cast<size_t>(dstSize), 0);
    // Example: 4 pixels to 8 gives 262144 / 8 = 32768, half a pixel, so the map is 0 0 1 1 2 2 3
    // 3. From 5 to 2 the step is 163840, or 2.5 pixels, and the map is 0 2. The division rounds
    // down, which keeps the last position below srcSize.
    int64_t step = (int64_t(srcSize) << 16) / dstSize;
    int64_t pos = 0;
    for (int32_t i = 0; i < dstSize; ++i, pos += step) {
        int64_t s = pos >> 16;
        map[size_t(i)] = int32_t(s < srcSize ? s : srcSize - 1);
    }
    return map;
}

// Expects sizes and pitches already checked by Convert. Each target pixel maps to a source
// position whose whole part picks the upper left of four neighbours and whose fraction gives the
// weights.
void BilinearScale(const uint8_t *src, int32_t sw, int32_t sh, const e3dPixelFormat &sf, int32_t sp,
                   uint8_t *dst, int32_t dw, int32_t dh, const e3dPixelFormat &df, int32_t dp) {
    const int32_t sb = sf.bytesPerPixel;
    const int32_t db = df.bytesPerPixel;
    float work[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Source pixels per target pixel: 2 pixels to 4 gives 0.5, so the columns sample at 0, 0.5, 1
    // and 1.5.
    const float stepX = float(sw) / float(dw);
    const float stepY = float(sh) / float(dh);
    float fy = 0.0f;
    for (int32_t y = 0; y < dh; ++y, fy += stepY) {
        int32_t iy = int32_t(fy);
        float wy = fy - float(iy);
        // fy is a running float sum, so rounding may carry it to sh or beyond. The row is then
        // pinned to the last one with no weight on a neighbour.
        if (iy > sh - 1) {
            iy = sh - 1;
            wy = 0.0f;
        }
        // The row below is clamped: upscaling reaches fy = sh - 1 + fraction.
        const int32_t iy1 = iy + 1 < sh ? iy + 1 : sh - 1;
        const uint8_t *row0 = src + int64_t(iy) * sp;
        const uint8_t *row1 = src + int64_t(iy1) * sp;
        uint8_t *out = dst + int64_t(y) * dp;
        float fx = 0.0f;
        for (int32_t x = 0; x < dw; ++x, fx += stepX) {
            int32_t ix = int32_t(fx);
            float wx = fx - float(ix);
            if (ix > sw - 1) {
                ix = sw - 1;
                wx = 0.0f;
            }
            const int32_t ix1 = ix + 1 < sw ? ix + 1 : sw - 1;
            // The upper left pixel is decoded first because it supplies alpha in every case, and
            // the whole colour on the last target row and column, where no blending is done.
            sf.Decode(work, row0 + int64_t(ix) * sb);
            if (x < dw - 1 && y < dh - 1) {
                float p10[4], p01[4], p11[4];
                // The neighbours start as copies of the upper left pixel, so a channel that Decode
                // leaves untouched has a defined value in the blend.
                memcpy(p10, work, sizeof work);
                memcpy(p01, work, sizeof work);
                memcpy(p11, work, sizeof work);
                float p00[3] = {work[0], work[1], work[2]};
                sf.Decode(p10, row0 + int64_t(ix1) * sb);
                sf.Decode(p01, row1 + int64_t(ix) * sb);
                sf.Decode(p11, row1 + int64_t(ix1) * sb);
                // The four weights add up to 1. With wx 0.5 and wy 0.25 they are 0.375, 0.375,
                // 0.125 and 0.125. Alpha is left out and stays that of the upper left pixel.
                for (int c = 0; c < 3; ++c)
                    work[c] = (1 - wx) * (1 - wy) * p00[c] + wx * (1 - wy) * p10[c] +
                              (1 - wx) * wy * p01[c] + wx * wy * p11[c];
            }
            df.Encode(out + int64_t(x) * db, work);
        }
    }
}

// An ARGB8888 pixel lies in memory as blue, green, red, alpha, hence the descending offsets. OR
// can join the words because each table entry was encoded with the other three channels at zero.
uint32_t TableWord(const e3dPixelConv &c, const uint8_t *p) {
    return c.red[p[2]] | c.green[p[1]] | c.blue[p[0]] | c.alpha[p[3]];
}

// Any size other than 2 is written as four bytes, so callers must let only 2 and 4 through.
void StoreWord(uint8_t *d, uint32_t v, int32_t bytes) {
    if (bytes == 2)
        e3dImage::Put16(d, v);
    else
        e3dImage::Put32(d, v);
}

// The order matters: the table path first, then defaults for format, size and pitch, then the size
// check, then allocation, and the pitch check last, when both pitches are final.
void *Convert(const void *srcPixels, int32_t sw, int32_t sh, const e3dPixelFormat *sf, int32_t sp,
              void *dstPixels, int32_t dw, int32_t dh, const e3dPixelFormat *df, int32_t dp,
              int32_t filter, bool allowFast) {
    // Taken before any argument check because ConvertRows checks its own arguments. A null df
    // never gets here as a match; it means the source format and is resolved further down.
    if (allowFast && fastFormat && df && sf && sf->Equals(e3dPixelFormat_ARGB8888) &&
        fastFormat->format.Equals(*df))
        return e3dPixelConv_ConvertRows(srcPixels, sw, sh, sp, dstPixels, dw, dh, dp, fastFormat);
    if (!srcPixels || !sf)
        return nullptr;
    if (!df)
        df = sf;
    if (!BytesUsable(*sf) || !BytesUsable(*df)) {
        osi_ErrorLog("Convert: unsupported pixel size %d to %d bytes.", sf->bytesPerPixel,
                     df->bytesPerPixel);
        return nullptr;
    }
    const int32_t sb = sf->bytesPerPixel;
    const int32_t db = df->bytesPerPixel;
    if (dw == 0) {
        dw = sw;
        if (dp == 0)
            dp = sw * db;
    }
    if (dh == 0)
        dh = sh;
    // Must come before the allocation and before any row is addressed, since both rely on
    // positive, bounded sizes.
    if (!CheckSizes("Convert", sw, sh, dw, dh))
        return nullptr;
    if (sp == 0)
        sp = sw * sb;
    if (dp == 0)
        dp = dw * db;
    bool allocated = false;
    if (!dstPixels) {
        dstPixels = e3dImage::AllocPixels("Convert", dw, dh, db);
        if (!dstPixels)
            return nullptr;
        // A new buffer has tight rows, so a pitch the caller passed along with a null target is
        // replaced.
        dp = dw * db;
        allocated = true;
    }
    // This also refuses negative pitches, so an image stored bottom row first cannot be passed
    // that way. Only a buffer allocated above is freed on failure; the caller's own is left to the
    // caller.
    if (sp < sw * sb || dp < dw * db) {
        osi_ErrorLog("Convert: pitch %d / %d shorter than a row.", sp, dp);
        if (allocated)
            free(dstPixels);
        return nullptr;
    }
    const uint8_t *src = static_cast<const uint8_t *>(srcPixels);
    uint8_t *dst = static_cast<uint8_t *>(dstPixels);

    if (sw == dw && sh == dh) {
        // Rows are copied one at a time because the two pitches may differ; padding bytes in the
        // target stay untouched.
        if (SamePixels(*sf, *df)) {
            for (int32_t y = 0; y < dh; ++y)
                memcpy(dst + int64_t(y) * dp, src + int64_t(y) * sp, size_t(dw) * db);
            return dstPixels;
        }
        PixelConverter conv(*sf, *df);
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t *s = src + int64_t(y) * sp;
            uint8_t *d = dst + int64_t(y) * dp;
            for (int32_t x = 0; x < dw; ++x, s += sb, d += db)
                conv.Convert(s, d);
        }
        return dstPixels;
    }
    // Equal sizes have returned by now, so the filter matters only when scaling.
    if (filter == 1) {
        BilinearScale(src, sw, sh, *sf, sp, dst, dw, dh, *df, dp);
        return dstPixels;
    }
    // Both maps are worked out once, which leaves just a lookup for each pixel. They hold pixel
    // and row numbers, to be multiplied by sb and sp.
    std::vector<int32_t> colMap = NearestMap(sw, dw);
    std::vector<int32_t> rowMap = NearestMap(sh, dh);
    PixelConverter conv(*sf, *df);
    for (int32_t y = 0; y < dh; ++y) {
        const uint8_t *s = src + int64_t(rowMap[size_t(y)]) * sp;
        uint8_t *d = dst + int64_t(y) * dp;
        for (int32_t x = 0; x < dw; ++x, d += db)
            conv.Convert(s + int64_t(colMap[size_t(x)]) * sb, d);
    }
    return dstPixels;
}

} // namespace

void *e3dPixelFormat_Convert(const void *src, int32_t sw, int32_t sh, const e3dPixelFormat *sf,
                             int32_t sp, void *dst, int32_t dw, int32_t dh,
                             const e3dPixelFormat *df, int32_t dp, int32_t filter) {
    return Convert(src, sw, sh, sf, sp, dst, dw, dh, df, dp, filter, true);
}

// Target size equals source size and the target rows are tight. Only success is reported, not the
// pointer, so dst must be a real buffer.
bool e3dImage::ConvertGeneral(const void *src, int32_t width, int32_t height,
                              const e3dPixelFormat &sf, int32_t srcPitch, void *dst,
                              const e3dPixelFormat &df) {
    return Convert(src, width, height, &sf, srcPitch, dst, width, height, &df, 0, 0, false) !=
           nullptr;
}

e3dPixelConv *e3dPixelConv_Build(const e3dPixelFormat &target) {
    e3dPixelConv *c = new (std::nothrow) e3dPixelConv;
    if (!c)
        return nullptr;
    c->format = target;
    // Same order as the channel numbers, so ch selects both the table and the component of rgba.
    uint32_t *tables[4] = {c->red, c->green, c->blue, c->alpha};
    for (int i = 0; i < 256; ++i) {
        // The factor is 1/255, mapping 0..255 to 0..1. For a 5-6-5 target, red 128 becomes 0.502,
        // times 31 is 15.56, cut to 15 and stored as 0x7800; red 255 becomes 31, stored as 0xF800.
        const float v = float(i) * 0.003921569f;
        for (int ch = 0; ch < 4; ++ch) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            rgba[ch] = v;
            // Cleared for each entry, so bytes beyond a narrow target's pixel size, and whole
            // entries of an unsupported size, are zero.
            uint8_t px[4] = {0, 0, 0, 0};
            if (BytesUsable(target))
                target.Encode(px, rgba);
            tables[ch][i] = e3dImage::Get32(px);
        }
    }
    return c;
}

// Null is accepted. The pointer must be cleared before the delete, because destroying an indexed
// format frees its palette.
void e3dPixelConv_Free(e3dPixelConv *conv) {
    if (!conv)
        return;
    conv->format.palette = nullptr; // shared with the format it was built from
    delete conv;
}

void e3dPixelConv_SetFastFormat(e3dPixelConv *conv) { fastFormat = conv; }
e3dPixelConv *e3dPixelConv_FastFormat() { return fastFormat; }

// The source format is not passed or checked: the caller must know that the pixels are ARGB8888,
// as Convert does by comparing first.
void *e3dPixelConv_ConvertRows(const void *srcPixels, int32_t sw, int32_t sh, int32_t sp,
                               void *dstPixels, int32_t dw, int32_t dh, int32_t dp,
                               const e3dPixelConv *conv) {
    if (!srcPixels || !conv)
        return nullptr;
    const int32_t db = conv->format.bytesPerPixel;
    if (sp == 0)
        sp = 4 * sw;
    if (dw == 0) {
        dw = sw;
        if (dp == 0)
            dp = db * sw;
    }
    if (dh == 0)
        dh = sh;
    if (dp == 0)
        dp = db * dw;
    if (!CheckSizes("ConvertRows", sw, sh, dw, dh))
        return nullptr;
    if (!dstPixels) {
        dstPixels = e3dImage::AllocPixels("ConvertRows", dw, dh, db > 0 ? db : 1);
        if (!dstPixels)
            return nullptr;
        dp = db * dw;
    }
    // Tested after the allocation, so a caller who passed a null target still receives a buffer
    // for such formats.
    if (db != 2 && db != 4)
        return dstPixels;
    // Logged, and the buffer comes back unwritten, so a non-null result alone does not show that
    // pixels were stored.
    if (sp < 4 * sw || dp < db * dw) {
        osi_ErrorLog("ConvertRows: pitch %d / %d shorter than a row.", sp, dp);
        return dstPixels;
    }
    const uint8_t *src = static_cast<const uint8_t *>(srcPixels);
    uint8_t *dst = static_cast<uint8_t *>(dstPixels);
    if (sw == dw && sh == dh) {
        // For an ARGB8888 target the rows already have the right layout and skip the tables.
        const bool copy = conv->format.Equals(e3dPixelFormat_ARGB8888);
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t *s = src + int64_t(y) * sp;
            uint8_t *d = dst + int64_t(y) * dp;
            if (copy) {
                memcpy(d, s, size_t(4) * dw);
                continue;
            }
            for (int32_t x = 0; x < dw; ++x, s += 4, d += db)
                StoreWord(d, TableWord(*conv, s), db);
        }
        return dstPixels;
    }
    std::vector<int32_t> colMap = NearestMap(sw, dw);
    std::vector<int32_t> rowMap = NearestMap(sh, dh);
    for (int32_t y = 0; y < dh; ++y) {
        const uint8_t *s = src + int64_t(rowMap[size_t(y)]) * sp;
        uint8_t *d = dst + int64_t(y) * dp;
        for (int32_t x = 0; x < dw; ++x, d += db)
            StoreWord(d, TableWord(*conv, s + 4 * int64_t(colMap[size_t(x)])), db);
    }
    return dstPixels;
}

// With an empty image rgba is left as it was. When interpolating, only rgba[0] to rgba[2] are
// written, so a caller who needs alpha has to set it beforehand.
void e3dImageSampleBilinear(float *rgba, const void *image, float x, float y, int32_t width,
                            int32_t height, int32_t pitch) {
    if (width <= 0 || height <= 0)
        return;
    // Clamping first keeps the float-to-int conversions defined and the reads inside.
    if (!(x >= 0.0f))
        x = 0.0f;
    // Written as a negated comparison, here and for x, so that NaN also becomes 0.
    if (!(y >= 0.0f))
        y = 0.0f;
    if (x > float(width - 1))
        x = float(width - 1);
    if (y > float(height - 1))
        y = float(height - 1);
    const int32_t ix = int32_t(x);
    const int32_t iy = int32_t(y);
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const uint8_t *base = static_cast<const uint8_t *>(image);
    auto at = [&](int32_t cx, int32_t cy) {
        return reinterpret_cast<const float *>(base + int64_t(cy) * pitch + int64_t(cx) * 16);
    };
    const float *p = at(ix, iy);
    // Needs a neighbour to the right and one below; without both, the pixel is copied instead of
    // blended.
    if (ix < width - 1 && iy < height - 1) {
        const float *p10 = at(ix + 1, iy);
        const float *p01 = at(ix, iy + 1);
        const float *p11 = at(ix + 1, iy + 1);
        for (int c = 0; c < 3; ++c)
            rgba[c] = (1 - fx) * (1 - fy) * p[c] + fx * (1 - fy) * p10[c] + (1 - fx) * fy * p01[c] +
                      fx * fy * p11[c];
        return;
    }
    memcpy(rgba, p, 16);
}

// Decodes the whole image into a float copy first, so the means are taken from original colours
// although the results overwrite the same pixels. The work for each pixel grows with the square of
// the radius.
void e3dImage_DiscBlur(float radius, void *pixels, int32_t width, int32_t height,
                       const e3dPixelFormat &format, int32_t pitch) {
    if (!pixels || !BytesUsable(format) || !e3dImage::SizeAllowed("DiscBlur", width, height, 16))
        return;
    const int32_t bytes = format.bytesPerPixel;
    if (pitch == 0)
        pitch = width * bytes;
    if (pitch < width * bytes)
        return;
    if (!(radius >= 0.0f))
        radius = 0.0f;
    if (radius > float(width + height))
        radius = float(width + height); // a wider disc reaches no further pixel
    std::vector<float> work(size_t(width) * size_t(height) * 4, 0.0f);
    uint8_t *base = static_cast<uint8_t *>(pixels);
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) {
            float *w = &work[(size_t(i) * width + j) * 4];
            // Set before decoding so that formats without alpha still have a defined value to hand
            // to Encode.
            w[3] = 1.0f;
            format.Decode(w, base + int64_t(i) * pitch + int64_t(j) * bytes);
        }
    // Pixels up to floorR away count as they are, and those between floorR and ceilR are
    // resampled. With radius 1.5 the limits are 1 and 2: squared distances 0, 1 and 2 qualify,
    // nine pixels in all, and the four diagonal ones are resampled.
    const float ceilR = std::ceil(radius);
    const float floorR = std::floor(radius);
    const int32_t n = int32_t(ceilR);
    const int32_t workPitch = width * 16;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            int32_t count = 0;
            double sum[3] = {0, 0, 0};
            // The window is cut to the image, so near an edge the mean covers fewer pixels.
            // Stopping at n - 1 loses nothing, as an offset of n fails the strict distance test
            // below.
            const int32_t k0 = i - n > 0 ? i - n : 0;
            const int32_t k1 = i + n - 1 < height - 1 ? i + n - 1 : height - 1;
            const int32_t l0 = j - n > 0 ? j - n : 0;
            const int32_t l1 = j + n - 1 < width - 1 ? j + n - 1 : width - 1;
            for (int32_t k = k0; k <= k1; ++k) {
                for (int32_t l = l0; l <= l1; ++l) {
                    const int64_t d2 = int64_t(l - j) * (l - j) + int64_t(k - i) * (k - i);
                    if (!(float(d2) < ceilR * ceilR))
                        continue;
                    ++count;
                    float c[4];
                    if (float(d2) <= floorR * floorR) {
                        memcpy(c, &work[(size_t(k) * width + l) * 4], sizeof c);
                    } else {
                        // Moves the sample along its direction onto the circle of exactly radius:
                        // a diagonal neighbour at 1.414 with radius 1.5 is scaled by 1.061. The
                        // distance cannot be 0 here, because the centre takes the branch above.
                        const float s = radius / std::sqrt(float(d2));
                        e3dImageSampleBilinear(c, work.data(), float(j) + float(l - j) * s,
                                               float(i) + float(k - i) * s, width, height,
                                               workPitch);
                    }
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += c[ch];
                }
            }
            if (count == 0)
                count = 1;
            // Alpha comes from the pixel's own decoded value; the sums hold only the three
            // colours.
            float out[4] = {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count),
                            work[(size_t(i) * width + j) * 4 + 3]};
            format.Encode(base + int64_t(i) * pitch + int64_t(j) * bytes, out);
        }
    }
}
