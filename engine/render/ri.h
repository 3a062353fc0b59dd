#pragma once
// RI, the render interface: the engine's renderer as a class with 46 operations in a fixed
// order. It owns the materials, texture records and pixmaps of the scenes drawn through it,
// makes the scene objects whose behaviour depends on the device, prepares, transforms, lights
// and draws a scene's active mesh set, ticks texture effects, reports devices and opens
// displays. The base class serves a scene without any device: its device operations are stubs
// that give 0 or do nothing, while the resource, update and scene operations do real work for
// every subclass. The game calls SetState through the table, so the order of the operations
// below is part of the interface between the deliverables; never reorder them.
//
// Every operation runs on the thread that drives the scene (the game thread, or the main
// thread during start-up). Nothing is locked.

#include "engine/abi/abi.h"
#include "engine/abi/object_layout.h"
#include "engine/abi/render_interface_layout.h"
#include "engine/abi/scene_layout.h"

#include <cstdint>

class e3dSet;
class e3dList;
class giWindow;

// RI flags, kept in the header's flags word.
enum e3dRIFlags : std::uint32_t {
    e3dRI_CALLER_FRAMES = 0x4,    // the caller runs begin, end of frame and present itself
    e3dRI_SHARED_LISTS = 0x10000, // texture and material lists belong to another RI
};

// The magic word of a device render interface whose device transforms the vertices.
constexpr std::uint32_t E3D_RI_DX7_MAGIC = 0x61235678;

// Update request bit passed to Update (the scene's e3dSCENE_RI_UPDATE).
constexpr std::uint32_t E3D_RI_UPDATE_REQUEST = 0x2000;

class RI : public e3dRenderInterface {
public:
    // Header: name ("" for the base instance), kind tag 0, links of a scene's interface list,
    // flags (e3dRIFlags).
    std::uint32_t magic;       // E3D_RI_DX7_MAGIC in the device class, 0 here
    e3dObject *camera;         // the camera of the last SetCamera, or null
    e3dObjectList textures;    // texture records owned by this RI
    e3dObjectList materials;   // materials; the index array maps material numbers to materials
    e3dObjectList pixmaps;     // pixmaps and scene textures
    float effectAccumulator;   // fraction of a tick not yet given to the texture effects, 0..1
    e3dSet *effectSet;         // textures with effects or animated offsets; built by Update
    e3dList *deviceRecords;    // the device records QueryDevices writes, or null
    giWindow *display;         // opened by OpenWindow or OpenScreen, or null
    giWindow *attachedDisplay; // given to AttachDisplay, or null
    std::int32_t stateValue1;  // stored by SetState types 1 and 2; nothing reads them
    std::int32_t stateValue2;
    // Largest depth of the meshes of each depth group (0: with depth test, 1: background
    // meshes drawn without it) and its reciprocal; rewritten by every SetCamera.
    float groupDepth[2];
    float groupDepthInv[2];

    RI();
    ~RI() override;
    RI(const RI &) = delete;
    RI &operator=(const RI &) = delete;

    // ---- the 46 operations, in slot order ----

