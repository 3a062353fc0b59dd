// The texture-effect registry and the built-in "Film" effect.

#include "engine/render/effects.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/image/flic.h"
#include "base/text/set.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/render/ri.h"

#include <map>
#include <new>
#include <sstream>
#include <string>

e3dObjectList e3dEffectRegistry;

int e3dRegisterEffect(const char *name, e3dEffectFn callback) {
    e3dEffect *effect = new (std::nothrow) e3dEffect{};
    if (!effect)
        return 0;
    e3dName_Set(effect->name, name);
    effect->kind = 0;
    effect->callback = callback;
    e3dObjectList_Append(&e3dEffectRegistry, effect);
    return 1;
}

e3dEffect *e3dEffect_At(std::int32_t index) {
    if (e3dEffectRegistry.count <= 0)
        return nullptr;
    // A negative index still selects a node: the remainder is taken positive.
    std::int32_t n = index % e3dEffectRegistry.count;
    if (n < 0)
        n += e3dEffectRegistry.count;
    return static_cast<e3dEffect *>(e3dObjectList_At(&e3dEffectRegistry, n));
}

bool e3dEffect_Call(std::int32_t index, e3dObject *texture, std::int32_t mode) {
    e3dEffect *effect = e3dEffect_At(index);
    if (!effect || !effect->callback)
        return false;
    effect->callback(texture, mode);
    return true;
}

void e3dEffects_RegisterBuiltIns() {
    if (e3dObjectList_Find(&e3dEffectRegistry, "Film"))
        return;
    e3dRegisterEffect("Film", FXFilm);
}

void e3dEffects_CloseAll(RI *ri) {
    if (!ri || !ri->effectSet)
        return;
    for (e3dSetNode *node = ri->effectSet->head; node; node = node->next) {
        auto *t = reinterpret_cast<e3dTexture *>(node->value);
        if (t && (t->flags & e3dTEX_USER_EFFECT))
            e3dEffect_Call(t->userEffectNumber, t, e3dEFFECT_CLOSE);
    }
    delete ri->effectSet;
    ri->effectSet = nullptr;
}

void e3dEffects_Clear() {
    while (e3dNamedObject *node = e3dEffectRegistry.head) {
        e3dObjectList_Unlink(&e3dEffectRegistry, node);
        delete static_cast<e3dEffect *>(node);
    }
    e3dObjectList_Forget(&e3dEffectRegistry);
}

namespace {

// A film playing into a texture, with what it was opened for.
struct FilmRecord {
    e3dFlic *film = nullptr;
    std::string name;    // the texture's name
    std::string options; // the texture's user-effect text
    std::int32_t width = 0, height = 0;
    e3dPixelFormat format; // without its palette
};

// Films by texture. The texture records have no field of their own for them.
std::map<const e3dObject *, FilmRecord> &Films() {
    static std::map<const e3dObject *, FilmRecord> films;
    return films;
}

bool StillMatches(const FilmRecord &r, const e3dTexture *t) {
    return r.width == t->width && r.height == t->height && r.format.Equals(t->pixelFormat) &&
           r.name == t->name && r.options == t->userEffectText;
}

void CloseFilm(std::map<const e3dObject *, FilmRecord>::iterator it) {
    e3dFlic_Close(it->second.film);
    it->second.format.palette = nullptr;
    Films().erase(it);
}

// Opens the texture's film: the path text followed by the name (or the name alone), with the
// option words "loop", "from_disk" and "delay" n. Null (logged) when it cannot be opened.
e3dFlic *OpenFilm(e3dTexture *t, FilmRecord *r) {
    std::uint32_t flags = 0;
    std::int32_t delay = 1;
    std::istringstream words(t->userEffectText);
    std::string w;
    while (words >> w) {
        if (w == "loop")
            flags |= e3dFLIC_LOOP;
        else if (w == "from_disk")
            flags |= e3dFLIC_IN_PLACE;
        else if (w == "delay" && (words >> delay)) {
        }
    }
    if (!(flags & e3dFLIC_IN_PLACE))
        flags |= e3dFLIC_IN_MEMORY;
    std::string file = t->ownerPath && t->ownerPath[0] ? std::string(t->ownerPath) : "";
    if (!file.empty() && file.back() != '/' && file.back() != '\\')
        file += '/';
    file += t->name;
    omm_SetTag("FXFilm: open");
    r->film =
        e3dFlic_Open(flags, file.c_str(), &t->pixelFormat, t->width, t->height, t->pitch, delay);
    omm_SetTag(nullptr);
    r->name = t->name;
    r->options = t->userEffectText;
    r->width = t->width;
    r->height = t->height;
    r->format = t->pixelFormat;
    r->format.palette = nullptr;
    return r->film;
}

} // namespace

void FXFilm(e3dObject *object, std::int32_t mode) {
    auto *t = dynamic_cast<e3dTexture *>(object);
    if (!t)
        return;
    auto &films = Films();
    auto it = films.find(t);
    if ((mode == e3dEFFECT_RESTART || mode == e3dEFFECT_CLOSE) && it != films.end()) {
        if (mode == e3dEFFECT_CLOSE || !StillMatches(it->second, t)) {
            CloseFilm(it);
            it = films.end();
        }
    }
    // Closing never opens a film.
    if (mode == e3dEFFECT_CLOSE)
        return;
    if (it == films.end()) {
        FilmRecord record;
        if (!OpenFilm(t, &record)) {
            // A missing or broken film leaves the texture as it is and stops its effect,
            // rather than ending the program.
            osi_ErrorLog("Error Opening flic in texture %s", t->name);
            t->userEffectState = 0;
            record.format.palette = nullptr;
            return;
        }
        it = films.emplace(t, std::move(record)).first;
    }
    if (mode & 1)
        return;
    if (void *pixels = t->Lock(e3dLOCK_WRITE)) {
        e3dFlic_NextFrame(it->second.film, pixels);
        t->Unlock();
    }
}
