#pragma once
// Small image files built byte by byte, for the image fixtures tool and the reader tests.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// The 18-byte TGA header.
inline Bytes TgaHeader(uint8_t type, uint8_t bpp, uint16_t w, uint16_t h, uint8_t descriptor,
                       uint8_t mapType = 0, uint16_t mapFirst = 0, uint16_t mapLength = 0,
                       uint8_t mapBits = 0, uint8_t idLength = 0) {
    Bytes b = {idLength, mapType, type};
    Put16(b, mapFirst);
    Put16(b, mapLength);
    b.push_back(mapBits);
    Put32(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(bpp);
    b.push_back(descriptor);
    return b;
}

// A PCX header for a window of w x h.
inline Bytes PcxHeader(uint16_t w, uint16_t h, uint8_t planes, uint16_t bytesPerLine = 0) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    b[8] = uint8_t(w - 1);
    b[9] = uint8_t((w - 1) >> 8);
    b[10] = uint8_t(h - 1);
    b[11] = uint8_t((h - 1) >> 8);
    b[65] = planes;
    const uint16_t bpl = bytesPerLine ? bytesPerLine : w;
    b[66] = uint8_t(bpl);
    b[67] = uint8_t(bpl >> 8);
    return b;
}

// GIF LZW codes of pixels (a real encoder: the table grows to 12 bits, then a clear).
inline Bytes LzwEncode(const Bytes &pixels, int minCode) {
    const int clear = 1 << minCode, end = clear + 1;
    Bytes out;
    uint32_t acc = 0;
    int bits = 0, size = minCode + 1, next = clear + 2;
    auto emit = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += size;
        while (bits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> table;
    emit(clear);
    int prefix = -1;
    for (uint8_t p : pixels) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        auto it = table.find({prefix, p});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, p}] = next++;
            if (next > (1 << size) && size < 12)
                ++size;
        } else {
            emit(clear);
            table.clear();
            next = clear + 2;
            size = minCode + 1;
        }
        prefix = p;
    }
    if (prefix >= 0) {
        emit(prefix);
        // The decoder adds an entry for this last code too; follow its code size.
        if (next < 4096 && ++next > (1 << size) && size < 12)
            ++size;
    }
    emit(end);
    if (bits > 0)
        out.push_back(uint8_t(acc));
    return out;
}

// Codes packed into sub-blocks after the minimum code size byte.
inline Bytes GifImageData(const Bytes &codes, int minCode) {
    Bytes b = {uint8_t(minCode)};
    for (size_t i = 0; i < codes.size(); i += 255) {
        const size_t n = codes.size() - i < 255 ? codes.size() - i : 255;
        b.push_back(uint8_t(n));
        b.insert(b.end(), codes.begin() + long(i), codes.begin() + long(i + n));
    }
    b.push_back(0);
    return b;
}

// A GIF89a with a 256-entry global table (entry i = (i, 255 - i, i / 2)) and one image.
inline Bytes Gif(uint16_t w, uint16_t h, const Bytes &imageData, const Bytes &beforeImage = {},
                 uint8_t descriptorFlags = 0) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, w);
    Put16(b, h);
    b.push_back(0xF7); // global table of 256 entries
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(uint8_t(i));
        b.push_back(uint8_t(255 - i));
        b.push_back(uint8_t(i / 2));
    }
    Append(b, beforeImage);
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(descriptorFlags);
    Append(b, imageData);
    b.push_back(0x3B);
    return b;
}

// FLIC pieces.
inline Bytes FlicChunk(uint16_t type, const Bytes &data) {
    Bytes b;
    Put32(b, uint32_t(6 + data.size()));
    Put16(b, type);
    Append(b, data);
    return b;
}
inline Bytes FlicFrame(const std::vector<Bytes> &chunks, uint16_t type = 0xF1FA) {
    Bytes body;
    for (const Bytes &c : chunks)
        Append(body, c);
    Bytes b;
    Put32(b, uint32_t(16 + body.size()));
    Put16(b, type);
    Put16(b, uint16_t(chunks.size()));
    b.resize(16, 0);
    Append(b, body);
    return b;
}
inline Bytes Flic(uint16_t magic, uint16_t w, uint16_t h, const std::vector<Bytes> &frames,
                  int declaredFrames = -1) {
    Bytes body;
    for (const Bytes &f : frames)
        Append(body, f);
    Bytes b;
    Put32(b, uint32_t(128 + body.size()));
    Put16(b, magic);
    Put16(b, uint16_t(declaredFrames >= 0 ? declaredFrames : int(frames.size())));
    Put16(b, w);
    Put16(b, h);
    b.resize(128, 0);
    Append(b, body);
    return b;
}

