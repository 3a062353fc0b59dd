// Whether the scene's menu is open.

#include "game/state/menu_interface.h"

#include "game/state/scene.h"

int32_t ge_Menu_IsOpen(const ge_Scene &scene) { return scene.menu && scene.menu->open ? 1 : 0; }
