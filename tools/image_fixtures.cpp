// Writes the small image fixtures of the reader tests: one 16 x 8 picture of colour bands in
// every format the base library reads; and the sample's lip-sync frames: a 32 x 32 mouth
// opening over eight pictures, mouth00.tga to mouth07.tga, with mout.tga (the closed mouth)
// for the texture they are cut into.
//   image_fixtures OUTPUT_FOLDER

#include "tools/image_fixtures.h"

#include "base/image/pixel_format.h"
#include "base/image/rgf.h"
#include "base/image/tga.h"

#include <cstdio>
#include <string>

namespace {

using fixture::Bytes;

constexpr int W = 16, H = 8;

// Colour i: red, green and blue 255 or 0 by bits 0, 1 and 2.
uint8_t Channel(int i, int bit) { return (i >> bit) & 1 ? 255 : 0; }
int IndexAt(int x, int y) { return (x / 2 + y) % 8; }

Bytes Indices() {
    Bytes b;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.push_back(uint8_t(IndexAt(x, y)));
    return b;
}

bool Save(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

Bytes Argb() {
    Bytes b;
    for (uint8_t i : Indices())
        fixture::Append(b, {Channel(i, 2), Channel(i, 1), Channel(i, 0), 255});
    return b;
}

// Bottom-up, run-length packets of two pixels each.
Bytes TgaRle() {
    Bytes b = fixture::TgaHeader(10, 24, W, H, 0);
    const Bytes idx = Indices();
    for (int y = H - 1; y >= 0; --y)
        for (int x = 0; x < W; x += 2) {
            const int i = idx[size_t(y * W + x)];
            fixture::Append(b, {0x81, Channel(i, 2), Channel(i, 1), Channel(i, 0)});
        }
    return b;
}

Bytes Pcx() {
    Bytes b = fixture::PcxHeader(W, H, 1);
    const Bytes idx = Indices();
    for (size_t p = 0; p < idx.size(); p += 2)
        fixture::Append(b, {0xC2, idx[p]});
    b.push_back(12);
    for (int i = 0; i < 256; ++i)
        fixture::Append(b, {Channel(i, 0), Channel(i, 1), Channel(i, 2)});
    return b;
}

Bytes Gif() {
    Bytes b = {'G', 'I', 'F', '8', '7', 'a'};
    fixture::Put16(b, W);
    fixture::Put16(b, H);
    fixture::Append(b, {0xF2, 0, 0}); // global table of 8 entries
    for (int i = 0; i < 8; ++i)
        fixture::Append(b, {Channel(i, 0), Channel(i, 1), Channel(i, 2)});
    b.push_back(0x2C);
    fixture::Put16(b, 0);
    fixture::Put16(b, 0);
    fixture::Put16(b, W);
    fixture::Put16(b, H);
    b.push_back(0);
    fixture::Append(b, fixture::GifImageData(fixture::LzwEncode(Indices(), 3), 3));
    b.push_back(0x3B);
    return b;
}

// Frame 1: palette and the picture as byte runs; frame 2: black.
Bytes Flc() {
    Bytes colors;
    fixture::Put16(colors, 1);
    fixture::Append(colors, {0, 8});
    for (int i = 0; i < 8; ++i)
        fixture::Append(colors, {Channel(i, 0), Channel(i, 1), Channel(i, 2)});
    Bytes runs;
    const Bytes idx = Indices();
    for (int y = 0; y < H; ++y) {
        runs.push_back(W / 2);
        for (int x = 0; x < W; x += 2)
            fixture::Append(runs, {2, idx[size_t(y * W + x)]});
    }
    Bytes frames =
        fixture::FlicFrame({fixture::FlicChunk(4, colors), fixture::FlicChunk(15, runs)});
    fixture::Append(frames, fixture::FlicFrame({fixture::FlicChunk(13, {})}));
    return fixture::Flic(0xAF12, W, H, {frames}, 2);
}

// Mouth frame k of 8: a dark ellipse k + 1 pixels high, 20 wide, on skin, ARGB bytes.
Bytes Mouth(int k) {
    constexpr int S = 32;
    Bytes b;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float dx = (x + 0.5f - S / 2.0f) / 10.0f;
            const float dy = (y + 0.5f - S / 2.0f) / (0.5f * float(k + 1));
            const bool lips = dx * dx + dy * dy <= 1.0f;
            fixture::Append(b, lips ? Bytes{0x30, 0x20, 0x70, 255} : Bytes{0x90, 0xB0, 0xE0, 255});
        }
    return b;
}

bool SaveMouths(const std::string &dir) {
    bool ok = true;
    for (int k = 0; k < 8 && ok; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/mouth%02d.tga", k);
        const Bytes m = Mouth(k);
        ok = e3dTga_Write((dir + name).c_str(), 32, 32, e3dPixelFormat_ARGB8888, m.data(), 0, 24) ==
             1;
        if (ok && k == 0)
            ok = e3dTga_Write((dir + "/mout.tga").c_str(), 32, 32, e3dPixelFormat_ARGB8888,
                              m.data(), 0, 24) == 1;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: image_fixtures OUTPUT_FOLDER\n");
        return 2;
    }
    e3dPixelFormat_InitDefaults();
    const std::string dir = argv[1];
    const Bytes argb = Argb();
    bool ok = e3dTga_Write((dir + "/bands.tga").c_str(), W, H, e3dPixelFormat_ARGB8888, argb.data(),
                           0, 24) == 1;
    ok = ok && e3dRgf_Write((dir + "/bands.rgf").c_str(), W, H, e3dPixelFormat_ARGB8888,
                            argb.data(), 0, e3dRGF_ARGB8888) == 1;
    ok = ok && Save(dir + "/bands_rle.tga", TgaRle());
    ok = ok && Save(dir + "/bands.pcx", Pcx());
    ok = ok && Save(dir + "/bands.gif", Gif());
    ok = ok && Save(dir + "/bands.flc", Flc());
    // Two bitmap fonts for the pixmap text frames.
    ok = ok && Save(dir + "/font_small.tga",
                    fixture::FontGridTga(fixture::MakeFontGrid(6, 8, 16, 0xFFFFFFFF)));
    ok = ok && Save(dir + "/font_large.tga",
                    fixture::FontGridTga(fixture::MakeFontGrid(10, 14, 10, 0xFFFFC040)));
    ok = ok && SaveMouths(dir);
    if (!ok) {
        fprintf(stderr, "image_fixtures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
