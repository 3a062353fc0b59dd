// Arbitrary bytes as a binary material record (the first byte picks whether the material can
// make textures), then the same bytes as the text of a material block.
#include "base/text/token_stream.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"

#include <cstdint>
#include <vector>

namespace {

struct FuzzMaterial : e3dMaterial {
    bool makesTextures = true;
    e3dTexture *NewTexture(const char *n, const char *) override {
        if (!makesTextures)
            return nullptr;
        auto *t = new e3dTexture;
        e3dName_Set(t->name, n);
        return t;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    {
        FuzzMaterial m;
        m.makesTextures = (data[0] & 1) != 0;
        // An exact copy, so a read past the record is a read past the allocation.
        std::vector<uint8_t> record(data + 1, data + size);
        const uint8_t *after = m.ReadBinary(nullptr, record.data(), record.size());
        if (after && (after < record.data() || after > record.data() + record.size()))
            __builtin_trap();
    }
    {
        FuzzMaterial m;
        e3dTokenStream s;
        s.OpenString(data, int32_t(size));
        m.ReadScript(nullptr, &s);
        FuzzMaterial copy;
        m.CopyTo(&copy);
    }
    return 0;
}
