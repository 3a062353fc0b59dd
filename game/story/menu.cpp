// The menu interface: its block, opening and closing, the menu layer and the preview surfaces.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/state/game.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/story/menu_layer.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/shadows.h"
#include "game/wrappers/surfaces.h"

#include <cstring>

namespace {

// The values follow the field order of ge_MenuLayerState: x, y and line step, then the current,
// normal and selected colours, here white, green and yellow.
constexpr ge_MenuLayerState kInitialLayerState = {0.0f,     0.0f,     0.0f,        0xFFFFFF,
                                                  0x00FF00, 0xFFFF00, "Empty slot"};

// Indexed by ge_MenuPreview, so the order must match that enum.
const char *const kPreviewNames[GE_PREVIEW_COUNT] = {"overlay_screen", "overlay_snapshot",
                                                     "Int_Slot_sin.texture", "overlay_nosave"};

// The kept surfaces of one world; the world's clearing writes null into each.
ge_World *layerWorld = nullptr;
ge_Surface *layer = nullptr;
ge_World *previewWorld = nullptr;
ge_Surface *previews[GE_PREVIEW_COUNT] = {};

void SetFrameRateOfScene() { ge_SetFrameRate(ge_SceneFps); }

} // namespace

ge_MenuLayerState ge_MenuLayer = kInitialLayerState;

void ge_MenuLayer_Reset() { ge_MenuLayer = kInitialLayerState; }

// Applies the shadow settings kept in the game state, so a caller changes those first.
void ge_Menu_ApplyShadows(ge_World *world) {
    if (!world)
        return;
    ge_Game &game = ge_GetGame();
    ge_ShadowWorld sw = {world, nullptr, 0};
    ge_SetShadowMode(&sw, game.shadowsType, game.shadowsQuality);
}

ge_MenuInterface::ge_MenuInterface(const char *menuName) : ge_NamedRecord(menuName) {}

// Frees what the menu holds but does not bring the world back; that is done by Leave, which still
// needs hiddenEntities.
ge_MenuInterface::~ge_MenuInterface() {
    delete hiddenEntities;
    hiddenEntities = nullptr;
    ge_ScriptClear(&startUp);
    ge_ScriptClear(&menu);
    delete replaced;
    replaced = nullptr;
}

// Reads sections up to the closing brace or the end of the stream and skips words it does not
// know. Each section's program runs to its own "end", and a repeated section replaces the earlier
// one. StartUp is run as soon as it is compiled, while Menu is only compiled.
int32_t ge_MenuInterface::Parse(ge_Scene &scene, ge_Character *owner, e3dTokenStream &stream) {
    char word[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, word) >= 0) {
        if (std::strcmp(word, "}") == 0)
            break;
        if (std::strcmp(word, "Menu:") == 0) {
            ge_ScriptClear(&menu);
            ge_ScriptCompile(&menu, stream, &scene, owner, "end", GE_AUDIO_GAME_EVENTS);
        } else if (std::strcmp(word, "StartUp:") == 0) {
            ge_ScriptClear(&startUp);
            ge_ScriptCompile(&startUp, stream, &scene, owner, "end", GE_AUDIO_GAME_EVENTS);
            ge_ScriptRun(&startUp);
        }
    }
    return 1;
}

int32_t ge_MenuInterface::Enter(ge_Scene &scene) {
    ge_SetFrameRate(0.0f);
    open = 1;
    // Only the first Enter hides the world. Hiding it again would overwrite the saved camera and
    // mode with those in force during the menu.
    if (!worldHidden) {
        ge_HideWorld(scene, &hiddenEntities, &savedCamera, &savedCameraMode, &darkLights);
        worldHidden = 1;
    }
    // The spoken line goes with the world; speaking shows it again after the menu.
    if (ge_Character *c = scene.characters.First())
        if (ge_Surface *o = c->SpeechOverlay())
            o->SetTextureFlag(0, 0);
    SetFrameRateOfScene();
    return 1;
}

// The counterpart of Enter. The world is restored only if it was hidden, so a second call does not
// apply the saved camera again.
int32_t ge_MenuInterface::Leave(ge_Scene &scene) {
    ge_SetFrameRate(0.0f);
    open = 0;
    if (worldHidden)
        ge_RestoreWorld(scene, hiddenEntities, savedCamera, savedCameraMode, &darkLights);
    worldHidden = 0;
    SetFrameRateOfScene();
    // Menu_SetShadows can store new settings without applying them; they take effect here.
    ge_Menu_ApplyShadows(scene.world);
    return 1;
}

// Keeps one layer for one world. A call with another world drops the kept pointer and looks the
// surface up there.
ge_Surface *ge_MenuLayer_Get(ge_World *world) {
    if (layer && layerWorld == world)
        return layer;
    layer = nullptr;
    layerWorld = world;
    if (ge_GetSurface(world, "overlay_options", 10, &layer)) {
        layer->SetScreenRect(1, 27.0f, 16.5f, 72.0f, 61.5f);
        return layer;
    }
    osi_FatalError("Error Initializing Menu/Interface layer");
    return nullptr;
}

ge_Surface *ge_MenuPreview_Get(ge_World *world, int32_t which) {
    if (which < 0 || which >= GE_PREVIEW_COUNT)
        return nullptr;
    // The kept previews belong to a single world, so a change of world releases them before the
    // new one is recorded.
    if (previewWorld != world) {
        for (ge_Surface *&s : previews)
            if (s)
                ge_ReleaseSurface(s);
        previewWorld = world;
    }
    // A failed lookup leaves null, so the name is tried again on the next call.
    if (!previews[which])
        ge_GetSurface(world, kPreviewNames[which], 9, &previews[which]);
    return previews[which];
}

int32_t ge_CopyOverlayScreen(ge_World *world) {
    ge_Surface *snapshot = ge_MenuPreview_Get(world, GE_PREVIEW_SNAPSHOT);
    ge_Surface *screen = ge_MenuPreview_Get(world, GE_PREVIEW_SCREEN);
    if (snapshot && screen)
        snapshot->CopyFrom(screen);
    return 1;
}
