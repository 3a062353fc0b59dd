// Feeds arbitrary bytes to the binary scene loader: a fresh scene per input, so objects from
// one input never meet the next; each input is tried as given and behind the current magic.
#include "engine/core/scene_list.h"
#include "engine/readers/binary_scene.h"
#include "engine/scene/scene_life.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    for (int withMagic = 0; withMagic < 2; ++withMagic) {
        if (withMagic) {
            const uint8_t magic[4] = {0x02, 0x00, 0x3D, 0x0E};
            copy.insert(copy.begin(), magic, magic + 4);
        }
        e3dScene *scene = e3dNewScene("fuzz_binary_scene", nullptr);
        if (!scene)
            return 0;
        const uint8_t *after = scene->LoadBinary(copy.data(), copy.size(), "fuzz.p3d");
        if (after && (after < copy.data() || after > copy.data() + copy.size()))
            std::abort();
        e3dDeleteScene(scene);
    }
    return 0;
}
