// Software frame buffers: creation over a display or a caller's target, the channel tables,
// the filters and the converters into the target's format.

#include "engine/display/softfb.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "engine/display/convert.h"
#include "engine/display/gi.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

// Both RGB32 spellings share one kind and differ in the length of their channel tables. The two
// index kinds share giBuffer_Index8 and differ in the converter chosen. NONE makes Create, Resize
// and the openers refuse before they touch a target.
enum Kind { NONE, RGB32, INDEX8, SMOOTH_INDEX8 };

Kind KindOf(const char *mode) {
    if (!mode)
        return NONE;
    if (!strcasecmp(mode, "rgb32") || !strcasecmp(mode, "rgb32s"))
        return RGB32;
    if (!strcasecmp(mode, "index8") || !strcasecmp(mode, "c256"))
        return INDEX8;
    if (!strcasecmp(mode, "smooth_index8") || !strcasecmp(mode, "smooth_c256"))
        return SMOOTH_INDEX8;
    return NONE;
}

// KindOf folds "rgb32s" into RGB32, so the callers that set up conversion ask here whether the
// tables need 256 entries instead of 32.
bool Saturating(const char *mode) { return mode && !strcasecmp(mode, "rgb32s"); }

// Stands in for a null lock function, so that the pointer the caller gave is itself the first
// pixel.
void *IdentityLock(void *target) { return target; }

// ---- library-wide conversion state ----

std::int32_t tableLength = 32;                // entries of each channel table of the current buffer
// Converters take no table argument, so giBuffer_RGB32::Update binds the buffer's tables here
// first. The table converters in this file return without drawing while it is null, which also
// holds for callers that run them directly.
const std::uint32_t *boundTables = nullptr;   // of the 32-bit buffer being converted
// Set by giBuffer_Index8::Update just for its converter call and null otherwise; ConvertIndex
// draws nothing without it.
const std::uint32_t *currentLookup = nullptr; // of the 8-bit buffer being converted

// Kept between Updates and shared by all 32-bit buffers. It is replaced when either dimension is
// too small, so going from 100 x 50 to 50 x 100 allocates again although the area is equal.
std::uint32_t *scratch = nullptr;
std::int32_t scratchWidth = 0, scratchHeight = 0;

// The three tables lie one after another, tableLength entries apart. A value past the end takes
// the last entry: with 32 entries, channel 1 and v = 40 read index 32 + 31 = 63. The caller must
// have checked boundTables.
inline std::uint32_t Table(int channel, std::uint8_t v) {
    const std::int32_t i = v < tableLength ? v : tableLength - 1;
    return boundTables[channel * tableLength + i];
}

// One 32-bit buffer pixel in the target's bits.
inline std::uint32_t Convert(const std::uint8_t *p) {
    // Byte k goes through table k, in the blue, green, red order giBuffer_BuildChannelTables uses.
    // Entries are already shifted into place, so OR joins them; byte 3 is ignored.
    return Table(2, p[2]) | Table(0, p[0]) | Table(1, p[1]);
}

// ---- filters ----

constexpr std::uint32_t M = 0x1F1F1F;

// Per-channel sums fit: every channel of the inputs is at most 31 after masking, so sums of
// four 8-bit channels never carry into the next byte.
inline std::uint32_t P(const std::uint32_t *s, std::int32_t w, std::int32_t x, std::int32_t y) {
    // The mask drops the top three bits of each channel and the whole fourth byte, which is what
    // keeps the sums below within their bytes: 4 * 31 = 124.
    return s[std::size_t(y) * w + x] & M;
}

