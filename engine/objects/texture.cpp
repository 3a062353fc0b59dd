// The base texture: construction, the texture option block, copying, upload and download, and
// the sub-texture record.

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/image/pixel_conv.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/language/block_tokens.h"
#include "engine/objects/material.h"

#include <cstdlib>
#include <cstring>

// ---- e3dSubTextures ----

void e3dSubTextures::SetFrame(std::int32_t n) {
    // The upper bound is applied first, so an empty set, where n becomes -1, still ends at 0. With
    // four frames, 9 becomes 3 and -2 becomes 0.
    if (n >= frameCount)
        n = frameCount - 1;
    if (n < 0)
        n = 0;
    currentFrame = n;
    timer = 0;
}

// Looks up the sheet that holds the current frame and the frame's offset in it; several frames can
// share a sheet. An index out of range gives null with u and v at 0.
e3dTexture *e3dSubTextures::CurrentFrame(float *u, float *v) const {
    if (u)
        *u = 0.0f;
    if (v)
        *v = 0.0f;
    if (!frames || !sheets || currentFrame < 0 || currentFrame >= frameCount)
        return nullptr;
    const e3dSubTextureFrame &f = frames[currentFrame];
    if (f.sheet < 0 || f.sheet >= sheetCount)
        return nullptr;
    if (u)
        *u = f.u;
    if (v)
        *v = f.v;
    return sheets[f.sheet].texture;
}

e3dTexture *e3dSubTextures::CurrentTexture() const { return CurrentFrame(nullptr, nullptr); }

// Frees the sheets, the textures they own and the frames, but not the record itself: Release and
// CopyTo free that afterwards.
void e3dSubTextures::Free() {
    for (std::int32_t i = 0; sheets && i < sheetCount; ++i) {
        e3dTexture *t = sheets[i].texture;
        if (!t)
            continue;
        t->Release();
        // The texture's pixel format frees a palette it owns when it is destroyed.
        delete t;
    }
    std::free(sheets);
    std::free(frames);
    sheets = nullptr;
    frames = nullptr;
    sheetCount = 0;
}

// ---- e3dTexture ----

e3dTexture::e3dTexture()
    : ownerPath(nullptr), width(0), height(0), pitch(0), weight(0.0f), scaleU(1.0f), scaleV(1.0f),
      blendFactor(1.0f), offsetU(0.0f), offsetIncU(0.0f), offsetV(0.0f), offsetIncV(0.0f),
      rotationAngle(0.0f), rotationCentreU(0.0f), rotationCentreV(0.0f),
      rotationInc(0.0f), colorKeyLow{}, colorKeyHigh{}, pixelFormat(), pixmap(nullptr),
      alphaCompare(-1.0f), userEffectState(0), userEffectNumber(0), userEffectText{},
      subTextures(nullptr), cloneSource(nullptr), userData(nullptr) {
    kind = e3dTAG_TEXTURE;
}

e3dTexture::~e3dTexture() {
    // Release is idempotent; a texture deleted without it still frees what it owns.
    Release();
    // Kept out of Release, because Release returns at once for a clone and a clone's user record
    // still has to go.
    e3dUserRecord_Free(userData);
}

