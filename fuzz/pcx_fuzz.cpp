// Feeds arbitrary bytes to the PCX reader.
#include "base/image/pcx.h"
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(e3dPcx_CheckBytes, e3dPcx_LoadBytes, data, size);
}
