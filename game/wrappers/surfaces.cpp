// Drawing surfaces over engine images, and films on them.

#include "game/wrappers/surfaces.h"

#include "base/core/osi_log.h"
#include "base/image/flic.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/pixmap_layout.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The game has no type information of the engine's classes, so the sanitizer cannot check
// the dynamic types of their objects.
#define GE_ENGINE_OBJECT_ACCESS __attribute__((no_sanitize("vptr")))

namespace {

// One record per successful lookup in ge_GetSurface. The record owns the surface; variable is the
// caller's own pointer and may be null. A registered variable must stay in memory until its record
// goes or ge_ForgetSurfaceVariable detaches it, because freeing writes null through it.
struct ListRecord {
    ge_Surface *surface;
    ge_Surface **variable;
    ListRecord *prev, *next;
};
// Head and tail are both null when the list is empty, and listCount changes together with the
// links. The list is shared by all worlds.
ListRecord *listHead = nullptr, *listTail = nullptr;
int32_t listCount = 0;

// Appends at the tail, so the list keeps the order in which surfaces were made. With an empty list
// the new record becomes the head as well.
void AddRecord(ge_Surface *surface, ge_Surface **variable) {
    auto *r = new ListRecord{surface, variable, listTail, nullptr};
    (listTail ? listTail->next : listHead) = r;
    listTail = r;
    ++listCount;
}

// Turns a 0..1 float into a byte by truncating, so 0.5 gives 127.5 and then 127. The mask wraps
// instead of clamping: 2.0 gives 510, which becomes 254.
uint8_t Channel(float v) { return uint8_t(int32_t(v * 255.0f) & 0xFF); }

// The byte at the given shift as a 0..1 float: for 0xFF8000, shift 16 gives 1.0, shift 8 gives 128
// / 255 = 0.502 and shift 0 gives 0.
float Unit(uint32_t colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

// Casts to e3dObject before making the word, because the engine identifies a pixmap by its
// e3dObject address, which can differ from the e3dPixmap one.
e3dWord Word(const e3dPixmap *p) { return e3dWord_FromPtr(static_cast<const e3dObject *>(p)); }

// Longer formatted text is cut by vsnprintf to 4095 characters and a terminator.
constexpr int32_t kTextSize = 4096;

} // namespace

// The void pointer loses its type, so the caller must pass what the kind expects: an e3dMaterial
// address for a material, an e3dObject address for a pixmap. Material() and Pixmap() cast back on
// that assumption.
ge_Surface::ge_Surface(int32_t k, void *o) : kind(k), object(o) { ReadSizes(); }

// Clears all four values first, so a material without a texture or a pixmap without pixels ends
// with zero sizes. CopyFrom and OpenFilm rely on this to turn away surfaces that have no pixels.
GE_ENGINE_OBJECT_ACCESS void ge_Surface::ReadSizes() {
    bytesPerPixel = width = height = pitch = 0;
    if (e3dTexture *t = Texture()) {
        bytesPerPixel = t->pixelFormat.bytesPerPixel;
        width = t->width;
        height = t->height;
        pitch = t->pitch;
    } else if (e3dPixmap *p = Pixmap()) {
        if (!p->pixels)
            return; // a pixmap without pixels draws nothing
        const e3dPixelFormat *f = p->Format();
        bytesPerPixel = f ? f->bytesPerPixel : 0;
        width = int32_t(p->width);
        height = int32_t(p->height);
        pitch = int32_t(p->pitch);
    }
}

GE_ENGINE_OBJECT_ACCESS e3dMaterial *ge_Surface::Material() const {
    return kind == GE_SURFACE_MATERIAL ? static_cast<e3dMaterial *>(object) : nullptr;
}

GE_ENGINE_OBJECT_ACCESS e3dTexture *ge_Surface::Texture() const {
    e3dMaterial *m = Material();
    return m ? m->texture : nullptr;
}

// Goes back through e3dObject, the type the address was stored as, before casting down to
// e3dPixmap. A direct cast from void would give a wrong pointer if the base does not sit at the
// start.
GE_ENGINE_OBJECT_ACCESS e3dPixmap *ge_Surface::Pixmap() const {
    return kind == GE_SURFACE_PIXMAP && object
               ? static_cast<e3dPixmap *>(static_cast<e3dObject *>(object))
               : nullptr;
}

// A non-null result must be followed by Unlock. For a pixmap both calls use currentFrame, so the
// frame must not change in between.
GE_ENGINE_OBJECT_ACCESS void *ge_Surface::Lock() {
    if (e3dTexture *t = Texture()) {
        void *p = t->Lock(e3dLOCK_WRITE);
        // Refreshes the pitch, so that CopyFrom and FilmTick step through the rows with the value
        // the texture has while locked.
        pitch = t->pitch;
        return p;
    }
    if (e3dPixmap *p = Pixmap())
        return p->Lock(0, int32_t(p->currentFrame));
    return nullptr;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::Unlock() {
    if (e3dTexture *t = Texture())
        t->Unlock();
    else if (e3dPixmap *p = Pixmap())
        p->Unlock(0, int32_t(p->currentFrame));
}

// Text colour is written only into an existing font context; without one the call changes nothing,
// which is why PrintAt sets the font first. Alpha is ignored for materials and text.
GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetColor(uint32_t colour, int32_t toText) {
    if (e3dMaterial *m = Material()) {
        m->diffuse[0] = Unit(colour, 16);
        m->diffuse[1] = Unit(colour, 8);
        m->diffuse[2] = Unit(colour, 0);
        // The engine is told after all three channels are written, so it updates the material once
        // with the complete colour.
        ge_Do(e3dDO_UPDATE_MATERIAL, e3dWord_FromPtr(static_cast<e3dObject *>(m)));
    } else if (e3dPixmap *p = Pixmap()) {
        if (!toText) {
            // Stored as red, green, blue, alpha, while the packed value has alpha on top:
            // 0x80FF0000 becomes {1, 0, 0, 0.502}.
            const float c[4] = {Unit(colour, 16), Unit(colour, 8), Unit(colour, 0),
                                Unit(colour, 24)};
            std::memcpy(p->masterColor, c, sizeof c);
        } else if (e3dFontContext *fc = p->fontContext) {
            // The glyphs take the context's master colour when drawn; both say the same.
            const float c[4] = {Unit(colour, 16), Unit(colour, 8), Unit(colour, 0), 1.0f};
            std::memcpy(fc->color, c, sizeof c);
            std::memcpy(fc->masterColor, c, sizeof c);
        }
    }
}

// For a pixmap this reads the master colour, so a text colour set through SetColor with toText
// non-zero does not show up here.
GE_ENGINE_OBJECT_ACCESS uint32_t ge_Surface::GetColor(int32_t) const {
    if (e3dMaterial *m = Material())
        return uint32_t(Channel(m->diffuse[0])) << 16 | uint32_t(Channel(m->diffuse[1])) << 8 |
               Channel(m->diffuse[2]);
    if (e3dPixmap *p = Pixmap())
        return uint32_t(Channel(p->masterColor[3])) << 24 |
               uint32_t(Channel(p->masterColor[0])) << 16 |
               uint32_t(Channel(p->masterColor[1])) << 8 | Channel(p->masterColor[2]);
    return 0;
}

e3dTexture *ge_Surface::MaterialTexture(int32_t selector) const {
    return selector == 6 ? Texture() : nullptr;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetTextureFlag(int32_t selector, int32_t value) {
    if (e3dPixmap *p = Pixmap()) {
        // The engine flag means off, hence the inversion: a non-zero value clears the bit and zero
        // sets it.
        if (selector == 0)
            p->flags = value ? p->flags & ~uint32_t(e3dPIXMAP_OFF) : p->flags | e3dPIXMAP_OFF;
        return;
    }
    e3dTexture *t = Texture();
    // A texture without sub-textures is left alone. The value goes to the engine without a range
    // check here.
    if (selector == 1 && t && t->subTextures)
        ge_Do(e3dDO_SET_SUBTEXTURE, e3dWord_FromPtr(static_cast<e3dObject *>(t)),
              e3dWord_FromInt(value));
}

// The selector matters only for pixmaps; a material answers with its sub-texture frame whatever is
// asked.
GE_ENGINE_OBJECT_ACCESS int32_t ge_Surface::Query(int32_t selector) const {
    if (e3dPixmap *p = Pixmap())
        return selector == 0 && !(p->flags & e3dPIXMAP_OFF) ? 1 : 0;
    e3dTexture *t = Texture();
    return t && t->subTextures ? t->subTextures->currentFrame : 0;
}

// On failure the earlier font stays in place. On success the font is remembered even for a
// material surface, though only pixmaps have a context to set up.
GE_ENGINE_OBJECT_ACCESS bool ge_Surface::SetFont(const char *fontName, float size, float spacing) {
    const e3dWord f = fontName ? ge_Do(e3dDO_FIND_FONT, 0, 0, e3dWord_FromPtr(fontName)) : 0;
    if (!f) {
        osi_WarningLog("surface: no font %s", fontName ? fontName : "(null)");
        return false;
    }
    font = e3dWord_Ptr<void>(f);
    e3dPixmap *p = Pixmap();
    if (!p)
        return true;
    // The context also takes the font when it holds another one: the engine would reset the
    // size to the new font's own at the next print.
    if (!p->fontContext || static_cast<const void *>(p->fontContext->font) != font)
        ge_Do(e3dDO_SET_TEXT_FONT, Word(p), 0, 0, f);
    if (e3dFontContext *fc = p->fontContext) {
        // Zero or negative values keep what the context already has, so a caller can change the
        // font without touching size or spacing.
        if (size > 0.0f)
            fc->scaleX = fc->scaleY = size;
        if (spacing > 0.0f)
            fc->interCharMult = spacing;
    }
    return true;
}

// Positions are per cent and the engine takes fractions, so x = 50 is passed as 0.5. Does nothing
// before a successful SetFont.
GE_ENGINE_OBJECT_ACCESS float ge_Surface::PrintAt(float x, float y, uint32_t colour,
                                                  const char *format, ...) {
    e3dPixmap *p = Pixmap();
    if (!p || !font || !format)
        return 0.0f;
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Must come before SetColor, which needs a font context to write the text colour into.
    if (!p->fontContext)
        ge_Do(e3dDO_SET_TEXT_FONT, Word(p), 0, 0, e3dWord_FromPtr(font));
    SetColor(colour, 1);
    ge_Do(e3dDO_DRAW_TEXT, Word(p), 0, e3dWord_FromPtr(text), e3dWord_FromPtr(font),
          e3dWord_FromFloat(x * 0.01f), e3dWord_FromFloat(y * 0.01f), e3dWord_FromFloat(2.0f));
    return 0.0f;
}

// Differs from PrintAt in the last value passed, 0 instead of 2, which makes the engine lay the
// text out without drawing it. The colour is not touched.
GE_ENGINE_OBJECT_ACCESS void ge_Surface::PrintWrapped(float *x, float *y, const char *format, ...) {
    e3dPixmap *p = Pixmap();
    if (!p || !font || !format || !x || !y)
        return;
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!p->fontContext)
        ge_Do(e3dDO_SET_TEXT_FONT, Word(p), 0, 0, e3dWord_FromPtr(font));
    ge_Do(e3dDO_DRAW_TEXT, Word(p), 0, e3dWord_FromPtr(text), e3dWord_FromPtr(font),
          e3dWord_FromFloat(*x * 0.01f), e3dWord_FromFloat(*y * 0.01f), e3dWord_FromFloat(0.0f));
    // The pen comes back as fractions and is turned into per cent: 0.25 becomes 25. Without a
    // context *x and *y keep their input values, so successive calls can chain from the returned
    // position.
    if (e3dFontContext *fc = p->fontContext) {
        *x = fc->penX * 100.0f;
        *y = fc->penY * 100.0f;
    }
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::FillRect(float x0, float y0, float x1, float y1) {
    e3dPixmap *p = Pixmap();
    if (p && ge_Engine.DoA)
        ge_Engine.DoA(e3dDOA_CLEAR, e3dWord_FromFloat(x0 * 0.01f), e3dWord_FromFloat(y0 * 0.01f),
                      e3dWord_FromFloat(x1 * 0.01f), e3dWord_FromFloat(y1 * 0.01f), 0, 0, 0, 0,
                      Word(p), 0, 0, 0, 0, 0);
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::CopyFrom(ge_Surface *source) {
    if (!source || source == this)
        return;
    // The engine does the scaling here, from the whole source to the whole target (0..1 both
    // ways), so sizes and depths may differ.
    if (Pixmap() && source->Pixmap()) {
        if (ge_Engine.DoA)
            ge_Engine.DoA(e3dDOA_FIT, 0, 0, e3dWord_FromFloat(1.0f), e3dWord_FromFloat(1.0f), 0, 0,
                          0, 0, Word(Pixmap()), Word(source->Pixmap()), 0, 0, 0, 0);
        return;
    }
    // The plain row copy cannot convert anything, so width, height and depth must agree. Only the
    // pitches may differ.
    if (width != source->width || height != source->height ||
        bytesPerPixel != source->bytesPerPixel || width <= 0 || height <= 0)
        return;
    auto *dst = static_cast<uint8_t *>(Lock());
    if (!dst)
        return;
    auto *src = static_cast<const uint8_t *>(source->Lock());
    // Each surface is unlocked only if its own lock succeeded: when the source fails, the target
    // is still unlocked below.
    if (src) {
        // Only the visible part of a row is copied, not its padding: 64 pixels of 4 bytes are 256
        // bytes even when the pitch is larger. Each side steps by its own pitch.
        const size_t row = size_t(width) * size_t(bytesPerPixel);
        for (int32_t y = 0; y < height; ++y)
            std::memmove(dst + size_t(y) * size_t(pitch), src + size_t(y) * size_t(source->pitch),
                         row);
        source->Unlock();
    }
    Unlock();
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::SaveImage(const char *file) {
    if (e3dPixmap *p = Pixmap(); p && file)
        ge_Do(e3dDO_SAVE_IMAGE, Word(p), 0, e3dWord_FromPtr(file));
}

// Sizes are read again whatever the result. If they change, a film opened for the old size no
// longer matches and FilmTick refuses it.
GE_ENGINE_OBJECT_ACCESS int32_t ge_Surface::LoadImage(const char *file) {
    e3dPixmap *p = Pixmap();
    if (!p || !file)
        return 0;
    const int32_t loaded = int32_t(ge_Do(e3dDO_LOAD_IMAGE, Word(p), 0, e3dWord_FromPtr(file)));
    ReadSizes(); // a pixmap without pixels takes the image's
    return loaded;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::DrawToScreen() {
    e3dPixmap *p = Pixmap();
    ge_World *world = ge_Display.currentWorld;
    if (p)
        ge_Do(e3dDO_RUN_PIXMAP, Word(p), 0, 0,
              e3dWord_FromPtr(world ? static_cast<void *>(world->scene) : nullptr));
}

// Moves only the top-left corner; rect[2] and rect[3] stay, so with a fitted copy this also
// changes the size of the rectangle. Without the automatic copy there is no copy rectangle to
// write.
GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetScreenPos(float x, float y) {
    e3dPixmap *p = Pixmap();
    if (p && (p->flags & e3dPIXMAP_AUTOCOPY)) {
        p->pipeline.copy.rect[0] = x * 0.01f;
        p->pipeline.copy.rect[1] = y * 0.01f;
    }
}

// Leaves both outputs untouched when the pixmap has no automatic copy, so the caller should give
// them a value first.
GE_ENGINE_OBJECT_ACCESS void ge_Surface::GetScreenPos(float *x, float *y) const {
    e3dPixmap *p = Pixmap();
    if (!p || !(p->flags & e3dPIXMAP_AUTOCOPY))
        return;
    if (x)
        *x = p->pipeline.copy.rect[0] * 100.0f;
    if (y)
        *y = p->pipeline.copy.rect[1] * 100.0f;
}

GE_ENGINE_OBJECT_ACCESS void ge_Surface::SetScreenRect(uint8_t scaled, float x0, float y0, float x1,
                                                       float y1) {
    e3dPixmap *p = Pixmap();
    if (!p || !(p->flags & e3dPIXMAP_AUTOCOPY))
        return;
    e3dPixmapAutoCopy &c = p->pipeline.copy;
    c.rect[0] = x0 * 0.01f;
    c.rect[1] = y0 * 0.01f;
    c.rect[2] = x1 * 0.01f;
    c.rect[3] = y1 * 0.01f;
    c.kind = scaled ? e3dAUTOCOPY_FIT_INTO_LINK : e3dAUTOCOPY_TO_LINK;
}

// The surface keeps a plain pointer to the film and deleting the surface does not close it, so the
// film remains the caller's to manage. A failed open leaves film null, and FilmTick then does
// nothing.
GE_ENGINE_OBJECT_ACCESS e3dFlic *ge_Surface::OpenFilm(const char *file, int32_t loop,
                                                      int32_t divider) {
    if (!file)
        return nullptr;
    const uint32_t flags = e3dFLIC_IN_MEMORY | (loop ? uint32_t(e3dFLIC_LOOP) : 0u);
    if (e3dPixmap *p = Pixmap()) {
        // A pixmap has no folder of its own: the film is found from the current one.
        const e3dPixelFormat *f = p->Format();
        if (!f || width <= 0 || height <= 0)
            return nullptr;
        film = e3dFlic_Open(flags, file, f, width, height, pitch, 0);
        // A divider below 1 counts as 1. Starting the countdown at the divider puts the first
        // frame on the divider-th tick: with 3, frames come on ticks 3, 6 and 9.
        frameDivider = frameCountdown = divider < 1 ? 1 : divider;
        filmRefused = false;
        return film;
    }
    e3dTexture *t = Texture();
    if (!t)
        return nullptr;
    char cwd[4096];
    // The folder is process-wide, so it is saved here and restored after the open, but only if it
    // could be read. A failed change is logged and the film is still tried from the current
    // folder.
    const bool back = os::GetCurrentDirectory(cwd, sizeof cwd);
    if (t->ownerPath && t->ownerPath[0] && !os::SetCurrentDirectory(t->ownerPath))
        osi_WarningLog("Cannot change to the folder %s", t->ownerPath);
    film = e3dFlic_Open(flags, file, &t->pixelFormat, width, height, pitch, 0);
    frameDivider = frameCountdown = divider < 1 ? 1 : divider;
    filmRefused = false;
    if (back)
        ge_ChangeDirectory(cwd);
    return film;
}

// Plays an already open film from its start; null detaches the current one. Clearing filmRefused
// lets a mismatch of the new film be logged once.
void ge_Surface::StartFilm(e3dFlic *f, int32_t, int32_t divider) {
    film = f;
    frameDivider = frameCountdown = divider < 1 ? 1 : divider;
    filmRefused = false;
    if (film)
        e3dFlic_Rewind(film);
}

void ge_Surface::RewindFilm() {
    if (film)
        e3dFlic_Rewind(film);
}

GE_ENGINE_OBJECT_ACCESS int32_t ge_Surface::FilmTick() {
    if (!film)
        return 1;
    // With a divider of 2, the first tick goes from 2 to 1 and returns; the second reaches 0,
    // resets to 2 and draws.
    if (frameCountdown >= 1) {
        if (--frameCountdown > 0)
            return 1;
        frameCountdown = frameDivider;
    }
    // Locked before the size check because Lock refreshes the pitch that the check compares.
    void *pixels = Lock();
    if (!pixels)
        return 1;
    // The film writes its own rows: one made for another surface would run past these.
    if (film->width != width || film->height != height || film->pitch > pitch ||
        film->format.bytesPerPixel != bytesPerPixel) {
        if (!filmRefused)
            osi_WarningLog("surface: a film of %dx%d (%d bytes a pixel) does not fit %dx%d (%d)",
                           film->width, film->height, int(film->format.bytesPerPixel), width,
                           height, bytesPerPixel);
        // Keeps the warning to one per film, since this runs every tick. The film is not advanced,
        // and the unlock below runs in both cases.
        filmRefused = true;
    } else {
        e3dFlic_NextFrame(film, pixels);
    }
    Unlock();
    return 1;
}

// Each call makes a new wrapper, even for an image that already has one. A name not found returns
// before anything is listed and leaves variable as it was.
GE_ENGINE_OBJECT_ACCESS ge_Surface *ge_GetSurface(ge_World *world, const char *name, int32_t kind,
                                                  ge_Surface **variable) {
    if (!world || !world->scene || !name)
        return nullptr;
    ge_Surface *surface = nullptr;
    const e3dWord scene = e3dWord_FromPtr(world->scene);
    switch (kind) {
    case 8: {
        const e3dWord m = ge_Do(e3dDO_FIND_MATERIAL, scene, 0, e3dWord_FromPtr(name));
        if (!m) {
            osi_WarningLog("surface: no material %s", name);
            return nullptr;
        }
        surface = new ge_Surface(GE_SURFACE_MATERIAL,
                                 static_cast<e3dMaterial *>(e3dWord_Ptr<e3dObject>(m)));
        break;
    }
    case 9:
    case 10: {
        const e3dWord w = ge_Do(e3dDO_FIND_TEXTURE, scene, 0, e3dWord_FromPtr(name));
        if (!w) {
            osi_WarningLog("surface: no texture %s", name);
            return nullptr;
        }
        auto *p = static_cast<e3dPixmap *>(e3dWord_Ptr<e3dObject>(w));
        // Only a warning: the surface is still made, with zero sizes, and LoadImage can give it
        // pixels later.
        if (!p->pixels)
            osi_WarningLog("surface: texture %s has no pixels", name);
        if (kind == 10) {
            // Copied at (0, 0) onto its target whenever its pipeline runs.
            if (!p->target)
                osi_WarningLog("surface: texture %s has no target to be shown on", name);
            // Cleared before the copy settings are written, so nothing from an earlier pipeline
            // setup remains; the order must stay.
            std::memset(p->pipeline.text, 0, sizeof p->pipeline.text);
            p->flags |= e3dPIXMAP_AUTOCOPY;
            e3dPixmapAutoCopy &c = p->pipeline.copy;
            c.link = p->target;
            c.ri = world->scene->currentRI;
            c.kind = e3dAUTOCOPY_TO_LINK;
            c.rect[0] = c.rect[1] = 0.0f;
            c.rect[2] = c.rect[3] = 1.0f;
        }
        // Stored as the e3dObject address, which is what Pixmap() casts back from.
        surface =
            new ge_Surface(GE_SURFACE_PIXMAP, static_cast<void *>(static_cast<e3dObject *>(p)));
        break;
    }
    default:
        break;
    }
    AddRecord(surface, variable);
    if (variable)
        *variable = surface;
    return surface;
}

// Variables are nulled before their surface is deleted, so owners see null instead of a dangling
// pointer. The next link is read first because the record itself is deleted.
void ge_FreeSurfaceList() {
    for (ListRecord *r = listHead; r;) {
        ListRecord *next = r->next;
        if (r->variable)
            *r->variable = nullptr;
        delete r->surface;
        delete r;
        r = next;
    }
    listHead = listTail = nullptr;
    listCount = 0;
}

// A surface that is not in the list is still deleted, so the pointer must come from new and must
// not be used afterwards.
void ge_ReleaseSurface(ge_Surface *surface) {
    if (!surface)
        return;
    for (ListRecord *r = listHead; r; r = r->next) {
        if (r->surface != surface)
            continue;
        (r->prev ? r->prev->next : listHead) = r->next;
        (r->next ? r->next->prev : listTail) = r->prev;
        if (r->variable)
            *r->variable = nullptr;
        delete r;
        --listCount;
        break;
    }
    delete surface;
}

// Compares the address of the variable, not the surface in it, and goes through the whole list
// because one variable can be registered with several surfaces.
void ge_ForgetSurfaceVariable(ge_Surface **variable) {
    if (!variable)
        return;
    for (ListRecord *r = listHead; r; r = r->next)
        if (r->variable == variable)
            r->variable = nullptr;
}

int32_t ge_SurfaceListCount() { return listCount; }