// Averages each pixel with its right, lower and lower-right neighbours. The last column and last
// row lack some of these and are copied unchanged, without the mask. Source and destination must
// differ, because later pixels still read the unfiltered values.
void Smooth2x2(const std::uint32_t *s, std::uint32_t *d, std::int32_t w, std::int32_t h) {
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t v = s[std::size_t(y) * w + x];
            // All three channels are averaged in one addition and shift. The shift by 2 pushes the
            // low bits of one channel into the top of the byte below, and the final mask removes
            // them. Channel values 31, 31, 0 and 0 give 62 >> 2 = 15.
            if (x < w - 1 && y < h - 1)
                v = ((P(s, w, x, y) + P(s, w, x + 1, y) + P(s, w, x, y + 1) +
                      P(s, w, x + 1, y + 1)) >>
                     2) &
                    M;
            d[std::size_t(y) * w + x] = v;
        }
}

// The centre weighs one half and the four direct neighbours one eighth each, apart from rounding
// down at both steps. A lone pixel of 31 among zeros becomes (0 + 31) >> 1 = 15. Border pixels are
// copied unchanged.
void Blur4(const std::uint32_t *s, std::uint32_t *d, std::int32_t w, std::int32_t h) {
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t v = s[std::size_t(y) * w + x];
            if (y > 0 && y < h - 1 && x > 0 && x < w - 1) {
                const std::uint32_t a = ((P(s, w, x, y - 1) + P(s, w, x - 1, y) +
                                          P(s, w, x, y + 1) + P(s, w, x + 1, y)) >>
                                         2) &
                                        M;
                v = ((a + P(s, w, x, y)) >> 1) & M;
            }
            d[std::size_t(y) * w + x] = v;
        }
}

// The eight neighbours are averaged as two groups of four, the groups are averaged together, and
// the result is averaged with the centre, so each neighbour weighs about one sixteenth. With a =
// 10, b = 20 and a centre of 30, c is 15 and the pixel becomes 45 >> 1 = 22.
void Blur8(const std::uint32_t *s, std::uint32_t *d, std::int32_t w, std::int32_t h) {
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t v = s[std::size_t(y) * w + x];
            if (y > 0 && y < h - 1 && x > 0 && x < w - 1) {
                const std::uint32_t a = ((P(s, w, x - 1, y - 1) + P(s, w, x + 1, y - 1) +
                                          P(s, w, x, y - 1) + P(s, w, x - 1, y)) >>
                                         2) &
                                        M;
                const std::uint32_t b = ((P(s, w, x - 1, y + 1) + P(s, w, x, y + 1) +
                                          P(s, w, x + 1, y + 1) + P(s, w, x + 1, y)) >>
                                         2) &
                                        M;
                const std::uint32_t c = ((a + b) >> 1) & M;
                v = ((P(s, w, x, y) + c) >> 1) & M;
            }
            d[std::size_t(y) * w + x] = v;
        }
}

// ---- index converters ----

template <int Bytes, bool Smooth>
void ConvertIndex(const void *source, void *target, std::int32_t w, std::int32_t h,
                  std::int32_t pitch) {
    // Without a bound lookup table there are no target pixels to write, so the target is left as
    // it was.
    if (!currentLookup)
        return;
    const auto *s = static_cast<const std::uint8_t *>(source);
    auto *row = static_cast<std::uint8_t *>(target);
    for (std::int32_t y = 0; y < h; ++y, s += w, row += pitch)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t i = s[x];
            // Smoothing works on the palette indices, not on colours, so it looks right only where
            // nearby indices hold similar colours. Index 10 between 20 and 30 becomes (10 + 25) >>
            // 1 = 17. The first and last pixel of a row keep their index.
            if (Smooth && x > 0 && x < w - 1)
                i = (i + ((std::uint32_t(s[x - 1]) + s[x + 1]) >> 1)) >> 1;
            const std::uint32_t v = currentLookup[i & 0xFF];
            // Copies the low bytes of the entry on a little-endian machine, matching the order in
            // which Update packs them. The copy also works for target rows that are not aligned.
            std::memcpy(row + std::size_t(x) * Bytes, &v, Bytes);
        }
}

