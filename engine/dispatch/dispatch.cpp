// e3dDo_: one case per operation code. Each case decodes its words and calls the operation
// it names; words a case does not name are ignored.

#include "base/core/omm.h"
#include "base/core/osi_clock.h"
#include "base/core/osi_keyboard.h"
#include "base/core/osi_log.h"
#include "base/core/osi_pump.h"
#include "base/core/path.h"
#include "base/files/pack.h"
#include "base/text/token_stream.h"
#include "engine/abi/physics_layout.h"
#include "engine/bodies/pick.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/engine_display.h"
#include "engine/dispatch/body_ops.h"
#include "engine/dispatch/camera_ops.h"
#include "engine/dispatch/device_ops.h"
#include "engine/dispatch/dispatch_local.h"
#include "engine/dispatch/material_ops.h"
#include "engine/dispatch/pixmap_ops.h"
#include "engine/display/gi.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/font.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/update.h"
#include "engine/scene/mesh_prepare.h"
#include "engine/scene/scene_life.h"

#include <cstdio>
#include <cstring>

namespace {

// The size cameras take for their screen: the viewport's.
float ScreenWidth() { return e3dViewport.width; }
float ScreenHeight() { return e3dViewport.height; }

// Debug, error and warning logs are switched together, so they share one setting.
void SwitchLogs(std::int32_t on) {
    osi_EnableDebugLog(on);
    osi_EnableErrorLog(on);
    osi_EnableWarningLog(on);
}

e3dWord Init(const e3dArgs &w) {
    // Applied first, so the steps below already log according to the stored switch.
    SwitchLogs(e3dLogSwitch);
    e3dDevices_Register();
    if (void *module = w.Ptr<void>(1))
        osi_UnprotectCode(module, 1);
    e3dF12Switch = 0;
    // snprintf cuts the text to the buffer's size, end mark included. The caller receives the
    // address of this global buffer, so it stays valid after the call, and the next Init writes it
    // anew.
    snprintf(e3dVersionText, sizeof e3dVersionText, "{release}%s {%s, %s}", e3dVersionString,
             __DATE__, __TIME__);
    return e3dWord_FromPtr(e3dVersionText);
}

// Operations 6 and 12: the last character and key; a null address is skipped.
void GetCharKey(const e3dArgs &w) {
    // Both values come from one Load, so the character and the key written out belong to the same
    // reading.
    const e3dLastCharValue last = e3dLastChar.Load();
    if (std::int32_t *c = w.Ptr<std::int32_t>(1))
        *c = last.character;
    if (std::int32_t *k = w.Ptr<std::int32_t>(3))
        *k = last.key;
}

// Writes the first value to the address in a1 and the second to the one in a3. Each address is
// tested separately, so a caller may ask for just one value.
void WritePair(const e3dArgs &w, std::int32_t first, std::int32_t second) {
    if (std::int32_t *p = w.Ptr<std::int32_t>(1))
        *p = first;
    if (std::int32_t *p = w.Ptr<std::int32_t>(3))
        *p = second;
}

e3dWord Release() {
    // The scenes are freed and the keyboard is closed before the report is written, so the report
    // shows what is left after them. The quit flag comes last; from then on e3dDO_GET_CHAR_KEY
    // returns 0.
    e3dFreeAllScenes();
    osi_KeyboardClose();
    omm_Report("c:\\work_code\\debug\\release_report.txt");
    osi_SetQuitFlag(1);
    return 1;
}

e3dWord CloseDisplay() {
    e3dDisplay_Close();
    omm_Report("c:\\work_code\\debug\\closewin_report.txt");
    return 1;
}

// The pickable mesh under (a5, a6), in pixels or per cent of the display; its pivot to a4.
e3dWord Pick(const e3dArgs &w, bool percent) {
    // Only the per cent form needs the display, whose size it scales by; pixel positions are used
    // as they come.
    if (percent && !e3dDisplay)
        return 0;
    float x = w.Float(5), y = w.Float(6);
    // On a display of 800 x 600, 50 and 25 per cent become the pixel position 400, 150.
    if (percent) {
        x = x * float(e3dDisplay->width) / 100.0f;
        y = y * float(e3dDisplay->height) / 100.0f;
    }
    return e3dWord_FromPtr(e3dScene_PickAt(e3dScene_Known(w.Ptr<void>(1)), x, y, w.Ptr<float>(4)));
}

e3dWord SetViewport(const e3dArgs &w) {
    // Returns 0 only when there is no display. An unknown scene or a null rectangle changes
    // nothing and still gives 1.
    if (!e3dDisplay)
        return 0;
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    const float *percent = w.Ptr<const float>(3);
    if (!scene || !percent)
        return 1;
    float width = float(e3dDisplay->width), height = float(e3dDisplay->height);
    // The first and third values are per cent of the width, the second and fourth per cent of the
    // height. On 640 x 480, the values 10, 20, 50, 50 become 64, 96, 320, 240.
    scene->SetViewport(width, height, percent[0] * width / 100.0f, percent[1] * height / 100.0f,
                       percent[2] * width / 100.0f, percent[3] * height / 100.0f);
    return 1;
}

// One step of time 1.0 of the scene's physics environment with the flags a2.
e3dWord PhysicsStep(const e3dArgs &w) {
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    // A scene without a physics environment is skipped, and the answer is 1 either way.
    if (scene && scene->physicsEnv)
        scene->physicsEnv->Step(scene, 1.0f, w.UInt(2));
    return 1;
}

e3dWord SetCamera(const e3dArgs &w) {
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    if (!scene)
        return 1;
    // When no camera has the name in a3, the search is repeated with a null name. If that finds
    // nothing either, the current camera becomes null and e3dCamera_Select does nothing.
    e3dObject *camera = scene->FindCamera(w.Text(3));
    if (!camera)
        camera = scene->FindCamera(nullptr);
    e3dCurrentCamera = camera;
    e3dCamera_Select(camera, ScreenWidth(), ScreenHeight());
    return 1;
}

// Operations 35, 36, 75 and 76: flags of an object with a table of operations. The address
// of the flags word, or 0 for an address that is no live engine object.
e3dWord ChangeFlags(const e3dArgs &w, bool set) {
    void *p = w.Ptr<void>(1);
    // The address must be known as live before the flags are touched. The class is not tested, so
    // this works on every kind of engine object.
    if (!e3dObject_IsLive(p)) {
        osi_ErrorLog("e3dDo_: no engine object at %p", p);
        return 0;
    }
    e3dObject *object = static_cast<e3dObject *>(p);
    // The bits of a2 are a mask and other bits stay as they are. With flags 6 and a2 of 3, setting
    // gives 7 and clearing gives 4.
    if (set)
        object->flags |= w.UInt(2);
    else
        object->flags &= ~w.UInt(2);
    // The address points into the object itself, so it is valid only as long as the object lives.
    return e3dWord_FromPtr(&object->flags);
}

// Operations 41 and 42, steps 1 and 2: the processor clock is measured again (the result is
// not used), the frame rate becomes 70, then device record `device` is selected.
e3dWord OpenDevice(const e3dArgs &w, bool host) {
    osi_MeasureCpuFrequency();
    osi_SetFrameRate(70.0);
    // The two operations lay out their words differently: a2 is the host's window in one and the
    // windowed switch in the other, where the window comes in a10. The device is in a8 for both.
    if (host)
        return e3dDevices_HostWindow(w.Int(8), w.Int(9), w.Int(10), w.Word(2));
    return e3dDevices_OpenMode(w.Int(2), w.Int(8), w.Int(9), w.Word(10));
}

e3dWord RunElapsed(const e3dArgs &w) {
    using TickFn = void (*)();
    // With the limiter off, each call runs exactly one step.
    std::int32_t n = 1;
    if (e3dFrameLimiterOn) {
        double frames = osi_FrameTick();
        // The range is tested before the cast, because converting a double that does not fit an
        // int32 is undefined. A result of 2.7 gives two steps and 0.4 gives none; a NaN fails the
        // comparisons and also gives none.
        n = frames >= 1.0 && frames < 2147483647.0 ? std::int32_t(frames) : 0;
    }
    // The word itself is the function's address. A null one skips the tick, but the updates still
    // run.
    TickFn tick = reinterpret_cast<TickFn>(w.Word(4));
    // The tick may call SetFrameRate. The flag then ends the loop after the update of that step,
    // because n was counted at the old rate.
    for (std::int32_t i = 0; i < n && !e3dFrameRateChanged; ++i) {
        if (tick)
            tick();
        e3dUpdate_Operation(e3dDO_UPDATE, w.a);
    }
    // Cleared here for the next call. A rate set before this call had the flag up already, so this
    // call ran no steps and the next one runs normally.
    e3dFrameRateChanged = false;
    return 1;
}

e3dWord SetFrameRate(const e3dArgs &w) {
    float fps = w.Float(5);
    // A rate of 0 turns the limiter off, which makes RunElapsed do one step per call.
    e3dFrameLimiterOn = fps != 0.0f;
    osi_SetFrameRate(fps);
    e3dFrameRateChanged = true;
    return 1;
}

// Operations 95 and 96: a1 is the address of a word that holds the function.
e3dKeyCallbackFn CallbackAt(const e3dArgs &w) {
    const void *slot = w.Ptr<const void>(1);
    // A null address gives a null function, so the operation then removes the callback.
    if (!slot)
        return nullptr;
    e3dKeyCallbackFn fn;
    // The function is read out of the word now, so later changes to the caller's word have no
    // effect. memcpy needs no alignment of the slot.
    std::memcpy(&fn, slot, sizeof fn);
    return fn;
}

e3dWord FindFont(const e3dArgs &w) { return e3dWord_FromPtr(e3dFindFont(w.Text(3))); }

e3dWord FreeScene(const e3dArgs &w) {
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    if (scene)
        e3dDeleteScene(scene);
    // Written even when the address was no known scene and nothing was freed.
    omm_Report("c:\\work_code\\debug\\engine3d_report.txt");
    return 1;
}

// Operation 28: a binary scene file, then the name prefix cleared.
e3dWord LoadBinary(const e3dArgs &w) {
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    if (!scene)
        return 0;
    std::int32_t ok = scene->ReadBinaryFile(w.Text(3), 0);
    // Cleared whether or not the read succeeded, so a prefix set for this file does not carry over
    // to the next load.
    scene->SetPrefix(nullptr);
    return ok;
}

} // namespace

