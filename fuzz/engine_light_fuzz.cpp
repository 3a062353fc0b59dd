// Feeds arbitrary bytes to the binary light record reader, with a scene holding one mesh so
// excluded-mesh names are looked up.
#include "engine/core/scene_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static e3dScene *scene = [] {
        e3dScene *s = e3dNewScene("fuzz_light_scene", nullptr);
        e3dMesh_New(s, "wall", 3, 1, 1);
        return s;
    }();
    // A copy of exactly size bytes, so a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    e3dLight light;
    std::size_t used = e3dLight_ReadBinary(&light, scene, copy.data(), copy.size());
    if (used > size)
        std::abort();
    return 0;
}
