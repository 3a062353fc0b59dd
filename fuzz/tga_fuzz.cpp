// Feeds arbitrary bytes to the TGA reader.
#include "base/image/tga.h"
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(e3dTga_CheckBytes, e3dTga_LoadBytes, data, size);
}
