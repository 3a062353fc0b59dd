#pragma once
// The scene's menu interface: a name and two programs (StartUp: and Menu:) read from a
// "ge_MenuInterface" block. Opening the menu hides every drawn entity and stops game time;
// closing it brings them back. While it is open the Menu: program runs every tick and draws
// its lines into one 2D overlay, the menu layer, with the menu commands. Game thread only.

#include "game/core/named_list.h"
#include "game/core/script_program.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_Character;
class ge_EntitySet;
class ge_NodeHandle;
class ge_Scene;
class ge_Surface;
class ge_World;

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

// The menu layer: the engine pixmap "overlay_options" of world as a canvas, made on first use
// (and again for each new world), placed at 27 %, 16.5 % to 72 %, 61.5 % of the screen. When
// it cannot be made the program ends with a fatal error.
ge_Surface *ge_MenuLayer_Get(ge_World *world);
// The preview surfaces of world, each found once and looked up again while missing.
enum ge_MenuPreview : int32_t {
    GE_PREVIEW_SCREEN = 0, // "overlay_screen", the engine's picture of the screen
    GE_PREVIEW_SNAPSHOT,   // "overlay_snapshot", the copy taken from it
    GE_PREVIEW_SLOT,       // "Int_Slot_sin.texture", shown in the load and save screens
    GE_PREVIEW_NOSAVE,     // "overlay_nosave", shown for a slot without a preview
    GE_PREVIEW_COUNT
};
// The preview surface, or null when world has none of that name.
ge_Surface *ge_MenuPreview_Get(ge_World *world, int32_t which);
// Copies "overlay_screen" into "overlay_snapshot" when both exist. 1.
int32_t ge_CopyOverlayScreen(ge_World *world);

// The menu layer's text cursor and colours, program-wide (the menu commands' state).
struct ge_MenuLayerState {
    float x, y;            // per cent of the layer
    float lineStep;        // added to y after each line
    uint32_t colour;       // 0xRRGGBB of menu_text and menu_DisplayFiles
    uint32_t normalColour; // a line that is not selected
    uint32_t selectedColour;
    char emptySlotText[32];
};
extern ge_MenuLayerState ge_MenuLayer;
// Back to the initial cursor and colours (tests).
void ge_MenuLayer_Reset();
// The configured shadow type and quality applied to world (null: nothing).
void ge_Menu_ApplyShadows(ge_World *world);
