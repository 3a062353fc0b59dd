#pragma once
// e3dMaterial and e3dTexture, the scene side of materials and textures, and the bases of the
// device's own material and texture classes. The game calls the texture's Lock and Unlock
// through the table and reads the texture's owner path, size, pitch, pixel format and
// sub-texture record, so the order of the operations and of the fields is part of the
// interface between the deliverables. Everything runs on the thread that drives the scene.

#include "base/image/pixel_format.h"
#include "base/text/list.h"
#include "engine/abi/abi.h"
#include "engine/abi/object_layout.h"

#include <cstddef>
#include <cstdint>

class e3dTokenStream;
class RI;
struct e3dScene;
class e3dMaterial;
class e3dTexture;

// Shading models (e3dMaterial::shading).
enum e3dShading : std::uint16_t {
    e3dSHADING_NONE = 0,
    e3dSHADING_LAMBERT = 1,
    e3dSHADING_GOURAUD = 2,
    e3dSHADING_PHONG = 3,
    e3dSHADING_METAL = 4,
};

// Map flags (e3dMaterial::mapFlags).
enum e3dMapFlags : std::uint16_t {
    e3dMAP_TEXTURE = 0x2,
    e3dMAP_LIGHT_MAP = 0x4,
    e3dMAP_BUMP_MAP = 0x8,
    e3dMAP_COPY = 0x10,
};

// Fill modes (e3dMaterial::fill).
enum e3dFill : std::int32_t { e3dFILL_SOLID = 0, e3dFILL_WIREFRAME = 1, e3dFILL_POINTS = 2 };

// The material's flags word: render mode in the low 16 bits, render options in the high 16
// bits. These are the flags-word bits (render option 0x1000 is 0x10000000).
enum e3dMaterialFlags : std::uint32_t {
    e3dMATMODE_LIT = 0x1,
    e3dMATMODE_ENVIRONMENT = 0x4,
    e3dMATMODE_MASK = 0xFFFF,
    e3dMAT_ENVIRONMENT_MAP = 0x10000,
    e3dMAT_TWO_SIDED = 0x20000,
    e3dMAT_WRAP_U = 0x40000,
    e3dMAT_WRAP_V = 0x80000,
    e3dMAT_SUB_MATERIALS = 0x200000,
    e3dMAT_LIGHT_STATUS_MASK = 0x1C00000, // cleared by a light's "ResetStatus"
    e3dMAT_CLAMP = 0x2000000,
    e3dMAT_DISTANCE_DETAIL = 0x4000000,
    e3dMAT_PARTICLES = 0x8000000,
    e3dMAT_DEPTH_WRITE = 0x10000000,
    e3dMAT_DEPTH_TEST = 0x20000000,
    e3dMAT_SORTED = 0x40000000,
    e3dMAT_SHARED = 0x80000000, // renderer data and properties belong to another material
    e3dMAT_OPTIONS_MASK = 0xFFFF0000,
};

// Texture option flags (the texture's flags word).
enum e3dTextureFlags : std::uint32_t {
    e3dTEX_BLEND_MASK = 0xFF,
    e3dTEX_MODULATE = 0x1,
    e3dTEX_AVERAGE = 0x2,
    e3dTEX_MAX = 0x4,
    e3dTEX_ADDITIVE = 0x8,
    e3dTEX_ENLIGHT = 0x10,
    e3dTEX_BLENDING = 0x20,
    e3dTEX_ALPHA_BLENDING = 0x40,
    e3dTEX_BILINEAR = 0x100,
    e3dTEX_COLOR_KEY = 0x200,
    e3dTEX_PERSPECTIVE = 0x400,
    e3dTEX_HIGH_RES = 0x800,
    e3dTEX_PALETTIZED = 0x1000,
    e3dTEX_CLONE = 0x2000,
    e3dTEX_USER_EFFECT = 0x4000,
    e3dTEX_ALPHA = 0x8000,
    e3dTEX_ALPHA_KEY = 0x10000,
    e3dTEX_ENVIRONMENT_MAP = 0x20000,
    e3dTEX_OFFSET_ANIMATION = 0x40000,
    e3dTEX_ROTATION_ANIMATION = 0x80000,
};

// Lock modes of e3dTexture::Lock.
enum e3dTextureLock : std::int32_t {
    e3dLOCK_WRITE = 0,
    e3dLOCK_READ = 1,
    e3dLOCK_PIXMAP = 2,
};

// A draw hook of a material: draws `count` faces of a material group of an object, the
// first at byte offset `first` of its face-index array. The device's result.
using e3dDrawHook = std::int32_t (*)(e3dObject *object, e3dMaterial *material, std::int32_t first,
                                     std::int32_t count);

