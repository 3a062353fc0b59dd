// The Curve and Enviroment block readers on arbitrary text, as the scene loader hands them a
// stream: blocks in a row, each followed by evaluations and edits of what was read.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/state/scene.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/environment.h"
#include "game_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    ge_Scene scene;
    e3dTokenStream s;
    fuzz::OpenText(s, data, size);
    for (int block = 0; block < 8 && !s.AtEnd(); ++block) {
        int32_t r = (block % 3 == 2) ? ge_Environment_ReadBlock(scene, s)
                                     : ge_Curve_ReadBlock(scene, s, block % 2 ? "a" : "b");
        if (!r)
            break;
    }
    for (ge_Curve *c = scene.curves.First(); c; c = scene.curves.Next(c)) {
        const float probes[] = {-1e30f, -1, 0, 0.5f, 1, 1000, 1e30f};
        for (float x : probes)
            (void)c->Evaluate(x);
        c->InsertPoint(0.25f, 1, 0);
        c->MovePoint(c->count / 2, 0.5f, 2);
        c->RemovePoint(0);
        (void)c->Evaluate(0.3f);
    }
    s.Close();
    delete scene.environment;
    scene.environment = nullptr;
    return 0;
}
