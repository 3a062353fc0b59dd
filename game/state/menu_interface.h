#pragma once
// The scene's menu interface: a name and two programs (StartUp: and Menu:) read from a
// "ge_MenuInterface" block. Opening the menu hides every drawn entity and stops game time;
// closing it brings them back. While it is open the Menu: program runs every tick and draws
// its lines into one 2D overlay, the menu layer, with the menu commands (game/story/
// menu_layer.h). The scene owns its menu and frees it at the reset; the menu's methods have
// their bodies with the story (game/story/menu.cpp). Game thread only.

#include "game/core/named_list.h"
#include "game/core/script_program.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_Character;
class ge_EntitySet;
class ge_NodeHandle;
class ge_Scene;

class ge_MenuInterface : public ge_NamedRecord {
public:
    explicit ge_MenuInterface(const char *name);
    // Frees the hidden-entities set, empties both programs and deletes the menu it replaced.
    ~ge_MenuInterface() override;

    // Reads the block after its name up to "}" or the end: "Menu:" and "StartUp:" compile
    // the following script block ("end") into their program; StartUp: also runs at once.
    // Other words are skipped. 1.
    int32_t Parse(ge_Scene &scene, ge_Character *owner, e3dTokenStream &stream);
    // Opens the menu: game time stops, the drawn entities go into the set "HidedNtts" (once:
    // a second Enter hides nothing more), one more frame is drawn, the render sets are
    // emptied; then the scene's frame rate again. open becomes 1. 1.
    int32_t Enter(ge_Scene &scene);
    // Closes it: the hidden entities drawn again, their lights as they were, with the saved
    // camera and camera mode (only after an Enter that hid them), the scene's frame rate and
    // the configured shadows. open becomes 0. 1.
    int32_t Leave(ge_Scene &scene);

    int32_t open = 0; // while 1 the Menu: program runs every tick
    ge_ScriptProgram startUp;
    ge_ScriptProgram menu;
    int32_t closeTicks = 0; // set by MenuOff, counted down once per tick
    ge_NodeHandle *savedCamera = nullptr;
    int32_t savedCameraMode = 0;
    ge_EntitySet *hiddenEntities = nullptr;  // owned
    std::vector<ge_NodeHandle *> darkLights; // the hidden lights that were off
    int32_t snapshotRequest = 0;             // the game frame copies the screen preview while set
    int32_t disabled = 0;
    int32_t worldHidden = 0;              // Enter hid the world and no Leave brought it back yet
    ge_MenuInterface *replaced = nullptr; // the scene's former menu, owned until the reset
};

// 1 when the scene has a menu interface and it is open.
int32_t ge_Menu_IsOpen(const ge_Scene &scene);