// One sub-material entry: name, number in the render interface's material list or -1, links.
struct e3dSubMaterial {
    char name[E3D_NAME_SIZE];
    std::int32_t number;
    e3dSubMaterial *prev;
    e3dSubMaterial *next;
};

// The sub-material list: count, capacity of the index table, head, tail, index table.
struct e3dSubMaterialList {
    std::int32_t count;
    std::int32_t capacity;
    e3dSubMaterial *head;
    e3dSubMaterial *tail;
    e3dSubMaterial **index;
};

// Animation frames cut from one image into texture sheets.
struct e3dSubTextureFrame {
    std::int32_t sheet;
    float u, v;
};
struct e3dSubTextureSheet {
    e3dTexture *texture;
    e3dObject *pixmap;
};
struct e3dSubTextures {
    char imageName[E3D_NAME_SIZE];
    std::int32_t sheetWidth, sheetHeight;
    std::int32_t columns, rows;
    std::int32_t currentFrame;
    std::int32_t frameCount;
    std::uint32_t timer;        // reset when the frame is set
    float uStep, vStep;         // 1 / columns, 1 / rows
    e3dSubTextureFrame *frames; // frameCount entries, or null before cutting
    e3dSubTextureSheet *sheets; // sheetCount entries, or null
    std::int32_t sheetCount;

    // n clamped into 0..frameCount-1 (0 without frames); the timer restarts.
    void SetFrame(std::int32_t n);
    // The sheet texture of the current frame, or null before cutting.
    e3dTexture *CurrentTexture() const;
    // The same, with the frame's u and v (0 when there is none).
    e3dTexture *CurrentFrame(float *u, float *v) const;
    // Releases and frees every sheet texture and the tables (not the record itself).
    void Free();
};

// A texture: the options of one texture map. The device's texture derives from it and adds
// its pixels. Kind tag e3dTAG_TEXTURE; the flags word holds e3dTextureFlags.
class e3dTexture : public e3dObject {
public:
    // ---- operations, in slot order (the game calls Lock and Unlock) ----

    // 0: the texture option block after the texture's name. 1, or -1 when a "}" came before
    // any "{" (that "}" closed the enclosing block).
    virtual std::int32_t ReadOptions(e3dScene *scene, e3dTokenStream *stream);
    // 1: the pixel memory (row pitch in `pitch`) or null; mode e3dTextureLock. Null here.
    virtual void *Lock(std::int32_t mode);
    // 2: ends a lock; nothing here.
    virtual void Unlock();
    // 3: frees the sub-textures and the pixmap (nothing for a clone).
    virtual void Release();
    // 4: a copy of the texture that shares its pixels, or null (here).
    virtual e3dTexture *Clone();
    // 5: copies the option fields into other, whose pixmap, sub-textures and user data are
    // cleared.
    virtual void CopyTo(e3dTexture *other);
    // 6: converts and scales an image into the texture's memory (no filtering).
    virtual void Upload(const void *pixels, std::int32_t width, std::int32_t height,
                        const e3dPixelFormat *format, std::int32_t pitch);
    // 7: converts the texture's memory into the image (no filtering).
    virtual void Download(void *pixels, std::int32_t width, std::int32_t height,
                          const e3dPixelFormat *format, std::int32_t pitch);
    // 8: the texture's pixmap, made once; null while the engine has no pixmaps.
    virtual e3dObject *GetPixmap(e3dScene *scene, const char *name, std::int32_t bind);

    // ---- fields, in order ----
    const char *ownerPath; // search path current at creation (not owned), or null
    std::int32_t width, height;
    std::int32_t pitch; // bytes per row, set by the device
    float weight;
    float scaleU, scaleV;
    float blendFactor;
    float offsetU, offsetIncU, offsetV, offsetIncV;
    float rotationAngle; // degrees
    float rotationCentreU, rotationCentreV;
    float rotationInc;
    float colorKeyLow[3];  // 0..1
    float colorKeyHigh[3]; // 0..1
    e3dPixelFormat pixelFormat;
    e3dObject *pixmap;  // e3dTexturePixmap, or null
    float alphaCompare; // -1 when off
    std::int32_t userEffectState;
    std::int32_t userEffectNumber;
    char userEffectText[64];
    e3dSubTextures *subTextures;
    e3dTexture *cloneSource;
    void *userData; // "userdata:" record (malloc'd), or null

    e3dTexture();
    ~e3dTexture() override;
    e3dTexture(const e3dTexture &) = delete;
    e3dTexture &operator=(const e3dTexture &) = delete;