// Only the pixel size matters here, because the lookup table already holds finished target pixels;
// the channel layout was dealt with when Update built it.
giConverterFn IndexConverter(const e3dPixelFormat &f, bool smooth) {
    switch (f.bytesPerPixel) {
    case 1:
        return smooth ? ConvertIndex<1, true> : ConvertIndex<1, false>;
    case 2:
        return smooth ? ConvertIndex<2, true> : ConvertIndex<2, false>;
    case 4:
        return smooth ? ConvertIndex<4, true> : ConvertIndex<4, false>;
    default:
        osi_ErrorLog("Cant handle this kind of display! %dbytes per pixel not supported",
                     int(f.bytesPerPixel));
        return nullptr;
    }
}

bool SameFormat(const e3dPixelFormat &a, const e3dPixelFormat &b) { return a.Equals(b); }

// The record GetBaseDisplay hands out for buffers over a caller's target.
struct BaseRecord : giWindow {};
// One record serves all buffers over a caller's target, so a pointer to it describes the last
// buffer asked and changes with the next such call.
BaseRecord baseRecord;

// Frees the old block first, so on failure the buffer has no pixels at all. A total of zero bytes
// counts as failure. Only the first bytes are cleared, not the spare ones, and setting size is
// left to the caller.
bool Allocate(giBuffer *b, std::size_t bytes, std::size_t spare) {
    std::free(b->pixels);
    b->pixels = bytes + spare ? std::malloc(bytes + spare) : nullptr;
    if (!b->pixels)
        return false;
    std::memset(b->pixels, 0, bytes);
    return true;
}

void CopyTargetFormat(giBuffer *b, const e3dPixelFormat *f) {
    b->targetFormat = f ? *f : e3dPixelFormat();
}

// ---- display targets of the selector's buffers ----

void *DisplayLock(void *t) { return static_cast<giWindow *>(t)->Lock(0); }
void DisplayUnlock(void *t) {
    auto *d = static_cast<giWindow *>(t);
    // The access must end before the display presents the frame that was just written.
    d->Unlock();
    d->Update();
}
void DisplayClose(void *t) { static_cast<giWindow *>(t)->Close(); }

const giBestMode kModes[] = {
    {320, 240, 16, 0}, {320, 240, 15, 0}, {320, 200, 15, 0}, {320, 200, 16, 0},
    {320, 240, 32, 0}, {320, 200, 32, 0}, {640, 480, 16, 1}, {640, 480, 15, 1},
    {640, 400, 16, 1}, {640, 400, 15, 1}, {640, 400, 32, 1}, {-1, -1, -1, 0},
};

// A 32-bit buffer over an opened display.
giBuffer_RGB32 *OverDisplay(giWindow *d, std::int32_t w, std::int32_t h, bool doubled) {
    auto *b = new giBuffer_RGB32();
    // Must be set before giBuffer_SetupConversion, which reads this bit to choose the converter
    // and preserves it when it changes the saturating bit.
    b->bufferFlags = doubled ? std::uint32_t(GI_BUFFER_DOUBLED) : 0u;
    b->display = d;
    b->target = d;
    b->targetPitch = d->pitch;
    CopyTargetFormat(b, &d->format);
    b->lockTarget = DisplayLock;
    b->unlockTarget = DisplayUnlock;
    // From here on, closing the buffer closes the display too. The caller still has to allocate
    // pixels, set open and set up the conversion before Update draws anything.
    b->closeTarget = DisplayClose;
    b->width = w;
    b->height = h;
    b->pitch = w * 4;
    b->size = h * w * 4;
    return b;
}

} // namespace

// ---- the shared part ----