// The parameter is a reference to an array of fixed size, so a shorter argument block does not
// compile and the cases can read a1 to a10 without a length check. Groups of related operations
// get the code and the words passed on and decode them on their own.
e3dWord e3dDispatch_Do(std::int32_t op, const e3dWord (&a)[E3D_DO_ARGS + 1]) {
    e3dArgs w{a};
    switch (op) {
    case e3dDO_SET_PACK:
        // A null name leaves the selected pack as it is.
        if (w.Text(3))
            e3dPack_Select(w.Text(3));
        return 1;
    case e3dDO_SET_PATH:
        e3dPath_SetBaseDir(w.Text(3));
        return 1;
    case e3dDO_INIT:
        return Init(w);
    case e3dDO_SELECT_DEVICE:
        return e3dWord_FromPtr(e3dDevices_SelectRecord(w.Int(2)));
    case e3dDO_MOVE_DISPLAY:
        e3dDisplay_Move(w.Float(5), w.Float(6));
        return 1;
    case e3dDO_CLOSE_DISPLAY:
        return CloseDisplay();
    case e3dDO_GET_CHAR_KEY:
        GetCharKey(w);
        // The values are written even when the engine is quitting; only the result turns to 0.
        // e3dDO_PEEK_CHAR_KEY does the same but answers 1 regardless.
        return osi_QuitFlag() ? 0 : 1;
    case e3dDO_READ_KEYBOARD:
        // The address is kept after the call, because the keyboard cameras read the keys from it
        // later. The caller must keep the buffer alive; while it is null, those cameras do not
        // move.
        e3dKeyBuffer = w.Ptr<std::uint8_t>(1);
        return osi_KeyboardRead(0, e3dKeyBuffer) ? 1 : 0;
    case e3dDO_PRESENT:
        e3dDisplay_Present();
        return 1;
    case e3dDO_RELEASE:
        return Release();
    case e3dDO_GET_MOUSE_BUTTONS:
        // The left button goes to the address in a1, the right one to a3.
        WritePair(w, e3dMouseState.left.load(), e3dMouseState.right.load());
        return 1;
    case e3dDO_GET_MOUSE_POS: {
        std::int32_t x, y;
        e3dMouseState.Position(&x, &y);
        WritePair(w, x, y);
        return 1;
    }
    case e3dDO_PEEK_CHAR_KEY:
        GetCharKey(w);
        return 1;
    case e3dDO_SET_CLOSE_CALLBACK:
        // Here a1 is the function itself, whereas CallbackAt reads the function from the address
        // in a1.
        e3dCloseCallback = reinterpret_cast<e3dCloseCallbackFn>(w.Word(1));
        return 1;
    case e3dDO_RI_FLIP:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_RI_END_FRAME:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_RI_BEGIN_FRAME:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_UPDATE_MATERIAL:
        return e3dMaterialOp_Update(w.Ptr<void>(1));
    case e3dDO_FIND_MATERIAL:
        return e3dMaterialOp_Find(w.Ptr<void>(1), w.Text(3));
    case e3dDO_GET_ASPECT:
        return e3dCamera_AspectOf(w.Ptr<void>(1));
    case e3dDO_RENDER_PIPELINE:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_RENDER:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_PIPELINE:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_BUILD_RENDER_SET:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_UPDATE:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_UPDATE_CALLBACKS:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_DEFAULT_MATERIAL:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_PARSE_TEXT:
        // Stored before the parse starts, because the word callback that runs during it uses this
        // buffer.
        e3dLogBuffer = w.Ptr<char>(4);
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_LOAD_BINARY:
        return LoadBinary(w);
    case e3dDO_LOAD_SCRIPT:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_SET_VIEWPORT:
        return SetViewport(w);
    case e3dDO_SET_CAMERA:
        return SetCamera(w);
    case e3dDO_PHYSICS_STEP:
        return PhysicsStep(w);
    case e3dDO_PICK:
    case e3dDO_PICK_PERCENT:
        return Pick(w, op == e3dDO_PICK_PERCENT);
    case e3dDO_SET_FLAGS:
        return ChangeFlags(w, true);
    case e3dDO_CLEAR_FLAGS:
        return ChangeFlags(w, false);
    case e3dDO_PLAY_ANIMATION:
        return e3dBody_Operation(op, w.a);
    case e3dDO_PLAY_SEQUENCE:
        return e3dBody_Operation(op, w.a);
    case e3dDO_NEW_BODY:
        return e3dBody_Operation(op, w.a);
    case e3dDO_OPEN_DEVICE_MODE:
        return OpenDevice(w, false);
    case e3dDO_HIL_INITWIN:
        osi_ErrorLog("e3dDO_HIL_INITWIN a: %d b: %d c: %d integer: %d", w.Int(8), w.Int(9),
                     w.Int(10), w.Int(2));
        return OpenDevice(w, true);
    case e3dDO_RUN_ELAPSED:
        return RunElapsed(w);
    case e3dDO_SET_FRAME_RATE:
        return SetFrameRate(w);
    case e3dDO_OBJECT_TABLE:
        return e3dDO_ObjectTable(w);
    case e3dDO_GET_OBJECT_DATA:
        return e3dDO_GetObjectData(w);
    case e3dDO_SET_OBJECT_DATA:
        return e3dDO_SetObjectData(w);
    case e3dDO_RI_SET_STATE:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_TEXTURE_EFFECT:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_MESH_NORMALS:
        // An unknown mesh is skipped and the answer is still 1, so the caller cannot tell the
        // difference from the result.
        if (e3dMesh *mesh = e3dMesh_Known(w.Ptr<void>(1)))
            mesh->ComputeNormals();
        return 1;
    case e3dDO_REBUILD_SETS:
        if (e3dScene *scene = e3dScene_Known(w.Ptr<void>(1))) {
            scene->RebuildMeshSets();
            scene->RebuildBodySet();
        }
        return 1;
    case e3dDO_NEW_MESH:
        return e3dWord_FromPtr(
            e3dMesh_New(e3dScene_Known(w.Ptr<void>(1)), w.Text(3), w.Int(8), w.Int(9), w.Int(10)));
    case e3dDO_PREPARE_MESH:
        return e3dMesh_PrepareOperation(e3dScene_Known(w.Ptr<void>(1)),
                                        e3dMesh_Known(w.Ptr<void>(4)));
    case e3dDO_MESH_TRANSFORM:
        if (e3dMesh *mesh = e3dMesh_Known(w.Ptr<void>(1))) {
            // Not to be used before the liveness test below. A dead camera is passed on as null,
            // and the mesh's transform is updated all the same.
            e3dObject *camera = w.Ptr<e3dObject>(3);
            mesh->UpdateTransform(e3dScene_Known(w.Ptr<void>(4)),
                                  e3dObject_IsLive(camera) ? camera : nullptr);
        }
        return 1;
    case e3dDO_MESH_VERTEX_CALLBACK:
    case e3dDO_MESH_INDEX_CALLBACK:
        // Both operations share this call; the last argument tells the index callback from the
        // vertex callback.
        e3dMesh_CallerCallback(e3dMesh_Known(w.Ptr<void>(1)), w.Ptr<e3dMeshCallbackRecord>(4),
                               op == e3dDO_MESH_INDEX_CALLBACK);
        return 1;
    case e3dDO_FLY_CAMERA_1:
    case e3dDO_FLY_CAMERA_2:
        // The camera functions read speed and step from these globals, so they are set before the
        // call. They replace what the speed keys left there on the call before.
        e3dFlySpeed = w.Float(5);
        e3dFlyStep = w.Float(6);
        return e3dCamera_Fly(op == e3dDO_FLY_CAMERA_2, w.Int(2), ScreenWidth(), ScreenHeight());
    case e3dDO_TEXTURE_UPLOAD:
        // Upload and download take the same words and differ only in the second argument, true for
        // upload.
        return e3dTextureOp_Transfer(w.Ptr<void>(1), true, w.Ptr<e3dPixelFormat>(3), w.Ptr<void>(4),
                                     w.Int(8), w.Int(9), w.Int(10));
    case e3dDO_TEXTURE_DOWNLOAD:
        return e3dTextureOp_Transfer(w.Ptr<void>(1), false, w.Ptr<e3dPixelFormat>(3),
                                     w.Ptr<void>(4), w.Int(8), w.Int(9), w.Int(10));
    case e3dDO_REMOVE_OBJECT:
        return e3dDO_RemoveObject(w);
    case e3dDO_DELETE_OBJECT:
        return e3dDO_DeleteObject(w);
    case e3dDO_FREE_SCENE:
        return FreeScene(w);
    case e3dDO_SET_BACKUP_PATH:
        e3dSetDumpDirectory(w.Text(3));
        return 1;
    case e3dDO_EXTRA_LOGS:
        e3dExtraLogs = w.Int(2) != 0;
        return 1;
    case e3dDO_BUILD_TABLES:
        return e3dBody_Operation(op, w.a);
    case e3dDO_RUN_PATH_SEQUENCE:
        return e3dBody_Operation(op, w.a);
    case e3dDO_SCALE_ANIMATIONS:
        return e3dBody_Operation(op, w.a);
    case e3dDO_MESH_SET_FLAGS:
        // The same change as e3dDO_SET_FLAGS, but the flags' address is dropped: the answer is 1
        // even for an address that is no live object.
        ChangeFlags(w, true);
        return 1;
    case e3dDO_MESH_CLEAR_FLAGS:
        ChangeFlags(w, false);
        return 1;
    case e3dDO_WAIT_MESSAGE:
        return osi_WaitMessage() ? 1 : 0;
    case e3dDO_PEEK_MESSAGE:
        return osi_PollMessages() ? 1 : 0;
    case e3dDO_BLEND_MESH:
        return e3dMesh_BlendOperation(e3dMesh_Known(w.Ptr<void>(1)), e3dMesh_Known(w.Ptr<void>(4)),
                                      e3dMesh_Known(w.Ptr<void>(3)), w.Float(5));
    case e3dDO_ANIMATE:
        // Returns before the body is looked up, so a bad address with a count of 0 or less is not
        // logged.
        if (w.Int(2) <= 0)
            return 1;
        return e3dBody_Operation(op, w.a);
    case e3dDO_BACK_PIXMAPS:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_FRONT_PIXMAPS:
        return e3dUpdate_Operation(op, w.a);
    case e3dDO_DRAW_TEXT:
        return e3dPixmap_Operation(op, w.a);
    case e3dDO_FIND_FONT:
        return FindFont(w);
    case e3dDO_FIND_TEXTURE:
        return e3dTextureOp_Find(w.Ptr<void>(1), w.Text(3));
    case e3dDO_SET_TEXT_FONT:
        return e3dPixmap_Operation(op, w.a);
    case e3dDO_SET_PROGRESS:
        // Only the address is kept, so the caller's counter must stay valid until another call
        // replaces it.
        e3dProgressCounter = w.Ptr<std::int32_t>(1);
        return 1;
    case e3dDO_SET_SUBTEXTURE:
        return e3dTextureOp_SetSubTexture(w.Ptr<void>(1), w.Int(2));
    case e3dDO_SAVE_IMAGE:
    case e3dDO_LOAD_IMAGE:
    case e3dDO_RUN_PIXMAP:
        return e3dPixmap_Operation(op, w.a);
    case e3dDO_SET_KEYDOWN_CALLBACK:
        e3dKeyDownCallback = CallbackAt(w);
        return 1;
    case e3dDO_SET_CHAR_CALLBACK:
        e3dCharCallback = CallbackAt(w);
        return 1;
    case e3dDO_LOGS:
        // Kept as well as applied, because Init sets the logs again from this switch.
        e3dLogSwitch = w.Int(2);
        SwitchLogs(e3dLogSwitch);
        return 1;
    // Unknown codes answer 1 like many that succeed, so a 1 does not show that an operation
    // exists.
    default:
        // 40, 49 to 52, 65, 70, 86, 93, 94 and every code outside 0..97.
        return 1;
    }
}
