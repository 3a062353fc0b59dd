/*
 * Turns the first image of a GIF into one index byte a pixel. ReadToImage walks the blocks and
 * leaves the reader on the image data, from where e3dGif_DecodeLzw takes over. Checking ends with
 * the size test, while loading goes on to find a buffer, decode and reorder interlaced rows.
 * Colours are written straight through the format's palette pointer, so that palette must exist
 * before the walk begins. The entry points that take a name wrap the ones that take bytes.
 */
#include "base/image/gif.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMaxWidth = 8192;
constexpr int32_t kTableSize = 4096;

// Reads n colour table entries into palette (when given); the entries past n become 0.
bool ReadTable(e3dImage::ByteReader &in, int32_t n, float *palette) {
    // 768 bytes hold 256 entries of 3, the most TableEntries can ask for. The table is consumed
    // even when palette is null, which keeps the reader in step with the file.
    uint8_t table[768];
    if (!in.Read(table, size_t(n) * 3))
        return false;
    if (palette)
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c)
                palette[4 * i + c] = i < n ? float(table[3 * i + c]) / 255.0f : 0.0f;
            palette[4 * i + 3] = 0.0f;
        }
    return true;
}

// The low three bits give the size as a power of two: 0 means 2 entries, 7 means 2 << 7 = 256.
int32_t TableEntries(uint8_t packed) { return 2 << (packed & 7); }

// Reads the signature, the screen descriptor and the global colour table (into palette when
// given), walks the extensions to the first image descriptor and its local colour table.
// Result: 1 image found (size and interlace stored), 2 the trailer came first, 0 bad (logged).
int32_t ReadToImage(e3dImage::ByteReader &in, int32_t *width, int32_t *height, bool *interlaced,
                    float *palette) {
    uint8_t h[13];
    if (!in.Read(h, sizeof h) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F' || h[3] < '0' ||
        h[3] > '9' || h[4] < '0' || h[4] > '9' || h[5] < 0x41 || h[5] > 0x7A) {
        osi_ErrorLog("GIF Image: bad signature.");
        return 0;
    }
    if (!(h[10] & 0x80)) {
        osi_ErrorLog("GIF Image: no global colour table.");
        return 0;
    }
    // The table holds as many entries as the screen descriptor says, not always 256.
    if (!ReadTable(in, TableEntries(h[10]), palette)) {
        osi_ErrorLog("GIF Image: unexpected end of file.");
        return 0;
    }
    for (;;) {
        const uint8_t block = in.U8();
        if (in.Failed())
            break;
        if (block == 0x21) {
            in.U8(); // label
            // Extensions are skipped by their sub-block lengths, whatever the label; a zero length
            // ends the chain. A read past the end also gives 0, so Failed then tells a cut file
            // from a real terminator.
            for (uint8_t n = in.U8(); n != 0 && !in.Failed(); n = in.U8())
                in.Skip(n);
            if (in.Failed())
                break;
            continue;
        }
        if (block == 0x3B)
            return 2;
        if (block != 0x2C) {
            osi_ErrorLog("GIF Image: unexpected block 0x%02x.", block);
            return 0;
        }
        uint8_t d[9];
        if (!in.Read(d, sizeof d))
            break;
        *width = e3dImage::Get16(d + 4);
        *height = e3dImage::Get16(d + 6);
        *interlaced = (d[8] & 0x40) != 0;
        // A local colour table stands in for the global one for this image.
        if ((d[8] & 0x80) && !ReadTable(in, TableEntries(d[8]), palette))
            break;
        return 1;
    }
    osi_ErrorLog("GIF Image: unexpected end of file.");
    return 0;
}

// Interlaced rows come in four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
void Deinterlace(uint8_t *pixels, int32_t width, int32_t height) {
    // Rows move both up and down, so they are taken from a copy. With height 10 the stored rows 0
    // to 9 go to 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<uint8_t> stored(pixels, pixels + size_t(width) * height);
    static const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    int32_t row = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = start[pass]; y < height; y += step[pass], ++row)
            memcpy(pixels + size_t(y) * width, &stored[size_t(row) * width], size_t(width));
}

bool SizeOk(int32_t w, int32_t h) {
    if (w > kMaxWidth) {
        osi_ErrorLog("GIF Image: width %d above %d.", w, kMaxWidth);
        return false;
    }
    return e3dImage::SizeAllowed("GIF Image", w, h, 1);
}

// LSB-first codes from the data sub-blocks.
class CodeReader {
public:
    explicit CodeReader(e3dImage::ByteReader &in) : in_(in) {}
    // False when the data ends (the sub-block chain ends or the file does).
    bool Next(int32_t size, int32_t *code) {
        // Codes have at most 12 bits, so at most 11 are left when a byte is added and acc_ holds
        // no more than 19. A 9-bit code read from an empty accumulator takes two bytes and leaves
        // 7 bits for the next call.
        while (bits_ < size) {
            if (blockLeft_ == 0) {
                if (ended_)
                    return false;
                blockLeft_ = in_.U8();
                if (in_.Failed() || blockLeft_ == 0) {
                    ended_ = true;
                    return false;
                }
            }
            const uint8_t b = in_.U8();
            if (in_.Failed()) {
                ended_ = true;
                return false;
            }
            --blockLeft_;
            acc_ |= uint32_t(b) << bits_;
            bits_ += 8;
        }
        *code = int32_t(acc_ & ((1u << size) - 1));
        acc_ >>= size;
        bits_ -= size;
        return true;
    }

private:
    e3dImage::ByteReader &in_;
    uint32_t acc_ = 0;
    int32_t bits_ = 0;
    int32_t blockLeft_ = 0;
    // Set once the chain or the file has ended, so a later call does not take bytes after the
    // terminator for a new length.
    bool ended_ = false;
};

} // namespace

