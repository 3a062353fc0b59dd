// Throughput of the pixel conversion (32-bit ARGB to 16-bit 5-6-5, general and table paths),
// of the bilinear scale of a 640 x 480 image, and of the image decoders.
#include "base/image/gif.h"
#include "base/image/pixel_conv.h"
#include "base/image/tga.h"
#include "tools/image_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Times pixel conversion, scaling and TGA and GIF decoding on 640 x 480 pictures generated in
// memory, so no disk reading enters the figures. Each benchmark prepares its source and output
// buffer before the timed loop, repeats one library call inside it, and hands the pixel count of
// one pass to SetPixels, which turns it into a rate. The table conversion also installs a
// converter that stays in force between calls, so it has to be taken out again at the end.
constexpr int W = 640, H = 480;

// The bytes depend on the index alone, so every caller gets the same 1,228,800 bytes (640 x 480 x
// 4) and runs stay comparable.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t((i * 2654435761u) >> 13);
    return px;
}

// perIteration is the pixel count of one pass; kIsRate makes the library divide the total by the
// measured time.
void SetPixels(benchmark::State &state, int64_t perIteration) {
    state.counters["Mpixels/s"] = benchmark::Counter(
        double(state.iterations()) * perIteration / 1e6, benchmark::Counter::kIsRate);
}

void BM_Convert32To565General(benchmark::State &state) {
    const std::vector<uint8_t> src = Picture();
    std::vector<uint8_t> dst(size_t(W) * H * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(e3dPixelFormat_Convert(src.data(), W, H, &e3dPixelFormat_ARGB8888,
                                                        0, dst.data(), 0, 0, &e3dPixelFormat_RGB565,
                                                        0, 0));
    SetPixels(state, int64_t(W) * H);
}
BENCHMARK(BM_Convert32To565General);

void BM_Convert32To565Table(benchmark::State &state) {
    const std::vector<uint8_t> src = Picture();
    std::vector<uint8_t> dst(size_t(W) * H * 2);
    // The timed call takes the same arguments as in the general benchmark; the converter installed
    // here is what sets the two apart.
    e3dPixelConv *conv = e3dPixelConv_Build(e3dPixelFormat_RGB565);
    e3dPixelConv_SetFastFormat(conv);
    for (auto _ : state)
        benchmark::DoNotOptimize(e3dPixelFormat_Convert(src.data(), W, H, &e3dPixelFormat_ARGB8888,
                                                        0, dst.data(), 0, 0, &e3dPixelFormat_RGB565,
                                                        0, 0));
    // Taken out before the free, so that no later conversion can reach a freed converter.
    e3dPixelConv_SetFastFormat(nullptr);
    e3dPixelConv_Free(conv);
    SetPixels(state, int64_t(W) * H);
}
BENCHMARK(BM_Convert32To565Table);

// 640 x 480 to 800 x 600 and down to 320 x 240, ARGB8888 both sides.
void BM_BilinearScale(benchmark::State &state) {
    const int dw = int(state.range(0)), dh = int(state.range(1));
    const std::vector<uint8_t> src = Picture();
    std::vector<uint8_t> dst(size_t(dw) * dh * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(e3dPixelFormat_Convert(src.data(), W, H, &e3dPixelFormat_ARGB8888,
                                                        0, dst.data(), dw, dh,
                                                        &e3dPixelFormat_ARGB8888, 0, 1));
    // Counts the pixels written, not those read: 480,000 a pass at 800 x 600, 76,800 at 320 x 240.
    SetPixels(state, int64_t(dw) * dh);
}
BENCHMARK(BM_BilinearScale)->Args({800, 600})->Args({320, 240});

void BM_DecodeTgaRle(benchmark::State &state) {
    fixture::Bytes file = fixture::TgaHeader(10, 32, W, H, 0x20);
    const std::vector<uint8_t> px = Picture();
    // Each step turns 16 source bytes into 14 that still decode to four pixels: 0x81 repeats the
    // pixel at i, so the one at i + 4 is left out. As 640 divides by 4, no packet crosses a row.
    for (size_t i = 0; i < px.size(); i += 4 * 4) // packets: a run of 2, then 2 raw pixels
        fixture::Append(file,
                        {0x81, px[i], px[i + 1], px[i + 2], px[i + 3], 0x01, px[i + 8], px[i + 9],
                         px[i + 10], px[i + 11], px[i + 12], px[i + 13], px[i + 14], px[i + 15]});
    std::vector<uint8_t> out(size_t(W) * H * 4);
    for (auto _ : state) {
        int32_t w, h;
        e3dPixelFormat f;
        benchmark::DoNotOptimize(
            e3dTga_LoadBytes(file.data(), file.size(), &w, &h, &f, out.data()));
    }
    SetPixels(state, int64_t(W) * H);
}
BENCHMARK(BM_DecodeTgaRle);

void BM_DecodeGif(benchmark::State &state) {
    fixture::Bytes idx(size_t(W) * H);
    // The left half of a row holds runs of up to seven equal indices; the right half adds 0 to 12,
    // changing at each pixel, which breaks the runs. At i = 320 the sum is 5 + 4 = 9; the highest
    // possible is 39 + 12 = 51.
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = uint8_t((i / 7) % 40 + (i % 640 < 320 ? 0 : (i * 7) % 13));
    const fixture::Bytes file =
        fixture::Gif(W, H, fixture::GifImageData(fixture::LzwEncode(idx, 8), 8));
    std::vector<uint8_t> out(idx.size());
    for (auto _ : state) {
        int32_t w, h;
        benchmark::DoNotOptimize(
            e3dGif_LoadBytes(file.data(), file.size(), &w, &h, nullptr, out.data()));
    }
    SetPixels(state, int64_t(W) * H);
}
BENCHMARK(BM_DecodeGif);

} // namespace
