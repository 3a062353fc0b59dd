// Feeds arbitrary bytes to the RGF reader.
#include "base/image/rgf.h"
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(e3dRgf_CheckBytes, e3dRgf_LoadBytes, data, size);
}
