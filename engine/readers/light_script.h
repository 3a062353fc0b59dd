#pragma once
// The "Light" block of the scene language and the materials lights make through the main
// render interface's material list. Game thread only.

#include "engine/abi/light_layout.h"

#include <cstdint>

class e3dMaterial;
class e3dTokenStream;
struct e3dScene;

// The light block of the scene language, after the light's name: 1, or 0 after an error line.
std::int32_t e3dLight_ReadScript(e3dLight *light, e3dScene *scene, e3dTokenStream *stream);

// Installs the scene language's readers of "Mesh" and "Light" blocks.
void e3dSceneLanguage_AddMeshAndLightReaders();

// Installs the material hooks that work through the main render interface's material list
// (light_material.cpp): the shadow-map material (made once per main interface, whose list
// holds it), the light-map material and its texture. Start-up, once.
void e3dLight_UseMaterials();
// The light block's "Material" block read into the light's light-map material (render option
// clamp set again afterwards): 1, or 0 when the block is bad. A light without one skips the
// block and gives 1.
std::int32_t e3dLight_ReadMapMaterial(e3dScene *scene, e3dLight *light, e3dTokenStream *stream);
// "ResetStatus": clears render options 0x40, 0x80 and 0x100 of the light's light-map material,
// if it has one.
void e3dLight_ResetMapStatus(e3dLight *light);

// The built-in shadow-map material's name, and the material in the scene's main interface
// (null before a light was read there).
extern const char *const e3dSHADOW_MAP_MATERIAL;
e3dMaterial *e3dLight_ShadowMapMaterial(e3dScene *scene);
