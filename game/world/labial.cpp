// The lip-sync materials of the scene's LabialInfo entries and the extras file of a place.

#include "game/world/labial.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/wrappers/world.h"

#include <cstdio>
#include <cstring>

// Derives texture names for lip-sync grids, loads a place's extra scene file and makes the
// lip-sync materials. For each labial entry, MakeLabialMaterials gets the name from
// ge_LabialTextureName, formats a material text and feeds it to the world's parser. The
// ge_GameReaders methods forward to the scene and drop its results.
void ge_LabialTextureName(const char *file, char *out, size_t size) {
    if (!out || !size)
        return;
    const char *base = e3dPath_BaseName(file ? file : "");
    const char *dot = std::strrchr(base, '.');
    size_t stem = dot ? size_t(dot - base) : std::strlen(base);
    // Trailing '0's go with the one character before them; an empty stem stops it.
    while (stem > 0 && base[stem - 1] == '0')
        --stem;
    // Runs even when no zero was removed: "face1.tga" becomes "face.tga".
    if (stem > 0)
        --stem;
    std::snprintf(out, size, "%.*s%s", int(stem), base, dot ? dot : "");
}

int32_t ge_Scene::LoadExtras(const char *folder, const char *file) {
    if (!world)
        return 1;
    ge_Game &game = ge_GetGame();
    // With everything in the root the data directory stays as it is; otherwise it is switched
    // before the load and not switched back.
    if (!game.allInRoot) {
        char dir[GE_PATH_MAX * 3];
        std::snprintf(dir, sizeof dir, "%s/%s/%s", game.gamePath, game.place, folder);
        ge_SceneSetDataDirectory(dir);
    }
    return world->LoadSceneFile(file, game.skipSceneLoad) ? 1 : 0;
}

int32_t ge_Scene::MakeLabialMaterials() {
    if (!world)
        return 1;
    world->ParseText("NoOverride");
    // Bounded by the table's size too, in case the count exceeds it.
    for (int32_t n = 0; n < labialCount && n < GE_SCENE_TABLE; ++n) {
        const ge_LabialInfo &e = labials[n];
        char texture[sizeof e.texture + 8];
        ge_LabialTextureName(e.texture, texture, sizeof texture);
        char text[512];
        std::snprintf(text, sizeof text,
                      "material %s { texture %s {  subtextures %s %d  %d %d  %d %d }   } ",
                      e.material, texture, e.texture, e.params[0], e.params[1], e.params[2],
                      e.params[3], e.params[4]);
        world->ParseText(text);
    }
    return 1;
}

void ge_GameReaders::LoadExtras(ge_Scene &scene, const char *folder, const char *file) {
    scene.LoadExtras(folder, file);
}

void ge_GameReaders::MakeLabialMaterials(ge_Scene &scene) { scene.MakeLabialMaterials(); }
