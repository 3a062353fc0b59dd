// The scene's environment record.

#include "game/vehicle/environment.h"

#include "base/core/osi_log.h"
#include "game/state/scene.h"
#include "game/vehicle/block_reader.h"

#include <new>

// Fills the record from a block of keywords and numbers: a keyword the block omits leaves its
// field as it was, and a refused number turns the result to 0.
int32_t ge_Environment::Read(const ge_BlockSource &source) {
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("AirDensity:"))
            r.ReadFloat(&airDensity);
        else if (r.Is("Gravity:"))
            r.ReadFloat(&gravity);
    }
    if (r.RefusedNumber("Enviroment", ""))
        return 0;
    return 1;
}

ge_Environment *ge_Environment_Renew(ge_Scene &scene) {
    delete scene.environment;
    // The pointer is overwritten straight after the delete, so a failed allocation leaves null
    // here and not a dangling pointer.
    scene.environment = new (std::nothrow) ge_Environment;
    return scene.environment;
}

int32_t ge_Environment_ReadBlock(ge_Scene &scene, e3dTokenStream &stream) {
    if (!scene.environment)
        scene.environment = new (std::nothrow) ge_Environment;
    if (!scene.environment) {
        osi_ErrorLog("Enviroment: out of memory");
        return 0;
    }
    return scene.environment->Read(ge_BlockSource::Stream(stream));
}