namespace {

constexpr const char *kSubTexturesTag = "material: SubTextures";

// Stores one colour as both ends of the key range. The flag goes on before the numbers are read,
// so a word without three numbers enables the key with the colours already there.
void ReadColorKey(e3dTexture *t, e3dBlockTokens &tokens, bool scale256) {
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    t->flags |= e3dTEX_COLOR_KEY;
    if (!tokens.Floats(rgb, 3))
        return;
    e3dColor_Clamp(rgb, 3, scale256);
    std::memcpy(t->colorKeyLow, rgb, sizeof rgb);
    std::memcpy(t->colorKeyHigh, rgb, sizeof rgb);
}

// The blend modes share one field, so the last word wins: "additive" then "max" leaves only
// e3dTEX_MAX.
void SetBlend(e3dTexture *t, std::uint32_t mode) {
    t->flags = (t->flags & ~std::uint32_t(e3dTEX_BLEND_MASK)) | mode;
}

void Animates(e3dScene *scene, e3dTexture *t, std::uint32_t flag) {
    t->flags |= flag;
    if (scene)
        scene->flags |= e3dSCENE_RI_UPDATE;
}

// "SubTextures": the image name and five numbers into the texture's record.
void ReadSubTextures(e3dTexture *t, e3dBlockTokens &tokens) {
    omm_SetTag(kSubTexturesTag);
    if (!t->subTextures)
        t->subTextures = static_cast<e3dSubTextures *>(std::calloc(1, sizeof(e3dSubTextures)));
    omm_SetTag(nullptr);
    e3dSubTextures *s = t->subTextures;
    if (!tokens.Next() || !s)
        return;
    e3dName_Set(s->imageName, tokens.token.data());
    // Seeded with the present values, so a number that ReadIntArray does not write keeps the old
    // one.
    std::int32_t v[5] = {s->frameCount, s->sheetWidth, s->sheetHeight, s->columns, s->rows};
    tokens.stream->ReadIntArray(v, 5);
    s->frameCount = v[0];
    s->sheetWidth = v[1];
    s->sheetHeight = v[2];
    s->columns = v[3];
    s->rows = v[4];
}

// The effect's name goes through the hook to a number; without a hook the number is -1 and the
// flag stays as it was.
void ReadUserEffect(e3dScene *scene, e3dTexture *t, e3dBlockTokens &tokens) {
    if (!tokens.Next())
        return;
    std::int32_t n =
        e3dMaterialHooks.effectNumber ? e3dMaterialHooks.effectNumber(tokens.token.data()) : -1;
    t->userEffectNumber = n;
    if (n >= 0)
        t->flags |= e3dTEX_USER_EFFECT;
    // Taken whether or not the effect is known, so the rest of the line is not parsed as texture
    // options.
    tokens.stream->ReadLine(t->userEffectText, sizeof t->userEffectText);
    if (scene)
        scene->flags |= e3dSCENE_RI_UPDATE;
}

} // namespace