giWindow *giBuffer::GetBaseDisplay() {
    // The lock function is tested as well as the pointer, so a display is handed out only while
    // the buffer really draws into it through DisplayLock.
    if (display && lockTarget == DisplayLock)
        return display;
    baseRecord.width = width;
    baseRecord.height = height;
    baseRecord.pitch = targetPitch;
    baseRecord.format = targetFormat;
    // The record is static and may outlive the target, so it does not keep a pointer to the
    // target's palette.
    baseRecord.format.palette = nullptr;
    return &baseRecord;
}

// Gives the buffer's own memory, not the target's, whatever argument is passed. Nothing is held,
// which is why Unlock has nothing to undo; the drawing reaches the target on Update.
void *giBuffer::Lock(std::int32_t) { return open ? pixels : nullptr; }

std::int32_t giBuffer::Unlock() { return 1; }

e3dWord giBuffer::GetAttribute(std::int32_t what) {
    return display ? display->GetAttribute(what) : 0;
}

void giBuffer::Close() {
    // The open flag guards the target's close function against a second call. It also means that a
    // buffer which was never opened can be deleted without its target being closed.
    if (!open)
        return;
    if (closeTarget)
        closeTarget(target);
    std::free(pixels);
    pixels = nullptr;
    open = 0;
}

giBuffer::~giBuffer() {
    std::free(pixels);
    pixels = nullptr;
    // The target's palette is the target's.
    targetFormat.palette = nullptr;
}

// ---- the 32-bit kind ----

giBuffer_RGB32::giBuffer_RGB32() { format = e3dPixelFormat_RGB555in32; }

giBuffer_RGB32::~giBuffer_RGB32() { std::free(channelTables); }

// Binds the tables, locks the target, filters into the scratch buffer if asked, converts and
// unlocks. It returns 1 even when nothing could be drawn, so the result does not tell whether a
// frame reached the target.
std::int32_t giBuffer_RGB32::Update() {
    if (!open || !pixels || !converter || !channelTables || width <= 0 || height <= 0)
        return 1;
    // Table length and tables are library-wide, and another buffer may have updated last, so they
    // are bound anew on each call. The converters' length is in bytes: 32 entries make 128, 256
    // make 1024.
    tableLength = (bufferFlags & GI_BUFFER_SATURATING) ? 256 : 32;
    e3dSetConverterTableLength(tableLength * 4);
    e3dPatchConverterTables(channelTables);
    boundTables = channelTables;
    void *to = lockTarget ? lockTarget(target) : nullptr;
    if (!to) {
        // The unlock function runs even when the lock gave null, so a caller's unlock must accept
        // a target that was not locked.
        if (unlockTarget)
            unlockTarget(target);
        return 1;
    }
    const void *from = pixels;
    const std::uint32_t filters = flags & (GI_FILTER_SMOOTH2X2 | GI_FILTER_BLUR4 | GI_FILTER_BLUR8);
    if (filters) {
        if (!scratch || scratchWidth < width || scratchHeight < height) {
            std::free(scratch);
            scratch = static_cast<std::uint32_t *>(
                std::calloc(std::size_t(width) * std::size_t(height), 4));
            scratchWidth = scratch ? width : 0;
            scratchHeight = scratch ? height : 0;
        }
        if (scratch) {
            const auto *src = static_cast<const std::uint32_t *>(pixels);
            // Each filter reads the original pixels and fills the whole scratch area, so filters
            // do not add up: with several bits set, the last one run decides the picture, BLUR8
            // before BLUR4 before SMOOTH2X2.
            if (filters & GI_FILTER_SMOOTH2X2)
                Smooth2x2(src, scratch, width, height);
            if (filters & GI_FILTER_BLUR4)
                Blur4(src, scratch, width, height);
            if (filters & GI_FILTER_BLUR8)
                Blur8(src, scratch, width, height);
            from = scratch;
        } else {
            osi_ErrorLog("RGB32: no memory for the filter buffer; drawn unfiltered");
        }
    }
    // Source rows are packed at width pixels in both the pixel memory and the scratch buffer, so
    // only the target's pitch is passed.
    converter(from, to, width, height, targetPitch);
    if (unlockTarget)
        unlockTarget(target);
    boundTables = nullptr;
    return 1;
}

