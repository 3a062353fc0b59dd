// Feeds arbitrary bytes to a body as its binary node records followed by animation chunks,
// then builds the tables and animates it. Nothing may read out of bounds or crash.
#include "engine/bodies/body.h"
#include "engine/core/scene_list.h"
#include "engine/scene/scene_life.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static e3dScene *scene = e3dNewScene("fuzz", nullptr);
    e3dBody *body = e3dScene_NewBody(scene, "fuzz");
    if (!body)
        return 0;
    if (size && (data[0] & 1))
        body->SetFlags(e3dBODY_RELATIVE | e3dBODY_UNLOCKED, true);
    const std::uint8_t *end = data + size;
    const std::uint8_t *at = size ? body->ReadBinary(scene, data + 1, size - 1) : nullptr;
    for (int i = 0; at && at < end && i < 16; ++i)
        at = body->ReadAnimation(scene, at, std::size_t(end - at));
    body->BuildTables();
    body->SetFlags(e3dBODY_LOOP, true);
    for (int i = 0; i < 40; ++i)
        body->Animate(i % 3 ? 1.0f : 0.25f, i % 3 != 0);
    body->PlayAnimationNumber(body->animations.count - 1, 0.5f);
    body->Animate(1, true);
    scene->RemoveBody(body);
    return 0;
}
