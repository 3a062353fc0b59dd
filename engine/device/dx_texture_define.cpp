// Setting a texture up on the Direct3D 7 device (RI_DirectX7::DefineSingleTexture).

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/image/image_file.h"
#include "base/image/pixel_conv.h"
#include "engine/core/engine_state.h"
#include "engine/core/render_limits.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/language/parser.h"
#include "platform/display/display.h"

#include <cstring>
#include <string>

namespace {

// Prepares one texture for drawing: picks its stage states, texel format and size, then gives it a
// surface and an image. RI_DirectX7::DefineSingleTexture makes sure a context is current and calls
// dx_DefineSingleTexture, which does the steps in order. The pool decides between two paths: the
// first texture of a name makes a surface, is filled by FillSurface and joins the pool, while a
// later one takes a reference to that surface. The stage states are set first and adjusted last,
// once the scene and material flags are applied.
enum : std::int32_t {
    kOpSelectArg1 = 2,
    kOpModulate = 4,
    kOpAdd = 7,
    kOpBlendDiffuseAlpha = 12,
    kArgDiffuse = 0,
    kArgTexture = 2,
    kFilterPoint = 1,
    kFilterLinear = 2,
    kAddressClamp = 3,
};

constexpr std::uint32_t kMaterialCopyFinal = 0x100000;
constexpr std::uint32_t kSceneNoPerspective = 0x1000000;
constexpr std::uint32_t kCapsPowerOfTwo = 0x2;
constexpr std::uint32_t kCapsSquareOnly = 0x20;

// Doubles from 1 until v is reached: 300 gives 512, 256 stays 256, and 0 or less gives 1. The
// bound of 1 << 30 stops the shift before it overflows a signed 32-bit value.
std::int32_t NextPowerOfTwo(std::int32_t v) {
    std::int32_t p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// The image file: beside the texture's path first, then as named.
std::string ImageFile(const dx_Texture *t) {
    // A name starting with '/' is taken as a full path, so the owner's path is not put before it.
    if (t->ownerPath && t->ownerPath[0] && t->name[0] != '/') {
        std::string inPath = std::string(t->ownerPath) + "/" + t->name;
        if (e3dImageFile_Check(inPath.c_str(), nullptr, nullptr, nullptr))
            return inPath;
    }
    // This name is returned without a check; the caller finds out whether the file exists.
    return t->name;
}

// Besides the stage states this may write the texture's blendFactor and the material's
// transparencyValue, so that both agree with the blend mode. The material may be null.
void StageStates(dx_Texture *t, e3dMaterial *material) {
    std::int32_t *s = t->stageStates;
    // Point filtering is the starting value; dx_DefineSingleTexture may raise it to linear later.
    s[dx_STAGE_MIN_FILTER] = s[dx_STAGE_MAG_FILTER] = kFilterPoint;
    s[dx_STAGE_RESERVED_1] = 2;
    s[dx_STAGE_RESERVED_2] = 1;
    s[dx_STAGE_ADDRESS] = 0;
    s[dx_STAGE_COLOR_OP] = kOpModulate;
    // Sets the texture as first argument and the diffuse colour as second. The order matters for
    // kOpBlendDiffuseAlpha, which computes arg1 * alpha + arg2 * (1 - alpha) with the diffuse
    // alpha.
    auto texturesOver = [&](std::int32_t op) {
        s[dx_STAGE_COLOR_OP] = op;
        s[dx_STAGE_COLOR_ARG1] = kArgTexture;
        s[dx_STAGE_COLOR_ARG2] = kArgDiffuse;
    };
    switch (t->flags & e3dTEX_BLEND_MASK) {
    case e3dTEX_MODULATE:
        texturesOver(kOpModulate);
        break;
    case e3dTEX_AVERAGE:
        texturesOver(kOpBlendDiffuseAlpha);
        // Equal weights: at alpha 0.5 a texture value of 200 over a diffuse value of 100 gives
        // 150.
        t->blendFactor = 0.5f;
        if (material)
            material->transparencyValue = 0.5f;
        break;
    case e3dTEX_ADDITIVE:
        texturesOver(kOpAdd);
        break;
    case e3dTEX_BLENDING:
        texturesOver(kOpBlendDiffuseAlpha);
        if (material)
            material->transparencyValue = t->blendFactor;
        e3dExtraLog("DX:texture has alpha blending effect");
        break;
    case e3dTEX_ALPHA_BLENDING:
        texturesOver(kOpBlendDiffuseAlpha);
        // A factor of 1 gives the texture colour full weight in the blend.
        t->blendFactor = 1.0f;
        if (material)
            material->transparencyValue = 1.0f;
        e3dExtraLog("DX:texture has alpha blending effect");
        break;
    // Without a known blend mode the operation is modulate, and the colour arguments keep the
    // values they had.
    default:
        break;
    }
    s[dx_STAGE_ALPHA_OP] = kOpModulate;
    s[dx_STAGE_ALPHA_ARG1] = kArgTexture;
    s[dx_STAGE_ALPHA_ARG2] = kArgDiffuse;
}

// Fills the locked surface: cleared for generated and missing images, else the image.
std::int32_t FillSurface(e3dScene *scene, e3dMaterial *material, dx_Texture *t, bool missing,
                         const std::string &file) {
    // A leading '*' marks an image that the program draws itself, so no file is read and the
    // surface starts out cleared.
    bool generated = t->name[0] == '*';
    void *memory = t->Lock(e3dLOCK_WRITE);
    if (!memory) {
        osi_ErrorLog("Cant Lock the texture");
        return 0;
    }
    // Uses the pitch that Lock has just stored, not width times pixel size, because rows of a
    // surface may be padded.
    std::size_t bytes = std::size_t(t->pitch) * std::size_t(t->height);
    if (generated) {
        std::memset(memory, 0, bytes);
        e3dExtraLog("DX:Texture New,image cleaned");
    } else if (missing) {
        std::memset(memory, 0, bytes);
        // The message needs the scene's flag, while the log entry is always written. A missing
        // image is not a failure: the texture stays cleared and the function returns 1.
        if (scene && (scene->flags & e3dSCENE_SHOW_MESSAGES))
            osi_ShowMessage("DX: Texture %s not found!", t->name);
        osi_WarningLog("DX: Warning!! Texture %s not found!", t->name);
        e3dExtraLog("DX:Texture not found!,image cleaned");
    } else {
        if (!e3dImageFile_Load(file.c_str(), t->width, t->height, &t->pixelFormat, memory,
                               t->pitch)) {
            osi_NoteCause();
            // The surface must be unlocked on this early return too, or it would stay locked.
            t->Unlock();
            return 0;
        }
        e3dExtraLog("DX:Texture image loaded");
    }
    if (!generated) {
        if (material && (material->flags & kMaterialCopyFinal))
            osi_WarningLog("copy %s final", t->name);
        else
            osi_WarningLog("rem not used! copy %s final", t->name);
    }
    t->Unlock();
    return 1;
}

} // namespace

// Scene and material may be null; their flags are then taken as unset. A current context is
// required, which RI_DirectX7::DefineSingleTexture provides when there is none.
std::int32_t dx_DefineSingleTexture(e3dScene *scene, e3dMaterial *material, dx_Texture *t) {
    if (!t)
        return 0;
    e3dProgress_Step();
    e3dExtraLog("DX:Initialize Single Texture named %s", t->name);
    dx_Context *context = dx_GetCurrentContext();
    if (!context)
        return 0;

    StageStates(t, material);
    bool alpha = (t->flags & (e3dTEX_ALPHA | e3dTEX_ALPHA_KEY)) != 0;
    if (alpha && e3dExtraLogs)
        osi_ErrorLog("DX:texture has alpha channel");
    // The wish bits add up: an alpha channel or an alpha key both ask for a format with alpha, and
    // the key also sets a bit of its own.
    std::uint32_t wish = (t->flags & e3dTEX_ALPHA) ? (dx_WISH_BASE | dx_WISH_ALPHA) : dx_WISH_BASE;
    if (t->flags & e3dTEX_ALPHA_KEY)
        wish |= dx_WISH_ALPHA | dx_WISH_ALPHA_KEY;
    if (t->flags & e3dTEX_HIGH_RES)
        wish |= dx_WISH_HIGH_RES;
    dx_TexelFormat texel;
    if (!context->FindTexelFormat(wish, &texel)) {
        osi_ErrorLog("DX:no texel format for texture %s", t->name);
        return 0;
    }
    e3dExtraLog("DX:texture has %dbit pf", int(texel.format.bitsPerPixel));
    // This conversion setting lives outside the texture, so it is set back to null when the setup
    // ends.
    e3dPixelConv_SetFastFormat(texel.conversion);

    // Looked up before this texture can be added below. A result equal to t means it is being
    // defined again; another result is the owner whose surface may be shared.
    dx_Texture *earlier = dx_TexturePool_Find(t->name);
    e3dExtraLog("DX:texture loading %s on path %s cd: %s", t->name,
                t->ownerPath ? t->ownerPath : "???", e3dPath_GetCwd());

    // Size.
    bool generated = t->name[0] == '*';
    bool missing = false;
    std::string file;
    std::int32_t width = t->width, height = t->height;
    if (generated) {
        // There is no file to take a size from, so a generated image must bring its own.
        if (width <= 0 || height <= 0) {
            osi_ErrorLog("DX6:Error: Image %s needs a size!", t->name);
            e3dPixelConv_SetFastFormat(nullptr);
            return 0;
        }
    } else if (!earlier) {
        // Runs only when no pool texture has this name. The file's size fills in just the
        // dimensions that are not set, so a size given by the caller wins.
        file = ImageFile(t);
        std::int32_t w = 0, h = 0;
        if (!e3dImageFile_Check(file.c_str(), &w, &h, nullptr))
            missing = true;
        if (width <= 0)
            width = w;
        if (height <= 0)
            height = h;
    }
    // A missing file without a given size leaves 0 here, which becomes a 1 x 1 texture.
    if (width <= 0)
        width = 1;
    if (height <= 0)
        height = 1;
    // On a device with both rules, 300 x 200 first becomes 512 x 256 and then 512 x 512.
    if (context->textureCaps & kCapsPowerOfTwo) {
        width = NextPowerOfTwo(width);
        height = NextPowerOfTwo(height);
    }
    if (context->textureCaps & kCapsSquareOnly)
        width = height = width > height ? width : height;
    // Zeroed first, so that without a device the minimum is 0 and the maximum falls back to 2048.
    device3d::D3DDEVICEDESC7 desc{};
    if (device3d::Direct3DDevice *d = gi7Framework ? gi7Framework->GetD3DDevice() : nullptr)
        d->GetCaps(&desc);
    std::int32_t minW = std::int32_t(desc.dwMinTextureWidth),
                 minH = std::int32_t(desc.dwMinTextureHeight);
    std::int32_t maxW = desc.dwMaxTextureWidth ? std::int32_t(desc.dwMaxTextureWidth) : 2048;
    std::int32_t maxH = desc.dwMaxTextureHeight ? std::int32_t(desc.dwMaxTextureHeight) : 2048;
    // The setting is taken by reference and the clamped value is written back, so the global
    // limits change as well: 4096 on a device that allows 2048 is stored as 2048. A setting of 0
    // or less means no limit but the device's, and is left as it is.
    auto limit = [](std::int32_t &setting, std::int32_t lo, std::int32_t hi) {
        if (setting > 0) {
            setting = setting < lo ? lo : (setting > hi ? hi : setting);
            return setting;
        }
        return hi;
    };
    std::int32_t capW = limit(e3dMaxTextureWidth, minW, maxW);
    std::int32_t capH = limit(e3dMaxTextureHeight, minH, maxH);
    width = width > capW ? capW : width;
    height = height > capH ? capH : height;
    // The minimum is applied last, so it wins over the upper limit.
    width = width < minW ? minW : width;
    height = height < minH ? minH : height;
    e3dExtraLog("DX:Texture size %d %d / min: %d %d max: %d %d", width, height, minW, minH, capW,
                capH);

    // Read now because the branch below clears the flag.
    bool isClone = (t->flags & e3dTEX_CLONE) != 0;
    // A surface of its own goes to the first texture of a name, to the pool's texture itself and
    // to a clone that already holds a surface. Any other texture shares the pool texture's
    // surface.
    if (!earlier || earlier == t || (isClone && t->surface)) {
        bool created = false;
        // A new surface of the wanted size in the texel format; failing to make one is fatal.
        auto newSurface = [&](const char *made) {
            // CreateSurface reads the size from the texture, so it must be set first.
            t->width = width;
            t->height = height;
            if (!t->CreateSurface(texel, 0))
                osi_FatalError("DX:Error Creating Texture Surface");
            if (!t->surface)
                return false;
            e3dPixelFormat_Assign(&t->pixelFormat, texel.format);
            created = true;
            e3dExtraLog("%s", made);
            return true;
        };
        if (!t->surface || isClone) {
            if (t->surface)
                t->surface->Release(); // the clone's reference to the shared surface
            t->surface = nullptr;
            // From here on the texture is an owner. With the flag left set, Release would skip the
            // memory counter and the pool.
            t->flags &= ~std::uint32_t(e3dTEX_CLONE);
            t->cloneSource = nullptr;
            if (!newSurface("DX:Texture Surface Created"))
                return 0;
        } else if (t->width != width || t->height != height ||
                   !t->pixelFormat.Equals(texel.format)) {
            // Must come before newSurface, which overwrites the size and format that Bytes counts
            // from.
            t->Release(); // takes the bytes off the counter and leaves the pool
            if (!newSurface("DX:Texture Surface RiCreated"))
                return 0;
        }
        if (!dx_GetSurfaceDesc(t->surface, nullptr, nullptr, nullptr, &t->pitch, nullptr)) {
            e3dPixelConv_SetFastFormat(nullptr);
            return 0;
        }
        // A surface that is kept because size and format still match was counted and pooled
        // earlier, so only a new one is added.
        if (created) {
            dx_Buffers.textureMemory += t->Bytes();
            dx_TexturePool_Add(t);
            e3dExtraLog("DX:Texture Pool.Add,%d (%d)", int(dx_Buffers.textureMemory),
                        int(t->Bytes()));
        }
        if (!FillSurface(scene, material, t, missing, file)) {
            e3dPixelConv_SetFastFormat(nullptr);
            return 0;
        }
    } else {
        // Another texture of the name owns a surface: this one shares it.
        if (t->surface)
            t->surface->Release();
        // Tells Release to drop only the reference and leave the counter alone.
        t->flags |= e3dTEX_CLONE;
        t->pitch = earlier->pitch;
        e3dPixelFormat_Assign(&t->pixelFormat, earlier->pixelFormat);
        t->pixelFormat.palette = nullptr;
        t->width = earlier->width;
        t->height = earlier->height;
        // The reference added here is the one that Release gives back, so the surface lives on for
        // this clone even when the owner is released first.
        t->surface = earlier->surface;
        if (t->surface)
            t->surface->AddRef();
        t->cloneSource = earlier;
        if (earlier->subTextures)
            t->subTextures = earlier->subTextures;
        e3dExtraLog("DX:Texture Surface Cloned, %d", int(dx_Buffers.textureMemory));
    }

    t->usedScaleU = t->scaleU;
    t->usedScaleV = t->scaleV;
    // On a clone the key goes onto the shared surface, so it holds for the owner too.
    if (t->flags & e3dTEX_COLOR_KEY)
        t->SetColorKey();
    bool clamp = material && (material->flags & e3dMAT_CLAMP);
    // Best quality turns on bilinear filtering and perspective correction, except for materials
    // that clamp.
    if (scene && (scene->flags & e3dSCENE_BEST_QUALITY) && !clamp)
        t->flags |= e3dTEX_BILINEAR | e3dTEX_PERSPECTIVE;
    if (scene && (scene->flags & kSceneNoPerspective))
        t->flags &= ~std::uint32_t(e3dTEX_PERSPECTIVE);
    else if (t->flags & e3dTEX_BILINEAR)
        t->stageStates[dx_STAGE_MIN_FILTER] = t->stageStates[dx_STAGE_MAG_FILTER] = kFilterLinear;
    // Clamping materials show the texture colour alone: selecting the first argument ignores the
    // diffuse colour and replaces the operation chosen by the blend mode.
    if (clamp) {
        t->stageStates[dx_STAGE_ADDRESS] = kAddressClamp;
        t->stageStates[dx_STAGE_COLOR_OP] = kOpSelectArg1;
    }
    e3dPixelConv_SetFastFormat(nullptr);
    e3dExtraLog("DX:Texture setup ok");
    return 1;
}

std::int32_t RI_DirectX7::DefineSingleTexture(e3dScene *scene, e3dObject *material,
                                              e3dObject *texture) {
    auto *t = dynamic_cast<dx_Texture *>(texture);
    if (!t)
        return 0;
    // The device's own context is made current only when there is none, and null is put back
    // afterwards, so the caller finds the state it had. A context that is already current is used
    // as it is.
    dx_Context *previous = dx_GetCurrentContext();
    if (!previous)
        dx_SetCurrentContext(&context);
    std::int32_t result = dx_DefineSingleTexture(scene, dynamic_cast<e3dMaterial *>(material), t);
    if (!previous)
        dx_SetCurrentContext(nullptr);
    return result;
}

e3dObject *RI_DirectX7::FindTexture(const char *name) { return dx_TexturePool_Find(name); }