// Reads words up to the closing brace and returns 1, also for a null stream or when the stream
// ends first; a closing brace with no opening one gives -1. Unknown words are skipped, and options
// are accepted before the opening brace too.
std::int32_t e3dTexture::ReadOptions(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    // An override goes back to the constructor's mapping, blend factor and alpha compare values,
    // while weight, size and key colours stay. Only the clone bit survives in the flags: without
    // it, Release would free sub-textures and a pixmap that the clone does not own.
    if (scene && (scene->flags & e3dSCENE_OVERRIDE)) {
        flags &= e3dTEX_CLONE;
        scaleU = scaleV = 1.0f;
        offsetU = offsetV = offsetIncU = offsetIncV = 0.0f;
        rotationAngle = rotationCentreU = rotationCentreV = rotationInc = 0.0f;
        blendFactor = 1.0f;
        alphaCompare = -1.0f;
    }
    e3dBlockTokens tokens(stream);
    bool opened = false;
    while (tokens.Next()) {
        if (tokens.IsBrace('{')) {
            opened = true;
            continue;
        }
        if (tokens.IsBrace('}'))
            return opened ? 1 : -1;
        if (tokens.Is("Weight"))
            stream->ReadFloat(&weight);
        else if (tokens.Is("Scaling")) {
            stream->ReadFloat(&scaleU);
            stream->ReadFloat(&scaleV);
        } else if (tokens.Is("Offset")) {
            stream->ReadFloat(&offsetU);
            stream->ReadFloat(&offsetV);
            Animates(scene, this, e3dTEX_OFFSET_ANIMATION);
        } else if (tokens.Is("OffsetInc")) {
            stream->ReadFloat(&offsetIncU);
            stream->ReadFloat(&offsetIncV);
            Animates(scene, this, e3dTEX_OFFSET_ANIMATION);
        } else if (tokens.Is("Rotation")) {
            // The centre comes before the angle: "Rotation 0.5 0.5 30" sets the centre (0.5, 0.5)
            // and the angle 30.
            stream->ReadFloat(&rotationCentreU);
            stream->ReadFloat(&rotationCentreV);
            stream->ReadFloat(&rotationAngle);
            Animates(scene, this, e3dTEX_ROTATION_ANIMATION);
        } else if (tokens.Is("RotationInc")) {
            stream->ReadFloat(&rotationInc);
            Animates(scene, this, e3dTEX_ROTATION_ANIMATION);
        } else if (tokens.Is("Size")) {
            stream->ReadInt(&width);
            stream->ReadInt(&height);
        } else if (tokens.Is("Persp") || tokens.Is("Perspective"))
            flags |= e3dTEX_PERSPECTIVE;
        else if (tokens.Is("bilinear"))
            flags |= e3dTEX_BILINEAR;
        else if (tokens.Is("linear"))
            flags &= ~std::uint32_t(e3dTEX_BILINEAR);
        else if (tokens.Is("bumpmod") || tokens.Is("colorkey"))
            ReadColorKey(this, tokens, false);
        else if (tokens.Is("colorkey256"))
            ReadColorKey(this, tokens, true);
        else if (tokens.Is("colorkey_range")) {
            // Low colour first, then high: 0 0 0 0.1 0.2 0.3 puts (0, 0, 0) in the low key and
            // (0.1, 0.2, 0.3) in the high key. As with the single key, the flag is set even if six
            // numbers do not follow.
            float range[6] = {0, 0, 0, 0, 0, 0};
            flags |= e3dTEX_COLOR_KEY;
            if (tokens.Floats(range, 6)) {
                e3dColor_Clamp(range, 6, false);
                std::memcpy(colorKeyLow, range, sizeof colorKeyLow);
                std::memcpy(colorKeyHigh, range + 3, sizeof colorKeyHigh);
            }
        } else if (tokens.Is("alphacmp"))
            stream->ReadFloat(&alphaCompare);
        else if (tokens.Is("envmap"))
            flags |= e3dTEX_ENVIRONMENT_MAP;
        else if (tokens.Is("palettized"))
            flags |= e3dTEX_PALETTIZED;
        else if (tokens.Is("alpha"))
            flags |= e3dTEX_ALPHA;
        else if (tokens.Is("alphakey"))
            flags |= e3dTEX_ALPHA_KEY;
        else if (tokens.Is("hires") || tokens.Is("highres"))
            flags |= e3dTEX_HIGH_RES;
        else if (tokens.Is("modulate"))
            SetBlend(this, e3dTEX_MODULATE);
        else if (tokens.Is("additive"))
            SetBlend(this, e3dTEX_ADDITIVE);
        else if (tokens.Is("max"))
            SetBlend(this, e3dTEX_MAX);
        else if (tokens.Is("average"))
            SetBlend(this, e3dTEX_AVERAGE);
        else if (tokens.Is("enlight"))
            SetBlend(this, e3dTEX_ENLIGHT);
        else if (tokens.Is("blending")) {
            SetBlend(this, e3dTEX_BLENDING);
            stream->ReadFloat(&blendFactor);
        } else if (tokens.Is("alphablending")) {
            SetBlend(this, e3dTEX_ALPHA_BLENDING);
            // Replaces a factor left by an earlier "blending" word.
            blendFactor = 1.0f;
        } else if (tokens.Is("SubTextures"))
            ReadSubTextures(this, tokens);
        else if (tokens.Is("UserEffect"))
            ReadUserEffect(scene, this, tokens);
        else if (tokens.Is("userdata:")) {
            // A second record replaces the first.
            e3dUserRecord_Read(stream, &userData);
        }
    }
    return 1;
}

// The base texture has no pixel memory to hand out, and with this result Upload and Download
// return before converting or calling Unlock.
void *e3dTexture::Lock(std::int32_t) { return nullptr; }
void e3dTexture::Unlock() {}

// A clone borrows its sub-textures and pixmap, so only the owner frees them. The pointers are
// nulled, which makes a repeated call do nothing.
void e3dTexture::Release() {
    if (flags & e3dTEX_CLONE)
        return;
    if (subTextures) {
        subTextures->Free();
        std::free(subTextures);
        subTextures = nullptr;
    }
    if (pixmap) {
        if (e3dMaterialHooks.destroyPixmap)
            e3dMaterialHooks.destroyPixmap(pixmap);
        pixmap = nullptr;
    }
}

e3dTexture *e3dTexture::Clone() { return nullptr; }

