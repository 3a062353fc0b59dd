// RI_DirectX7: construction, camera and projection, the frame around the pipeline, states,
// presentation and preparation.

#include "engine/device/ri_dx7.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/render_limits.h"
#include "engine/device/dx_material.h"
#include "engine/device/dx_texture.h"
#include "engine/display/gi.h"
#include "engine/render/update.h"
#include "platform/display/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Drives a Direct3D 7 device through the stages of a scene: materials are defined, buffers are
// sized for the largest mesh or particle system, the camera sets the projection, and the pipeline
// draws a frame. The pipeline clears the target, sets fog and the fixed render states, lets the
// base class do the drawing between BeginScene and EndScene, then presents, unless the caller has
// taken over the frames. dx_Buffers is shared library-wide, while each interface has its own
// context, made current only while its materials are defined or its pipeline runs.
dx_BuffersRecord dx_Buffers;
namespace {

// Numbers the interfaces in order of construction, so the first is named "RI:DirectX7,0".
int gInstances;

// Fetched afresh on each call, because the device belongs to the framework; null without a
// framework, which callers have to test for.
device3d::Direct3DDevice *Device() { return gi7Framework ? gi7Framework->GetD3DDevice() : nullptr; }

// Without a device the state is dropped, not remembered for a later one.
void SetRS(std::uint32_t state, std::uint32_t value) {
    if (device3d::Direct3DDevice *d = Device())
        d->SetRenderState(state, value);
}

// Render states take 32-bit words, so float settings such as the fog range travel as their bit
// pattern: 1.0f becomes 0x3F800000, not 1.
std::uint32_t FloatBits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// Packs as 0x00RRGGBB: 255, 128, 0 gives 0xFF8000. Each component is masked, not clamped, so 256
// wraps round to 0.
std::uint32_t PackRGB(std::int32_t r, std::int32_t g, std::int32_t b) {
    return (std::uint32_t(r & 0xFF) << 16) | (std::uint32_t(g & 0xFF) << 8) |
           std::uint32_t(b & 0xFF);
}

void ZOn() {
    SetRS(device3d::D3DRENDERSTATE_ZENABLE, 1);
    SetRS(device3d::D3DRENDERSTATE_ZWRITEENABLE, 1);
    SetRS(device3d::D3DRENDERSTATE_ZFUNC, raster::CMP_LESSEQUAL);
    // Replaces the plain 1 set above with the kind of depth buffer the framework reports.
    SetRS(device3d::D3DRENDERSTATE_ZENABLE, gi7Framework ? gi7Framework->DepthBufferType() : 0);
}

} // namespace

RI *e3dRI_DirectX7Instance() {
    // Never destroyed: scenes that still hold it are freed when the library unloads, after
    // static objects are gone.
    static RI_DirectX7 *instance = new RI_DirectX7;
    return instance;
}

RI_DirectX7::RI_DirectX7(const char *options) : worldMatrix(device3d::Matrix_Identity()) {
    std::snprintf(name, sizeof name, "RI:DirectX7,%d", gInstances++);
    magic = E3D_RI_DX7_MAGIC;
    deviceRecords = &recordList_;
    std::memset(records_, 0, sizeof records_);
    context.ParseOptions(options ? options : "zbuffer doublebuffer");
}

RI_DirectX7::~RI_DirectX7() {
    context.Release();
    // The head is unlinked before it is freed, so the loop ends when the list is empty. The nodes
    // only point at elements of records_, which are members; of a record itself just the modes
    // block needs freeing.
    while (e3dListNode *n = recordList_.head) {
        recordList_.Unlink(n);
        recordList_.FreeNode(n);
    }
    for (e3dDeviceRecord &r : records_) {
        std::free(r.modes);
        r.modes = nullptr;
    }
    deviceRecords = nullptr;
}

