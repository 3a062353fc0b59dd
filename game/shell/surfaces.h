#pragma once
// Engine images the game draws into: the texture of a scene material or an engine pixmap,
// wrapped for pixel access, colours, copies between surfaces and FLIC films played frame by
// frame into a material's texture. Surfaces are made by the world and kept in one list that
// the world frees when it is cleared, writing null into every variable registered with them.
// Game thread.

#include <cstdint>

class e3dMaterial;
class e3dTexture;
class ge_World;
struct e3dFlic;

enum ge_SurfaceKind : int32_t {
    GE_SURFACE_NONE = 0,
    GE_SURFACE_MATERIAL = 1, // a scene material; its texture holds the pixels
    GE_SURFACE_PIXMAP = 3,   // an engine pixmap
};

class ge_Surface {
public:
    // A surface over a material (kind 1) or a pixmap (kind 3); sizes from the texture.
    ge_Surface(int32_t kind, void *object);

    void *Lock();
    void Unlock();
    // Material: its Diffuse colour from 0xRRGGBB, then the engine updates the material.
    // Pixmaps need the engine's pixmap record (not there yet): nothing.
    void SetColor(uint32_t colour, int32_t toText);
    uint32_t GetColor(int32_t ignored) const;
    // Material and selector 6: its texture; else null.
    e3dTexture *MaterialTexture(int32_t selector) const;
    // Material and selector 1: the sub-texture frame value of the texture.
    void SetTextureFlag(int32_t selector, int32_t value);
    // Material: the current sub-texture frame (0 without sub-textures).
    int32_t Query(int32_t selector) const;
    // Same size and depth: the rows copied from source. Otherwise nothing.
    void CopyFrom(ge_Surface *source);

    // Films into a material's texture: opened from the texture's folder (whole file in
    // memory, looping when asked); a new frame every divider-th tick.
    e3dFlic *OpenFilm(const char *file, int32_t loop, int32_t divider);
    void StartFilm(e3dFlic *film, int32_t ignored, int32_t divider);
    void RewindFilm();
    int32_t FilmTick();

    int32_t kind;
    void *object;
    int32_t bytesPerPixel = 0;
    int32_t width = 0, height = 0, pitch = 0;
    int32_t frameDivider = 1;
    int32_t frameCountdown = 1;
    e3dFlic *film = nullptr;
    void *font = nullptr;

private:
    e3dMaterial *Material() const;
    e3dTexture *Texture() const;
};

// The world's surface of a scene object: kind 8 the material of that name (a material
// surface), 9 and 10 the texture pixmap of that name (kind 10 also copied onto the screen
// automatically). Null for a name not found and for other kinds. variable (may be null) is
// set to null when the world is cleared.
ge_Surface *ge_GetSurface(ge_World *world, const char *name, int32_t kind, ge_Surface **variable);
// Frees every listed surface, writes null into each registered variable, empties the list.
void ge_FreeSurfaceList();
// Surfaces in the list (tests).
int32_t ge_SurfaceListCount();
