// Drawing surfaces over engine images, and films on them.

#include "game/shell/surfaces.h"

#include "base/flic.h"
#include "base/osi_log.h"
#include "engine/abi/material.h"
#include "engine/abi/ops.h"
#include "game/shell/engine_binding.h"
#include "game/shell/ge_display.h"
#include "game/shell/world.h"
#include "platform/os/os.h"

#include <cstring>
#include <string>

// The game has no type information of the engine's classes, so the sanitizer cannot check
// the dynamic types of their objects.
#define GE_ENGINE_OBJECT_ACCESS __attribute__((no_sanitize("vptr")))

namespace {

// Each record owns its surface and keeps the address of the caller's pointer, so that
// ge_FreeSurfaceList can delete the one and clear the other. A registered variable must stay at
// its address until then.
struct ListRecord {
    ge_Surface *surface;
    ge_Surface **variable;
    ListRecord *prev, *next;
};
ListRecord *listHead = nullptr, *listTail = nullptr;
int32_t listCount = 0;

// Appends at the tail, so surfaces are later freed in the order they were made. In an empty list
// listTail is null and the record becomes the head as well.
void AddRecord(ge_Surface *surface, ge_Surface **variable) {
    auto *r = new ListRecord{surface, variable, listTail, nullptr};
    (listTail ? listTail->next : listHead) = r;
    listTail = r;
    ++listCount;
}

// Scales to 0..255 and truncates: 0.5 gives 127.5 and so 127. The mask keeps the low byte, so a
// value above 1 wraps instead of saturating: 2.0 gives 510 and so 254.
uint8_t Channel(float v) {
    return uint8_t(int32_t(v * 255.0f) & 0xFF);
}

} // namespace

// Texture() reads kind and object, which are already set when the body runs. A surface of another
// kind, or a material without a texture, keeps sizes of 0, and CopyFrom then refuses it.
GE_ENGINE_OBJECT_ACCESS ge_Surface::ge_Surface(int32_t k, void *o) : kind(k), object(o) {
    if (kind == GE_SURFACE_MATERIAL)
        if (e3dTexture *t = Texture()) {
            bytesPerPixel = t->pixelFormat.bytesPerPixel;
            width = t->width;
            height = t->height;
            pitch = t->pitch;
        }
}

e3dMaterial *ge_Surface::Material() const {
    // A cast from void* does not adjust the address, so object must have been stored as an
    // e3dMaterial pointer, as ge_GetSurface does.
    return kind == GE_SURFACE_MATERIAL ? static_cast<e3dMaterial *>(object) : nullptr;
}

// Looked up afresh on each call, so a texture changed on the material is picked up at once; width,
// height and depth still date from the constructor.
GE_ENGINE_OBJECT_ACCESS e3dTexture *ge_Surface::Texture() const {
    e3dMaterial *m = Material();
    return m ? m->texture : nullptr;
}