std::int32_t RI_DirectX7::SetCamera(e3dScene *scene, e3dObject *cam) {
    e3dCamera *c = static_cast<e3dCamera *>(cam);
    if (c)
        c->UpdateRotation();
    // The base class runs whether or not there is a device, and its result is what every path
    // returns. The device's own transforms follow only for pass 0 of a scene with a camera.
    std::int32_t result = RI::SetCamera(scene, cam);
    device3d::Direct3DDevice *d = Device();
    if (!c || !scene || scene->pass != 0 || !d)
        return result;
    device3d::D3DVIEWPORT7 vp{};
    d->GetViewport(&vp);
    d->SetTransform(device3d::D3DTRANSFORMSTATE_WORLD, &worldMatrix);
    double fov = double(c->FOV) * 3.14159265358979323846 / 180.0;
    double nearPlane = e3dDeviceNearPlane;
    // Background meshes have their own depth range; the device's far plane must not cut
    // them off when they lie beyond the other meshes.
    double farPlane = double(c->largestDepth) + 1.0;
    bool background = false;
    if (scene->activeMeshSet)
        for (e3dSetNode *n = scene->activeMeshSet->head; n && !background; n = n->next)
            if (auto *m = dynamic_cast<e3dMesh *>(reinterpret_cast<e3dObject *>(n->value)))
                background = (m->flags & e3dMESH_BACKGROUND) != 0;
    // The far plane only ever grows here: with a largest depth of 1000 and groupDepth[1] at 5000
    // it moves from 1001 to 5001.
    if (background && double(groupDepth[1]) + 1.0 > farPlane)
        farPlane = double(groupDepth[1]) + 1.0;
    // Equal planes or a zero field of view leave the projection as it was.
    if (std::fabs(farPlane - nearPlane) < 0.01 || std::fabs(std::sin(fov / 2.0)) < 0.01 ||
        vp.dwHeight == 0)
        return result;
    // The vertical scale carries the aspect correction: a 640 by 480 viewport with aspect 1 gives
    // 1.333, so a field of view of 90 degrees yields _11 = 1 and _22 = 1.333.
    double a = double(vp.dwWidth) / double(vp.dwHeight) * double(c->aspect);
    double cot = 1.0 / std::tan(fov / 2.0);
    // Maps the near plane to depth 0 and the far plane to 1 after the divide by w, which _34 makes
    // equal to z. With near 1 and far 101, q is 1.01 and _43 is -1.01: z = 1 gives 0, and z = 101
    // gives 102.01 - 1.01 = 101, divided by 101, which is 1.
    double q = farPlane / (farPlane - nearPlane);
    device3d::D3DMATRIX p{};
    p._11 = float(cot);
    p._22 = float(cot * a);
    p._33 = float(q);
    p._34 = 1.0f;
    p._43 = float(-q * nearPlane);
    d->SetTransform(device3d::D3DTRANSFORMSTATE_PROJECTION, &p);
    return result;
}

std::int32_t RI_DirectX7::Transform(e3dScene *scene, e3dObject *cam) {
    return RI::Transform(scene, cam);
}

std::int32_t RI_DirectX7::RenderingPipeline(e3dScene *scene) {
    dx_Buffers.pipelineRI = this;
    if (e3dCamera *c = static_cast<e3dCamera *>(camera)) {
        // Turns a camera depth into a fraction of the largest one: a largest depth of 500 gives
        // 0.002. A zero depth falls back to 1, and the inverses below fall back to 0, so nothing
        // divides by zero.
        float s = c->largestDepth != 0.0f ? 1.0f / c->largestDepth : 1.0f;
        context.depthScale = s;
        context.largestDepth = c->largestDepth;
        context.horizontalScale = s * c->projectionX;
        context.horizontalScaleInv =
            context.horizontalScale != 0.0f ? 1.0f / context.horizontalScale : 0.0f;
        context.verticalScale = s * c->projectionY;
        context.verticalScaleInv = context.verticalScale != 0.0f ? 1.0f / context.verticalScale
                                                                 : 0.0f;
        context.centreX = e3dViewport.centreX;
        context.centreY = e3dViewport.centreY;
    }
    device3d::Direct3DDevice *d = Device();
    // With no device, or one that is lost or held by another program, the frame is skipped and
    // still reported as 1. The context's scales and centre have been updated by then, but no
    // current context has been replaced, so there is nothing to restore.
    if (!d || surface::Failed(gi7Framework->GetDirectDraw()->TestCooperativeLevel()))
        return 1;
    context.SetDepthStates(std::int32_t(e3dViewport.left), std::int32_t(e3dViewport.top),
                           std::int32_t(e3dViewport.right), std::int32_t(e3dViewport.bottom));
    // When the caller owns the frames, clearing and presenting are left out, so several pipeline
    // runs can add to one picture. BeginScene and EndScene are still issued for each run.
    bool callerFrames = (flags & e3dRI_CALLER_FRAMES) != 0;
    if (!callerFrames)
        BeginFrame();
    // Remembered so that the context that was current before can be put back after EndScene.
    dx_Context *previous = dx_GetCurrentContext();
    dx_SetCurrentContext(&context);
    SetRS(device3d::D3DRENDERSTATE_ANTIALIAS,
          scene && (scene->flags & e3dSCENE_ANTIALIASING) ? 2 : 0);
    d->BeginScene();
    e3dCamera *c = static_cast<e3dCamera *>(camera);
    if (c && (c->flags & e3dCAMERA_LINEAR_FOG) &&
        (context.rasterCaps & device3d::D3DPRASTERCAPS_FOGTABLE)) {
        SetRS(device3d::D3DRENDERSTATE_FOGCOLOR, PackRGB(std::int32_t(c->fogColour[0] * 255.0f),
                                                         std::int32_t(c->fogColour[1] * 255.0f),
                                                         std::int32_t(c->fogColour[2] * 255.0f)));
        SetRS(device3d::D3DRENDERSTATE_FOGTABLEMODE, device3d::D3DFOG_LINEAR);
        SetRS(device3d::D3DRENDERSTATE_FOGTABLESTART, FloatBits(c->Ranges[0]));
        SetRS(device3d::D3DRENDERSTATE_FOGTABLEEND, FloatBits(c->Ranges[1]));
        SetRS(device3d::D3DRENDERSTATE_FOGTABLEDENSITY, FloatBits(0.66f));
        SetRS(device3d::D3DRENDERSTATE_FOGENABLE, 1);
    } else {
        // A camera without fog must not keep the fog of the camera before it.
        SetRS(device3d::D3DRENDERSTATE_FOGENABLE, 0);
    }
    // These states are set again on each run, so whatever an earlier run or material left in them
    // does not carry over into this one.
    SetRS(device3d::D3DRENDERSTATE_LIGHTING, 1);
    SetRS(device3d::D3DRENDERSTATE_EXTENTS, 0);
    SetRS(device3d::D3DRENDERSTATE_AMBIENT, 0);
    SetRS(device3d::D3DRENDERSTATE_CULLMODE, device3d::CULL_CW);
    SetRS(device3d::D3DRENDERSTATE_SPECULARENABLE, 0);
    ZOn();
    RI::RenderingPipeline(scene);
    d->EndScene();
    if (!callerFrames) {
        EndFrame();
        Present(0);
    }
    dx_SetCurrentContext(previous);
    return 1;
}

