// The packed-file reader (whole and the start of the text alone) and the LZHUF decoder over
// arbitrary bytes, and the coder's round trip over the same bytes.
#include "base/files/lzhuf.h"
#include "base/files/mapped_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t unpacked = 0;
    uint8_t *block = e3dPackedFile_Expand(data, (int64_t)size, &unpacked, "fuzz");
    free(block);
    // What the whole-only expansion takes, the lenient one gives the same.
    int32_t whole = 0;
    uint8_t *wholeBlock = e3dPackedFile_ExpandWhole(data, (int64_t)size, &whole, "fuzz");
    if (wholeBlock) {
        uint8_t *again = e3dPackedFile_Expand(data, (int64_t)size, &unpacked, "fuzz");
        if (!again || unpacked != whole || memcmp(again, wholeBlock, (size_t)whole) != 0)
            abort();
        free(again);
    }
    free(wholeBlock);
    // The start of the text alone, as far as a count taken from the input: refused as the whole
    // text is, and its first bytes.
    if (size >= 1) {
        const int32_t count = (int32_t)data[size - 1] * 97;
        int32_t expanded = 0, whole = 0;
        uint8_t *start =
            e3dPackedFile_ExpandStart(data, (int64_t)size, count, &expanded, &whole, "fuzz");
        uint8_t *all = e3dPackedFile_Expand(data, (int64_t)size, &unpacked, "fuzz");
        if (!start != !all)
            abort();
        if (all && (whole != unpacked || expanded != (count < whole ? count : whole) ||
                    memcmp(start, all, (size_t)expanded) != 0))
            abort();
        free(start);
        free(all);
    }

    // The raw decoder with a size taken from the input, bounded by what the input can hold.
    if (size >= 2) {
        int32_t want = (int32_t)(((uint32_t)data[0] << 8 | data[1]) * 4 + 1);
        uint8_t *out = e3dLzhuf_Decode(data + 2, (int32_t)(size - 2), nullptr, want);
        free(out);
    }

    if (size > 0 && size <= 65536) {
        int32_t packedSize = 0;
        uint8_t *packed = e3dLzhuf_Encode(data, (int32_t)size, &packedSize);
        if (!packed)
            abort();
        uint8_t *back = e3dLzhuf_Decode(packed, packedSize, nullptr, (int32_t)size);
        if (!back || memcmp(back, data, size) != 0)
            abort();
        free(back);
        // What the coder writes is whole.
        back = e3dLzhuf_DecodeWhole(packed, packedSize, nullptr, (int32_t)size);
        if (!back || memcmp(back, data, size) != 0)
            abort();
        free(back);
        free(packed);
    }
    return 0;
}
