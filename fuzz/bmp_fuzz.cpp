// Feeds arbitrary bytes to the Windows bitmap reader.
#include "base/image/bmp.h"
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(e3dBmp_CheckBytes, e3dBmp_LoadBytes, data, size);
}
