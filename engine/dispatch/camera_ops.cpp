// The dispatcher's camera operations.

#include "engine/dispatch/camera_ops.h"

#include "base/core/osi_log.h"
#include "engine/abi/camera_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/dispatch/dispatch_fly.h"

#include <cstring>

namespace {

// Returns null without logging for a dead address or another kind of object, so each caller
// decides whether that is an error.
e3dCamera *LiveCamera(void *address) {
    if (!e3dObject_IsLive(address))
        return nullptr;
    e3dObject *object = static_cast<e3dObject *>(address);
    return object->kind == e3dTAG_CAMERA ? dynamic_cast<e3dCamera *>(object) : nullptr;
}

// Everything of from but its class, its list links and what it owns.
void CopyCamera(e3dCamera *to, const e3dCamera *from) {
    std::memcpy(to->name, from->name, sizeof to->name);
    to->kind = from->kind;
    e3dCamera_CopyFields(to, from);
}

} // namespace

e3dCamera *e3dFlyCamera1() {
    // Built on the first call and kept until the program ends, so e3dCurrentCamera may go on
    // pointing at it.
    static e3dCamera camera;
    return &camera;
}

e3dCamera *e3dFlyCamera2() {
    static e3dCamera camera;
    return &camera;
}

e3dWord e3dCamera_AspectOf(void *address) {
    e3dCamera *camera = LiveCamera(address);
    if (!camera) {
        osi_ErrorLog("e3dDo_: no camera at %p", address);
        return e3dWord_FromFloat(0.0f);
    }
    return e3dWord_FromFloat(camera->projectionY);
}

void e3dCamera_Select(e3dObject *object, float width, float height) {
    e3dCamera *camera = LiveCamera(object);
    if (!camera)
        return;
    camera->SetScreen(width, height, 0.0f, 0.0f);
    camera->UpdateRotation();
}

e3dWord e3dCamera_Fly(bool orbit, std::int32_t on, float width, float height) {
    e3dCamera *camera = orbit ? e3dFlyCamera2() : e3dFlyCamera1();
    // The keys are applied before on is tested, so the static camera moves even when it is not to
    // become the current one.
    if (orbit)
        e3dOrbitCamera(camera->Source, camera->Target, e3dKeyBuffer);
    else
        e3dFlyCamera(camera->Source, camera->Target, e3dKeyBuffer);
    if (!on)
        return 1;
    // The current camera may have been deleted since it was set, so it is checked again. Without a
    // live one, nothing is switched.
    if (e3dCamera *current = LiveCamera(e3dCurrentCamera)) {
        // Copied only while another camera is current. Once the static camera is the current one,
        // it keeps the position the keys gave it.
        if (current != camera)
            CopyCamera(camera, current);
        e3dCurrentCamera = camera;
        camera->SetScreen(width, height, 0.0f, 0.0f);
    }
    return 1;
}
