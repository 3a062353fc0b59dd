#pragma once
// RI_DirectX7, the engine's device renderer: the render interface over the 3D device of the
// DirectX 7 display. It draws pre-transformed, pre-lit vertices: the engine's own transform and
// lighting give screen positions and colours, and the device rasterises them with its depth
// buffer, texture stage, blending and fog. One static instance exists; the engine registers it
// as the provider of the devices when it is initialised. Everything runs on the thread that
// drives the scene, without locks.

#include "base/text/list.h"
#include "engine/abi/abi.h"
#include "engine/abi/device_layout.h"
#include "engine/device/device_context.h"
#include "engine/render/ri.h"
#include "platform/device3d/device3d.h"

#include <cstdint>

// The most devices the interface lists.
constexpr int DX_MAX_DEVICES = 16;

class RI_DirectX7 : public RI {
public:
    dx_Context context;
    device3d::D3DMATRIX worldMatrix; // identity; the device's world transform

    // options: the context's option words; null means "zbuffer doublebuffer".
    explicit RI_DirectX7(const char *options = nullptr);
    ~RI_DirectX7() override;

    std::int32_t SetCamera(e3dScene *scene, e3dObject *camera) override;
    std::int32_t Transform(e3dScene *scene, e3dObject *camera) override;
    std::int32_t RenderingPipeline(e3dScene *scene) override;
    std::int32_t EndDefineMaterials(e3dScene *scene) override;
    std::int32_t Prepare(e3dScene *scene) override;
    void SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                  std::int32_t b) override;
    void Reserved13(e3dWord a, e3dWord b, e3dWord c) override;
    void Present(std::int32_t mode) override;
    void *LockDisplay(std::int32_t which) override;
    void UnlockDisplay(std::int32_t which) override;
    void BeginFrame() override;
    void EndFrame() override;
    void FreeResources() override;
    // The device names ("dx: " and the description) in a malloc'd array of DX_MAX_DEVICES the
    // caller frees; null when the devices cannot be enumerated.
    char **QueryDevices(std::int32_t *count) override;
    e3dList *GetDeviceRecords() override;
    std::int32_t SelectDevice(const char *name, std::int32_t index) override;
    std::int32_t GetTextureMemory(std::int32_t *total, std::int32_t *free,
                                  e3dWord ignored) override;
    e3dObject *NewCamera() override;
    // Kind 1: a dx_BackBufferPixmap over the attached display (dx_pixmap.h); else a plain
    // pixmap. Owned by this interface; the caller names, tags and links it.
    e3dObject *NewPixmap(std::int32_t kind) override;
    // A dx_Material (dx_material.cpp).
    e3dObject *NewMaterial() override;
    // A dx_Mesh (dx_mesh.cpp); its vertex buffer comes with the first allocation or transform
    // that has a device.
    e3dObject *NewMesh() override;
    // dx_DefineSingleTexture for a dx_Texture; 0 for any other (dx_texture_define.cpp).
    std::int32_t DefineSingleTexture(e3dScene *scene, e3dObject *material,
                                     e3dObject *texture) override;
    // The pooled texture of that name, or null.
    e3dObject *FindTexture(const char *name) override;
    std::int32_t AttachDisplay(giWindow *window) override;
    giWindow *OpenWindow(e3dWord window, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, void *selector) override;
    giWindow *OpenScreen(e3dWord window, std::int32_t width, std::int32_t height,
                         std::int32_t depth, void *selector) override;

    std::int32_t DeviceCount() const { return deviceCount_; }

private:
    e3dDeviceRecord records_[DX_MAX_DEVICES];
    e3dList recordList_;
    std::int32_t deviceCount_ = 0;
    bool recordsBuilt_ = false;
};

// The library's one Direct3D 7 render interface.
RI *e3dRI_DirectX7Instance();

// The display of e3dOpen through ri: its OpenWindow (window, 0, 0, width, height) for depth 0
// or less, else its OpenScreen (window, width, height, depth). Null when nothing opens.
giWindow *e3dRI_OpenDisplay(RI *ri, std::int32_t width, std::int32_t height, std::int32_t depth,
                            e3dWord window);

// Library-wide Direct3D state: the vertex and triangle buffers sized for the prepared scene,
// the texture-memory counter, the interface defining materials and the one running the pipeline.
struct dx_BuffersRecord {
    std::int32_t capacity;  // vertices: 6 x the largest face or particle count
    std::int32_t faceCount; // the largest face count
    void *vertices;         // capacity x 32 bytes
    void *vertices2;        // capacity x 36 bytes (two texture pairs)
    void *triangles;        // faceCount x 6 bytes
    std::uint32_t textureMemory;
    RI *definingRI;
    RI *pipelineRI;
};
extern dx_BuffersRecord dx_Buffers;