std::uint32_t *giBuffer_BuildChannelTables(const e3dPixelFormat &f, bool saturating) {
    // Room for 3 tables of 256 four-byte entries, whichever length is used. With 32 entries the
    // tables are packed into the first 96 slots and the rest stays zero.
    auto *t = static_cast<std::uint32_t *>(std::malloc(3072));
    if (!t)
        return nullptr;
    std::memset(t, 0, 3072);
    const int n = saturating ? 256 : 32;
    // Blue, green, red in that order.
    const int channels[3] = {e3dCH_BLUE, e3dCH_GREEN, e3dCH_RED};
    for (int k = 0; k < 3; ++k) {
        const std::int32_t bits = f.bits[channels[k]], shift = f.shift[channels[k]];
        std::uint32_t *table = t + k * n;
        for (int i = 0; i < 32; ++i) {
            std::uint32_t v = 0;
            // A channel the format lacks, or one with a shift out of range, gets zeros and adds
            // nothing to the pixel. Otherwise the five-bit level is scaled to the channel's width:
            // with 6 bits at shift 5, level 31 becomes 62 and then 1984; with 3 bits it becomes 31
            // >> 2 = 7.
            if (bits > 0 && bits <= 32 && shift >= 0 && shift < 32) {
                // Channels narrower than five bits keep the top bits of the five.
                const std::uint32_t level = bits >= 5 ? (std::uint32_t(i) << (bits - 5))
                                                      : (std::uint32_t(i) >> (5 - bits));
                v = std::uint32_t(std::uint64_t(level) << shift);
            }
            table[i] = v;
        }
        // Values above 31 take the brightest entry, so drawing code that adds light past the
        // five-bit range saturates at full level instead of wrapping.
        for (int i = 32; i < n; ++i)
            table[i] = table[31];
    }
    return t;
}

// Weights bytes 0, 1 and 2 as 1:2:1 and uses no tables: 10, 20 and 30 give (10 + 40 + 30) >> 2 =
// 20.
void giBuffer_ConvertGrey8(const void *source, void *target, std::int32_t w, std::int32_t h,
                           std::int32_t pitch) {
    const auto *s = static_cast<const std::uint8_t *>(source);
    auto *row = static_cast<std::uint8_t *>(target);
    for (std::int32_t y = 0; y < h; ++y, row += pitch)
        for (std::int32_t x = 0; x < w; ++x, s += 4)
            row[x] = std::uint8_t((s[0] + 2 * s[1] + s[2]) >> 2);
}

void giBuffer_ConvertTables32(const void *source, void *target, std::int32_t w, std::int32_t h,
                              std::int32_t pitch) {
    if (!boundTables)
        return;
    const auto *s = static_cast<const std::uint8_t *>(source);
    auto *row = static_cast<std::uint8_t *>(target);
    for (std::int32_t y = 0; y < h; ++y, row += pitch)
        for (std::int32_t x = 0; x < w; ++x, s += 4) {
            const std::uint32_t v = Convert(s) & 0xFFFFFF;
            std::memcpy(row + std::size_t(x) * 4, &v, 4);
        }
}

// Here w and h count buffer pixels, so the target must hold 2 * w by 2 * h pixels. Each source row
// fills two target rows, hence the step of two pitches.
void giBuffer_ConvertDoubled16(const void *source, void *target, std::int32_t w, std::int32_t h,
                               std::int32_t pitch) {
    if (!boundTables)
        return;
    const auto *s = static_cast<const std::uint8_t *>(source);
    auto *row = static_cast<std::uint8_t *>(target);
    // An odd last pixel is doubled like the others.
    for (std::int32_t y = 0; y < h; ++y, row += 2 * std::ptrdiff_t(pitch)) {
        for (std::int32_t x = 0; x < w; ++x, s += 4) {
            const std::uint32_t v = Convert(s) & 0xFFFF;
            // Two equal 16-bit pixels side by side, written in one copy: 0x1234 becomes
            // 0x12341234.
            const std::uint32_t pair = v | v << 16;
            std::memcpy(row + std::size_t(x) * 4, &pair, 4);
            std::memcpy(row + pitch + std::size_t(x) * 4, &pair, 4);
        }
    }
}

