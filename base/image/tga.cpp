/*
 * Decodes TGA images into tight rows, top row first, and writes uncompressed ones. ReadHeader
 * validates the header, picks the pixel format and leaves the reader at the colour map; a check
 * stops there. A load then provides the target buffer and, for indexed formats, a palette, before
 * ReadPixels takes the colour map and the rows from the same reader, so these calls must keep
 * their order. The writer converts the source to the target format first and then puts out an
 * 18-byte header and the pixels.
 */
#include "base/image/tga.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"
#include "base/image/pixel_conv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Header fields in file order, without the image origin. They are filled one by one, since the
// struct's padding does not match the packed layout of the file.
struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t mapFirst;
    uint16_t mapLength;
    uint8_t mapEntryBits;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t descriptor;
};

// Reads the header and leaves the reader at the colour map. 0 on failure (logged).
int32_t ReadHeader(e3dImage::ByteReader &in, TgaHeader *h, e3dPixelFormat *format) {
    *h = TgaHeader{};
    // Some writers put four bytes of 0xFF before the header.
    const uint8_t *p = in.Here();
    if (!(in.Left() >= 4 && p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF))
        in.Seek(0);
    else
        in.Skip(4);
    uint8_t rest[16];
    h->idLength = in.U8();
    h->colorMapType = in.U8();
    // rest starts at header byte 2, so rest[10] is byte 12, the width. Bytes 8 to 11, the image
    // origin, are read and ignored.
    if (!in.Read(rest, sizeof rest)) {
        osi_ErrorLog("tga reader: Unexpected end of file.");
        return 0;
    }
    h->imageType = rest[0];
    h->mapFirst = e3dImage::Get16(rest + 1);
    h->mapLength = e3dImage::Get16(rest + 3);
    h->mapEntryBits = rest[5];
    h->width = e3dImage::Get16(rest + 10);
    h->height = e3dImage::Get16(rest + 12);
    h->bitsPerPixel = rest[14];
    h->descriptor = rest[15];
    // Types from 50 up are treated as the type 50 lower: 52 is handled as 2.
    if (h->imageType >= 50)
        h->imageType -= 50;
    if (!in.Skip(h->idLength)) {
        osi_ErrorLog("Unexpected EOF in TGA Checking.");
        return 0;
    }
    if (h->width == 0 || h->height == 0) {
        osi_ErrorLog("TGA Image: width or height is 0.");
        return 0;
    }
    const e3dPixelFormat *chosen = nullptr;
    // Types 1 and 9 are colour-mapped, 2 and 10 true colour, 3 and 11 grey; the second of each
    // pair is run-length encoded.
    switch (h->imageType) {
    case 1:
    case 9:
        if (h->colorMapType != 1) {
            osi_ErrorLog("TGA Image: Color-mapped TGA image has no palette");
            return 0;
        }
        // The palette has 256 entries, so first index plus length may reach 256 at most: 250 + 10
        // = 260 is refused.
        if (int32_t(h->mapFirst) + h->mapLength > 256) {
            osi_ErrorLog("TGA Image: Color-mapped image has > 256 colors");
            return 0;
        }
        // Indices wider than a byte would overrun the one-byte-per-pixel target.
        if (h->bitsPerPixel != 8) {
            osi_ErrorLog("TGA Image: Color-mapped image is not 8 bits/pixel.");
            return 0;
        }
        chosen = &e3dPixelFormat_Indexed8;
        break;
    case 2:
    case 10:
        switch (h->bitsPerPixel) {
        case 15:
            chosen = &e3dPixelFormat_RGB555;
            break;
        case 16:
            chosen = &e3dPixelFormat_RGB565;
            break;
        // 24-bit pixels also report ARGB8888, because ReadPixels widens them to four bytes.
        case 24:
        case 32:
            chosen = &e3dPixelFormat_ARGB8888;
            break;
        default:
            osi_ErrorLog("TGA Image: True color image is not 24/32 bits/pixel.");
            return 0;
        }
        break;
    case 3:
    case 11:
        if (h->bitsPerPixel != 8) {
            osi_ErrorLog("TGA Image: Grey image is not 8 bits/pixel.");
            return 0;
        }
        // A grey value serves as an index into the grey ramp that ReadColorMap builds.
        chosen = &e3dPixelFormat_Indexed8;
        break;
    default:
        osi_ErrorLog("TGA Image: unsupported format");
        return 0;
    }
    if (!e3dImage::SizeAllowed("TGA Image", h->width, h->height, chosen->bytesPerPixel))
        return 0;
    // Assigned after the checks, so a refused image leaves the caller's format as it was.
    if (format)
        e3dPixelFormat_Assign(format, *chosen);
    return 1;
}

