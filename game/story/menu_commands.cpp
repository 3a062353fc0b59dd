// The menu commands: lines of text drawn into the menu layer, selectable lines that read the
// keyboard and change script variables, the save slots, the option settings and the previews.

#include "base/core/osi_log.h"
#include "game/core/keys.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/menu_layer.h"
#include "game/story/story_script.h"
#include "game/world/command_args.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <cstdio>
#include <cstring>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;
using ge_CommandArgs::Index;
using ge_CommandArgs::SceneOf;
using ge_CommandArgs::Text;

constexpr int32_t kSlots = 100; // the slot number is two digits in the file names
constexpr int32_t kLineMax = 256;

float N(I *i, int slot) { return ge_ScriptGet(i, slot); }

// A k operand's key: latched, then whether it is down.
bool LatchedKeyDown(I *i, int slot) {
    const uint8_t *key = static_cast<const uint8_t *>(i->args[slot].ptr);
    if (!key)
        return false;
    ge_KeyLatch(static_cast<int32_t>(key - ge_KeyState));
    return (*key & GE_KEY_DOWN) != 0;
}

ge_Surface *Layer(I *i) { return ge_MenuLayer_Get(SceneOf(i).world); }

// One line at the cursor in colour; the cursor moves down a line step.
void DrawLine(ge_Surface *layer, uint32_t colour, const char *text) {
    if (layer)
        layer->PrintAt(ge_MenuLayer.x, ge_MenuLayer.y, colour, "%s", text);
    ge_MenuLayer.y += ge_MenuLayer.lineStep;
}

// The colour of a selectable line (it becomes the current one); true when selected.
bool SelectLine(I *i) {
    // An exact comparison of floats, which suits the whole steps of 1 that Menu_Handler makes.
    const bool selected = N(i, 0) == N(i, 1);
    ge_MenuLayer.colour = selected ? ge_MenuLayer.selectedColour : ge_MenuLayer.normalColour;
    return selected;
}

enum SlotFile { kSaveFile, kSnapshotFile };

// A save slot's file: "Save%02d.sav" or "SaveSnap%02d.tga" in the data root's Save folder;
// false (logged) when the slot has no two-digit name.
bool SlotPath(int32_t slot, SlotFile file, char *out, size_t size) {
    if (slot < 0 || slot >= kSlots) {
        osi_ErrorLog("menu: save slot %d outside 0..%d", slot, kSlots - 1);
        return false;
    }
    if (file == kSaveFile)
        snprintf(out, size, "%s/Save/Save%02d.sav", ge_GetGame().gamePath, slot);
    else
        snprintf(out, size, "%s/Save/SaveSnap%02d.tga", ge_GetGame().gamePath, slot);
    return true;
}

// True only when the slot number is in range, the file can be read and its header is marked valid.
// The header is cleared first, so it has defined contents on failure too.
bool ReadSlotHeader(int32_t slot, ge_SaveHeader *header) {
    // The longest ending, "/Save/SaveSnap99.tga", takes 20 characters, which fits in the 32 added.
    char path[GE_PATH_MAX + 32];
    *header = {};
    return SlotPath(slot, kSaveFile, path, sizeof path) && ge_ReadSaveHeader(path, header) &&
           header->valid;
}

// The four preview surfaces, or false when one is missing.
bool Previews(I *i, ge_Surface *out[GE_PREVIEW_COUNT]) {
    bool all = true;
    // The lookup stands before "&& all", so it is made even after a miss and each entry of out
    // gets a value.
    for (int32_t k = 0; k < GE_PREVIEW_COUNT; ++k)
        all = (out[k] = ge_MenuPreview_Get(SceneOf(i).world, k)) != nullptr && all;
    return all;
}

// Sets the cursor, line step, colour and font that the later line commands go on from. That state
// is program-wide and not reset between runs, so a menu program calls this before its first line.
I *menu_begin(P *, I *i) {
    ge_Surface *layer = Layer(i);
    ge_MenuLayer.x = N(i, 0);
    ge_MenuLayer.y = N(i, 1);
    ge_MenuLayer.lineStep = N(i, 2);
    ge_MenuLayer.colour = static_cast<uint32_t>(i->args[3].i);
    if (layer)
        layer->SetFont("font_base", N(i, 4), N(i, 5));
    return i->next;
}

I *menu_clear(P *, I *i) {
    if (ge_Surface *layer = Layer(i))
        layer->FillRect(0.0f, 0.0f, 100.0f, 100.0f);
    return i->next;
}

