/*
 * Copies rectangles of pixels between surfaces, scaling by nearest sample, with an optional colour
 * key and an optional multiply by a master colour. The blitters share one signature and are
 * gathered in tables of four per format pair, so a caller can pick one by index. Most go through
 * Scale, which validates with Check and then hands each destination and source pixel to a small
 * function; the general conversion calls the pixel format code instead. e3dBlit_Clip turns float
 * rectangles into integer ones whose destination part lies inside the surface. The byte tables are
 * filled once by e3dBlit_InitTables.
 */
#include "engine/display/blit.h"

#include "base/core/osi_log.h"
#include "base/image/pixel_conv.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Saturates an index to 255. The 512 entries cover the sum of two bytes, which is 510 at most.
uint8_t e3dBlit_Clamp[512];
// The product of two bytes taken as fractions of 255: 255 in the first index leaves the second
// unchanged, 0 gives 0.
uint8_t e3dBlit_Mul[256][256];
uint8_t e3dBlit_Add[256][256];

namespace {

// Set as the last step of e3dBlit_InitTables, so that later calls return at once.
bool tablesReady = false;

// Both rectangles inside their surfaces, formats of the expected sizes. A destination rectangle
// of zero size is not an error but draws nothing.
bool Check(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
           const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
           int32_t dstBytes, int32_t srcBytes) {
    // Inverted rectangles leave here too, without a log entry. Past this point width and height
    // are above zero, which the step divisions in Scale and Blit32 rely on.
    if (dx1 <= dx0 || dy1 <= dy0) {
        return false;
    }
    // A byte count of 0 turns off the pixel size test and reduces the pitch test to "not
    // negative"; e3dBlit_Convert passes 0 and tests both itself. The products are 64-bit so that a
    // large width cannot wrap them. Surfaces with a negative pitch are refused.
    bool ok = dst.pixels && src.pixels && dst.format && src.format && dx0 >= 0 && dy0 >= 0 &&
              dx1 <= dst.width && dy1 <= dst.height && sx0 >= 0 && sy0 >= 0 && sx1 <= src.width &&
              sy1 <= src.height && sx1 >= sx0 && sy1 >= sy0 &&
              static_cast<int64_t>(dst.pitch) >= static_cast<int64_t>(dst.width) * dstBytes &&
              static_cast<int64_t>(src.pitch) >= static_cast<int64_t>(src.width) * srcBytes &&
              (dstBytes == 0 || dst.format->bytesPerPixel == dstBytes) &&
              (srcBytes == 0 || src.format->bytesPerPixel == srcBytes);
    if (!ok) {
        osi_ErrorLog("blit: rectangle (%d,%d)-(%d,%d) from (%d,%d)-(%d,%d) outside its pixmap\n",
                     dx0, dy0, dx1, dy1, sx0, sy0, sx1, sy1);
    }
    return ok;
}

// Runs pixel(dstPixel, srcPixel) over the destination rectangle with 16.16 source steps.
template <int DstBytes, int SrcBytes, typename Fn>
bool Scale(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
           const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
           Fn pixel) {
    if (!Check(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1, DstBytes, SrcBytes)) {
        return false;
    }
    const int64_t width = dx1 - dx0;
    const int64_t height = dy1 - dy0;
    // 64-bit steps: a wide source cannot wrap the shifted size.
    const int64_t stepX = (static_cast<int64_t>(sx1 - sx0) << 16) / width;
    // The division rounds down, so for a source that is not empty the last step stays below its
    // far edge and the loops need no bounds test per pixel.
    const int64_t stepY = (static_cast<int64_t>(sy1 - sy0) << 16) / height;
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t *srcRow = src.pixels +
                                static_cast<int64_t>(sy0 + ((r * stepY) >> 16)) * src.pitch;
        uint8_t *dstRow = dst.pixels + (dy0 + r) * dst.pitch + static_cast<int64_t>(dx0) * DstBytes;
        for (int64_t c = 0; c < width; ++c) {
            // The position is computed from c each time, so no error builds up along the row. Four
            // source columns onto eight give a step of 32768, and the columns read are 0, 0, 1, 1,
            // 2, 2, 3, 3.
            const uint8_t *s = srcRow + (sx0 + ((c * stepX) >> 16)) * SrcBytes;
            // The function decides whether to write at all; a keyed pixel returns early and leaves
            // the destination as it was.
            pixel(dstRow + c * DstBytes, s);
        }
    }
    return true;
}

