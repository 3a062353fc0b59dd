/*
 * Reads and writes RGF5 images, from memory or by file name. The file functions pass the bytes on
 * to the byte versions, which parse the header, map its type to a pixel format and check the image
 * size before any output is set. Loading then compares both size fields with the header and the
 * data at hand, and only after that allocates and unpacks. Writing runs the other way: convert to
 * the target format, pack, then put out header and payload.
 */
#include "base/image/rgf.h"

#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "base/image/image_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Unpack(const uint8_t *packed, size_t packedSize, uint8_t *dst, size_t unpackedSize) {
    if (!e3dLzhuf_Decode(packed, int32_t(packedSize), dst, int32_t(unpackedSize))) {
        osi_ErrorLog("RGF5: packed pixels are damaged.");
        return false;
    }
    return true;
}

// Fails without a log line, so other kinds of file can be probed quietly. The size test comes
// first because the compare and the field reads need all 28 bytes. Only the magic is checked; type
// and sizes are left to the callers.
bool ReadHeader(const uint8_t *data, size_t size, e3dRgfHeader *h) {
    if (!data || size < e3dRgfHeader_SIZE || memcmp(data, "RGF5", 4) != 0)
        return false;
    memcpy(h->magic, data, 4);
    h->zero = e3dImage::Get32(data + 4);
    h->type = e3dImage::Get32(data + 8);
    h->width = e3dImage::Get32(data + 12);
    h->height = e3dImage::Get32(data + 16);
    h->unpackedSize = e3dImage::Get32(data + 20);
    h->packedSize = e3dImage::Get32(data + 24);
    return true;
}

const e3dPixelFormat *FormatOf(uint32_t type) {
    switch (type) {
    case e3dRGF_INDEXED8:
        return &e3dPixelFormat_Indexed8;
    case e3dRGF_RGB565:
        return &e3dPixelFormat_RGB565;
    case e3dRGF_ARGB8888:
        return &e3dPixelFormat_ARGB8888;
    default:
        return nullptr;
    }
}

} // namespace

// Looks at the header alone, so 1 does not promise that the pixels unpack. Type 1 passes here
// although e3dRgf_LoadBytes refuses it.
int32_t e3dRgf_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format) {
    e3dRgfHeader h;
    if (!ReadHeader(data, size, &h))
        return 0;
    const e3dPixelFormat *f = FormatOf(h.type);
    if (!f) {
        osi_ErrorLog("RGF5: unknown pixel type %u.", h.type);
        return 0;
    }
    if (!e3dImage::SizeAllowed("RGF5", h.width, h.height, f->bytesPerPixel))
        return 0;
    if (width)
        *width = int32_t(h.width);
    if (height)
        *height = int32_t(h.height);
    if (format)
        e3dPixelFormat_Assign(format, *f);
    return 1;
}