giConverterFn giBuffer_ChooseConverter(const e3dPixelFormat &f, bool doubled) {
    switch (f.bytesPerPixel) {
    case 1:
        osi_ErrorLog("Slow 1Byte");
        return giBuffer_ConvertGrey8;
    case 2:
        if (doubled)
            return giBuffer_ConvertDoubled16;
        if (SameFormat(f, e3dPixelFormat_RGB565))
            return e3dConvertTo565_Fast;
        if (SameFormat(f, e3dPixelFormat_RGB555))
            return e3dConvertTo555_Fast;
        return e3dConvertByTables_Fast;
    case 4:
        return giBuffer_ConvertTables32;
    default:
        osi_ErrorLog("Cant handle this kind of display! %dbytes per pixel not supported",
                     int(f.bytesPerPixel));
        return nullptr;
    }
}

void giBuffer_SetupConversion(giBuffer_RGB32 *b, bool saturating, const e3dPixelFormat &f) {
    if (!b)
        return;
    std::free(b->channelTables);
    b->channelTables = giBuffer_BuildChannelTables(f, saturating);
    // The bit must change together with the tables, because Update takes the table spacing from
    // it. With 32-entry tables and the bit set, green would be looked up from entry 256 instead of
    // 32.
    b->bufferFlags = saturating ? (b->bufferFlags | GI_BUFFER_SATURATING)
                                : (b->bufferFlags & ~std::uint32_t(GI_BUFFER_SATURATING));
    b->converter = giBuffer_ChooseConverter(f, (b->bufferFlags & GI_BUFFER_DOUBLED) != 0);
}

// ---- the 8-bit kind ----

giBuffer_Index8::giBuffer_Index8() {
    // The buffer has no palette until giBuffer_Create gives it one of its own; without one, Update
    // leaves the lookup table alone.
    format = e3dPixelFormat_Indexed8;
    format.palette = nullptr;
}

std::int32_t giBuffer_Index8::Update() {
    if (!open || !pixels || !converter || width <= 0 || height <= 0)
        return 1;
    // Code that changes the palette must set paletteChanged to exactly 1, or the old lookup table
    // stays in use. The table is built once per change, so a frame costs one lookup per pixel
    // instead of one colour encoding.
    if (paletteChanged == 1 && format.palette) {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t bytes[4] = {};
            // An indexed target without a palette offers no colours to match, so its entries stay
            // zero.
            if (!targetFormat.IsIndexed() || targetFormat.palette)
                targetFormat.Encode(bytes, format.palette + 4 * i);
            std::uint32_t v = 0;
            // Packs the encoded bytes with the first one lowest: 0x34, 0x12 become 0x1234.
            for (int k = 0; k < targetFormat.bytesPerPixel && k < 4; ++k)
                v |= std::uint32_t(bytes[k]) << (8 * k);
            lookup[i] = v;
        }
    }
    paletteChanged = 0;
    currentLookup = lookup;
    void *to = lockTarget ? lockTarget(target) : nullptr;
    if (to)
        converter(pixels, to, width, height, targetPitch);
    if (unlockTarget)
        unlockTarget(target);
    currentLookup = nullptr;
    return 1;
}

giConverterFn giBuffer_ChooseIndexConverter(const e3dPixelFormat &f) {
    return IndexConverter(f, false);
}

giConverterFn giBuffer_ChooseSmoothIndexConverter(const e3dPixelFormat &f) {
    return IndexConverter(f, true);
}