// Builds the value from single bytes, low byte first, so neither the alignment of p nor the byte
// order of the machine matters. Memory holding blue, green, red, alpha reads as 0xAARRGGBB.
uint32_t Load32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The inverse of Load32: 0x11223344 is stored as the bytes 44, 33, 22, 11.
void Store32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Maps 0 to 1 onto 0 to 255, rounding down: 0.5 gives 127. The negated test also sends NaN to 0,
// so the result can index a 256-entry table.
uint32_t Byte255(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 1.0f ? 255u : static_cast<uint32_t>(v * 255.0f);
}

// The same mapping onto 0 to 63, the level Blit32to16 selects in its conversion tables: 0.5 gives
// 31.
uint32_t Level63(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 1.0f ? 63u : static_cast<uint32_t>(v * 63.0f);
}

// The colour key packed 0xAARRGGBB, each channel x 255.
uint32_t Key32(const e3dBlitSurface &src) {
    // This is the layout Load32 returns, so key and pixel compare as whole words. Alpha takes
    // part: with the key 1, 0, 1, 0 only pixels equal to 0x00FF00FF are left out, and the same
    // colour with another alpha is drawn.
    return Byte255(src.colorKey[3]) << 24 | Byte255(src.colorKey[0]) << 16 |
           Byte255(src.colorKey[1]) << 8 | Byte255(src.colorKey[2]);
}

// n pixels of a row, those of the key left out, as the pixel-by-pixel loop writes them: groups
// of four wholly of the key are not touched.
void KeyedRow32(uint8_t *d, const uint8_t *s, int64_t n, uint32_t key) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    // Stops before a group that would run past the row. With ten pixels, two groups cover 0 to 7
    // and the loop after the block does the last two. The loads and stores are the unaligned kind
    // because a rectangle can begin at any column.
    for (; i + 4 <= n; i += 4) {
        const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i * 4));
        const __m128i keyed = _mm_cmpeq_epi32(from, k);
        // One bit per byte, so each pixel gives four equal bits: 0xFFFF means all four match the
        // key, 0 means none does, and 0x0F00 means only the third does.
        const int mask = _mm_movemask_epi8(keyed);
        if (mask == 0xFFFF)
            continue;
        __m128i *to = reinterpret_cast<__m128i *>(d + i * 4);
        if (mask == 0) {
            _mm_storeu_si128(to, from);
            continue;
        }
        // A mixed group is blended: matching pixels are all ones in keyed and keep the old
        // destination, the others take the source.
        const __m128i old = _mm_loadu_si128(to);
        _mm_storeu_si128(to,
                         _mm_or_si128(_mm_and_si128(keyed, old), _mm_andnot_si128(keyed, from)));
    }
#endif
    // Finishes what the groups left over, or does the whole row when SSE2 is not there.
    for (; i < n; ++i)
        if (Load32(s + i * 4) != key)
            std::memcpy(d + i * 4, s + i * 4, 4);
}

template <bool Keyed>
bool Blit32(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
            const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    const uint32_t key = Key32(src);
    // The same width between two pixmaps: a row at a time, the rows picked as Scale picks them.
    if (dx1 - dx0 == sx1 - sx0 && dst.pixels != src.pixels) {
        // This path bypasses Scale and so must validate for itself before dividing by the height.
        // A copy within one pixmap does not come here, because memcpy does not allow the two rows
        // to overlap.
        if (!Check(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1, 4, 4))
            return false;
        const int64_t width = dx1 - dx0, height = dy1 - dy0;
        const int64_t stepY = (static_cast<int64_t>(sy1 - sy0) << 16) / height;
        for (int64_t r = 0; r < height; ++r) {
            // With equal widths the horizontal step in Scale would be exactly 65536, one source
            // pixel per destination pixel, so a contiguous run gives the same result. Only the
            // rows still need the step.
            const uint8_t *from = src.pixels + (sy0 + ((r * stepY) >> 16)) * src.pitch +
                                  int64_t(sx0) * 4;
            uint8_t *to = dst.pixels + (dy0 + r) * dst.pitch + int64_t(dx0) * 4;
            if (Keyed)
                KeyedRow32(to, from, width, key);
            else
                std::memcpy(to, from, size_t(width) * 4);
        }
        return true;
    }
    return Scale<4, 4>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1,
                       [key](uint8_t *d, const uint8_t *s) {
                           if (Keyed && Load32(s) == key) {
                               return;
                           }
                           std::memcpy(d, s, 4);
                       });
}

