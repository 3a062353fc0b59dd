// Uncompressed TGA frames: write, read back, compare.

#include "platform/raster/frame_tga.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace raster {

namespace {

// Both the writer and the decoder index fields within these 18 bytes; pixels start right after
// them, or after the optional id field when reading.
constexpr size_t HeaderSize = 18;
// With this cap a row is at most 16384 * 4 = 65536 bytes, so the int products of width or x with
// bpp cannot overflow.
constexpr int MaxSide = 16384;

// Assembles the value byte by byte, lowest byte first, so neither the host's byte order nor the
// alignment of p matters.
uint32_t ReadPixel(const uint8_t *p, Format format) {
    if (format == Format::R5G6B5)
        return UnpackPixel(format, uint32_t(p[0]) | uint32_t(p[1]) << 8);
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return UnpackPixel(format, v);
}

bool WriteAll(const char *path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so the file is closed even after a short write; it also
    // reports buffered data that failed to reach the file.
    return std::fclose(f) == 0 && ok;
}

} // namespace

// pitch is in bytes and may exceed the packed row, the padding being skipped. On failure out is
// left as it was.
bool Frame_FromMemory(const uint8_t *pixels, int width, int height, int pitch, Format format,
                      Frame *out) {
    int bpp = BytesPerPixel(format);
    if (!pixels || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide ||
        pitch < width * bpp)
        return false;
    out->width = width;
    out->height = height;
    out->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = pixels + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x)
            out->pixels[static_cast<size_t>(y) * width + x] = ReadPixel(row + x * bpp, format);
    }
    return true;
}

bool Tga_WriteFrame(const char *path, const Frame &frame, bool withAlpha) {
    if (!path || frame.width <= 0 || frame.height <= 0 || frame.width > 0xFFFF ||
        frame.height > 0xFFFF || frame.pixels.size() != size_t(frame.width) * frame.height)
        return false;
    int bytes = withAlpha ? 4 : 3;
    // The vector starts zeroed, so header fields not set below, such as id length and colour map
    // type, stay 0.
    std::vector<uint8_t> out(HeaderSize + frame.pixels.size() * bytes);
    out[2] = 2; // uncompressed true colour
    // Sizes are stored low byte first in 16 bits, hence the 0xFFFF limit above: 640 (0x0280)
    // becomes 0x80, 0x02.
    out[12] = uint8_t(frame.width), out[13] = uint8_t(frame.width >> 8);
    out[14] = uint8_t(frame.height), out[15] = uint8_t(frame.height >> 8);
    out[16] = uint8_t(bytes * 8);
    out[17] = uint8_t(0x20 | (withAlpha ? 8 : 0)); // first row on top
    uint8_t *p = out.data() + HeaderSize;
    for (uint32_t c : frame.pixels) {
        *p++ = uint8_t(c);
        *p++ = uint8_t(c >> 8);
        *p++ = uint8_t(c >> 16);
        if (withAlpha)
            *p++ = uint8_t(c >> 24);
    }
    return WriteAll(path, out);
}

bool Tga_Write(const char *path, const uint8_t *pixels, int width, int height, int pitch,
               Format format) {
    Frame f;
    if (!Frame_FromMemory(pixels, width, height, pitch, format, &f))
        return false;
    return Tga_WriteFrame(path, f, format == Format::A8R8G8B8);
}

bool Tga_Decode(const uint8_t *data, size_t size, Frame *out) {
    *out = Frame();
    if (!data || size < HeaderSize)
        return false;
    size_t idLength = data[0];
    int colourMapType = data[1], imageType = data[2];
    int width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
    int bits = data[16], descriptor = data[17];
    if (colourMapType != 0 || imageType != 2 || (bits != 24 && bits != 32) || width == 0 ||
        height == 0)
        return false;
    size_t bytes = size_t(bits / 8);
    // Checked before the resize, so a short file is refused without allocating its claimed
    // picture; extra bytes after the pixels are accepted.
    size_t need = HeaderSize + idLength + size_t(width) * height * bytes;
    if (size < need)
        return false;
    bool topFirst = (descriptor & 0x20) != 0;
    out->width = width;
    out->height = height;
    out->pixels.resize(size_t(width) * height);
    const uint8_t *p = data + HeaderSize + idLength;
    for (int y = 0; y < height; ++y) {
        // Bottom-first files are flipped here: with height 4, the first stored row lands in row 3.
        int row = topFirst ? y : height - 1 - y;
        for (int x = 0; x < width; ++x, p += bytes) {
            uint32_t a = bytes == 4 ? p[3] : 0xFF;
            out->pixels[size_t(row) * width + x] = a << 24 | uint32_t(p[2]) << 16 |
                                                   uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}

bool Tga_Read(const char *path, Frame *out) {
    *out = Frame();
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    // A read error ends the loop like end of file, and the size cap stops it too; Tga_Decode then
    // judges whatever was gathered.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (size_t(1) << 30))
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return Tga_Decode(bytes.data(), bytes.size(), out);
}

FrameDiff Frame_Compare(const Frame &expected, const Frame &actual, int tolerance,
                        const char *diffPath) {
    FrameDiff d;
    // On a mismatch the counts stay 0, so callers must test sameSize before trusting differing.
    d.sameSize = expected.width == actual.width && expected.height == actual.height &&
                 expected.pixels.size() == actual.pixels.size();
    if (!d.sameSize)
        return d;
    Frame diff = expected;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        uint32_t e = expected.pixels[i], a = actual.pixels[i];
        int delta = 0;
        for (int s = 0; s < 24; s += 8)
            delta = std::max(delta, std::abs(int((e >> s) & 255) - int((a >> s) & 255)));
        // Taken before the tolerance test, so maxDelta can be above 0 while differing is 0.
        d.maxDelta = std::max(d.maxDelta, delta);
        // A delta equal to the tolerance still passes: with tolerance 2, 2 matches and 3 differs.
        if (delta > tolerance) {
            ++d.differing;
            diff.pixels[i] = 0xFFFFFFFFu;
        } else {
            // Quarters each channel at once; the mask drops bits shifted in from the channel
            // above. 0xFFFF8040 becomes 0xFF3F2010.
            diff.pixels[i] = 0xFF000000u | ((e >> 2) & 0x3F3F3F);
        }
    }
    // A failed write of the picture does not change the returned result.
    if (diffPath && d.differing > 0)
        Tga_WriteFrame(diffPath, diff, false);
    return d;
}

} // namespace raster
