#pragma once
// The engine side of materials and textures: the services they reach other parts through,
// the colour words the readers share and the default material's text. The records themselves
// are in engine/abi/material_layout.h. Everything runs on the thread that drives the scene.

#include "engine/abi/material_layout.h"

#include <cstdint>

// What the material and texture code needs from other parts of the engine. Set at start-up
// (e3dEngine_Start) by the parts that provide them; none is null after it. Before it, as in
// tests, the work of a null hook is skipped (logged once where it matters).
struct e3dMaterialHooksT {
    // The text of the scene's current search path, or null.
    const char *(*currentPath)(e3dScene *scene);
    // The number of the material of that name in the scene's first render interface's
    // material list, or -1.
    std::int32_t (*materialNumber)(e3dScene *scene, const char *name);
    // The material at number n (modulo the count) of the current render interface's list,
    // or null.
    e3dMaterial *(*materialAt)(std::int32_t n);
    // Position of the named effect in the texture-effect registry, or -1.
    std::int32_t (*effectNumber)(const char *name);
    // Makes a property link "target mode source" for the material: true on success.
    bool (*link)(e3dScene *scene, e3dMaterial *material, const char *target, const char *mode,
                 const char *source);
    // Makes the texture's pixmap (see e3dTexture::GetPixmap), or null.
    e3dObject *(*makePixmap)(e3dScene *scene, e3dTexture *texture, const char *name,
                             std::int32_t bind);
    // Destroys and frees a texture's pixmap unless it is flagged as not owned.
    void (*destroyPixmap)(e3dObject *pixmap);
    // Downloads the texture into the pixmap.
    void (*refreshPixmap)(e3dTexture *texture, e3dObject *pixmap);
};
extern e3dMaterialHooksT e3dMaterialHooks;

// Converts the scene language's colour words: with `scale256` the values are clamped to
// 0..255 and times 1/255, else clamped to 0..1.
void e3dColor_Clamp(float *rgb, int count, bool scale256);

// The text of the built-in default material (operation e3dDO_DEFAULT_MATERIAL).
extern const char *const E3D_DEFAULT_MATERIAL_TEXT;