template <bool Keyed>
bool Blit32MC(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
              const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    // The row pointers below lead into e3dBlit_Mul, which holds zeros until it has been filled.
    e3dBlit_InitTables();
    const uint32_t key = Key32(src);
    // Memory order blue, green, red, alpha.
    const uint8_t *mb = e3dBlit_Mul[Byte255(src.masterColor[2])];
    const uint8_t *mg = e3dBlit_Mul[Byte255(src.masterColor[1])];
    const uint8_t *mr = e3dBlit_Mul[Byte255(src.masterColor[0])];
    const uint8_t *ma = e3dBlit_Mul[Byte255(src.masterColor[3])];
    return Scale<4, 4>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1,
                       [=](uint8_t *d, const uint8_t *s) {
                           // The key is compared with the source pixel as stored, before the
                           // master colour changes it.
                           if (Keyed && Load32(s) == key) {
                               return;
                           }
                           // A master colour of 0.5 selects row 127, where a source byte of 200
                           // becomes 127 * 200 / 255 = 99. Alpha is scaled in the same way by its
                           // own factor.
                           d[0] = mb[s[0]];
                           d[1] = mg[s[1]];
                           d[2] = mr[s[2]];
                           d[3] = ma[s[3]];
                       });
}

template <bool Keyed>
bool Blit32to16(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    // The nodes lead to the conversion tables, so without both there is nothing to convert with.
    if (!dst.node || !src.node) {
        return false;
    }
    // The destination's node owns the entries, one for each source format, found by the source
    // node's index.
    const e3dPixmapFormatEntry &entry = dst.node->entries[src.node->index];
    // All four channel tables are read for each pixel, so one missing table refuses the whole
    // blit.
    for (void *t : entry.tables) {
        if (!t) {
            osi_ErrorLog("blit: no conversion tables for %s onto %s\n", src.node->name,
                         dst.node->name);
            return false;
        }
    }
    // The neutral colour stands in when the source's mode does not multiply.
    static const float neutral[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The multiply is decided here from the copy mode, not by a separate function, which is why
    // e3dBlit_Table32to16 can repeat its first two entries.
    const float *master = (src.copyMode & e3dCOPY_MC) ? src.masterColor : neutral;
    const uint16_t *t[4];
    for (int ch = 0; ch < 4; ++ch) {
        // A table is a sequence of levels with 256 entries each. Full brightness is level 63 and
        // starts at entry 16128; 0.5 is level 31 and starts at entry 7936.
        t[ch] = static_cast<const uint16_t *>(entry.tables[ch]) + Level63(master[ch]) * 256;
    }
    const e3dPixelFormat &sf = *src.format;
    uint32_t smask[4];
    int32_t sshift[4];
    for (int ch = 0; ch < 4; ++ch) {
        smask[ch] = sf.mask[ch];
        // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such a
        // shift is replaced by 0.
        sshift[ch] = sf.shift[ch] >= 0 && sf.shift[ch] < 32 ? sf.shift[ch] : 0;
    }
    const uint32_t key = Key32(src);
    return Scale<2, 4>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1,
                       [&](uint8_t *d, const uint8_t *s) {
                           const uint32_t p = Load32(s);
                           if (Keyed && p == key) {
                               return;
                           }
                           uint16_t v = 0;
                           for (int ch = 0; ch < 4; ++ch) {
                               // The entries are joined without a shift, so each must already hold
                               // its channel's bits in their final place. The mask with 0xFF keeps
                               // the index within the chosen level.
                               v |= t[ch][((p & smask[ch]) >> sshift[ch]) & 0xFF];
                           }
                           // Stored low byte first, whatever the byte order of the machine.
                           d[0] = static_cast<uint8_t>(v);
                           d[1] = static_cast<uint8_t>(v >> 8);
                       });
}

} // namespace

// Does its work on the first call only. Anything that reads the three tables must have called it
// before.
void e3dBlit_InitTables() {
    if (tablesReady) {
        return;
    }
    for (int v = 0; v < 512; ++v) {
        e3dBlit_Clamp[v] = static_cast<uint8_t>(v < 256 ? v : 255);
    }
    for (int k = 0; k < 256; ++k) {
        for (int v = 0; v < 256; ++v) {
            // Integer form of k / 255 x v truncated, exact where the float form rounds badly.
            e3dBlit_Mul[k][v] = static_cast<uint8_t>(k * v / 255);
            // Adds and saturates: 200 and 100 give 255.
            e3dBlit_Add[k][v] = static_cast<uint8_t>(k + v < 255 ? k + v : 255);
        }
    }
    tablesReady = true;
}