std::int32_t RI_DirectX7::EndDefineMaterials(e3dScene *scene) {
    e3dProgress_Step();
    dx_Buffers.definingRI = this;
    dx_Context *previous = dx_GetCurrentContext();
    dx_SetCurrentContext(&context);
    if (device3d::Direct3DDevice *d = Device()) {
        device3d::D3DDEVICEDESC7 desc;
        d->GetCaps(&desc);
        // Counts the texture stages beyond the first: a device that takes two textures at once
        // gives 1, one that takes a single texture gives 0, and one that reports none gives -1,
        // the fatal case below.
        context.extraStages = std::int32_t(desc.wMaxSimultaneousTextures) - 1;
        if (context.extraStages < 0)
            osi_FatalError("This Device does not have texture capabilities!!!!");
        else if (context.extraStages > 0)
            osi_ErrorTrace("This Device has MultiTexture Capabilities! %d", context.extraStages);
        // The formats are queried only while the context has none, so later calls reuse the first
        // answer.
        if (!context.texelFormats)
            context.QueryTexelFormats();
    }
    if (!dx_DefineMaterials(this, scene)) {
        dx_SetCurrentContext(previous);
        return 0;
    }
    dx_SetCurrentContext(previous);
    osi_ErrorTrace("dx_: %s EndDefineMaterials(), Textures: %d bytes", scene ? scene->name : "",
                   std::int32_t(dx_Buffers.textureMemory));
    return 1;
}

std::int32_t RI_DirectX7::Prepare(e3dScene *scene) {
    if (scene && (scene->flags & e3dSCENE_WIREFRAME))
        SetState(8, 0, 1, 0, 0);
    std::int32_t faces = 0;
    if (scene)
        for (e3dNamedObject *n = scene->meshes.head; n; n = n->next)
            if (auto *mesh = dynamic_cast<e3dMesh *>(e3dObject_FromHeader(n)))
                faces = std::max(faces, mesh->faceCount);
    // A particle takes six vertices, as a face does: particle meshes have no faces, so their
    // particle counts size the buffer too (else a scene of particles alone draws nothing).
    std::int32_t units = faces;
    if (scene)
        for (e3dNamedObject *n = scene->particles.head; n; n = n->next)
            if (n->kind == e3dTAG_PARTICLES) {
                const auto *p = static_cast<const e3dParticleSystem *>(n);
                units = std::max({units, p->count, p->meshCapacity});
            }
    e3dExtraLog("dx_: Preparing!");
    omm_SetTag("dx:VertexBuffer Allocation");
    // Sized for the largest single mesh or particle system, not for their sum: meshes of 100 and
    // 40 faces with 250 particles give 1500 vertices, while the triangle buffer is sized for 100
    // faces.
    std::int32_t capacity = 6 * units;
    std::free(dx_Buffers.vertices);
    std::free(dx_Buffers.vertices2);
    std::free(dx_Buffers.triangles);
    // The extra element keeps the request above zero bytes for an empty scene, so a null result
    // below means that the allocation failed. The capacity recorded does not count it.
    dx_Buffers.vertices = std::calloc(std::size_t(capacity) + 1, 32);
    dx_Buffers.vertices2 = std::calloc(std::size_t(capacity) + 1, 36);
    dx_Buffers.triangles = std::calloc(std::size_t(faces) + 1, 6);
    omm_SetTag(nullptr);
    dx_Buffers.capacity = capacity;
    dx_Buffers.faceCount = faces;
    // A failure leaves the other blocks in dx_Buffers, where the next Prepare frees them.
    if (!dx_Buffers.vertices) {
        osi_ErrorLog("Error Allocating VertexBuffer DATA");
        return 0;
    }
    if (!dx_Buffers.vertices2) {
        osi_ErrorLog("Error Allocating VertexBuffer_S DATA");
        return 0;
    }
    if (!dx_Buffers.triangles) {
        osi_ErrorLog("Error Allocating TriangleBuffer DATA");
        return 0;
    }
    e3dExtraLog("dx_: Prepared!");
    context.ReadDeviceCaps(Device());
    return 1;
}

