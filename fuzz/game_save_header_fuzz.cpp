// Reads arbitrary text as the header of a saved game: given as text, and as a file as it is,
// packed and plain. A packed save's header, read from the start of its text alone, is the one
// the same text gives as a plain file.

#include "base/core/osi_log.h"
#include "base/files/mapped_file.h"
#include "fuzz_file.h"
#include "game/state/game.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Write(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, size, 1, f) != 1)
        abort();
    fclose(f);
}

ge_SaveHeader ReadFile(const std::string &path) {
    // The files are written again within one tick of the file system's clock.
    ge_ForgetSaveHeaders();
    ge_SaveHeader header;
    ge_ReadSaveHeader(path.c_str(), &header);
    return header;
}

bool Same(const ge_SaveHeader &a, const ge_SaveHeader &b) {
    return a.valid == b.valid && strcmp(a.place, b.place) == 0 && strcmp(a.image, b.image) == 0 &&
           strcmp(a.date, b.date) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        osi_EnableErrorLog(0);
        return true;
    }();
    (void)once;
    static const fuzz::ProcessFile asIs("save_header_fuzz", ".sav"),
        plain("save_header_fuzz_plain", ".sav"), packed("save_header_fuzz_packed", ".sav");
    std::string text(reinterpret_cast<const char *>(data), size);
    ge_SaveHeader header;
    ge_ReadSaveHeader(text.c_str(), &header, 1);

    Write(asIs.path, data, size);
    ReadFile(asIs.path);
    if (size == 0 || e3dPackedFile_IsPacked(data, (int64_t)size))
        return 0;
    int32_t packedSize = 0;
    uint8_t *block = e3dPackedFile_Pack(data, (int32_t)size, &packedSize);
    if (!block)
        abort();
    Write(packed.path, block, (size_t)packedSize);
    free(block);
    Write(plain.path, data, size);
    if (!Same(ReadFile(packed.path), ReadFile(plain.path)))
        abort();
    return 0;
}