bool e3dBlit_Convert(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                     const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1,
                     int32_t sy1) {
    // The zeros leave the pixel sizes open, since this blitter takes whatever formats the surfaces
    // have; the tests below make up for it.
    if (!Check(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1, 0, 0)) {
        return false;
    }
    const int32_t db = dst.format->bytesPerPixel;
    const int32_t sb = src.format->bytesPerPixel;
    // Check lets an empty source rectangle pass, so it is refused here, along with pixel sizes
    // outside 1 to 4 bytes and pitches shorter than a row.
    if (db < 1 || db > 4 || sb < 1 || sb > 4 || sx1 == sx0 || sy1 == sy0 ||
        dst.pitch < dst.width * db || src.pitch < src.width * sb) {
        osi_ErrorLog("blit: no conversion from %d-byte to %d-byte pixels\n", sb, db);
        return false;
    }
    const uint8_t *s = src.pixels + static_cast<int64_t>(sy0) * src.pitch + sx0 * sb;
    uint8_t *d = dst.pixels + static_cast<int64_t>(dy0) * dst.pitch + dx0 * db;
    // Both sizes are handed over, so any scaling is left to the converter; a null result from it
    // counts as failure. The colour key and master colour are not used.
    return e3dPixelFormat_Convert(s, sx1 - sx0, sy1 - sy0, src.format, src.pitch, d, dx1 - dx0,
                                  dy1 - dy0, dst.format, dst.pitch, 0) != nullptr;
}

bool e3dBlit32_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                    const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    return Blit32<false>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

bool e3dBlit32_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1) {
    return Blit32<true>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

bool e3dBlit32_CopyMC(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                      const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1,
                      int32_t sy1) {
    return Blit32MC<false>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

bool e3dBlit32_ColorKeyMC(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                          int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                          int32_t sx1, int32_t sy1) {
    return Blit32MC<true>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

bool e3dBlit32to16_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1) {
    return Blit32to16<false>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

bool e3dBlit32to16_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                            int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                            int32_t sx1, int32_t sy1) {
    return Blit32to16<true>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1);
}

// Copies the two bytes as they are. Check compares only the pixel size, so both surfaces must use
// the same 16-bit layout for the colours to hold.
bool e3dBlit16_Copy(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
                    const e3dBlitSurface &src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    return Scale<2, 2>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1,
                       [](uint8_t *d, const uint8_t *s) { std::memcpy(d, s, 2); });
}

bool e3dBlit16_ColorKey(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                        int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                        int32_t sx1, int32_t sy1) {
    uint8_t key[4] = {0, 0, 0, 0};
    // The key is packed into the source's own format once, and pixels are then compared in packed
    // form. Without a format the key stays zero and Check, called from Scale, refuses the blit.
    if (src.format) {
        src.format->Encode(key, src.colorKey);
    }
    return Scale<2, 2>(dst, dx0, dy0, dx1, dy1, src, sx0, sy0, sx1, sy1,
                       [&key](uint8_t *d, const uint8_t *s) {
                           if (s[0] == key[0] && s[1] == key[1]) {
                               return;
                           }
                           std::memcpy(d, s, 2);
                       });
}

// The order is the same in each table: plain, keyed, multiplied, keyed and multiplied. Bit 0 of
// the index thus stands for the key and bit 1 for the multiply.
const e3dBlitter e3dBlit_Table32[4] = {e3dBlit32_Copy, e3dBlit32_ColorKey, e3dBlit32_CopyMC,
                                       e3dBlit32_ColorKeyMC};
const e3dBlitter e3dBlit_Table32to16[4] = {e3dBlit32to16_Copy, e3dBlit32to16_ColorKey,
                                           e3dBlit32to16_Copy, e3dBlit32to16_ColorKey};
// The multiply slots repeat the first two, so the master colour has no effect between 16-bit
// surfaces.
const e3dBlitter e3dBlit_Table16[4] = {e3dBlit16_Copy, e3dBlit16_ColorKey, e3dBlit16_Copy,
                                       e3dBlit16_ColorKey};
// One function fills all four slots, so the index makes no difference here.
const e3dBlitter e3dBlit_TableConvert[4] = {e3dBlit_Convert, e3dBlit_Convert, e3dBlit_Convert,
                                            e3dBlit_Convert};