void RI_DirectX7::SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                           std::int32_t b) {
    switch (type) {
    case 1:
    case 2:
        // A zero value is swallowed here and never reaches the base class.
        if (e3dWord_Int(value) != 0)
            RI::SetState(type, value, r, g, b);
        return;
    case e3dRI_STATE_CALLER_FRAMES:
        flags |= e3dRI_CALLER_FRAMES;
        return;
    case 7:
        context.clearColour = PackRGB(r, g, b);
        return;
    case 9:
        context.secondColour = PackRGB(r, g, b);
        return;
    case 10:
        SetRS(device3d::D3DRENDERSTATE_ZENABLE, 0);
        SetRS(device3d::D3DRENDERSTATE_ZWRITEENABLE, 0);
        // The context's bit changes together with the device states, so code that consults the
        // context sees the same depth setting as the device.
        context.state &= ~std::uint32_t(dx_STATE_DEPTH_TEST);
        dx_ResetMaterialDepthState();
        return;
    case 11:
        ZOn();
        context.state |= dx_STATE_DEPTH_TEST;
        dx_ResetMaterialDepthState();
        return;
    default:
        return;
    }
}

void RI_DirectX7::Reserved13(e3dWord, e3dWord, e3dWord) {}

void RI_DirectX7::Present(std::int32_t) {
    if (attachedDisplay)
        attachedDisplay->Update();
}

void *RI_DirectX7::LockDisplay(std::int32_t which) {
    // Only surface number 1 can be locked; any other number, or no attached display, gives null.
    // UnlockDisplay applies the same test, so the pair must be called with the same number.
    return which == 1 && attachedDisplay ? attachedDisplay->Lock(1) : nullptr;
}

void RI_DirectX7::UnlockDisplay(std::int32_t which) {
    if (which == 1 && attachedDisplay)
        attachedDisplay->Unlock();
}

void RI_DirectX7::BeginFrame() {
    device3d::Direct3DDevice *d = Device();
    if (!d)
        return;
    dx_ViewportRect r = dx_Viewport;
    // Until the pipeline has stored a viewport the whole target is cleared.
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        r = {0, 0, context.width, context.height};
    device3d::D3DRECT rect{r.x0, r.y0, r.x1, r.y1};
    // The depth buffer is included only when the context has one, since Direct3D 7 rejects a depth
    // clear without it.
    std::uint32_t what = device3d::D3DCLEAR_TARGET;
    if (context.state & dx_STATE_DEPTH_BUFFER)
        what |= device3d::D3DCLEAR_ZBUFFER;
    // PackRGB leaves the top byte empty, so opaque alpha is added here. Depth is cleared to 1.0,
    // the far end, so that under the less-or-equal test the first pixel drawn at any spot passes.
    d->Clear(1, &rect, what, 0xFF000000u | context.clearColour, 1.0f, 0);
}

// Nothing is left to finish here: the pipeline ends the scene itself and calls Present as a
// separate step.
void RI_DirectX7::EndFrame() {}

void RI_DirectX7::FreeResources() {
    // The base class frees first, so the figures traced below show what is still allocated
    // afterwards.
    RI::FreeResources();
    static const char kStars[] = "*****************************************************";
    osi_ErrorTrace("%s", kStars);
    osi_ErrorTrace("Texture space allocated after destroy:");
    osi_ErrorTrace(" mem: %d , tpool %d", std::int32_t(dx_Buffers.textureMemory),
                   dx_TexturePool.count);
    osi_ErrorTrace("%s", kStars);
}
