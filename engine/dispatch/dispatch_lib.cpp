// The dispatcher's state and the engine side of the exports other than the dispatchers.

#include "base/core/osi_keyboard.h"
#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/material_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_clone.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/pick.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/engine_display.h"
#include "engine/device/ri_dx7.h"
#include "engine/dispatch/device_ops.h"
#include "engine/dispatch/dispatch.h"
#include "engine/dispatch/material_ops.h"
#include "engine/dispatch/process.h"
#include "engine/readers/binary_scene.h"
#include "engine/readers/camera_script.h"
#include "engine/readers/light_script.h"
#include "engine/readers/material_reader.h"
#include "engine/readers/mesh_reader.h"
#include "engine/render/effects.h"
#include "engine/render/pixmap.h"
#include "engine/render/pixmap_script.h"
#include "engine/render/ri.h"
#include "engine/scene/mesh_prepare.h"
#include "engine/scene/scene_life.h"

#include <cstdio>
#include <cstring>

std::int32_t e3dWindowShowMode;
std::time_t e3dStartTime;
e3dDeviceRecord *e3dDeviceList;
std::uint32_t e3dSystemStatus;

std::uint8_t *e3dKeyBuffer;
char *e3dLogBuffer;
std::int32_t e3dLogSwitch;
bool e3dFrameLimiterOn = true;
bool e3dFrameRateChanged = true;
float e3dFlySpeed = 50.0f;
float e3dFlyStep = 1.0f;
char e3dVersionText[E3D_VERSION_TEXT_SIZE];

e3dWord e3dProcessCallbackA;
e3dWord e3dProcessCallbackB;
e3dWord e3dPreFrameCallback;
e3dStatsHookT e3dStatsHook;

const char *const e3dVersionString = "renkor3d 1.0 " E3D_INTERFACE_TAG;

namespace {

// Statistics slot of the current scene while a statistics callback is set.
void CallStatsFunction() {
    if (e3dStatsHook && e3dCurrentScene)
        e3dStatsHook(&e3dCurrentScene->stats);
}

// e3dCreate kind 1: the fourth operation of object b with (a, 0). A material makes a texture
// named a (NewTexture, no owner path), a body node starts animation number a (Start), a
// texture releases its sub-textures and pixmap (Release), a render interface transforms scene
// a (Transform), a pixmap is created in pixel format a (Create) and the open display does
// nothing (Reserved3). Other objects have no such operation and give 0.
e3dWord FourthOperation(e3dWord object, e3dWord a) {
    void *p = e3dWord_Ptr<void>(object);
    if (p && p == static_cast<void *>(e3dDisplay)) {
        e3dDisplay->Reserved3(a, 0, 0, 0, 0);
        return 0;
    }
    e3dObject *o = p && e3dObject_IsLive(p) ? static_cast<e3dObject *>(p) : nullptr;
    if (auto *material = dynamic_cast<e3dMaterial *>(o))
        return e3dWord_FromPtr(
            static_cast<e3dObject *>(material->NewTexture(e3dWord_Ptr<const char>(a), nullptr)));
    if (auto *node = dynamic_cast<e3dController *>(o))
        return e3dWord_FromInt(node->Start(e3dWord_Int(a), 0));
    if (auto *texture = dynamic_cast<e3dTexture *>(o)) {
        texture->Release();
        return 0;
    }
    if (auto *ri = dynamic_cast<RI *>(o)) {
        // Only a scene of the scene list is transformed; anything else gives 0.
        e3dScene *scene = e3dScene_Known(e3dWord_Ptr<void>(a));
        return scene ? e3dWord_FromInt(ri->Transform(scene, nullptr)) : 0;
    }
    if (auto *pixmap = dynamic_cast<e3dPixmap *>(o))
        return e3dWord_FromInt(pixmap->Create(e3dWord_Ptr<const e3dPixelFormat>(a), 0, 0, 0,
                                              nullptr, nullptr, 0, 0, 0));
    osi_ErrorLog("e3dCreate: %p has no fourth operation", p);
    return 0;
}

} // namespace

e3dWord e3dLib_Begin(e3dWord module) {
    if (e3dDisplay)
        return e3dWord_FromPtr(e3dDisplay);
    e3dModuleInstance = module;
    e3dWindowShowMode = 0;
    osi_ErrorLog("e3dBegin Online!");
    e3dStartTime = std::time(nullptr);
    // Every call adds a node: a texture finds its effect by position, and the earlier "Film"
    // comes first, so a second one changes nothing a texture plays.
    e3dRegisterEffect("Film", FXFilm);
    return 1;
}