I *menu_state(P *, I *i) {
    if (ge_Surface *layer = Layer(i))
        layer->SetTextureFlag(0, N(i, 0) > 0.0f ? 1 : 0);
    return i->next;
}

I *menu_text(P *, I *i) {
    DrawLine(Layer(i), ge_MenuLayer.colour, Text(i, 0));
    return i->next;
}

// The colour stays in force, so a following menu_text uses it too.
I *menu_ctext(P *, I *i) {
    ge_MenuLayer.colour = static_cast<uint32_t>(i->args[0].i);
    DrawLine(Layer(i), ge_MenuLayer.colour, Text(i, 1));
    return i->next;
}

I *Menu_Space(P *, I *i) {
    ge_MenuLayer.y += N(i, 0);
    return i->next;
}

// Leaves the current colour alone; the new pair shows from the next selectable line on.
I *Menu_SetColors(P *, I *i) {
    ge_MenuLayer.normalColour = static_cast<uint32_t>(i->args[0].i);
    ge_MenuLayer.selectedColour = static_cast<uint32_t>(i->args[1].i);
    return i->next;
}

// The buffer holds 32 bytes, so a longer text is cut to 31.
I *menu_SetEmptyFiletext(P *, I *i) {
    snprintf(ge_MenuLayer.emptySlotText, sizeof ge_MenuLayer.emptySlotText, "%s", Text(i, 0));
    return i->next;
}

// Draws one line for each slot from 0, with the save's date or the empty-slot text. A count of 3
// lists slots 0, 1 and 2, and a count above 100 stops at slot 99. Each run reads the headers
// again, so a new save shows up without further steps.
I *menu_DisplayFiles(P *, I *i) {
    ge_Surface *layer = Layer(i);
    ge_MenuLayer.colour = static_cast<uint32_t>(i->args[0].i);
    const float count = N(i, 1);
    for (int32_t slot = 0; slot < kSlots && static_cast<float>(slot) < count; ++slot) {
        ge_SaveHeader header;
        const bool valid = ReadSlotHeader(slot, &header);
        DrawLine(layer, ge_MenuLayer.colour, valid ? header.date : ge_MenuLayer.emptySlotText);
    }
    return i->next;
}

// A slot number out of range and a file that cannot be read both count as empty.
I *if_EmptyFile(P *, I *i) {
    ge_SaveHeader header;
    return ge_ScriptCondition(i, !ReadSlotHeader(Index(N(i, 0)), &header));
}

// The game shell carries the request out once the menu is closed.
void RequestSlot(I *i, int32_t *request) {
    const int32_t slot = Index(N(i, 0));
    char path[GE_PATH_MAX + 32];
    if (!SlotPath(slot, kSaveFile, path, sizeof path))
        return;
    ge_Game &game = ge_GetGame();
    game.menuSlot = slot;
    *request = 1;
}

I *SetLoadFile(P *, I *i) {
    RequestSlot(i, &ge_GetGame().menuLoadRequest);
    return i->next;
}

I *SetSaveFile(P *, I *i) {
    RequestSlot(i, &ge_GetGame().menuSaveRequest);
    return i->next;
}

// The key is latched and read only when the line is selected, because && stops before it
// otherwise. The line itself is drawn either way.
I *Menu_Button(P *, I *i) {
    const bool selected = SelectLine(i);
    DrawLine(Layer(i), ge_MenuLayer.colour, Text(i, 2));
    return ge_ScriptCondition(i, selected && LatchedKeyDown(i, 3));
}

// A label with a bar below it. Slot 3 holds the value, 4 and 5 its limits, 6 and 7 the keys that
// lower and raise it. The condition holds while the line is selected and one of the keys is down.
I *Menu_Slide(P *, I *i) {
    const bool selected = SelectLine(i);
    ge_Surface *layer = Layer(i);
    if (layer)
        layer->PrintAt(ge_MenuLayer.x, ge_MenuLayer.y, ge_MenuLayer.colour, "%s", Text(i, 2));
    ge_MenuLayer.y += ge_MenuLayer.lineStep + 4.0f;
    char bar[kLineMax] = {};
    const float v = N(i, 3);
    // One mark per unit: a value of 3 draws "~~~", a negative one draws nothing. The limit of 255
    // keeps the last byte zero, which ends the string.
    for (int32_t k = 0; k < kLineMax - 1 && static_cast<float>(k) < v; ++k)
        bar[k] = '~';
    DrawLine(layer, ge_MenuLayer.colour, bar);
    // Leaving before the keys are touched keeps a press from changing the lines that are not
    // selected.
    if (!selected)
        return ge_ScriptCondition(i, false);
    const bool down = LatchedKeyDown(i, 6);
    const bool up = LatchedKeyDown(i, 7);
    // The value is read afresh for each key, so with both down 5 goes to 4 and back to 5. At a
    // limit it stays put, though the condition below is still true.
    if (down && N(i, 3) > N(i, 4))
        ge_ScriptSet(i, 3, N(i, 3) - 1.0f);
    if (up && N(i, 3) < N(i, 5))
        ge_ScriptSet(i, 3, N(i, 3) + 1.0f);
    return ge_ScriptCondition(i, down || up);
}