// ---- creation ----

giBuffer *giBuffer_Create(const char *mode, std::int32_t w, std::int32_t h,
                          std::int32_t targetPitch, const e3dPixelFormat *targetFormat,
                          void *target, giTargetLockFn lock, giTargetFn unlock, giTargetFn close) {
    const Kind kind = KindOf(mode);
    if (kind == NONE)
        return nullptr;
    // The product is taken in 64 bits so it cannot overflow. At the limit of 2^28 pixels, four
    // bytes each make 2^30, which still fits the signed 32-bit size field.
    if (w < 0 || h < 0 || std::int64_t(w) * h > (std::int64_t(1) << 28)) {
        osi_ErrorLog("giBuffer: bad size %d x %d", w, h);
        return nullptr;
    }
    // For choosing converters only: the palette stays the target's.
    e3dPixelFormat tf;
    if (targetFormat)
        tf = *targetFormat;
    tf.palette = nullptr;
    const std::size_t pixelsCount = std::size_t(w) * std::size_t(h);
    if (kind == RGB32) {
        auto *b = new giBuffer_RGB32();
        b->target = target;
        b->lockTarget = lock ? lock : IdentityLock;
        b->unlockTarget = unlock;
        b->closeTarget = close;
        b->targetPitch = targetPitch;
        CopyTargetFormat(b, targetFormat);
        b->width = w, b->height = h, b->pitch = w * 4;
        // Set before the allocation, so the Close on the failure path below also runs the caller's
        // close function on the target.
        b->open = 1;
        giBuffer_SetupConversion(b, Saturating(mode), tf);
        const bool ok = Allocate(b, pixelsCount * 4, 0);
        if (!ok || !b->converter || !b->channelTables) {
            if (!ok)
                osi_ErrorLog("RGB32: Error allocating Buffer");
            b->Close();
            delete b;
            return nullptr;
        }
        b->size = std::int32_t(pixelsCount * 4);
        return b;
    }
    omm_SetTag("giBuffer: Index8 creation");
    auto *b = new giBuffer_Index8();
    b->target = target;
    b->lockTarget = lock ? lock : IdentityLock;
    b->unlockTarget = unlock;
    b->closeTarget = close;
    b->targetPitch = targetPitch;
    CopyTargetFormat(b, targetFormat);
    b->width = w, b->height = h, b->pitch = w;
    // 256 palette entries of four floats, 16 bytes each, make 4096; zeroed, so the palette starts
    // out with all components at zero.
    b->format.palette = static_cast<float *>(std::calloc(1, 4096));
    b->paletteChanged = 1;
    b->converter = kind == SMOOTH_INDEX8 ? giBuffer_ChooseSmoothIndexConverter(tf)
                                         : giBuffer_ChooseIndexConverter(tf);
    const bool ok = b->format.palette && Allocate(b, pixelsCount, 0);
    omm_SetTag(nullptr);
    if (!ok || !b->converter) {
        if (!ok)
            osi_ErrorLog("INDEX8: Error allocating Buffer");
        delete b; // never open: the target is not closed
        return nullptr;
    }
    b->size = std::int32_t(pixelsCount);
    b->open = 1;
    return b;
}

