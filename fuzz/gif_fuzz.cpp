// Feeds arbitrary bytes to the GIF reader.
#include "base/image/gif.h"
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzImageReader(e3dGif_CheckBytes, e3dGif_LoadBytes, data, size);
}