giWindow *e3dLib_Open(std::int32_t width, std::int32_t height, std::int32_t depth, e3dWord window) {
    return e3dDisplay_Open(e3dCurrentRI, width, height, depth, window);
}

e3dWord e3dLib_Get(std::int32_t what, e3dWord a, std::int32_t *count) {
    switch (what) {
    case 0:
    case 2:
    case 3:
    case 4:
        return e3dDisplay_Get(what, e3dCurrentRI && e3dCurrentRI == e3dRI_DirectX7Instance());
    case 1:
        return e3dWord_FromPtr(e3dDevices_List(count));
    default:
        return 0;
    }
}

e3dWord e3dLib_Create(std::int32_t kind, e3dWord a, e3dWord b) {
    switch (kind) {
    case 0: {
        const char *name = e3dWord_Ptr<const char>(a);
        if (!name)
            return 0;
        e3dScene *scene = e3dNewScene(name, e3dDefaultRI);
        if (!scene)
            return 0;
        float full[4] = {0.0f, 0.0f, 100.0f, 100.0f};
        e3dWord args[E3D_DO_ARGS + 1] = {};
        args[1] = e3dWord_FromPtr(scene);
        args[3] = e3dWord_FromPtr(full);
        e3dDispatch_Do(e3dDO_SET_VIEWPORT, args);
        scene->flags |= e3dSCENE_VIEWPORT_SET;
        return e3dWord_FromPtr(scene);
    }
    case 1:
        return FourthOperation(b, a);
    default:
        return 0;
    }
}

e3dWord e3dLib_SetCallBack(std::int32_t type, e3dWord fn) {
    // The render thread of process mode calls them.
    std::lock_guard<std::recursive_mutex> engine(e3dProcess_EngineLock());
    switch (type) {
    case 0:
        e3dProcessCallbackA = 0;
        e3dPreFrameCallback = 0;
        e3dStatsHook = nullptr;
        return 0;
    case 1:
        e3dProcessCallbackA = fn;
        return 1;
    case 2:
        e3dProcessCallbackB = fn;
        return fn;
    case 3:
        e3dPreFrameCallback = fn;
        return 3;
    case 4:
        if (!e3dCurrentScene)
            return 0;
        e3dStatsHook = reinterpret_cast<e3dStatsHookT>(fn);
        e3dCurrentScene->statsSlot = CallStatsFunction;
        return e3dWord_FromPtr(e3dCurrentScene);
    default:
        return e3dWord_FromInt(type);
    }
}

e3dDeviceRecord *e3dDispatch_ShareDeviceModes(e3dDeviceRecord *records, std::int32_t n,
                                              std::int32_t *count) {
    if (!records || n <= 0)
        return nullptr;
    std::int32_t most = 0;
    for (std::int32_t i = 1; i < n; ++i)
        if (records[i].modeCount > records[most].modeCount)
            most = i;
    if (records[most].modeCount <= 0)
        return nullptr;
    for (std::int32_t i = 0; i < n; ++i)
        if (records[i].modeCount == 0) {
            records[i].modeCount = records[most].modeCount;
            records[i].modes = records[most].modes;
        }
    if (count)
        *count = n;
    return records;
}

std::uint32_t e3dLib_GetSystemStatus() {
    std::lock_guard<std::recursive_mutex> engine(e3dProcess_EngineLock());
    return e3dSystemStatus;
}

const char *e3dLib_ProcessCommand(const char *text) { return e3dProcess_Command(text); }

void e3dEngine_Start() {
    osi_SetShutDownCallback(e3dShutdown);
    e3dSet_SetNameOfValue(e3dObject_NameOfValue);
    e3dSet_SetValueOfNode(e3dObject_ValueOfNode);
    e3dCamera_Start();
    e3dMaterials_Start();
    e3dScene_Install();
    e3dSceneLanguage_AddMeshAndLightReaders();
    e3dBody_Install();
    e3dPick_Install();
    e3dMeshPrepare_Install();
    e3dSprite_Install();
    e3dBinaryScene_Install();
    e3dBodyClone_Install();
    e3dPixmap_Start();
    e3dPhysics_Install();
    e3dProcess_Start();
}

void e3dShutdown() {
    osi_SetShutDownCallback(nullptr);
    osi_DebugLog("osi: ShutDown:");
    osi_KeyboardClose();
    osi_DebugLog("SHUTDOWN DLL");
    osi_KeyboardClose();
    if (giWindow *display = e3dDisplay) {
        e3dDisplay = nullptr;
        display->Close();
    }
    e3dFreeAllScenes();
    osi_DebugLog("SHUTDOWN OK!");
}
