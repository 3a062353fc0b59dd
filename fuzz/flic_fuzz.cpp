// Plays arbitrary bytes as a FLIC film into exactly sized indexed and 16-bit targets, looping,
// for a bounded number of calls.
#include "base/image/flic.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t w = 0, h = 0, frames = 0;
    if (!e3dFlic_CheckBytes(data, size, nullptr, &w, &h, &frames) || int64_t(w) * h > 1 << 20)
        return 0;
    const e3dPixelFormat *formats[2] = {nullptr, &e3dPixelFormat_RGB565};
    for (const e3dPixelFormat *f : formats) {
        const int32_t bytes = f ? f->bytesPerPixel : 1;
        e3dFlic *film =
            e3dFlic_OpenBytes(e3dFLIC_IN_PLACE | e3dFLIC_LOOP, data, size, f, w, h, 0, 0);
        if (!film)
            continue;
        std::vector<uint8_t> target(size_t(w) * h * bytes + 1);
        for (int i = 0; i < 8; ++i)
            e3dFlic_NextFrame(film, target.data());
        e3dFlic_PeekFrame(film, target.data());
        e3dFlic_Close(film);
    }
    return 0;
}
