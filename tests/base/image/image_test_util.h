#pragma once
// A loaded image that frees itself, for the image reader tests.

#include "base/image/pixel_format.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

struct LoadedImage {
    uint8_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    e3dPixelFormat format;
    LoadedImage() = default;
    LoadedImage(const LoadedImage &) = delete;
    LoadedImage &operator=(const LoadedImage &) = delete;
    ~LoadedImage() { free(pixels); }
    std::vector<uint8_t> Row(int bytes) const {
        return std::vector<uint8_t>(pixels, pixels + bytes);
    }
};