int32_t e3dGif_DecodeLzw(const uint8_t *data, size_t size, int32_t width, int32_t height,
                         uint8_t *out) {
    e3dImage::ByteReader in(data, size);
    const int32_t s = in.U8();
    if (in.Failed() || s < 2 || s > 9)
        return 1;
    // A minimum size of 2 gives literals 0 to 3, clear 4, end 5 and first free code 6, read 3 bits
    // at a time.
    const int32_t clear = 1 << s, end = clear + 1;
    std::vector<uint16_t> prefix(kTableSize, 0);
    std::vector<uint8_t> suffix(kTableSize, 0), stack(kTableSize + 1);
    for (int32_t i = 0; i < clear && i < kTableSize; ++i)
        suffix[size_t(i)] = uint8_t(i);
    const int64_t total = int64_t(width) * height;
    int64_t written = 0;
    int32_t freeCode = clear + 2, codeSize = s + 1, top = 1 << codeSize;
    int32_t prev = -1;
    uint8_t first = 0;
    CodeReader codes(in);
    int32_t code;
    // A full image ends the loop as well, so a missing end code is accepted once the last pixel is
    // written.
    while (written < total) {
        if (!codes.Next(codeSize, &code))
            return 1;
        if (code == end)
            return 0;
        if (code == clear) {
            freeCode = clear + 2;
            codeSize = s + 1;
            top = 1 << codeSize;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            // The first code after a clear stands for itself.
            if (code >= freeCode)
                code = 0;
            first = suffix[size_t(code)];
            out[written++] = first;
            prev = code;
            continue;
        }
        // A code above the next free one names no string yet; clamping it keeps the table lookups
        // in range and sends it through the case below.
        if (code > freeCode)
            code = freeCode;
        int32_t sp = 0;
        int32_t c = code;
        // A code may name the entry that is only now being made. With a minimum size of 2, codes
        // 4, 1, 6 clear the table, write pixel 1, then find 6 still free and write 1, 1.
        if (code == freeCode) {
            // The string of the previous code plus its own first pixel.
            stack[size_t(sp++)] = first;
            c = prev;
        }
        // Each entry's prefix is a lower code than the entry, so the walk reaches a literal and
        // the stack cannot overflow. The last pixel is met first, which is why the string is
        // written from the top of the stack down.
        while (c >= clear) {
            stack[size_t(sp++)] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[size_t(sp++)] = suffix[size_t(c)];
        first = suffix[size_t(c)];
        while (sp > 0 && written < total)
            out[written++] = stack[size_t(--sp)];
        // The new entry is the previous string plus the first pixel of this one, known only after
        // the walk. With a minimum size of 2, filling entry 7 makes freeCode 8, equal to top, and
        // codes widen from 3 to 4 bits. At 12 bits the full table stays as it is until a clear.
        if (freeCode < top && freeCode < kTableSize) {
            prefix[size_t(freeCode)] = uint16_t(prev);
            suffix[size_t(freeCode)] = first;
            ++freeCode;
            if (freeCode >= top && codeSize < 12) {
                ++codeSize;
                top <<= 1;
            }
        }
        prev = code;
    }
    return 0;
}

int32_t e3dGif_CheckBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                          e3dPixelFormat *format) {
    e3dImage::ByteReader in(data, size);
    int32_t w = 0, h = 0;
    bool interlaced = false;
    const int32_t r = ReadToImage(in, &w, &h, &interlaced, nullptr);
    if (r == 2)
        osi_ErrorLog("GIF Image: no image.");
    if (r != 1 || !SizeOk(w, h))
        return 0;
    if (format)
        e3dPixelFormat_Assign(format, e3dPixelFormat_Indexed8);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

void *e3dGif_LoadBytes(const uint8_t *data, size_t size, int32_t *width, int32_t *height,
                       e3dPixelFormat *format, void *buffer) {
    e3dImage::ByteReader in(data, size);
    if (format) {
        e3dPixelFormat_Assign(format, e3dPixelFormat_Indexed8);
        if (!e3dPixelFormat_EnsurePalette(format))
            return nullptr;
    }
    int32_t w = 0, h = 0;
    bool interlaced = false;
    const int32_t r = ReadToImage(in, &w, &h, &interlaced, format ? format->palette : nullptr);
    if (r == 2)
        return buffer;
    if (r != 1)
        return nullptr;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (!SizeOk(w, h))
        return nullptr;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!out) {
        out = static_cast<uint8_t *>(e3dImage::AllocPixels("GIF Image", w, h, 1));
        if (!out)
            return nullptr;
    }
    if (e3dGif_DecodeLzw(in.Here(), in.Left(), w, h, out) != 0) {
        osi_ErrorLog("GIF Image: bad or truncated image data.");
        // Only a buffer allocated here is freed; a caller's buffer stays with the caller, perhaps
        // partly written.
        if (!buffer)
            free(out);
        return nullptr;
    }
    if (interlaced)
        Deinterlace(out, w, h);
    return out;
}

int32_t e3dGif_Check(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dGif_CheckBytes(data, size, width, height, format);
    });
}

void *e3dGif_Load(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                  void *buffer) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dGif_LoadBytes(data, size, width, height, format, buffer);
    });
}
