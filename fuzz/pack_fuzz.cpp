// The pack directory reader over arbitrary bytes: every accepted entry must lie inside the
// file, before the directory.
#include "base/files/pack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint32_t count = 0, dirOffset = 0;
    e3dPackEntry *entries = nullptr;
    if (e3dPack_ParseDirectory(data, size, &count, &dirOffset, &entries) != E3D_PACK_OK)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        const e3dPackEntry &e = entries[i];
        uint64_t start = size - e.distance;
        if (e.distance > size || start + e.size > dirOffset ||
            strnlen(e.name, E3D_PACK_NAME_SIZE) >= (size_t)E3D_PACK_NAME_SIZE)
            abort();
        // Touch the member's bytes as a loader would.
        volatile uint8_t sum = 0;
        for (uint32_t k = 0; k < e.size; k++)
            sum = sum + data[start + k];
    }
    delete[] entries;
    return 0;
}
