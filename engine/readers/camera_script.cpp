// The camera's place in the scene language and the scene passes: the "Camera" block reader and
// the aim and screen hooks of the render passes.

#include "engine/readers/camera_script.h"

#include "engine/abi/camera_layout.h"
#include "engine/core/object_list.h"
#include "engine/language/parser.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cstdio>

// Fills scene cameras from script blocks and gives the render passes their aim and screen calls,
// once e3dCamera_Start has installed them. Lookup uses the prefixed name, so a second block for
// the same camera reads into the existing one instead of adding another.
std::int32_t e3dCamera_ReadBlock(e3dParseContext *context, const char *, const char *name) {
    if (!context || !context->scene || !context->stream)
        return 0;
    e3dScene *scene = context->scene;
    char full[E3D_NAME_SIZE];
    std::snprintf(full, sizeof full, "%s", scene->PrefixedName(name ? name : ""));
    e3dNamedObject *node = e3dObjectList_Find(&scene->cameras, full);
    e3dCamera *camera = nullptr;
    // The found node counts only if its name compares equal to the full one; otherwise a new
    // camera is made.
    if (node && e3dName_Compare(node->name, full) == 0) {
        camera = static_cast<e3dCamera *>(e3dObject_FromHeader(node));
    } else {
        e3dObject *made = scene->currentRI ? scene->currentRI->NewCamera() : nullptr;
        camera = made ? static_cast<e3dCamera *>(made) : new e3dCamera;
        e3dName_Set(camera->name, full);
        camera->kind = e3dTAG_CAMERA;
        camera->flags |= scene->defaultCameraFlags;
        // Linked before its block is read, so the camera stays in the scene whatever the read
        // gives.
        e3dObjectList_Append(&scene->cameras, camera);
    }
    camera->ReadScript(scene, context->stream);
    // Follows the read so that the rotation matches the values just set.
    camera->UpdateRotation();
    return 1;
}

namespace {

void AimCamera(e3dObject *camera) {
    if (camera)
        static_cast<e3dCamera *>(camera)->UpdateRotation();
}

void SetCameraScreen(e3dObject *camera, float width, float height) {
    if (camera)
        static_cast<e3dCamera *>(camera)->SetScreen(width, height, 0.0f, 0.0f);
}

} // namespace

void e3dCamera_Start() {
    e3dSceneLanguage_SetReader("Camera", e3dCamera_ReadBlock);
    e3dSceneHooks.aimCamera = AimCamera;
    e3dSceneHooks.setCameraScreen = SetCameraScreen;
}
