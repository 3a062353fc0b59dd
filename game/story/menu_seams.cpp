// What the world model and the game thread ask of the menu interface.

#include "game/core/text_table.h"
#include "game/script/script.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/story/menu_layer.h"

// Gives the scene loader and the game thread their access to the scene's current menu: one call
// reads it and makes it current, the others run its program, count down its close delay and serve
// its screen copy, doing nothing when there is no menu.
int32_t ge_GameReaders::ReadMenu(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    auto *menu = new ge_MenuInterface(name);
    // The earlier menu stays reachable through replaced, and the new one is already current while
    // Parse runs.
    menu->replaced = scene.menu;
    scene.menu = menu;
    return menu->Parse(scene, nullptr, stream);
}

ge_ScriptProgram *ge_GameReaders::MenuStartUpProgram(ge_MenuInterface *menu) {
    return menu ? &menu->startUp : nullptr;
}

int32_t ge_GameReaders::TextTableCount(TextTable *table) { return table ? table->count : 0; }

void ge_GameParts::MenuProgramStep(ge_Scene &scene) {
    if (scene.menu)
        ge_ScriptRun(&scene.menu->menu);
}

void ge_GameParts::MenuDelayTick(ge_Scene &scene) {
    if (scene.menu && scene.menu->closeTicks > 0)
        scene.menu->closeTicks -= 1;
}

void ge_GameParts::MenuCopyScreen(ge_Scene &scene) {
    // Clearing the request after the copy makes one request give one copy.
    if (scene.menu && scene.menu->snapshotRequest) {
        ge_CopyOverlayScreen(scene.world);
        scene.menu->snapshotRequest = 0;
    }
}
