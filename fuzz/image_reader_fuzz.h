#pragma once
// The body shared by the fuzz targets of the still-image readers: check, load in the file's
// format, and a load into a caller's buffer of the size the check gave.

#include "base/image/pixel_format.h"

#include <cstdlib>
#include <vector>

using CheckBytesFn = int32_t (*)(const uint8_t *, size_t, int32_t *, int32_t *, e3dPixelFormat *);
using LoadBytesFn = void *(*)(const uint8_t *, size_t, int32_t *, int32_t *, e3dPixelFormat *,
                              void *);

inline int FuzzImageReader(CheckBytesFn check, LoadBytesFn load, const uint8_t *data, size_t size) {
    int32_t w = 0, h = 0;
    e3dPixelFormat format;
    if (!check(data, size, &w, &h, &format))
        return 0;
    free(load(data, size, &w, &h, &format, nullptr));
    e3dPixelFormat again;
    if (check(data, size, &w, &h, &again) && int64_t(w) * h <= 1 << 20) {
        std::vector<uint8_t> buffer(size_t(w) * h * again.bytesPerPixel);
        load(data, size, &w, &h, &again, buffer.data());
    }
    return 0;
}
