#pragma once
// dx_Material, the Direct3D 7 material: shade mode, blending and depth states for the device,
// its colour table, and the device state it sets before a material group is drawn. The last
// material, texture, fill mode and depth states set are remembered for the library, so setting
// the same material again costs no device calls. Everything runs on the thread that draws.

#include "engine/abi/material_layout.h"
#include "platform/device3d/device3d.h"

#include <cstdint>

class RI;
class dx_Texture;

class dx_Material : public e3dMaterial {
public:
    std::int32_t renderKind; // 1
    std::int32_t shadeMode;  // 1 flat, 2 Gouraud
    std::int32_t alphaBlending;
    std::int32_t sourceBlend, destinationBlend; // Direct3D blend factors; 2 and 1
    std::int32_t depthWrite;                    // 1 when the material writes depth
    std::int32_t depthTest;                     // 1 less-or-equal, 0 always
    device3d::D3DMATERIAL7 d3dMaterial;
    float colorTable[256][3]; // 0..255 per channel

    dx_Material();
    // A material going away is no longer the one remembered as last set.
    ~dx_Material() override;

    // The base render flags, then the definition with the interface defining materials.
    std::int32_t Define() override;
    std::int32_t MakeColorTable() override;
    // A dx_Texture named `name` with owner path `path`.
    e3dTexture *NewTexture(const char *name, const char *path) override;
};

// Defines the material for the device: its first texture, shade mode, blending, the Direct3D
// material and the depth states. 1, or 0 when its texture cannot be set up.
std::int32_t dx_DefineSingleMaterial(RI *ri, e3dScene *scene, dx_Material *material);

// Every material of the interface's list in list order (EndDefineMaterials): 1, or 0 at the
// first that fails.
std::int32_t dx_DefineMaterials(RI *ri, e3dScene *scene);

// The draw callback of ordinary material groups: the count faces from byte offset first of
// the mesh's (a dx_Mesh) face indices, positions from the mesh's vertex buffer, drawn as
// triangle lists through the shared vertex buffer. 1, or 0 when nothing could be drawn.
std::int32_t dx_DrawMaterialGroup(e3dObject *mesh, e3dMaterial *material, std::int32_t first,
                                  std::int32_t count);

// The draw callback of particle materials: a screen-aligned square per vertex of the mesh,
// sized by the material's particle sizes, the projection and the vertex's light record.
std::int32_t dx_DrawParticles(e3dObject *mesh, e3dMaterial *material, std::int32_t first,
                              std::int32_t count);

// Modes of dx_SetMaterialState.
enum dx_MaterialStateMode : std::int32_t {
    dx_MATSTATE_IF_CHANGED = -1, // only when the material differs from the last one set
    dx_MATSTATE_ALWAYS = 2,
};
// Sets the device state of the material. Other modes do nothing.
void dx_SetMaterialState(dx_Material *material, std::int32_t mode);
// Forgets the remembered depth-write value (set states 10 and 11), or everything remembered
// (a new device).
void dx_ResetMaterialDepthState();
void dx_ResetMaterialState();
// A texture going away is no longer the one remembered as last set.
void dx_ForgetMaterialTexture(const dx_Texture *texture);