// A label followed by one line of a text table, chosen by the index in slot 4. The keys in slots 5
// and 6 lower and raise that index.
I *Menu_List(P *, I *i) {
    const bool selected = SelectLine(i);
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    TextTable *table = readers.FindTextTable(Text(i, 3));
    const int32_t count = table ? readers.TextTableCount(table) : 0;
    const float v = N(i, 4);
    char line[kLineMax];
    char item[kLineMax] = {};
    // Without the table, or with an index outside it, item stays empty and the label is drawn
    // alone.
    if (table && v >= 0.0f && v < static_cast<float>(count))
        readers.TextTableLine(table, Index(v), item, sizeof item);
    snprintf(line, sizeof line, "%s%s", Text(i, 2), item);
    DrawLine(Layer(i), ge_MenuLayer.colour, line);
    if (!selected)
        return ge_ScriptCondition(i, false);
    const bool down = LatchedKeyDown(i, 5);
    const bool up = LatchedKeyDown(i, 6);
    if (table) {
        // The index stays between 0 and count - 1 without wrapping: a table of 3 lines allows 0 to
        // 2. Without a table the keys change nothing, yet they still make the condition true.
        if (down && N(i, 4) > 0.0f)
            ge_ScriptSet(i, 4, N(i, 4) - 1.0f);
        if (up && N(i, 4) < static_cast<float>(count - 1))
            ge_ScriptSet(i, 4, N(i, 4) + 1.0f);
    }
    return ge_ScriptCondition(i, down || up);
}

// Moves the variable in slot 0 by 1 between the limits in slots 1 and 2 and draws nothing.
// Menu_Button and the other selectable lines can compare themselves with that variable.
I *Menu_Handler(P *, I *i) {
    const bool down = LatchedKeyDown(i, 3);
    const bool up = LatchedKeyDown(i, 4);
    const float min = N(i, 1), max = N(i, 2);
    // A nonzero slot 5 makes the value wrap: with limits 0 and 4, raising 4 gives 5, which is past
    // the end and becomes 0. Otherwise the value stops at the limit.
    if (i->args[5].i != 0) {
        if (down) {
            const float t = N(i, 0) - 1.0f;
            ge_ScriptSet(i, 0, t < min ? max : t);
        }
        if (up) {
            const float t = N(i, 0) + 1.0f;
            ge_ScriptSet(i, 0, t > max ? min : t);
        }
    } else {
        if (down && N(i, 0) > min)
            ge_ScriptSet(i, 0, N(i, 0) - 1.0f);
        if (up && N(i, 0) < max)
            ge_ScriptSet(i, 0, N(i, 0) + 1.0f);
    }
    return ge_ScriptCondition(i, down || up);
}

// The type is in slot 0 and the quality in slot 2; slot 1 between them says whether to apply both
// now. If not, they wait in the game state until the menu is left.
I *Menu_SetShadows(P *, I *i) {
    ge_Game &game = ge_GetGame();
    game.shadowsType = Index(N(i, 0));
    game.shadowsQuality = Index(N(i, 2));
    if (N(i, 1) != 0.0f)
        ge_Menu_ApplyShadows(SceneOf(i).world);
    return i->next;
}

I *Menu_SetMusicVolume(P *, I *i) {
    ge_Game &game = ge_GetGame();
    game.musicVolume = Index(N(i, 0));
    // The setting is stored unscaled and multiplied by 4 only for the music service: 25 is passed
    // on as 100. With slot 1 at zero it is only stored.
    if (N(i, 1) != 0.0f)
        ge_GetGameServices()->SetMusicVolume(4.0f * static_cast<float>(game.musicVolume));
    return i->next;
}