void *e3dRgf_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer) {
    e3dRgfHeader h;
    if (!ReadHeader(data, size, &h))
        return nullptr;
    // Type 1 is refused silently, an unknown type with a log line. Past this test FormatOf cannot
    // return null.
    if (h.type != e3dRGF_RGB565 && h.type != e3dRGF_ARGB8888) {
        if (h.type != e3dRGF_INDEXED8)
            osi_ErrorLog("RGF5: unknown pixel type %u.", h.type);
        return nullptr;
    }
    const e3dPixelFormat &f = *FormatOf(h.type);
    if (!e3dImage::SizeAllowed("RGF5", h.width, h.height, f.bytesPerPixel))
        return nullptr;
    // From here on the outputs are set, even if a later check fails and null is returned.
    if (width)
        *width = int32_t(h.width);
    if (height)
        *height = int32_t(h.height);
    if (format)
        e3dPixelFormat_Assign(format, f);
    // Multiplied in 64 bits so that the product is not cut to 32. A 4 x 2 RGB565 image must state
    // 4 * 2 * 2 = 16 bytes, the amount the decoder is told to fill.
    const uint64_t expected = uint64_t(h.width) * h.height * f.bytesPerPixel;
    if (h.unpackedSize != expected) {
        osi_ErrorLog("RGF5: unpacked size %u is not %u x %u pixels.", h.unpackedSize, h.width,
                     h.height);
        return nullptr;
    }
    // ReadHeader has ensured at least 28 bytes, so the subtraction cannot go below zero. The
    // second half refuses an image that so few packed bytes could not yield, before memory is
    // taken for it.
    if (h.packedSize > size - e3dRgfHeader_SIZE ||
        int64_t(expected) > e3dLzhuf_MaxUnpackedSize(h.packedSize)) {
        osi_ErrorLog("RGF5: packed size %u does not fit the file.", h.packedSize);
        return nullptr;
    }
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!out) {
        out = static_cast<uint8_t *>(
            e3dImage::AllocPixels("RGF5", h.width, h.height, f.bytesPerPixel));
        if (!out)
            return nullptr;
    }
    if (!Unpack(data + e3dRgfHeader_SIZE, h.packedSize, out, size_t(expected))) {
        // Only a block allocated here is freed; the caller's buffer stays with the caller.
        if (!buffer)
            free(out);
        return nullptr;
    }
    return out;
}

int32_t e3dRgf_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dRgf_CheckBytes(data, size, width, height, format);
    });
}

void *e3dRgf_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dRgf_LoadBytes(data, size, width, height, format, buffer);
    });
}

int32_t e3dRgf_Write(const char *name, int32_t width, int32_t height, const e3dPixelFormat &format,
                     const void *pixels, int32_t pitch, int32_t type) {
    if (type == e3dRGF_INDEXED8) {
        // The header has no room for a palette: refuse rather than leave an empty file.
        osi_ErrorLog("RGF5 write: 8-bit indexed images cannot be stored (%s).", name);
        return 0;
    }
    if (!pixels || !e3dImage::SizeAllowed("RGF5 write", width, height, 4))
        return 0;
    // Any type other than 3 ends up as 2: a request of 7 is stored as RGB565.
    const uint32_t headerType = type == e3dRGF_ARGB8888 ? e3dRGF_ARGB8888 : e3dRGF_RGB565;
    const e3dPixelFormat &target = *FormatOf(headerType);
    const size_t unpacked = size_t(width) * height * target.bytesPerPixel;
    std::vector<uint8_t> temp(unpacked);
    // Converted before the file is opened, so a failed conversion neither creates nor truncates
    // it.
    if (!e3dImage::ConvertGeneral(pixels, width, height, format, pitch, temp.data(), target))
        return 0;
    FILE *f = fopen(name, "wb");
    if (!f)
        return 0;
    int32_t packedSize = 0;
    uint8_t *packed = e3dLzhuf_Encode(temp.data(), int32_t(temp.size()), &packedSize);
    if (!packed) {
        fclose(f);
        osi_FatalError("Error Compressing rfg Data %d ", packedSize);
        return 0;
    }
    uint8_t header[e3dRgfHeader_SIZE];
    memcpy(header, "RGF5", 4);
    e3dImage::Put32(header + 4, 0);
    e3dImage::Put32(header + 8, headerType);
    e3dImage::Put32(header + 12, uint32_t(width));
    e3dImage::Put32(header + 16, uint32_t(height));
    e3dImage::Put32(header + 20, uint32_t(unpacked));
    e3dImage::Put32(header + 24, uint32_t(packedSize));
    // The payload is tried only when the whole header went out. File and packed block are released
    // before the result is judged, so neither outcome keeps them.
    const bool ok = fwrite(header, 1, sizeof header, f) == sizeof header &&
                    fwrite(packed, 1, size_t(packedSize), f) == size_t(packedSize);
    fclose(f);
    free(packed);
    if (!ok) {
        osi_FatalError("Error writing rgf header");
        return 0;
    }
    return 1;
}
