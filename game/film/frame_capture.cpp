// Frame capture into memory and TGA files.

#include "game/film/frame_capture.h"

#include "base/core/osi_log.h"
#include "game/screen/image2d.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using namespace surface;

namespace {

// Takes pictures of the drawing surface into buffers made ahead of time and turns them into TGA
// files later, so that a grab does no file work. ge_TgaCapture_Init sizes the buffers,
// ge_TgaCapture_Grab fills the next one through ge_ReadSurface32, and ge_TgaCapture_Write passes
// the held ones to ge_Tga_WriteFile and leaves the buffers ready for more. These calls share the
// one capture object without a lock. ge_Tga_WriteSurface uses the same reader and writer with a
// buffer of its own, so it leaves held pictures alone.
struct CaptureT {
    char base[256] = {};
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;
    int32_t held = 0;
    int32_t first = 0;   // number of the first held picture
    int32_t grabbed = 0; // pictures grabbed in all
};
CaptureT capture;

} // namespace

bool ge_ReadSurface32(DirectDrawSurface *s, int32_t width, int32_t height, uint32_t *out) {
    if (!s || !out || width <= 0 || height <= 0)
        return false;
    const DDPIXELFORMAT &pf = s->Format();
    const int bytes = PixelFormat_Bytes(pf);
    if ((bytes != 2 && bytes != 4) || !(pf.dwFlags & DDPF_RGB))
        return false;
    DDSURFACEDESC2 desc;
    if (Failed(s->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
        return false;
    const auto *pixels = static_cast<const uint8_t *>(desc.lpSurface);
    // The copy is clipped to the surface while out keeps rows of the requested width. An 800x600
    // request on a 640x480 surface copies 640x480 pixels; the right 160 columns and the lower 120
    // rows keep the zeros of the memset.
    const int32_t w = std::min<int32_t>(width, int32_t(desc.dwWidth));
    const int32_t h = std::min<int32_t>(height, int32_t(desc.dwHeight));
    std::memset(out, 0, size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = pixels + size_t(y) * size_t(desc.lPitch);
        uint32_t *dst = out + size_t(y) * size_t(width);
        if (bytes == 4) {
            // The fourth byte comes over as the surface holds it; ge_Tga_WriteFile drops it.
            std::memcpy(dst, row, size_t(w) * 4);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            uint16_t v;
            // Copying the two bytes avoids reading a uint16_t through a byte pointer, which would
            // bring alignment and aliasing rules into play.
            std::memcpy(&v, row + 2 * x, 2);
            dst[x] = PixelFormat_ToArgb(pf, v) & 0xFFFFFF;
        }
    }
    s->Unlock(nullptr);
    return true;
}

int32_t ge_TgaCapture_Init(const char *base, int32_t width, int32_t height) {
    std::snprintf(capture.base, sizeof capture.base, "%s", base ? base : "");
    capture.width = width;
    capture.height = height;
    capture.held = 0;
    capture.frames.clear();
    if (width <= 0 || height <= 0)
        return 0;
    try {
        // All the pixel memory is claimed here, so a grab allocates no picture. At 640x480 one
        // buffer takes 1,228,800 bytes and the 80 together about 98 MB.
        capture.frames.assign(GE_TGA_CAPTURE_FRAMES,
                              std::vector<uint32_t>(size_t(width) * size_t(height)));
    } catch (const std::bad_alloc &) {
        // An empty frames vector is the mark of a store that is not ready; ge_TgaCapture_Grab
        // tests for it.
        capture.frames.clear();
        return 0;
    }
    return 1;
}

int32_t ge_TgaCapture_Grab() {
    if (capture.held >= GE_TGA_CAPTURE_FRAMES)
        return 2;
    if (capture.frames.empty())
        return 0;
    if (!ge_ReadSurface32(ge_DrawSurface(0), capture.width, capture.height,
                          capture.frames[size_t(capture.held)].data()))
        return 0;
    // The counters move after a successful read, so a failed grab leaves its buffer to the next
    // one and makes no gap in the numbers.
    capture.held += 1;
    capture.grabbed += 1;
    return 1;
}

int32_t ge_TgaCapture_Write() {
    for (int32_t i = 0; i < capture.held; ++i) {
        char name[300];
        // The longest name fits: 255 characters of base, the underscore, up to 11 for the number,
        // 4 for the extension and the terminator make 272.
        std::snprintf(name, sizeof name, "%s_%d.tga", capture.base, capture.first + i);
        ge_Tga_WriteFile(name, capture.width, capture.height, capture.frames[size_t(i)].data());
    }
    capture.held = 0;
    // Numbering runs on from batch to batch: after 80 pictures grabbed and written, the next file
    // is number 80.
    capture.first = capture.grabbed;
    return 1;
}

int32_t ge_TgaCapture_Free() {
    capture.frames.clear();
    // Clearing frees the pixel buffers; this asks for the outer array's memory back too. A later
    // grab returns 0 until the next ge_TgaCapture_Init.
    capture.frames.shrink_to_fit();
    capture.held = 0;
    return 1;
}

int32_t ge_Tga_WriteSurface(const char *path, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return 0;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    if (!ge_ReadSurface32(ge_DrawSurface(0), width, height, pixels.data()))
        return 0;
    ge_Tga_WriteFile(path, width, height, pixels.data());
    return 1;
}

int32_t ge_Tga_WriteFile(const char *path, int32_t width, int32_t height, const void *pixels) {
    // The header has 16 bits for each dimension; a width of 70000 would be stored as 4464.
    if (!path || !pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return 0;
    // Width and height go in low byte first: 640 is written as 0x80, 0x02.
    const uint8_t header[18] = {0,
                                0,
                                2,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                uint8_t(width),
                                uint8_t(width >> 8),
                                uint8_t(height),
                                uint8_t(height >> 8),
                                24,
                                0x20};
    if (std::fwrite(header, 1, sizeof header, f) < sizeof header) {
        std::fclose(f);
        osi_FatalError("Error writing tga header");
        return 0;
    }
    const auto *src = static_cast<const uint8_t *>(pixels);
    // One row is packed to three bytes a pixel and written in one call. The source already has
    // blue, green, red order, so nothing is swapped.
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(&row[size_t(x) * 3], src + (size_t(y) * size_t(width) + size_t(x)) * 4, 3);
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    return 1;
}