std::int32_t giBuffer_Resize(giBuffer *buffer, const char *mode, std::int32_t w, std::int32_t h,
                             std::int32_t targetPitch, const e3dPixelFormat *targetFormat,
                             void *target, giTargetLockFn lock, giTargetFn unlock,
                             giTargetFn close) {
    const Kind kind = KindOf(mode);
    if (!buffer || kind == NONE || w < 0 || h < 0 || std::int64_t(w) * h > (std::int64_t(1) << 28))
        return 0;
    auto *rgb = dynamic_cast<giBuffer_RGB32 *>(buffer);
    auto *index = dynamic_cast<giBuffer_Index8 *>(buffer);
    // A buffer cannot change its class, so the mode must match it. Switching between plain and
    // smooth index modes is allowed, as both use giBuffer_Index8. Refusals up to here leave the
    // buffer untouched.
    if ((kind == RGB32) != (rgb != nullptr) || (kind != RGB32 && !index))
        return 0;
    buffer->target = target;
    buffer->lockTarget = lock ? lock : IdentityLock;
    buffer->unlockTarget = unlock;
    buffer->closeTarget = close;
    // The buffer now counts as one over a caller's target: GetAttribute gives 0 and GetBaseDisplay
    // fills the shared record.
    buffer->display = nullptr;
    const std::int64_t bytes = std::int64_t(w) * h * (rgb ? 4 : 1);
    // Memory that is large enough is reused without clearing, so old pixels remain until redrawn.
    // Close frees the pixels but leaves size as it was, so the null test is what makes a closed
    // buffer allocate again.
    if (bytes > buffer->size || !buffer->pixels) {
        if (!Allocate(buffer, std::size_t(bytes), 0)) {
            osi_ErrorLog("RGB32: Error allocating Buffer");
            // Without pixels the buffer is closed, so Update and Lock do nothing.
            buffer->size = -1;
            buffer->open = 0;
            return 0;
        }
        buffer->size = std::int32_t(bytes);
    }
    buffer->targetPitch = targetPitch;
    buffer->targetFormat.palette = nullptr;
    CopyTargetFormat(buffer, targetFormat);
    buffer->width = w, buffer->height = h;
    buffer->pitch = rgb ? w * 4 : w;
    buffer->open = 1;
    if (index)
        index->converter = kind == SMOOTH_INDEX8
                               ? giBuffer_ChooseSmoothIndexConverter(buffer->targetFormat)
                               : giBuffer_ChooseIndexConverter(buffer->targetFormat);
    return 1;
}

// ---- the selector's openers ----

giWindow *giGfxInterface::OpenRGB32(const char *mode, std::int32_t w, std::int32_t h) {
    if (KindOf(mode) != RGB32)
        return nullptr;
    std::int32_t halved = 0;
    giWindow *d = OpenBestMode(kModes, &w, &h, &halved, 16, 15, 32);
    if (!d)
        return nullptr;
    // The buffer takes w and h as they stand after OpenBestMode, which receives their addresses
    // and may change them.
    giBuffer_RGB32 *b = OverDisplay(d, w, h, halved != 0);
    osi_ErrorLog("dim: %d %d", w, h);
    const std::size_t bytes = std::size_t(h) * w * 4;
    // Eight extra rows follow the picture; they are neither cleared nor counted in size.
    if (!Allocate(b, bytes, std::size_t(8) * w * 4)) {
        delete b;
        // Deleting the buffer does not close its target, so the display has to be closed
        // separately here.
        d->Close();
        return nullptr;
    }
    b->open = 1;
    giBuffer_SetupConversion(b, Saturating(mode), d->format);
    return Remember(b);
}

giWindow *giGfxInterface::OpenRGB32Window(const char *mode, std::int32_t x, std::int32_t y,
                                          std::int32_t w, std::int32_t h) {
    if (KindOf(mode) != RGB32)
        return nullptr;
    giWindow *d = OpenWindow(x, y, w, h);
    if (!d) {
        osi_ErrorLog("RGB32: Can't Open Window");
        return nullptr;
    }
    giBuffer_RGB32 *b = OverDisplay(d, w, h, false);
    b->open = 1;
    giBuffer_SetupConversion(b, Saturating(mode), d->format);
    if (w <= 0 || h <= 0 || !Allocate(b, std::size_t(w) * h * 4, 0)) {
        b->open = 0;
        delete b;
        d->Close();
        osi_ErrorLog("RGB32: Error allocating Buffer");
        return nullptr;
    }
    return Remember(b);
}
