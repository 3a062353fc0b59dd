#pragma once
// Pixmap classes and helpers of the renderer: the display pixmap, the factory behind
// RI::NewPixmap, the scene-texture lookup of the pipelines and the scene-language hooks.
// Render thread only.

#include "engine/abi/pixmap_layout.h"

#include <cstdint>

class e3dTexture;
class giWindow;

// The engine's default pixmap format (32-bit ARGB).
const e3dPixelFormat &e3dPixmap_DefaultFormat();

// A pixmap over a display's back surface; it never owns pixels. Lock locks the display.
class e3dDisplayPixmap : public e3dPixmap {
public:
    giWindow *display;

    explicit e3dDisplayPixmap(giWindow *display);
    std::uint8_t *Lock(std::int32_t mode, std::int32_t frame) override;
    void Unlock(std::int32_t mode, std::int32_t frame) override;
    // Takes size, pitch and format from the display; the arguments are ignored.
    std::int32_t Create(const e3dPixelFormat *format, std::int32_t width, std::int32_t height,
                        std::int32_t pitch, const float *colour, std::uint8_t *pixels,
                        std::int32_t kind, std::int32_t frames, std::int32_t ignored) override;
};

// The display a kind-1 pixmap of ri draws on: its attached one, else the one it opened, else
// the engine's display (may be null).
giWindow *e3dPixmap_DisplayOf(RI *ri);
// A new pixmap of kind for ri: kind 1 over ri's display (its attached one, else the one it
// opened, else the engine's display), else a plain pixmap. The caller names, tags and links it.
e3dPixmap *e3dPixmap_New(RI *ri, std::int32_t kind);
// The pixmap whose header this is, or null when it is no pixmap.
e3dPixmap *e3dPixmap_FromObject(e3dObject *object);
// The live pixmap at a caller's address, or null.
e3dPixmap *e3dPixmap_Known(const void *address);
// The scene texture pixmap named name (the scene's prefix put before it), or null.
e3dPixmap *e3dPixmap_Find(e3dScene *scene, const char *name);
// The texture pixmap hooks of e3dMaterialHooks (make, destroy, refresh).
void e3dPixmap_InstallTextureHooks();
// Puts the texture's pixmap, made before the texture had its device surface, over that
// surface now (bound, or with its own pixels at the texture's size). Nothing when object is
// no texture pixmap of that texture, or one already bound or with pixels of its own.
void e3dPixmap_BindToTexture(e3dScene *scene, e3dTexture *texture, e3dObject *object);

// Rounds x down to a multiple of a (toward zero); a 0 gives x.
float e3dRoundDown(float x, float a);
float e3dCeil(float x);