// A bitmap-font image: a grid of cells, each framed by separator lines of its own (so a cell
// is interior + 2 pixels each way), columns cells a row, 95 cells in all (space first, then
// characters 33 to 126). Each glyph is a 3 x 5 pixel letter (lowercase as small capitals),
// scaled by a whole factor that fits the interior, drawn in ink at the interior's top-left over
// the background. Pixels are 32-bit words 0xAARRGGBB, first row on top.
struct FontGrid {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Bit r * 3 + x: ink at column x of row r of the 3 x 5 letter of character 33 + i.
inline uint16_t FontLetter(int c) {
    static const uint16_t letters[94] = {
        0x2092, 0x002D, 0x5F7D, 0x3C9E, 0x42A1, 0x6AAA, 0x0012, 0x4494, 0x1491, 0x0AA8, 0x05D0,
        0x1400, 0x01C0, 0x2000, 0x12A4, 0x7B6F, 0x749A, 0x72A3, 0x38A3, 0x49ED, 0x38CF, 0x7BCE,
        0x24A7, 0x7BEF, 0x39EF, 0x0410, 0x1410, 0x4454, 0x0E38, 0x1511, 0x20A3, 0x63EA, 0x5BEA,
        0x3AEB, 0x624E, 0x3B6B, 0x72CF, 0x12CF, 0x6B4E, 0x5BED, 0x7497, 0x2B24, 0x5AED, 0x7249,
        0x5BFD, 0x5B6B, 0x2B6A, 0x12EB, 0x676A, 0x5AEB, 0x388E, 0x2497, 0x7B6D, 0x2B6D, 0x5FED,
        0x5AAD, 0x24AD, 0x72A7, 0x324B, 0x4889, 0x6926, 0x002A, 0x7000, 0x0011, 0x5BD0, 0x3AD8,
        0x6270, 0x3B58, 0x72F8, 0x12F8, 0x6B70, 0x5BE8, 0x74B8, 0x2B20, 0x5AE8, 0x7248, 0x5BE8,
        0x5B58, 0x2B50, 0x12D8, 0x6750, 0x5AD8, 0x38B0, 0x24B8, 0x7B68, 0x2B68, 0x5FE8, 0x5AA8,
        0x24A8, 0x72B8, 0x44D4, 0x2492, 0x1591, 0x00F0,
    };
    return c >= 33 && c <= 126 ? letters[c - 33] : 0;
}

inline int FontScale(int interiorW, int interiorH) {
    const int s = interiorW / 3 < interiorH / 5 ? interiorW / 3 : interiorH / 5;
    return s > 1 ? s : 1;
}

// Ink at pixel (x, y) of the interior of character c's cell.
inline bool FontInk(int c, int x, int y, int interiorW, int interiorH) {
    const int s = FontScale(interiorW, interiorH);
    if (x < 0 || y < 0 || x >= 3 * s || y >= 5 * s || x >= interiorW || y >= interiorH)
        return false;
    return (FontLetter(c) >> ((y / s) * 3 + x / s)) & 1;
}

// The inked box of character c inside its cell's interior.
struct FontBox {
    int left = -1, top = -1, width = 0, height = 0;
};
inline FontBox FontGlyphBox(int c, int interiorW, int interiorH) {
    int x0 = interiorW, x1 = -1, y0 = interiorH, y1 = -1;
    for (int y = 0; y < interiorH; ++y)
        for (int x = 0; x < interiorW; ++x)
            if (FontInk(c, x, y, interiorW, interiorH)) {
                x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
            }
    FontBox b;
    if (x1 >= 0)
        b = {x0, y0, x1 + 1 - x0, y1 + 1 - y0};
    return b;
}

// A grid of 95 framed cells of interiorW x interiorH, columns cells a row, with ink at the
// interior pixels where inkAt(character, x, y) holds (character 32 + cell).
template <typename InkAt>
FontGrid DrawFontGrid(int interiorW, int interiorH, int columns, uint32_t ink, InkAt inkAt,
                      uint32_t separator = 0xFFFF00FF, uint32_t background = 0xFF000000) {
    FontGrid g;
    const int cw = interiorW + 2, ch = interiorH + 2;
    const int rows = (95 + columns - 1) / columns;
    g.width = cw * columns;
    g.height = ch * rows;
    g.pixels.assign(size_t(g.width) * g.height, background);
    for (int cell = 0; cell < 95; ++cell) {
        const int x0 = (cell % columns) * cw, y0 = (cell / columns) * ch;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                uint32_t &p = g.pixels[size_t(y0 + y) * g.width + x0 + x];
                if (x == 0 || y == 0 || x == cw - 1 || y == ch - 1)
                    p = separator;
                else if (inkAt(32 + cell, x - 1, y - 1))
                    p = ink;
            }
    }
    return g;
}

inline FontGrid MakeFontGrid(int interiorW, int interiorH, int columns, uint32_t ink,
                             uint32_t separator = 0xFFFF00FF, uint32_t background = 0xFF000000) {
    return DrawFontGrid(
        interiorW, interiorH, columns, ink,
        [&](int c, int x, int y) { return FontInk(c, x, y, interiorW, interiorH); }, separator,
        background);
}

// The grid as an uncompressed 32-bit TGA, first row on top.
inline Bytes FontGridTga(const FontGrid &g) {
    Bytes b = TgaHeader(2, 32, uint16_t(g.width), uint16_t(g.height), 0x28);
    for (uint32_t v : g.pixels)
        Put32(b, v);
    return b;
}

} // namespace fixture
