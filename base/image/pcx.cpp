/*
 * Decodes run-length PCX images of 8 bits with one plane (indices) or three planes (32-bit
 * colour). ReadHeader validates the header and fixes the dimensions that the decoding depends on.
 * Loading turns away files too short for their size before it allocates, then DecodeRun spreads
 * the values over the output: one call for a whole indexed image, one for each plane of each row
 * in colour. The palette of an indexed image is read right after its pixels.
 */
#include "base/image/pcx.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"

#include <cstdlib>

namespace {

constexpr size_t kHeaderSize = 128;

struct PcxInfo {
    int32_t width;
    int32_t height;
    int32_t planes;
    int32_t lineBytes; // encoded bytes of one plane's row (at least the width)
};

int32_t ReadHeader(const uint8_t *data, size_t size, PcxInfo *info, e3dPixelFormat *format) {
    if (size < kHeaderSize || data[0] != 10 || data[2] != 1) {
        osi_ErrorLog("PCX Image: not a run-length PCX file.");
        return 0;
    }
    const int32_t xmin = e3dImage::Get16(data + 4), ymin = e3dImage::Get16(data + 6);
    const int32_t xmax = e3dImage::Get16(data + 8), ymax = e3dImage::Get16(data + 10);
    // Both corners of the window belong to the image, hence the + 1: 0 to 319 is 320 wide. A
    // reversed window gives a value below 1 and is refused below.
    info->width = xmax - xmin + 1;
    info->height = ymax - ymin + 1;
    info->planes = data[65];
    // Rows are padded to the header's bytes per line; the padding is decoded and dropped.
    const int32_t bpl = e3dImage::Get16(data + 66);
    info->lineBytes = bpl > info->width ? bpl : info->width;
    if (info->width < 1 || info->height < 1) {
        osi_ErrorLog("PCX Image: bad window %d,%d - %d,%d.", xmin, ymin, xmax, ymax);
        return 0;
    }
    const e3dPixelFormat *chosen = nullptr;
    if (data[3] == 8 && info->planes == 1)
        chosen = &e3dPixelFormat_Indexed8;
    else if (data[3] == 8 && info->planes == 3)
        chosen = &e3dPixelFormat_RGB888in32;
    if (!chosen) {
        osi_ErrorLog("PCX Image: %d bits x %d planes not supported.", data[3], info->planes);
        return 0;
    }
    if (!e3dImage::SizeAllowed("PCX Image", info->width, info->height, chosen->bytesPerPixel))
        return 0;
    // Assigned after the last test, so a refused header leaves format as it was.
    if (format)
        e3dPixelFormat_Assign(format, *chosen);
    return 1;
}

// Run-length decodes count values of rows of lineBytes values; value x of a row goes to
// out + row x pitch + x x stride when x is below width. A run passing the end is cut.
bool DecodeRun(e3dImage::ByteReader &in, uint8_t *out, int64_t count, int32_t lineBytes,
               int32_t width, int64_t pitch, int32_t stride) {
    int64_t done = 0;
    while (done < count) {
        uint8_t b = in.U8();
        int32_t n = 1;
        // A byte with both top bits set is a count of up to 63 for the byte after it: C5 07 gives
        // five 7s. A pixel value of 192 or more therefore needs a count of its own, as in C1 C8. A
        // count of 0 uses up two bytes and writes nothing.
        if (b >= 192) {
            n = b & 0x3F;
            b = in.U8();
        }
        if (in.Failed())
            return false;
        for (; n > 0 && done < count; --n, ++done) {
            // With lineBytes 322 and width 320, value 321 is padding and is dropped, while value
            // 323 lands in row 1 at x 1.
            const int64_t x = done % lineBytes;
            if (x < width)
                out[done / lineBytes * pitch + x * stride] = b;
        }
    }
    return true;
}

} // namespace

int32_t e3dPcx_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format) {
    PcxInfo info;
    if (!ReadHeader(data, size, &info, format))
        return 0;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    return 1;
}

void *e3dPcx_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer) {
    PcxInfo info;
    if (!ReadHeader(data, size, &info, format))
        return nullptr;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    const int64_t values = int64_t(info.lineBytes) * info.height * info.planes;
    // Two bytes give at most 63 values; fewer bytes than that cannot fill the image.
    if (int64_t(size - kHeaderSize) < (values + 62) / 63 * 2) {
        osi_ErrorLog("PCX Image: unexpected end of file.");
        return nullptr;
    }
    const int32_t bytes = info.planes == 1 ? 1 : 4;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!out) {
        out = static_cast<uint8_t *>(
            e3dImage::AllocPixels("PCX Image", info.width, info.height, bytes));
        if (!out)
            return nullptr;
    }
    e3dImage::ByteReader in(data, size);
    in.Seek(kHeaderSize);
    bool ok = true;
    if (info.planes == 1) {
        ok = DecodeRun(in, out, values, info.lineBytes, info.width, info.width, 1);
        // The palette is read only on request, so with format null a file cut after its pixels
        // still loads.
        if (ok && format) {
            // A marker byte, then 256 entries of red, green, blue.
            in.Skip(1);
            uint8_t rgb[768];
            ok = in.Read(rgb, sizeof rgb) && e3dPixelFormat_EnsurePalette(format);
            for (int i = 0; ok && i < 256; ++i) {
                for (int c = 0; c < 3; ++c)
                    format->palette[4 * i + c] = float(rgb[3 * i + c]) / 255.0f;
                format->palette[4 * i + 3] = 0.0f;
            }
        }
    } else {
        // Each row holds the red plane, then green, then blue.
        for (int32_t y = 0; ok && y < info.height; ++y) {
            uint8_t *row = out + int64_t(y) * info.width * 4;
            // Blue is byte 0 of a pixel, green 1 and red 2, so the red plane, first in the file,
            // starts at offset 2. The fourth byte is not written: it is 0 in a new buffer and
            // unchanged in a caller's. Each call covers a single row, hence the pitch of 0.
            for (int32_t plane = 0; ok && plane < 3; ++plane)
                ok = DecodeRun(in, row + (2 - plane), info.lineBytes, info.lineBytes, info.width, 0,
                               4);
        }
    }
    if (!ok) {
        osi_ErrorLog("PCX Image: unexpected end of file.");
        if (!buffer)
            free(out);
        return nullptr;
    }
    return out;
}

int32_t e3dPcx_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dPcx_CheckBytes(data, size, width, height, format);
    });
}

void *e3dPcx_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dPcx_LoadBytes(data, size, width, height, format, buffer);
    });
}
