/*
 * Turns bitmap bytes into rows of four-byte pixels, first row on top. ReadHeader checks the
 * headers, palette and offsets and fills a BmpInfo; the check functions stop there, while LoadInto
 * goes on to test the length of uncompressed data, asks for the target memory and decodes into it.
 * Run-length data goes to DecodeRle, other rows are unpacked in LoadInto itself. The public
 * loaders differ in where the bytes come from and in who supplies the target, so a change in
 * ReadHeader or LoadInto reaches them all.
 */
#include "base/image/bmp.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"

#include <cstdlib>

namespace {

constexpr const char *kReader = "BMP Image";
constexpr size_t kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
// Run-length data may skip most of a picture, but a few bytes must not make us fill a huge
// one: past this many pixels, each byte of data may stand for at most kRlePixelsPerByte.
constexpr int64_t kRleFreePixels = int64_t(1) << 20;
constexpr int64_t kRlePixelsPerByte = 255;

enum Compression : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// Filled by ReadHeader and to be used only when that returned true; until then it may be half
// filled. After success pixelsAt is at most the data size, so the bytes left can be found by
// subtraction.
struct BmpInfo {
    int64_t width = 0;
    int64_t height = 0; // always positive
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue of 16- and 32-bit pixels
    uint32_t palette[256] = {};    // 0x00RRGGBB
    uint32_t colours = 0;          // palette entries read
    size_t pixelsAt = 0;           // offset of the pixel data
};

// The fixed false lets ReadHeader log and give up in one statement; LoadInto, which returns a
// pointer, ignores it.
bool Fail(const char *why) {
    osi_ErrorLog("%s: %s.", kReader, why);
    return false;
}

bool ReadHeader(const uint8_t *data, size_t size, BmpInfo *info) {
    e3dImage::ByteReader in(data, size);
    // The size test comes first because the two signature bytes are read straight from data, not
    // through the reader.
    if (size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M')
        return Fail("not a Windows bitmap");
    in.Seek(10);
    const uint32_t offBits = in.U32();
    const uint32_t headerSize = in.U32();
    uint32_t planes = 0;
    uint32_t usedColours = 0;
    // Palette entries take four bytes, except after the short core header, where they take three.
    size_t entryBytes = 4;
    if (headerSize == kCoreHeader) {
        // The core header has no compression field or sign on its height, so the BI_RGB and
        // bottom-up defaults stay.
        info->width = in.U16();
        info->height = in.U16();
        planes = in.U16();
        info->bits = in.U16();
        entryBytes = 3;
    } else if (headerSize >= kInfoHeader) {
        info->width = int32_t(in.U32());
        const int32_t h = int32_t(in.U32());
        planes = in.U16();
        info->bits = in.U16();
        info->compression = in.U32();
        in.Skip(12); // image size and resolution
        usedColours = in.U32();
        in.Skip(4);
        // A top-down bitmap has a negative height; the most negative one has no positive twin.
        info->topDown = h < 0;
        info->height = h < 0 ? -int64_t(h) : h;
        if (info->compression == BI_BITFIELDS) {
            // Masks follow a plain info header, or sit inside a longer one.
            in.Seek(kFileHeader + kInfoHeader);
            for (uint32_t &m : info->masks)
                m = in.U32();
        }
    } else {
        return Fail("unknown header size");
    }
    // One test stands for all the reads above, so nothing read so far may be relied on before it.
    if (in.Failed())
        return Fail("header cut short");
    if (planes != 1)
        return Fail("not one plane");
    const uint32_t b = info->bits, c = info->compression;
    // Later code leans on this list: whatever is neither palette-based nor 24-bit reaches LoadInto
    // as a 16- or 32-bit masked pixel.
    const bool known =
        (c == BI_RGB && (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) ||
        (c == BI_RLE8 && b == 8) || (c == BI_RLE4 && b == 4) ||
        (c == BI_BITFIELDS && (b == 16 || b == 32));
    if (!known) {
        osi_ErrorLog("%s: %u bits with compression %u not supported.", kReader, b, c);
        return false;
    }
    // DecodeRle places its rows bottom up and does not look at topDown.
    if ((c == BI_RLE8 || c == BI_RLE4) && info->topDown)
        return Fail("run-length bitmap stored top-down");
    // Four bytes a pixel is the decoded size, whatever the depth in the file. The pixel count
    // below and the stride in LoadInto are worked out after this test has passed.
    if (!e3dImage::SizeAllowed(kReader, info->width, info->height, 4))
        return false;
    // Plain 16- and 32-bit pixels get fixed masks so that LoadInto can treat them like bit-field
    // ones.
    if (c == BI_RGB && b == 16) {
        info->masks[0] = 0x7C00;
        info->masks[1] = 0x03E0;
        info->masks[2] = 0x001F;
    } else if (c == BI_RGB && b == 32) {
        info->masks[0] = 0xFF0000;
        info->masks[1] = 0xFF00;
        info->masks[2] = 0xFF;
    }
    // The palette follows the header (and a plain header's masks).
    size_t paletteAt = kFileHeader + headerSize;
    // Matters when the file gives no pixel offset: the data is then taken to start at 14 + 40 + 12
    // = 66. A longer header already counts its masks in headerSize.
    if (headerSize == kInfoHeader && c == BI_BITFIELDS)
        paletteAt += 12;
    if (b <= 8) {
        const uint32_t most = 1u << b;
        // With 4 bits, a count of 0 or 300 gives 16 entries and a count of 5 gives 5. The cap also
        // keeps the loop below inside palette[256].
        info->colours = usedColours == 0 || usedColours > most ? most : usedColours;
        // Comparing before subtracting keeps size - paletteAt from wrapping. A 256-entry palette
        // at offset 54 fits in 1078 bytes, as 1024 / 4 = 256; one byte less gives 255 and is
        // refused.
        if (paletteAt > size || (size - paletteAt) / entryBytes < info->colours)
            return Fail("palette cut short");
        for (uint32_t i = 0; i < info->colours; ++i) {
            const uint8_t *e = data + paletteAt + i * entryBytes;
            // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
            info->palette[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
        paletteAt += info->colours * entryBytes;
    }
    // Some writers leave the offset 0; the data then follows the palette.
    info->pixelsAt = offBits != 0 ? offBits : paletteAt;
    // An offset equal to size passes and leaves no pixel bytes. Passing this keeps size - pixelsAt
    // from wrapping, here and in LoadInto.
    if (info->pixelsAt > size)
        return Fail("pixel data offset past the end");
    const int64_t pixels = info->width * info->height;
    // A 4096 x 4096 picture is 15728640 pixels over the free amount; divided by 255 that is 61680,
    // so at least 61681 bytes of data must follow.
    if ((c == BI_RLE8 || c == BI_RLE4) && pixels > kRleFreePixels &&
        (pixels - kRleFreePixels) / kRlePixelsPerByte >= int64_t(size - info->pixelsAt)) {
        osi_ErrorLog("%s: run-length data too short for %d x %d.", kReader, int(info->width),
                     int(info->height));
        return false;
    }
    return true;
}

// One channel of a masked pixel widened to 8 bits.
uint32_t Widen(uint32_t pixel, uint32_t mask) {
    // A zero mask has no lowest set bit to count to, and would make the divisor below zero.
    if (!mask)
        return 0;
    // Scales with rounding, so a full channel gives exactly 255. Mask 0x03E0 has shift 5 and most
    // 31; a channel value of 16 gives (4080 + 15) / 31 = 132. The 64-bit type leaves room for a
    // wide mask times 255.
    const uint32_t shift = __builtin_ctz(mask);
    const uint64_t most = mask >> shift;
    const uint64_t v = (pixel & mask) >> shift;
    return uint32_t((v * 255 + most / 2) / most);
}

// Writes blue, green, red and leaves the fourth byte as the target had it.
void Put(uint8_t *out, uint32_t rgb) {
    out[0] = uint8_t(rgb);
    out[1] = uint8_t(rgb >> 8);
    out[2] = uint8_t(rgb >> 16);
}

uint32_t PaletteColour(const BmpInfo &info, uint32_t index) {
    // An index past a short palette reads black.
    return index < info.colours ? info.palette[index] : 0;
}

// Run-length data into out (first row on top; the file's rows go bottom up). Pixels the data
// skips or never reaches keep the colour of index 0; runs and deltas past the picture are cut.
void DecodeRle(const BmpInfo &info, const uint8_t *data, size_t size, uint8_t *out) {
    // The fill comes first because the data may jump over pixels or end early. out must hold width
    // * height * 4 bytes.
    const uint32_t background = PaletteColour(info, 0);
    for (int64_t i = 0; i < info.width * info.height; ++i)
        Put(out + i * 4, background);
    const bool four = info.compression == BI_RLE4;
    int64_t x = 0, row = 0;
    auto put = [&](uint32_t index) {
        // Row 0 of the data is the bottom one: with height 3 it lands in output row 2. x moves on
        // even when nothing is drawn, so a run past the right edge stays there until a line end or
        // the end of the data.
        if (x < info.width && row < info.height)
            Put(out + ((info.height - 1 - row) * info.width + x) * 4, PaletteColour(info, index));
        ++x;
    };
    e3dImage::ByteReader in(data, size);
    while (!in.AtEnd() && row < info.height) {
        const uint8_t count = in.U8(), value = in.U8();
        if (in.Failed())
            break;
        if (count > 0) {
            // Four-bit runs alternate the two halves of value, high half first: count 3 with 0x12
            // gives 1, 2, 1.
            for (int i = 0; i < count; ++i)
                put(four ? (i & 1 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // A delta moves right and, as rows count from the bottom, up the picture; what it
            // passes over keeps the background.
            x += in.U8();
            row += in.U8();
        } else {
            // value literal pixels, their bytes padded to an even count.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            // The literals are read through a bare pointer, so their length is tested here. Five
            // 4-bit pixels take 3 bytes, and 4 are skipped afterwards.
            if (bytes > in.Left())
                break;
            const uint8_t *lit = in.Here();
            for (int i = 0; i < value; ++i)
                put(four ? (i & 1 ? lit[i / 2] & 0x0F : lit[i / 2] >> 4) : lit[i]);
            // The pad byte was not part of the test above: if it is missing at the end of the
            // data, the pixels are already drawn and decoding just stops.
            if (!in.Skip(bytes + (bytes & 1)))
                break;
        }
    }
}

} // namespace

// The outputs are written only on success, and no pixel is decoded.
int32_t e3dBmp_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format) {
    BmpInfo info;
    if (!data || !ReadHeader(data, size, &info))
        return 0;
    if (width)
        *width = int32_t(info.width);
    if (height)
        *height = int32_t(info.height);
    if (format)
        e3dPixelFormat_Assign(format, e3dPixelFormat_RGB888in32);
    return 1;
}

namespace {

// The decoding of e3dBmp_LoadBytes into the memory place(width, height) gives once the bitmap
// is known to be whole; null when place gives none.
template <typename Place>
void *LoadInto(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
               e3dPixelFormat *format, Place place) {
    BmpInfo info;
    if (!data || !ReadHeader(data, size, &info))
        return nullptr;
    const uint8_t *pixels = data + info.pixelsAt;
    const size_t left = size - info.pixelsAt;
    const bool rle = info.compression == BI_RLE8 || info.compression == BI_RLE4;
    // File rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const int64_t stride = (info.width * info.bits + 31) / 32 * 4;
    // Run-length data has no fixed length, so only plain rows are counted. This stands before
    // place is called, so a short file never costs an allocation.
    if (!rle && (left / size_t(stride) < size_t(info.height))) {
        Fail("pixel data cut short");
        return nullptr;
    }
    uint8_t *out = static_cast<uint8_t *>(place(int32_t(info.width), int32_t(info.height)));
    if (!out)
        return nullptr;
    if (rle)
        DecodeRle(info, pixels, left, out);
    for (int64_t y = 0; !rle && y < info.height; ++y) {
        uint8_t *dst = out + y * info.width * 4;
        // A bottom-up file of 3 rows gives its row 2 for output row 0.
        const int64_t fileRow = info.topDown ? y : info.height - 1 - y;
        const uint8_t *src = pixels + fileRow * stride;
        if (info.bits == 24) {
            // Blue, green, red as they stand: the bytes Put writes.
            for (int64_t x = 0; x < info.width; ++x, dst += 4, src += 3)
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
            continue;
        }
        for (int64_t x = 0; x < info.width; ++x, dst += 4) {
            uint32_t rgb = 0;
            if (info.bits <= 8) {
                const int64_t bit = x * info.bits;
                // The leftmost pixel sits in the highest bits. For 1-bit pixels x = 9 is bit 9:
                // byte 1, shifted right by 8 - 1 - 1 = 6. With 8 bits the shift is 0.
                const uint32_t i = (src[bit / 8] >> (8 - info.bits - bit % 8)) &
                                   ((1u << info.bits) - 1);
                rgb = PaletteColour(info, i);
            } else {
                const uint32_t p = info.bits == 16 ? e3dImage::Get16(src + x * 2)
                                                   : e3dImage::Get32(src + x * 4);
                rgb = Widen(p, info.masks[0]) << 16 | Widen(p, info.masks[1]) << 8 |
                      Widen(p, info.masks[2]);
            }
            Put(dst, rgb);
        }
    }
    if (width)
        *width = int32_t(info.width);
    if (height)
        *height = int32_t(info.height);
    if (format)
        e3dPixelFormat_Assign(format, e3dPixelFormat_RGB888in32);
    return out;
}

} // namespace

// A caller's buffer must hold width * height * 4 bytes; e3dBmp_CheckBytes gives the size
// beforehand.
void *e3dBmp_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer) {
    return LoadInto(data, size, width, height, format, [&](int32_t w, int32_t h) {
        return buffer ? buffer : e3dImage::AllocPixels(kReader, w, h, 4);
    });
}

int32_t e3dBmp_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dBmp_CheckBytes(data, size, width, height, format);
    });
}

void *e3dBmp_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dBmp_LoadBytes(data, size, width, height, format, buffer);
    });
}

void *e3dBmp_LoadPlacedBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                             void *(*place)(void *context, int32_t width, int32_t height),
                             void *context) {
    // A null place is answered like one that gives no memory: the headers are still checked, then
    // null is returned.
    return LoadInto(data, size, width, height, nullptr,
                    [&](int32_t w, int32_t h) { return place ? place(context, w, h) : nullptr; });
}

void *e3dBmp_LoadPlaced(const char *name, int32_t *width, int32_t *height,
                        void *(*place)(void *context, int32_t width, int32_t height),
                        void *context) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dBmp_LoadPlacedBytes(data, size, width, height, place, context);
    });
}
