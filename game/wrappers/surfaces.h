#pragma once
// Engine images the game draws into: the texture of a scene material or an engine pixmap,
// wrapped for pixel access, colours, text in an engine font, filled rectangles, copies between
// surfaces, image files, the place of a pixmap on the screen and FLIC films played frame by
// frame into the pixels. Surfaces are made by the world and kept in one list that the world
// frees when it is cleared, writing null into every variable registered with them.
// Positions and sizes are per cent of the pixmap (of the copy link for screen positions);
// colours are packed 0xRRGGBB, 0xAARRGGBB where alpha counts. Game thread.

#include <cstdint>

class e3dMaterial;
class e3dPixmap;
class e3dTexture;
class ge_World;
struct e3dFlic;

enum ge_SurfaceKind : int32_t {
    GE_SURFACE_NONE = 0,
    GE_SURFACE_MATERIAL = 1, // a scene material; its texture holds the pixels
    GE_SURFACE_PIXMAP = 3,   // an engine pixmap (object is its e3dObject address)
};

class ge_Surface {
public:
    // A surface over a material (kind 1) or a pixmap (kind 3); sizes from the texture or the
    // pixmap (0 without pixels).
    ge_Surface(int32_t kind, void *object);

    // The pixels of the texture (writing) or of the pixmap's current frame; null without.
    void *Lock();
    void Unlock();
    // Material: its Diffuse colour from 0xRRGGBB, then the engine updates the material.
    // Pixmap, toText 0: the master colour from 0xAARRGGBB. Pixmap, toText non-zero: the text
    // colour of its font context (when it has one) from 0xRRGGBB, alpha 1.
    void SetColor(uint32_t colour, int32_t toText);
    // 0xRRGGBB of a material's Diffuse colour, 0xAARRGGBB of a pixmap's master colour.
    uint32_t GetColor(int32_t ignored) const;
    // Material and selector 6: its texture; else null.
    e3dTexture *MaterialTexture(int32_t selector) const;
    // Material and selector 1: the sub-texture frame value of the texture. Pixmap and
    // selector 0: value 0 stops its pipeline (so an automatic copy no longer shows it), any
    // other value starts it.
    void SetTextureFlag(int32_t selector, int32_t value);
    // Material: the current sub-texture frame (0 without sub-textures). Pixmap and selector
    // 0: 1 while its pipeline runs.
    int32_t Query(int32_t selector) const;
    // The engine font of that name for text; size (> 0) and spacing (> 0) become the glyph
    // scale and the gap after each glyph. False (logged) for an unknown font.
    bool SetFont(const char *fontName, float size, float spacing);
    // Pixmap with a font: the text drawn at (x, y) in colour (0xRRGGBB). 0.
    float PrintAt(float x, float y, uint32_t colour, const char *format, ...)
        __attribute__((format(printf, 5, 6)));
    // Pixmap with a font: the text laid out from (*x, *y) without drawing; *x and *y receive
    // the pen position after it.
    void PrintWrapped(float *x, float *y, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
    // Pixmap: the rectangle filled with the pixmap's fill colour.
    void FillRect(float x0, float y0, float x1, float y1);
    // Two pixmaps: the whole source scaled into this one. Otherwise, same size and depth:
    // the rows copied from source. Otherwise nothing.
    void CopyFrom(ge_Surface *source);
    // Pixmap: saved as an image file. Loading gives the engine's result (0 for materials).
    void SaveImage(const char *file);
    int32_t LoadImage(const char *file);
    // Pixmap: runs its pipeline with the current world's scene (with an automatic copy: the
    // pixmap is copied onto its link).
    void DrawToScreen();
    // Pixmap with an automatic copy: the copy rectangle's top-left corner, or the whole
    // rectangle with a plain copy at its corner (scaled 0) or the pixmap fitted into it.
    void SetScreenPos(float x, float y);
    void GetScreenPos(float *x, float *y) const;
    void SetScreenRect(uint8_t scaled, float x0, float y0, float x1, float y1);

    // Films into the texture of a material (opened from the texture's folder) or into a
    // pixmap: the whole file in memory, looping when asked; a new frame every divider-th
    // tick. A film made for another size or depth than the surface is not decoded (logged).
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
    void *font = nullptr; // the engine font's address

private:
    e3dMaterial *Material() const;
    e3dTexture *Texture() const;
    e3dPixmap *Pixmap() const;
    // Sizes and depth read again from the texture or the pixmap.
    void ReadSizes();
    bool filmRefused = false; // the mismatch of the current film was logged
};

// The world's surface of a scene object: kind 8 the material of that name (a material
// surface), 9 and 10 the scene texture (pixmap) of that name; kind 10 also sets the pixmap up
// to be copied at (0, 0) onto its target by the scene's current render interface whenever
// its pipeline runs. Null for a name not found (logged) and for other kinds. variable (may be
// null) receives the surface and is set to null when the world is cleared.
ge_Surface *ge_GetSurface(ge_World *world, const char *name, int32_t kind, ge_Surface **variable);
// Frees every listed surface, writes null into each registered variable, empties the list.
void ge_FreeSurfaceList();
// Takes one surface out of the list (its variable set to null) and frees it; null does nothing.
void ge_ReleaseSurface(ge_Surface *surface);
// Forgets variable wherever it is registered: for an owner freed before the world, whose
// surfaces stay listed until the world is cleared.
void ge_ForgetSurfaceVariable(ge_Surface **variable);
// Surfaces in the list (tests).
int32_t ge_SurfaceListCount();
