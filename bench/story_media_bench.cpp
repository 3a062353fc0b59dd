// Films and fades: a 320 x 240 MPEG-4 picture decoded and scaled onto 640 x 480 at 32 bits
// (target: 2 ms on one core), and one 640 x 480 cross-fade frame at 16 and 32 bits (2 ms).

#include "game/film/fade.h"
#include "game/screen/image2d.h"
#include "platform/media/media.h"
#include "platform/surface/surface.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Encodes its own 50-picture film into a temporary file named by process id, then times one
// decoded and scaled picture per iteration. The second benchmark is independent of the film: it
// makes three surfaces of one pixel format and times blending two of them into the third, once for
// each bit depth. In both, the set-up stays outside the timed loop.
void BM_DecodeMpeg4OntoFullScreen(benchmark::State &state) {
    const std::string path = "/tmp/story_media_bench_" + std::to_string(getpid()) + ".avi";
    media::EncoderOptions o; // MPEG-4, 320 x 240, 25 a second
    o.toneHz = 0;
    media::Encoder *e = media::Encoder_Open(path.c_str(), o, nullptr);
    if (!e) {
        state.SkipWithError("no encoder");
        return;
    }
    // Two seconds of a moving gradient: the decoder has real work on every picture.
    std::vector<uint32_t> pixels(size_t(o.width) * size_t(o.height));
    for (int n = 0; n < 50; ++n) {
        // Red and green drift with n while blue stays fixed. For n = 10, x = 250, y = 5, red is
        // 280 & 0xFF = 24, green 15 and blue 250 ^ 5 = 255, giving 0x180FFF.
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
                pixels[size_t(y) * size_t(o.width) + size_t(x)] =
                    uint32_t((x + 3 * n) & 0xFF) << 16 | uint32_t((y + n) & 0xFF) << 8 |
                    uint32_t((x ^ y) & 0xFF);
        media::Encoder_Write(e, pixels.data());
    }
    media::Encoder_Close(e);
    media::Film *film = media::Film_Open(path.c_str(), nullptr);
    std::remove(path.c_str());
    if (!film) {
        state.SkipWithError("the film does not open");
        return;
    }
    std::vector<uint8_t> screen(640 * 480 * 4);
    for (auto _ : state) {
        // Any result but 1 means that no picture came, as after the last one. The film is rewound
        // off the clock and a picture is read again, so this iteration also pays for a decode.
        if (media::Film_NextPicture(film, screen.data(), 640, 480, 640 * 4,
                                    media::PixelKind::X8R8G8B8, nullptr) != 1) {
            state.PauseTiming();
            media::Film_Rewind(film);
            state.ResumeTiming();
            media::Film_NextPicture(film, screen.data(), 640, 480, 640 * 4,
                                    media::PixelKind::X8R8G8B8, nullptr);
        }
        benchmark::DoNotOptimize(screen.data());
    }
    media::Film_Close(film);
}
BENCHMARK(BM_DecodeMpeg4OntoFullScreen)->Unit(benchmark::kMillisecond);

// Makes a system-memory surface of the fade's size, filled with one colour. Any bits value other
// than 16 selects the 32-bit format. The caller holds the reference and must release it.
surface::DirectDrawSurface *Make(surface::DirectDraw *dd, int bits, uint32_t fill) {
    surface::DDSURFACEDESC2 d;
    d.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                surface::DDSD_PIXELFORMAT;
    d.dwWidth = DDFade::kWidth;
    d.dwHeight = DDFade::kHeight;
    d.dwCaps = surface::DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat = bits == 16 ? surface::PixelFormat_R5G6B5()
                                   : surface::PixelFormat_X8R8G8B8();
    surface::DirectDrawSurface *s = nullptr;
    dd->CreateSurface(&d, &s, nullptr);
    if (s) {
        surface::DDBLTFX fx;
        fx.dwFillColor = fill;
        s->Blt(nullptr, nullptr, nullptr, surface::DDBLT_COLORFILL, &fx);
    }
    return s;
}

void BM_CrossFadeFrame(benchmark::State &state) {
    const int bits = int(state.range(0));
    surface::DirectDraw *dd = nullptr;
    surface::DirectDrawCreate(nullptr, &dd, nullptr);
    surface::DirectDrawSurface *work = Make(dd, bits, 0), *a = Make(dd, bits, 0x123456),
                               *b = Make(dd, bits, 0xFEDCBA);
    // Steps 31, 30, ... 0 and then 31 again, so 32 iterations pass through every level once and
    // the mean does not hang on a single blend weight.
    int level = 31;
    for (auto _ : state) {
        DDFade::CrossFadeFrame(work, a, b, level);
        level = level == 0 ? 31 : level - 1;
    }
    // The surfaces are released before the DirectDraw object that created them.
    for (auto *s : {work, a, b})
        s->Release();
    dd->Release();
}
BENCHMARK(BM_CrossFadeFrame)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