GE_ENGINE_OBJECT_ACCESS void *ge_Surface::Lock() {
    if (e3dTexture *t = Texture()) {
        void *p = t->Lock(e3dLOCK_WRITE);
        // Taken again after locking, because callers step through the rows with the pitch that
        // belongs to this lock.
        pitch = t->pitch;
        return p;
    }
    return nullptr;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::Unlock() {
    if (e3dTexture *t = Texture())
        t->Unlock();
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetColor(uint32_t colour, int32_t) {
    if (e3dMaterial *m = Material()) {
        // Only the low 24 bits count: 0xFF8000 becomes 1.0, 128/255 (about 0.502) and 0.
        m->diffuse[0] = float((colour >> 16) & 0xFF) / 255.0f;
        m->diffuse[1] = float((colour >> 8) & 0xFF) / 255.0f;
        m->diffuse[2] = float(colour & 0xFF) / 255.0f;
        ge_Do(e3dDO_UPDATE_MATERIAL, e3dWord_FromPtr(static_cast<e3dObject *>(m)));
    }
}

GE_ENGINE_OBJECT_ACCESS uint32_t ge_Surface::GetColor(int32_t) const {
    if (e3dMaterial *m = Material())
        return uint32_t(Channel(m->diffuse[0])) << 16 | uint32_t(Channel(m->diffuse[1])) << 8 |
               Channel(m->diffuse[2]);
    return 0;
}

e3dTexture *ge_Surface::MaterialTexture(int32_t selector) const {
    return selector == 6 ? Texture() : nullptr;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetTextureFlag(int32_t selector, int32_t value) {
    e3dTexture *t = Texture();
    // The request goes out only for a texture that has sub-textures; other selectors do nothing.
    if (selector == 1 && t && t->subTextures)
        ge_Do(e3dDO_SET_SUBTEXTURE, e3dWord_FromPtr(static_cast<e3dObject *>(t)),
              e3dWord_FromInt(value));
}

GE_ENGINE_OBJECT_ACCESS int32_t ge_Surface::Query(int32_t) const {
    e3dTexture *t = Texture();
    return t && t->subTextures ? t->subTextures->currentFrame : 0;
}

void ge_Surface::CopyFrom(ge_Surface *source) {
    // Rows are copied as raw bytes without conversion, so size and depth must agree. The test for
    // positive sizes also stops surfaces that never got any from a texture.
    if (!source || source == this || width != source->width || height != source->height ||
        bytesPerPixel != source->bytesPerPixel || width <= 0 || height <= 0)
        return;
    auto *dst = static_cast<uint8_t *>(Lock());
    if (!dst)
        return;
    auto *src = static_cast<const uint8_t *>(source->Lock());
    if (src) {
        // Only the visible pixels of a row are copied, while each side advances by its own pitch:
        // at width 64 and 2 bytes per pixel, 128 bytes move and any padding stays untouched.
        // memmove is used since two surfaces may wrap the same material.
        const size_t row = size_t(width) * size_t(bytesPerPixel);
        for (int32_t y = 0; y < height; ++y)
            std::memmove(dst + size_t(y) * size_t(pitch), src + size_t(y) * size_t(source->pitch),
                         row);
        source->Unlock();
    }
    // Reached also when the source could not be locked, so the target does not stay locked.
    Unlock();
}

GE_ENGINE_OBJECT_ACCESS e3dFlic *ge_Surface::OpenFilm(const char *file, int32_t loop,
                                                      int32_t divider) {
    e3dTexture *t = Texture();
    if (!t || !file)
        return nullptr;
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored after
    // opening; file is resolved against the texture's folder. If that folder cannot be entered,
    // the film is still tried from the current one.
    const bool back = os::GetCurrentDirectory(cwd, sizeof cwd);
    if (t->ownerPath && t->ownerPath[0] && !os::SetCurrentDirectory(t->ownerPath))
        osi_WarningLog("Cannot change to the folder %s", t->ownerPath);
    // The film is opened for the texture's pixel format, size and row pitch, because FilmTick lets
    // it write straight into the locked pixels.
    film = e3dFlic_Open(e3dFLIC_IN_MEMORY | (loop ? e3dFLIC_LOOP : 0), file, &t->pixelFormat,
                        width, height, pitch, 0);
    frameDivider = frameCountdown = divider < 1 ? 1 : divider;
    if (back)
        ge_ChangeDirectory(cwd);
    return film;
}

void ge_Surface::StartFilm(e3dFlic *f, int32_t, int32_t divider) {
    // A null film ends playback, since FilmTick then returns early; any other starts from its
    // beginning with a full countdown.
    film = f;
    frameDivider = frameCountdown = divider < 1 ? 1 : divider;
    if (film)
        e3dFlic_Rewind(film);
}

void ge_Surface::RewindFilm() {
    if (film)
        e3dFlic_Rewind(film);
}

int32_t ge_Surface::FilmTick() {
    if (!film)
        return 1;
    // With a divider of 3 the countdown goes 3, 2, 1: two ticks return here, and the third reaches
    // 0, reloads 3 and shows a frame. A divider of 1 shows one on each tick.
    if (frameCountdown >= 1) {
        if (--frameCountdown > 0)
            return 1;
        frameCountdown = frameDivider;
    }
    // Without a lock the film does not advance, so no frame is lost; the next attempt comes after
    // another full countdown.
    if (void *pixels = Lock()) {
        e3dFlic_NextFrame(film, pixels);
        Unlock();
    }
    return 1;
}

GE_ENGINE_OBJECT_ACCESS ge_Surface *ge_GetSurface(ge_World *world, const char *name, int32_t kind,
                                                  ge_Surface **variable) {
    // These early returns, like a name not found below, leave variable as it was and add no
    // record.
    if (!world || !world->scene || !name)
        return nullptr;
    ge_Surface *surface = nullptr;
    const e3dWord scene = e3dWord_FromPtr(world->scene);
    switch (kind) {
    case 8: {
        const e3dWord m = ge_Do(e3dDO_FIND_MATERIAL, scene, 0, e3dWord_FromPtr(name));
        if (!m)
            return nullptr;
        // The engine's word holds an e3dObject pointer. It is converted to e3dMaterial before it
        // becomes void*, which Material() relies on.
        surface = new ge_Surface(GE_SURFACE_MATERIAL,
                                 static_cast<e3dMaterial *>(e3dWord_Ptr<e3dObject>(m)));
        break;
    }
    case 9:
    case 10: {
        const e3dWord p = ge_Do(e3dDO_FIND_TEXTURE, scene, 0, e3dWord_FromPtr(name));
        if (!p)
            return nullptr;
        // The pixmap's fields (automatic copy, colours, fonts) wait for the engine's pixmaps.
        surface = new ge_Surface(GE_SURFACE_PIXMAP, e3dWord_Ptr<void>(p));
        break;
    }
    default:
        // An unknown kind goes on with a null surface: it still gets a record, and variable is set
        // to null.
        break;
    }
    AddRecord(surface, variable);
    if (variable)
        *variable = surface;
    return surface;
}

void ge_FreeSurfaceList() {
    for (ListRecord *r = listHead; r;) {
        // Read before the record is deleted. Pointers obtained from ge_GetSurface but not
        // registered are left dangling by this loop.
        ListRecord *next = r->next;
        if (r->variable)
            *r->variable = nullptr;
        delete r->surface;
        delete r;
        r = next;
    }
    // Without this the next AddRecord would link to a deleted record.
    listHead = listTail = nullptr;
    listCount = 0;
}

int32_t ge_SurfaceListCount() { return listCount; }