    // 0: the material of that name (case ignored) in the material list; null for a null name
    // or when none matches.
    e3dObject *FindMaterial(const char *name) override;
    // 1: stub, 0.
    e3dWord Reserved1(e3dWord a, e3dWord b, e3dWord c, e3dWord d) override;
    // 2: makes the camera current and computes the depth ranges of the active mesh set. 1.
    std::int32_t SetCamera(e3dScene *scene, e3dObject *camera) override;
    // 3: SetCamera, then every drawable mesh's transform; the cycles go to statistic "g". 1.
    std::int32_t Transform(e3dScene *scene, e3dObject *camera) override;
    // 4: per-vertex lighting and depth cue. 1.
    std::int32_t Light(e3dScene *scene, e3dObject *camera) override;
    // 5: draws the active mesh set by material groups, then the texture-effect draw calls. 1.
    std::int32_t RenderingPipeline(e3dScene *scene) override;
    // 6: ticks texture effects and animated texture offsets by step ticks; reset (the update
    // request bit) rebuilds the set of such textures.
    std::int32_t Update(std::uint32_t reset, float step) override;
    // 7: takes the other RI's texture and material list headers and sets
    // e3dRI_SHARED_LISTS; this RI. Null other: nothing, this RI.
    RI *ShareResources(RI *other) override;
    // 8: defines every material for the device; the base has no device: 0.
    std::int32_t EndDefineMaterials(e3dScene *scene) override;
    // 9: allocates the device's buffers for the scene: 1.
    std::int32_t Prepare(e3dScene *scene) override;
    // 10: 1 when any of the bits is set in flags, else 0.
    std::int32_t TestFlags(std::uint32_t bits) override;
    // 11: device state by type; the base stores types 1 and 2 (value read as an integer).
    void SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                  std::int32_t b) override;
    // 12 to 14: stubs.
    virtual e3dWord Reserved12(e3dWord a, e3dWord b, e3dWord c, e3dWord d);
    virtual void Reserved13(e3dWord a, e3dWord b, e3dWord c);
    virtual e3dWord Reserved14(e3dWord a);
    // 15: shows the frame; nothing here.
    virtual void Present(std::int32_t mode);
    // 16: the display's pixels for which = 1; 0 here.
    virtual void *LockDisplay(std::int32_t which);
    // 17: nothing here.
    virtual void UnlockDisplay(std::int32_t which);
    // 18, 19: frame brackets; nothing here.
    virtual void BeginFrame();
    virtual void EndFrame();
    // 20: frees effects, materials, texture records and pixmaps unless the lists are shared.
    virtual void FreeResources();
    // 21: the device names and their count; null here (count untouched).
    virtual char **QueryDevices(std::int32_t *count);
    // 22: the device-record list, or null.
    virtual e3dList *GetDeviceRecords();
    // 23: SelectDevice(null, index).
    virtual std::int32_t SelectDeviceByIndex(std::int32_t index);
    // 24: this RI.
    virtual RI *Self(e3dWord ignored);
    // 25: selects a device by name, else by index; 0 here.
    virtual std::int32_t SelectDevice(const char *name, std::int32_t index);
    // 26: total and free texture memory in bytes; here -1 to both outputs given and -1.
    virtual std::int32_t GetTextureMemory(std::int32_t *total, std::int32_t *free, e3dWord ignored);
    // 27 to 30: the factories of device-dependent objects. The caller names the object, sets
    // its tag and links it. Null when the kind's record is not built into the engine.
    virtual e3dObject *NewPixmap(std::int32_t kind);
    virtual e3dObject *NewMaterial();
    virtual e3dObject *NewMesh();
    virtual e3dObject *NewCamera();
    // 31: binds a display; 0 here.
    virtual std::int32_t AttachDisplay(giWindow *window);
    // 32: stub, 0.
    virtual e3dWord Reserved32(e3dWord a);
    // 33: makes the texture the drawing target; 0 here.
    virtual std::int32_t SetTarget(e3dObject *texture);
    // 34, 35: stubs, 0.
    virtual e3dWord Reserved34(e3dWord a, e3dWord b, e3dWord c);
    virtual e3dWord Reserved35(e3dWord a, e3dWord b, e3dWord c, e3dWord d);
    // 36: a texture with sub-textures goes to the sub-texture cutter, any other to
    // DefineSingleTexture. 1.
    virtual std::int32_t DefineTexture(e3dScene *scene, e3dObject *material, e3dObject *texture);
    // 37: sets a texture up on the device; 0 here.
    virtual std::int32_t DefineSingleTexture(e3dScene *scene, e3dObject *material,
                                             e3dObject *texture);
    // 38: the pooled texture of that name; null here.
    virtual e3dObject *FindTexture(const char *name);
    // 39 to 43: the scene operations with this RI current; the scene's current RI is put back
    // afterwards. Null scene: 0 or nothing.
    virtual std::int32_t SceneUpdate(e3dScene *scene, float step,
                                     const e3dFrameCallbacks *callbacks);
    virtual std::int32_t SceneRender(e3dScene *scene, e3dObject *camera, std::int32_t pass);
    virtual std::int32_t ScenePipeline(e3dScene *scene, std::int32_t pass);
    virtual void SceneBackPixmaps(e3dScene *scene);
    virtual void SceneFrontPixmaps(e3dScene *scene);
    // 44: a windowed display; null here. The engine owns the display.
    virtual giWindow *OpenWindow(e3dWord window, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, void *selector);
    // 45: a full-screen display; null here.
    virtual giWindow *OpenScreen(e3dWord window, std::int32_t width, std::int32_t height,
                                 std::int32_t depth, void *selector);
};

// The sort order of the active mesh set: background meshes (e3dMESH_BACKGROUND) first, then
// ascending by the largest depth of each mesh's current pass. Takes the addresses of two
// sort-array entries of an e3dSet of meshes; -1, 0 or 1.
int e3dCompareMeshDepth(const void *a, const void *b);

// The render set was rebuilt for ri, which keeps an effect set: the effect state of its
// materials is switched off, then on for the materials the set draws, so only those play their
// texture effects.
void e3dRI_RenderSetEffects(e3dScene *scene, RI *ri);

// The number of operations of RI.
constexpr int E3D_RI_OPERATIONS = 46;

// ---- frame statistics ----

// Three counters of time-stamp cycles, by report letter: "g" time in Transform, "r" time in
// the scene pipeline, "i" never accumulated.
struct e3dFrameStats {
    std::uint32_t g;
    std::uint32_t r;
    std::uint32_t i;
};
extern e3dFrameStats e3dFrameStatsCounters;

// Sets the three counters to 0.
void e3dResetFrameStats();
// "e3d { g: %d | i: %d | r: %d }" in a static 128-byte buffer the next call overwrites.
const char *e3dFormatFrameStats();
// The low 32 bits of the cycle counter; differences of two readings are cycles.
std::uint32_t e3dRI_ReadCycles();

// ---- the instances ----

// The interface of the last device selection (operation 3 and the device operations); null
// before one.
extern RI *e3dCurrentRI;
// The interface given to scenes created without one (set by device selection), and the
// interface that draws nothing, given when there is no default either.
extern RI *e3dDefaultRI;
extern RI *e3dNullRI;

// The static instance of the base class that draws nothing, given to scenes created while no
// device is selected (e3dNullRI points at it from load on).
RI *e3dRI_NullInstance();

// The interfaces of a scene without repeats: its three numbered slots, then the interfaces of
// its list. Returns how many were written (at most max).
int e3dScene_CollectRIs(e3dScene *scene, RI **out, int max);
// Every interface of the scene frees its resources (scene free).
void e3dScene_FreeRIResources(e3dScene *scene);
