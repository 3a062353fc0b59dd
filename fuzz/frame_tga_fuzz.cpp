// Feeds arbitrary bytes to the frame-picture reader of the platform layer.
#include "platform/raster/frame_tga.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    raster::Frame frame;
    if (raster::Tga_Decode(data, size, &frame)) {
        // Every pixel of a decoded frame is readable.
        uint32_t sum = 0;
        for (uint32_t p : frame.pixels)
            sum += p;
        (void)sum;
    }
    return 0;
}