// Copies the common top-left area without scaling, key or tables, into a fixed layout of 5 bits
// red, 6 green and 5 blue.
void e3dPixmap_Convert32To16(const e3dBlitSurface &src, const e3dBlitSurface &dst) {
    if (!src.pixels || !dst.pixels || src.width <= 0 || src.height <= 0) {
        return;
    }
    const int32_t rows = src.height < dst.height ? src.height : dst.height;
    int32_t cols = src.width < dst.width ? src.width : dst.width;
    if (src.pitch < src.width * 4 || dst.pitch < dst.width * 2) {
        osi_ErrorLog("blit: pitch too small for a 32-to-16-bit copy\n");
        return;
    }
    // Pixels are written in pairs, so the count is rounded down to even: a width of 5 converts 4
    // columns and leaves the fifth untouched.
    cols &= ~1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *s = src.pixels + static_cast<int64_t>(y) * src.pitch;
        uint8_t *d = dst.pixels + static_cast<int64_t>(y) * dst.pitch;
        for (int32_t x = 0; x < cols; x += 2) {
            uint32_t word = 0;
            for (int k = 0; k < 2; ++k) {
                const uint32_t p = Load32(s + (x + k) * 4);
                // Drops the low bits of each channel and the whole of alpha: 0x00FF8040 becomes
                // 0xF800 + 0x0400 + 0x0008 = 0xFC08.
                const uint32_t v = ((p >> 3) & 0x1F) | ((p >> 5) & 0x7E0) | ((p >> 8) & 0xF800);
                // The left pixel goes into the low half, which Store32 writes first, so the pair
                // keeps its order in memory.
                word |= v << (16 * k);
            }
            Store32(d + x * 2, word);
        }
    }
}

// Cuts the rectangle d to the destination and moves the source rectangle s along with it, then
// rounds both to integers. False means there is nothing to draw, and outD and outS are then left
// unwritten. The source is not held to its own surface here; Check does that later.
bool e3dBlit_Clip(int32_t dstWidth, int32_t dstHeight, const float d[4], const float s[4],
                  int32_t outD[4], int32_t outS[4]) {
    float dd[4] = {d[0], d[1], d[2], d[3]};
    float ss[4] = {s[0], s[1], s[2], s[3]};
    // Refusing equal edges also keeps the divisions below from dividing by zero.
    if (dd[2] == dd[0] || dd[3] == dd[1] || dd[0] >= static_cast<float>(dstWidth) ||
        dd[2] <= 0.0f || dd[1] >= static_cast<float>(dstHeight) || dd[3] <= 0.0f) {
        return false;
    }
    if (dd[0] < 0.0f) {
        // The source edge moves by the share of the destination that is cut off. A destination
        // from -10 to 30 over a source from 0 to 20 moves the source edge by 10 * 20 / 40 = 5.
        // This must come before dd[0] is reset, since it uses the old value.
        ss[0] += -dd[0] * (ss[2] - ss[0]) / (dd[2] - dd[0]);
        dd[0] = 0.0f;
    }
    if (dd[1] < 0.0f) {
        ss[1] += -dd[1] * (ss[3] - ss[1]) / (dd[3] - dd[1]);
        dd[1] = 0.0f;
    }
    int32_t di[4], si[4];
    for (int k = 0; k < 4; ++k) {
        // Rectangles far outside any pixmap are refused before the integer conversion.
        if (!(std::fabs(dd[k]) < 1.0e9f) || !(std::fabs(ss[k]) < 1.0e9f)) {
            // The negated comparison catches NaN as well.
            return false;
        }
        // Both edges round up and the far one is exclusive, so rectangles that share an edge meet
        // exactly: one ending at 10.5 stops before column 11, and its neighbour starts there.
        di[k] = static_cast<int32_t>(std::ceil(dd[k]));
        si[k] = static_cast<int32_t>(std::ceil(ss[k]));
    }
    if (di[2] > dstWidth) {
        si[2] -= di[2] - dstWidth;
        di[2] = dstWidth;
    }
    if (di[3] > dstHeight) {
        si[3] -= di[3] - dstHeight;
        di[3] = dstHeight;
    }
    // Rounding can empty a thin rectangle: edges at 0.2 and 0.8 both become 1.
    if (di[2] <= di[0] || di[3] <= di[1]) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        outD[k] = di[k];
        outS[k] = si[k];
    }
    return true;
}
