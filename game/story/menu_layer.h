#pragma once
// The menu layer: the 2D overlay the open menu's program draws its lines into with the menu
// commands, the preview surfaces of the load and save screens, and the menu commands' cursor
// and colours. Game thread only.

#include <cstdint>

class ge_Surface;
class ge_World;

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
