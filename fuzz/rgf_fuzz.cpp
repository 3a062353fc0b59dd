// Feeds arbitrary bytes to the RGF reader: check, load in the file's format, and a load into a
// caller's buffer of the size the check gave.
#include "base/rgf.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t w = 0, h = 0;
    e3dPixelFormat format;
    if (!e3dRgf_CheckBytes(data, size, &w, &h, &format))
        return 0;
    free(e3dRgf_LoadBytes(data, size, &w, &h, &format, nullptr));
    e3dPixelFormat again;
    if (e3dRgf_CheckBytes(data, size, &w, &h, &again) && int64_t(w) * h <= 1 << 20) {
        std::vector<uint8_t> buffer(size_t(w) * h * again.bytesPerPixel);
        e3dRgf_LoadBytes(data, size, &w, &h, &again, buffer.data());
    }
    return 0;
}
