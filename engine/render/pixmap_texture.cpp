// Texture pixmaps: a pixmap whose pixels live in a material's texture (bound, when the
// texture's format is the pixmaps' default) or in its own buffer uploaded into the texture
// after each pipeline run. The texture side reaches them through e3dMaterialHooks.

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/display/pixmap_format.h"
#include "engine/objects/material.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"

#include <cstdio>

namespace {

class e3dTexturePixmap : public e3dPixmap {
public:
    e3dTexture *texture;
    bool bound;

    explicit e3dTexturePixmap(e3dTexture *t) : texture(t), bound(false) {}
    ~e3dTexturePixmap() override {
        if (texture && texture->pixmap == this)
            texture->pixmap = nullptr;
    }

    bool RunPipeline(e3dScene *scene) override {
        const bool result = e3dPixmap::RunPipeline(scene);
        if (!bound && texture && pixels && Format())
            texture->Upload(pixels, std::int32_t(width), std::int32_t(height), Format(),
                            std::int32_t(pitch));
        return result;
    }

    std::uint8_t *Lock(std::int32_t mode, std::int32_t frame) override {
        if (!bound)
            return e3dPixmap::Lock(mode, frame);
        if (!texture)
            return nullptr;
        auto *p = static_cast<std::uint8_t *>(texture->Lock(e3dLOCK_PIXMAP));
        if (p) {
            // The texture's memory may have been made again since the pixmap was.
            width = std::uint32_t(texture->width > 0 ? texture->width : 0);
            height = std::uint32_t(texture->height > 0 ? texture->height : 0);
            pitch = std::uint32_t(texture->pitch > 0 ? texture->pitch : 0);
        }
        return p;
    }

    void Unlock(std::int32_t mode, std::int32_t frame) override {
        if (!bound) {
            e3dPixmap::Unlock(mode, frame);
            return;
        }
        if (texture)
            texture->Unlock();
    }

    // Refills the own pixels from the texture.
    void Download() {
        if (!bound && texture && pixels && Format())
            texture->Download(pixels, std::int32_t(width), std::int32_t(height), Format(),
                              std::int32_t(pitch));
    }
};

// Takes the texture's memory when its format is the pixmaps' default, else pixels of its own
// at the texture's size, filled from the texture.
void Bind(e3dTexturePixmap *p, e3dScene *scene, std::int32_t bind) {
    e3dTexture *texture = p->texture;
    if (bind && scene)
        p->owner = scene->currentRI ? scene->currentRI : scene->ri[0];
    const e3dPixelFormat &def = e3dPixmap_DefaultFormat();
    const std::int32_t w = texture->width > 0 ? texture->width : 0;
    const std::int32_t h = texture->height > 0 ? texture->height : 0;
    if (bind && texture->pixelFormat.Equals(def) && texture->pitch >= w * 4) {
        p->bound = true;
        p->formatNode = e3dPixmapFormatList_Find(def, p->blitters);
        p->width = std::uint32_t(w);
        p->height = std::uint32_t(h);
        p->pitch = std::uint32_t(texture->pitch);
        p->frames = 1;
        p->flags |= e3dPIXMAP_CREATED;
    } else if (!p->bound && !p->pixels) {
        p->Create(&def, w, h, 0, nullptr, nullptr, 2, 1, 0);
        p->Download();
    }
}

e3dObject *MakePixmap(e3dScene *scene, e3dTexture *texture, const char *pixmapName,
                      std::int32_t bind) {
    if (!texture)
        return nullptr;
    auto *p = new e3dTexturePixmap(texture);
    p->kind = e3dTAG_TEXTURE;
    if (pixmapName)
        std::snprintf(p->name, sizeof p->name, "%s", pixmapName);
    Bind(p, scene, bind);
    return p;
}

void DestroyPixmap(e3dObject *object) {
    e3dPixmap *p = e3dPixmap_FromObject(object);
    if (!p)
        return;
    auto *t = dynamic_cast<e3dTexturePixmap *>(p);
    if (t)
        t->texture = nullptr;
    // A pixmap in a render interface's list is freed with that list.
    if (!(p->flags & e3dPIXMAP_SCENE_TEXTURE))
        delete p;
}

void RefreshPixmap(e3dTexture *texture, e3dObject *object) {
    auto *t = dynamic_cast<e3dTexturePixmap *>(e3dPixmap_FromObject(object));
    if (!t)
        return;
    if (texture && texture != t->texture && !t->bound && t->pixels && t->Format())
        texture->Download(t->pixels, std::int32_t(t->width), std::int32_t(t->height), t->Format(),
                          std::int32_t(t->pitch));
    else
        t->Download();
}

} // namespace

void e3dPixmap_InstallTextureHooks() {
    e3dMaterialHooks.makePixmap = MakePixmap;
    e3dMaterialHooks.destroyPixmap = DestroyPixmap;
    e3dMaterialHooks.refreshPixmap = RefreshPixmap;
}

void e3dPixmap_BindToTexture(e3dScene *scene, e3dTexture *texture, e3dObject *object) {
    auto *p = dynamic_cast<e3dTexturePixmap *>(e3dPixmap_FromObject(object));
    if (p && texture && p->texture == texture && !p->bound && !p->pixels)
        Bind(p, scene, 1);
}
