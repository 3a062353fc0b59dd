// The scene's overlay images: the list the "image_data" blocks fill, the shown image and its
// blit over the 3D view.

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "game/screen/image2d.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"

#include <cstdio>

// Keeps the overlay images in a list keyed by file name and draws the one that is shown. LoadImage
// makes or reuses a record, ShowImage and HideImage only move the shownImage pointer, and
// BlitFixedImage draws what it points at. DrawImage blits a named image at once and leaves the
// pointer alone.
int32_t ge_Scene::LoadImage(const char *prefix, const char *file) {
    if (!file || !file[0])
        return 0;
    char path[GE_PATH_MAX * 3];
    std::snprintf(path, sizeof path, "%s%s", prefix ? prefix : "", file);
    // The key is the file name without the prefix, so the same name under another prefix reloads
    // the same record.
    ge_Image2D *image = images.Find(file);
    if (image) {
        // The record is emptied and reused, not replaced, so a shownImage that points at it stays
        // valid.
        image->Release();
    } else {
        image = new ge_Image2D();
        ge_CopyName(image->name, file);
        images.Append(image);
    }
    const bool loaded = image->Load(path);
    if (!loaded)
        osi_ErrorLog("image %s does not load", path);
    return loaded ? 1 : 0;
}

// An unknown or null name leaves the shown image as it was; the result is 1 either way.
int32_t ge_Scene::ShowImage(const char *imageName) {
    if (ge_Image2D *image = imageName ? images.Find(imageName) : nullptr)
        shownImage = image;
    return 1;
}

int32_t ge_Scene::HideImage() {
    shownImage = nullptr;
    return 1;
}

int32_t ge_Scene::DrawImage(const char *imageName) {
    ge_Image2D *image = imageName ? images.Find(imageName) : nullptr;
    if (!image)
        return 0;
    image->Blit(0);
    return 1;
}

void ge_GameReaders::LoadSceneImage(ge_Scene &scene, const char *prefix, const char *file) {
    scene.LoadImage(prefix, file);
}

int32_t ge_GameParts::BlitFixedImage(ge_Scene &scene) {
    if (!scene.shownImage)
        return 0;
    scene.shownImage->Blit(0);
    return 1;
}