    // Downloads the texture into its pixmap (the given one, or its own). Nothing without one.
    void RefreshPixmap(e3dObject *pixmap);

    // The sub-texture cutter: the frames of the record (numbered image files) fitted into
    // the cells of sheet textures defined through ri; texture gets the record. 1, or -1 when
    // the record cannot be cut (the caller then frees it).
    static std::int32_t MakeSubTextures(e3dSubTextures *sub, RI *ri, e3dScene *scene,
                                        e3dObject *material, e3dTexture *texture);
};

// A material: how the faces of a material group are shaded. The device's material derives
// from it. Kind tag e3dTAG_MATERIAL; the flags word holds e3dMaterialFlags.
class e3dMaterial : public e3dObject {
public:
    // ---- operations, in slot order ----

    // 0: the render mode from shading, options and the current scene's material masks.
    virtual std::uint32_t UpdateRenderFlags();
    // 1: prepares the material for the device; 1 here.
    virtual std::int32_t Define();
    // 2: builds the device's colour table; 1 here.
    virtual std::int32_t MakeColorTable();
    // 3: a new texture of the device named `name` with owner path `path`, or null (here).
    // The material owns the texture.
    virtual e3dTexture *NewTexture(const char *name, const char *path);
    // 4: the state goes to every map with a user effect and to the sub-materials. True when
    // a map took it.
    virtual std::int32_t SetEffectState(e3dScene *scene, std::int32_t state);
    // 5: releases the maps and sub-materials and, unless shared, the renderer data and
    // properties.
    virtual void Destroy();
    // 6: copies the material into other, which shares its renderer data and properties.
    virtual void CopyTo(e3dMaterial *other);

    // ---- fields, in order ----
    std::uint16_t shading;  // e3dShading
    std::uint16_t mapFlags; // e3dMapFlags
    std::int32_t fill;      // e3dFill
    e3dDrawHook firstDrawHook;
    e3dDrawHook secondDrawHook;
    float ambient[3];  // 0.1 each
    float diffuse[3];  // 1 each
    float specular[3]; // 0 each
    float fourthColor[3];
    float shininess, strength;
    std::int32_t transparencyMode; // blend mode of "Transparency", 0 = opaque
    float transparencyValue;       // blend factor of "Transparency"; 1
    float distanceDetail[2];
    float particleParams[2]; // 100, 100
    void *rendererData;      // malloc'd, owned unless e3dMAT_SHARED
    e3dTexture *texture;
    e3dTexture *lightMap;
    e3dTexture *bumpMap;
    e3dSubMaterialList subMaterials;
    e3dList properties; // animatable properties, built on first use
    void *userData;     // "userdata:" record (malloc'd), or null

    e3dMaterial();
    ~e3dMaterial() override;
    e3dMaterial(const e3dMaterial &) = delete;
    e3dMaterial &operator=(const e3dMaterial &) = delete;

    // The material block after the material's name: 1, or 0 after an error line.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // The binary material record after its chunk's tag and name, `size` bytes at `data`:
    // the position after its end mark, or null (logged) for a record that is cut short or
    // whose texture cannot be made.
    const std::uint8_t *ReadBinary(e3dScene *scene, const std::uint8_t *data, std::size_t size);
    // For every sub-material entry, the second draw hook of its material with (object, that
    // material, a, b); the last call's result, or this material (as a word) without entries.
    e3dWord CallSubMaterials(e3dObject *object, std::int32_t a, std::int32_t b);
    // The same with the first draw hook; no result.
    void CallSubMaterialsFirst(e3dObject *object, std::int32_t a, std::int32_t b);

    // Appends a sub-material entry (name cut to 31 characters). Null when memory runs out.
    e3dSubMaterial *AddSubMaterial(const char *name, std::int32_t number);
    // Entry n modulo the count, or null without entries.
    e3dSubMaterial *SubMaterialAt(std::int32_t n) const;
    // Frees every entry and the index table.
    void FreeSubMaterials();
};

// Plain records both deliverables read directly.
static_assert(offsetof(e3dSubMaterial, name) == 0 && offsetof(e3dSubMaterial, number) == 32,
              "sub-material entry: name, then number");
static_assert(offsetof(e3dSubTextures, imageName) == 0 &&
                  offsetof(e3dSubTextures, sheetWidth) == E3D_NAME_SIZE,
              "sub-texture record: image name first");
static_assert(sizeof(e3dSubTextureFrame) == 12, "frame entry: sheet, u, v");

// Four-float colours of the parsers.
struct e3dColor {
    float r, g, b, a;
    void Set(float red, float green, float blue, float alpha) {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }
    void SetBlack() { Set(0.0f, 0.0f, 0.0f, 1.0f); }
};