// The setting is stored even when there is no world to tell; a value below 1 turns the smoothing
// off.
I *e3d_antialias(P *, I *i) {
    const float v = N(i, 0);
    ge_GetGame().antialiasing = Index(v);
    if (ge_World *world = SceneOf(i).world)
        world->ParseText(v < 1.0f ? "NoAntialiasing" : "Antialiasing");
    return i->next;
}

I *ResetMaterialFilm(P *, I *i) {
    if (ge_Surface *material = ge_GetSurface(SceneOf(i).world, Text(i, 0), 8, nullptr)) {
        material->RewindFilm();
        // The surface was fetched only for the rewind, so the reference is given back at once.
        ge_ReleaseSurface(material);
    }
    return i->next;
}

// Puts the picture for a slot without a preview into the slot surface and shows it. Previews asks
// for the four surfaces together, so one missing anywhere means nothing is drawn.
I *menu_get_snapshot(P *, I *i) {
    ge_Surface *s[GE_PREVIEW_COUNT];
    if (Previews(i, s)) {
        s[GE_PREVIEW_SLOT]->CopyFrom(s[GE_PREVIEW_NOSAVE]);
        s[GE_PREVIEW_SLOT]->DrawToScreen();
    }
    return i->next;
}

// Writes the snapshot surface, not the live screen, so the file shows what ge_CopyOverlayScreen
// last copied there. The slot number is looked at only once the surfaces are found.
I *menu_save_snapshot(P *, I *i) {
    ge_Surface *s[GE_PREVIEW_COUNT];
    char path[GE_PATH_MAX + 32];
    if (Previews(i, s) && SlotPath(Index(N(i, 0)), kSnapshotFile, path, sizeof path))
        s[GE_PREVIEW_SNAPSHOT]->SaveImage(path);
    return i->next;
}

I *menu_load_snapshot(P *, I *i) {
    ge_Surface *s[GE_PREVIEW_COUNT];
    if (!Previews(i, s))
        return i->next;
    char path[GE_PATH_MAX + 32];
    // The image is loaded only if the slot has a path. A bad slot number and a failed load both
    // end in the picture for a missing preview, so the slot surface does not keep an earlier
    // slot's image.
    if (!SlotPath(Index(N(i, 0)), kSnapshotFile, path, sizeof path) ||
        !s[GE_PREVIEW_SLOT]->LoadImage(path))
        s[GE_PREVIEW_SLOT]->CopyFrom(s[GE_PREVIEW_NOSAVE]);
    s[GE_PREVIEW_SLOT]->DrawToScreen();
    return i->next;
}

// The letters follow the slot numbers the handlers read: in "nnnkki" the keys are slots 3 and 4
// and the wrap switch is slot 5. Changing a string means changing the handler's slots with it. The
// trailing 1 belongs to the handlers that return through ge_ScriptCondition.
ge_ScriptCommand commands[] = {
    {"menu_begin", "nnninn", menu_begin},
    {"menu_clear", nullptr, menu_clear},
    {"menu_state", "n", menu_state},
    {"menu_text", "s", menu_text},
    {"menu_ctext", "is", menu_ctext},
    {"Menu_Space", "n", Menu_Space},
    {"Menu_SetColors", "ii", Menu_SetColors},
    {"menu_SetEmptyFiletext", "s", menu_SetEmptyFiletext},
    {"menu_DisplayFiles", "in", menu_DisplayFiles},
    {"if_EmptyFile", "n", if_EmptyFile, 1},
    {"SetLoadFile", "n", SetLoadFile},
    {"SetSaveFile", "n", SetSaveFile},
    {"Menu_Button", "nnsk", Menu_Button, 1},
    {"Menu_Slide", "nnsnnnkk", Menu_Slide, 1},
    {"Menu_List", "nnssnkk", Menu_List, 1},
    {"Menu_Handler", "nnnkki", Menu_Handler, 1},
    {"Menu_SetShadows", "nnn", Menu_SetShadows},
    {"Menu_SetMusicVolume", "nn", Menu_SetMusicVolume},
    {"e3d_antialias", "n", e3d_antialias},
    {"ResetMaterialFilm", "s", ResetMaterialFilm},
    {"menu_get_snapshot", nullptr, menu_get_snapshot},
    {"menu_save_snapshot", "n", menu_save_snapshot},
    {"menu_load_snapshot", "n", menu_load_snapshot},
};

} // namespace

void ge_MenuCommands_Register() { ge_ScriptRegisterCommands(commands); }