// Fills 256 RGBA entries of floats from 0 to 1. A map the image makes no use of must still be
// skipped, since the pixels start right behind it.
bool ReadColorMap(e3dImage::ByteReader &in, const TgaHeader &h, float *palette) {
    const bool grey = h.imageType == 3 || h.imageType == 11;
    // The ramp sets all four channels, alpha included: entry 51 becomes 51 / 255 = 0.2 four times.
    if (grey)
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
                palette[4 * i + c] = float(i) / 255.0f;
    if (h.colorMapType == 0)
        return true;
    // Whole bytes per map entry: 15 and 16 bits give 2, 24 gives 3 and 32 gives 4.
    const int32_t e = (h.mapEntryBits + 1) / 8;
    if (e < 1 || e > 4) {
        osi_DebugLog("TGA Image: Bad Color Map depth.");
        return false;
    }
    if (h.imageType != 1 && h.imageType != 9) {
        if (!in.Skip(size_t(h.mapLength) * e)) {
            osi_DebugLog("TGA Image: Unexpected EOF reading Color Map.");
            return false;
        }
        return true;
    }
    for (int32_t i = 0; i < 256; ++i) {
        float *out = palette + 4 * i;
        // Entries outside the stored range become transparent black and consume no input. With
        // mapFirst 16 and mapLength 4, only entries 16 to 19 are read.
        if (i < h.mapFirst || i >= h.mapFirst + h.mapLength) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            continue;
        }
        uint8_t b[4];
        if (!in.Read(b, size_t(e))) {
            osi_DebugLog("TGA Image: Unexpected End of File.");
            return false;
        }
        float rgba[4];
        switch (e) {
        case 1:
            rgba[0] = rgba[1] = rgba[2] = rgba[3] = b[0];
            break;
        case 2: {
            const uint32_t w = e3dImage::Get16(b);
            // Each field is shifted up to eight bits: the word 0xF800 gives red 31 << 3 = 248,
            // stored as 248 / 255.
            rgba[0] = float(((w >> 11) & 0x1F) << 3);
            rgba[1] = float(((w >> 5) & 0x3F) << 2);
            rgba[2] = float((w & 0x1F) << 3);
            rgba[3] = 255.0f;
            break;
        }
        case 3:
            rgba[0] = b[2];
            rgba[1] = b[1];
            rgba[2] = b[0];
            rgba[3] = 255.0f;
            break;
        default:
            rgba[0] = b[2];
            rgba[1] = b[1];
            rgba[2] = b[0];
            rgba[3] = b[3];
            break;
        }
        for (int c = 0; c < 4; ++c)
            out[c] = rgba[c] / 255.0f;
    }
    return true;
}

// Run-length packets; the state runs across rows.
struct PacketReader {
    e3dImage::ByteReader &in;
    int32_t bytes;
    // Pixels still owed by the current packet; at 0, Next reads a new packet head.
    int32_t left = 0;
    bool run = false;
    uint8_t runPixel[4] = {0, 0, 0, 0};

    // Delivers one pixel. A head of 0x83 starts a run of 4 pixels that share one stored value; a
    // head of 0x03 is followed by 4 separate pixels. False means the data ran out.
    bool Next(uint8_t *out) {
        if (left == 0) {
            const uint8_t head = in.U8();
            if (in.Failed())
                return false;
            run = (head & 0x80) != 0;
            left = (head & 0x7F) + 1;
            if (run && !in.Read(runPixel, size_t(bytes)))
                return false;
        }
        --left;
        if (run) {
            memcpy(out, runPixel, size_t(bytes));
            return true;
        }
        return in.Read(out, size_t(bytes));
    }
};

// Reads every pixel into target (format bytes per pixel, rows tight, top row first).
bool ReadPixels(e3dImage::ByteReader &in, const TgaHeader &h, const e3dPixelFormat &format,
                uint8_t *target) {
    const bool rle = h.imageType >= 9 && h.imageType <= 11;
    const int32_t b = (h.bitsPerPixel + 1) / 8;
    const int32_t ob = format.bytesPerPixel;
    const int32_t w = h.width;
    const int32_t rows = h.height;
    if (format.IsIndexed() && !ReadColorMap(in, h, format.palette))
        return false;
    if (!format.IsIndexed() && h.colorMapType != 0) {
        // A colour map the image does not use is skipped.
        float scratch[256 * 4];
        // For types 2 and 10 ReadColorMap returns before it stores a colour, so scratch only
        // satisfies the parameter.
        if (!ReadColorMap(in, h, scratch))
            return false;
    }
    // A forged size must not make us fill a huge buffer from a few bytes.
    const int64_t pixels = int64_t(w) * rows;
    // The smallest input that could hold the image. A packet covers at most 128 pixels and a run
    // costs 1 + b bytes, so 300 run-length pixels of 3 bytes need at least 3 * 4 = 12 bytes, raw
    // ones 900. Passing does not prove the data complete, so the reads below are still checked.
    const int64_t least = rle ? (pixels + 127) / 128 * (1 + b) : pixels * b;
    if (int64_t(in.Left()) < least) {
        osi_DebugLog("Load TGA: Unexpected end of file.");
        return false;
    }
    const bool topDown = (h.descriptor & 0x20) != 0;
    PacketReader packets{in, b};
    std::vector<uint8_t> row(size_t(w) * b);
    for (int32_t r = 0; r < rows; ++r) {
        // Without the top-down bit the file's first row is the bottom one: of 10 rows, row 0 goes
        // to target row 9.
        const int32_t y = topDown ? r : rows - 1 - r;
        uint8_t *out = target + int64_t(y) * w * ob;
        if (!rle) {
            if (!in.Read(row.data(), row.size())) {
                osi_DebugLog("TGA Image: Unexpected End of File\n");
                osi_DebugLog("Load TGA: Unexpected end of file.");
                return false;
            }
        } else {
            for (int32_t x = 0; x < w; ++x)
                if (!packets.Next(&row[size_t(x) * b])) {
                    osi_DebugLog("Load TGA: Unexpected end of file.");
                    return false;
                }
        }
        if (b == ob) {
            memcpy(out, row.data(), row.size());
            continue;
        }
        // 24-bit pixels widen to ARGB8888 with full alpha.
        for (int32_t x = 0; x < w; ++x) {
            // Three source bytes go into each four-byte target pixel. The file's blue, green, red
            // order is also the memory order of ARGB8888, so nothing is swapped.
            memcpy(out + 4 * x, &row[size_t(x) * 3], 3);
            out[4 * x + 3] = 255;
        }
    }
    return true;
}