// Copies the settings, clone bit and clone source included, but not the pixels, pixmap,
// sub-textures or user record.
void e3dTexture::CopyTo(e3dTexture *other) {
    if (!other || other == this)
        return;
    // This has to run before the flags are overwritten: the target's old clone bit decides whether
    // its sub-textures are its own to free.
    if (!(other->flags & e3dTEX_CLONE) && other->subTextures) {
        other->subTextures->Free();
        std::free(other->subTextures);
    }
    other->flags = flags;
    other->ownerPath = ownerPath;
    other->width = width;
    other->height = height;
    other->pitch = pitch;
    other->weight = weight;
    other->scaleU = scaleU;
    other->scaleV = scaleV;
    other->blendFactor = blendFactor;
    other->offsetU = offsetU;
    other->offsetIncU = offsetIncU;
    other->offsetV = offsetV;
    other->offsetIncV = offsetIncV;
    other->rotationAngle = rotationAngle;
    other->rotationCentreU = rotationCentreU;
    other->rotationCentreV = rotationCentreV;
    other->rotationInc = rotationInc;
    std::memcpy(other->colorKeyLow, colorKeyLow, sizeof colorKeyLow);
    std::memcpy(other->colorKeyHigh, colorKeyHigh, sizeof colorKeyHigh);
    // The copy gets its own palette, so each record frees only its own.
    float *palette = nullptr;
    if (pixelFormat.IsIndexed() && pixelFormat.palette) {
        palette = static_cast<float *>(std::malloc(std::size_t(pixelFormat.PaletteBytes())));
        if (palette)
            std::memcpy(palette, pixelFormat.palette, std::size_t(pixelFormat.PaletteBytes()));
    }
    // The old format is emptied through e3dPixelFormat_Assign first, because the assignment that
    // follows writes over the target's old palette pointer.
    e3dPixelFormat_Assign(&other->pixelFormat, e3dPixelFormat());
    other->pixelFormat = pixelFormat;
    // Overwrites whatever pointer the assignment brought along; if both textures held the same
    // palette, it would be freed twice. When the malloc fails, the copy is left with no palette.
    other->pixelFormat.palette = palette;
    other->alphaCompare = alphaCompare;
    other->userEffectState = userEffectState;
    other->userEffectNumber = userEffectNumber;
    std::memcpy(other->userEffectText, userEffectText, sizeof userEffectText);
    other->cloneSource = cloneSource;
    other->pixmap = nullptr;
    other->subTextures = nullptr;
    e3dUserRecord_Free(other->userData);
    other->userData = nullptr;
}

// Converts the caller's image into the locked memory. Size, format and row pitch of the two sides
// go to the converter separately: pitch is the texture's, rowPitch the caller's.
void e3dTexture::Upload(const void *pixels, std::int32_t w, std::int32_t h,
                        const e3dPixelFormat *format, std::int32_t rowPitch) {
    if (!pixels || !format || w <= 0 || h <= 0)
        return;
    void *memory = Lock(e3dLOCK_WRITE);
    if (!memory)
        return;
    e3dPixelFormat_Convert(pixels, w, h, format, rowPitch, memory, width, height, &pixelFormat,
                           pitch, 0);
    Unlock();
}

void e3dTexture::Download(void *pixels, std::int32_t w, std::int32_t h,
                          const e3dPixelFormat *format, std::int32_t rowPitch) {
    if (!pixels || !format || w <= 0 || h <= 0)
        return;
    void *memory = Lock(e3dLOCK_READ);
    if (!memory)
        return;
    e3dPixelFormat_Convert(memory, width, height, &pixelFormat, pitch, pixels, w, h, format,
                           rowPitch, 0);
    Unlock();
}

// The pixmap is made once and kept, so scene, pixmapName and bind count only while there is none.
// A maker that returns null is asked again at the next call.
e3dObject *e3dTexture::GetPixmap(e3dScene *scene, const char *pixmapName, std::int32_t bind) {
    if (pixmap)
        return pixmap;
    if (!e3dMaterialHooks.makePixmap) {
        // Shared by all textures, so the warning appears once per run and not once per texture.
        static bool logged;
        if (!logged)
            osi_WarningLog("e3dTexture: no maker of texture pixmaps is installed");
        logged = true;
        return nullptr;
    }
    pixmap = e3dMaterialHooks.makePixmap(scene, this, pixmapName, bind);
    return pixmap;
}

void e3dTexture::RefreshPixmap(e3dObject *target) {
    e3dObject *p = target ? target : pixmap;
    if (p && e3dMaterialHooks.refreshPixmap)
        e3dMaterialHooks.refreshPixmap(this, p);
}