// Serves the file and the memory loader; name appears only in log lines. Width, height and format
// are set once the header passes, even if the pixels then fail.
void *LoadFrom(const uint8_t *data, size_t size, const char *name, int32_t *width, int32_t *height,
               e3dPixelFormat *format, void *buffer) {
    e3dImage::ByteReader in(data, size);
    e3dPixelFormat local;
    e3dPixelFormat *f = format ? format : &local;
    TgaHeader h;
    if (!ReadHeader(in, &h, f)) {
        osi_ErrorLog("Load tga: error checking image %s", name);
        return nullptr;
    }
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    void *pixels = buffer;
    if (!pixels) {
        pixels = calloc(size_t(h.width) * h.height, f->bytesPerPixel);
        if (!pixels) {
            osi_ErrorLog("Load TGA: Error allocating %dx%d", h.width, h.height);
            return nullptr;
        }
    }
    // ReadColorMap writes 256 * 4 floats through the palette pointer, so the block must exist
    // before ReadPixels runs.
    if (f->IsIndexed() && !e3dPixelFormat_EnsurePalette(f)) {
        osi_ErrorLog("Load TGA: Error allocating %dx%d", h.width, h.height);
        if (!buffer)
            free(pixels);
        return nullptr;
    }
    if (!ReadPixels(in, h, *f, static_cast<uint8_t *>(pixels))) {
        osi_ErrorLog("Load tga: error reading image %s", name);
        if (!buffer)
            free(pixels);
        return nullptr;
    }
    return pixels;
}

} // namespace

int32_t e3dTga_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format) {
    e3dImage::ByteReader in(data, size);
    TgaHeader h;
    if (!ReadHeader(in, &h, format))
        return 0;
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    return 1;
}

void *e3dTga_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer) {
    return LoadFrom(data, size, "(memory)", width, height, format, buffer);
}

int32_t e3dTga_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dTga_CheckBytes(data, size, width, height, format);
    });
}

void *e3dTga_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return LoadFrom(data, size, name, width, height, format, buffer);
    });
}

int32_t e3dTga_Write(const char *name, int32_t width, int32_t height, const e3dPixelFormat &format,
                     const void *pixels, int32_t pitch, int32_t bits) {
    if (bits != 24 && bits != 32) {
        osi_ErrorLog("Write tga: %d bits/pixel not supported (%s).", bits, name);
        return 0;
    }
    // Width and height are 16-bit fields in the header, hence the limit of 65535.
    if (!pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        osi_ErrorLog("Write tga: bad image %d x %d (%s).", width, height, name);
        return 0;
    }
    const e3dPixelFormat &target = bits == 32 ? e3dPixelFormat_ARGB8888 : e3dPixelFormat_RGB888;
    const int32_t tb = bits / 8;
    std::vector<uint8_t> out(size_t(width) * height * tb);
    // Converted before fopen, so a failure here leaves an existing file untouched.
    if (!e3dImage::ConvertGeneral(pixels, width, height, format, pitch, out.data(), target))
        return 0;
    FILE *f = fopen(name, "wb");
    if (!f)
        return 0;
    uint8_t header[18] = {};
    // Type 2 is uncompressed true colour. ID length and colour map type stay 0, so the pixels
    // follow the header directly.
    header[2] = 2;
    e3dImage::Put16(header + 12, uint32_t(width));
    e3dImage::Put16(header + 14, uint32_t(height));
    header[16] = uint8_t(bits);
    // Bit 0x20 marks the first row as the top one, the same bit ReadPixels tests, so the rows need
    // no flipping.
    header[17] = 0x20;
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        fclose(f);
        osi_FatalError("Error writing tga header");
        return 0;
    }
    // ARGB8888 and RGB888 pixels already lie blue, green, red (, alpha) in memory.
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
    return 1;
}
