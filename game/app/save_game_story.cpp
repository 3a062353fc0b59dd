// Saved games: the characters' state, their dialogs' answers and inventories, their heights and
// the start position a saved game may give.

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "game/app/save_game.h"
#include "game/app/save_game_local.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/people/portal_views.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/dialog.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"

#include <strings.h>

namespace {

// States a loaded character leaves by restarting its first sequence.
constexpr int32_t kRestartedStates[] = {10, 11, 2};

// A miss is logged but does not mark the load failed, so the calling handler drops its own line
// and reading goes on with the next key.
ge_Character *FindCharacter(ge_SaveLoad &load, const char *name) {
    ge_Character *c = load.scene.characters.Find(name);
    if (!c)
        osi_ErrorLog("Non trovo il character %s per caricare gioco", name);
    return c;
}

// The character's four position fields: placed, last, reference and saved.
void StorePositions(ge_Character *c, const float v[3]) {
    // All four fields get the same value, so none of them keeps a position from before the load.
    for (int i = 0; i < 3; ++i)
        c->placed[i] = c->last[i] = c->reference[i] = c->saved[i] = v[i];
}

// When the entity gives no position, the four fields stay as they were.
void TakeEntityPosition(ge_Character *c) {
    e3dVector p;
    if (!ge_NodeHandle_Position(c->entity, &p))
        return;
    const float v[3] = {p.x, p.y, p.z};
    StorePositions(c, v);
}

// Does nothing without an entity, without slots, or when the first slot's first sequence index is
// negative.
void RestartFirstSequence(ge_Character *c) {
    if (c->entity && c->slots && c->slots[0].sequence[0] >= 0)
        c->entity->PlaySequence(c->slots[0].sequence[0], 0);
}

// The character's room, the main character's also the current place.
void EnterRoom(ge_Scene &scene, ge_Character *c, ge_Room *room) {
    c->setplace(room);
    if (c == scene.mainCharacter)
        scene.SetPlace(room);
}

// Reads one "CharacterState:" line in the field order of ge_SaveGame_WriteCharacters: three names,
// the energy, then four integers. A change to either side needs the same change in the other.
void LoadState(ge_SaveLoad &load) {
    char name[GE_NAME_MAX], set[GE_NAME_MAX], roomName[GE_NAME_MAX];
    float energy = 0.0f;
    int32_t state = 0, flags = 0, control = 0, autoWalk = 0;
    // Restoring() is tested last on purpose: the check passes must still consume and validate
    // every field of the line, and only then return without touching the world. The other handlers
    // here follow the same pattern.
    if (!load.Name(name) || !load.Name(set) || !load.Name(roomName) || !load.Float(energy) ||
        !load.Int(state) || !load.Int(flags) || !load.Int(control) || !load.Int(autoWalk) ||
        !load.Restoring())
        return;
    ge_Character *c = FindCharacter(load, name);
    if (!c)
        return;
    // "none" keeps the animation set the character has now, and so does a name its list does not
    // hold.
    ge_AnimSet *animSet = strcasecmp(set, "none") != 0 ? c->animSets.Find(set) : nullptr;
    if (animSet && animSet != c->currentAnimSet) {
        if (!c->SwitchEntity(animSet)) {
            osi_ErrorLog("Can't set new animset %s for character %s", set, name);
        } else {
            // The switch may leave the character on another entity, so the position fields are
            // taken anew from it before its first sequence starts. If the switch fails, the rest
            // of the line is still applied.
            TakeEntityPosition(c);
            RestartFirstSequence(c);
        }
    }
    // "none" means the character was in no room when saved; its present room is then left alone.
    if (strcasecmp(roomName, "none") != 0) {
        if (ge_Room *room = load.scene.FindRoom(roomName)) {
            EnterRoom(load.scene, c, room);
            if (ge_GetGame().portalViews)
                ge_UpdateSegmentVisibility(load.scene);
        } else
            osi_ErrorLog("Non trovo la stanza %s per caricare gioco", roomName);
    }
    c->energy = energy;
    // The line carries no destination to walk to, so a character saved while walking comes back
    // standing.
    if (state == GE_STATE_WALK_TO)
        state = GE_STATE_STANDING;
    // For example, a saved state 11 passes over 10, matches the second entry, restarts the first
    // sequence and is stored as GE_STATE_STANDING. States outside the table are stored as read.
    for (int32_t restarted : kRestartedStates)
        if (state == restarted) {
            RestartFirstSequence(c);
            state = GE_STATE_STANDING;
        }
    c->state = state;
    c->flags = flags;
    // A control mode the dispatch does not know keeps the one the character has.
    if (control >= GE_CONTROL_MAIN_PLAYER && control <= GE_CONTROL_CPU_PLAYER)
        c->controlMode = control;
    c->autoWalk = autoWalk;
    c->EndSpeech(0);
}

// Searches the objects belonging to this character, not its inventory; LoadInventoryEntry uses it
// to turn a saved name into the object to insert.
ge_Object *FindObject(ge_Character *c, const char *name) {
    ge_Object *object = c->objects.Find(name);
    if (!object)
        osi_ErrorLog("Cant Find obj %s", name);
    return object;
}

void LoadObject(ge_SaveLoad &load) {
    char name[GE_NAME_MAX], objectName[GE_NAME_MAX];
    int32_t flags = 0, rangeState = 0;
    if (!load.Name(name) || !load.Name(objectName) || !load.Int(flags) || !load.Int(rangeState) ||
        !load.Restoring())
        return;
    ge_Character *c = FindCharacter(load, name);
    // With no character the object search is skipped, so a missing character logs one message, not
    // two.
    ge_Object *object = c ? FindObject(c, objectName) : nullptr;
    if (!object)
        return;
    object->flags = flags;
    object->rangeState = rangeState;
}

// Goes down three levels: character, dialog, answer. A miss at any level logs its own message and
// drops only this line. The integer read is the answer's whole flags field, as the writer stored
// it.
void LoadDialogEntry(ge_SaveLoad &load) {
    char name[GE_NAME_MAX], dialogName[GE_NAME_MAX], entry[GE_NAME_MAX];
    int32_t state = 0;
    if (!load.Name(name) || !load.Name(dialogName) || !load.Name(entry) || !load.Int(state) ||
        !load.Restoring())
        return;
    ge_Character *c = FindCharacter(load, name);
    if (!c)
        return;
    ge_Dialog *dialog = ge_Character_FindDialog(c, dialogName);
    if (!dialog) {
        osi_ErrorLog("Cant Find dialog %s", dialogName);
        return;
    }
    ge_DialogAnswer *answer = dialog->answers.Find(entry);
    if (!answer) {
        osi_ErrorLog("Cant find choise %s in dialog %s in character %s", entry, dialogName, name);
        return;
    }
    answer->flags = state;
}

// Entries are appended, so the order of the "ObjInInv:" lines becomes the order of the inventory.
// This counts on ge_SaveGame_EmptyInventories having run before; otherwise the loaded objects
// would follow those already held.
void LoadInventoryEntry(ge_SaveLoad &load) {
    char name[GE_NAME_MAX], objectName[GE_NAME_MAX];
    if (!load.Name(name) || !load.Name(objectName) || !load.Restoring())
        return;
    ge_Character *c = FindCharacter(load, name);
    if (!c)
        return;
    ge_Object *object = FindObject(c, objectName);
    if (!object)
        return;
    // A full inventory (63 objects) takes no more.
    c->inventory.Insert(object, c->inventory.count);
}

// Must come after the character's "ObjInInv:" lines, because the selected value is an index into
// the inventory they fill.
void LoadInterface(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    int32_t state = 0, current = 0, selected = 0;
    float stepLeft = 0.0f, angle = 0.0f;
    if (!load.Name(name) || !load.Int(state) || !load.Float(stepLeft) || !load.Float(angle) ||
        !load.Int(current) || !load.Int(selected) || !load.Restoring())
        return;
    ge_Character *c = FindCharacter(load, name);
    ge_Interface *ring = c ? c->interface : nullptr;
    if (!ring)
        return;
    // A state outside the ring's range is brought to the nearer end, so the ring never receives an
    // unknown state from the text.
    ring->state = state < GE_RING_OPENING   ? GE_RING_OPENING
                  : state > GE_RING_CLOSING ? GE_RING_CLOSING
                                            : state;
    ring->stepLeft = stepLeft;
    ring->angle = angle;
    ring->current = current;
    // The present selection is dropped first, so it does not remain beside the saved one. A
    // negative saved index selects nothing.
    c->inventory.Deselect(c->inventory.Selected());
    if (selected >= 0)
        c->inventory.Select(selected);
    // Objects not found at load are skipped, so the inventory can be shorter than when saved: with
    // five entries saved and one missing, a current index of 4 lies past the last valid index, 3.
    // The ring is therefore clamped last, against the inventory as loaded.
    ring->Clamp(c->inventory);
}

// Restores only the vertical component of placed and offset. StorePositions also writes placed[1],
// so a later call to it for the same character would overwrite the height set here. A missing
// character is passed over without a message.
void LoadHeights(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    float heights[2];
    if (!load.Name(name) || !load.Floats(heights, 2) || !load.Restoring())
        return;
    if (ge_Character *c = load.scene.characters.Find(name)) {
        c->placed[1] = heights[0];
        c->offset[1] = heights[1];
    }
}

void LoadStartPosition(ge_SaveLoad &load) {
    char name[GE_NAME_MAX], roomName[GE_NAME_MAX];
    float position[3];
    e3dMatrix orientation;
    if (!load.Name(name) || !load.Name(roomName) || !load.Floats(position, 3) ||
        !load.Floats(orientation.m, 9) || !load.Restoring())
        return;
    // Both lookups run before either result is tested, so a line with two unknown names logs both.
    ge_Character *c = FindCharacter(load, name);
    ge_Room *room = load.scene.FindRoom(roomName);
    if (!room)
        osi_ErrorLog("Non trovo la stanza %s per caricare gioco", roomName);
    if (c && room) {
        // Unlike EnterRoom, this makes the room the current place whichever character the line
        // names.
        c->setplace(room);
        load.scene.SetPlace(room);
        if (room->camera) {
            // The scene's record and the engine's selected camera are set together so that they
            // agree.
            load.scene.currentCamera = room->camera;
            ge_GetSceneEngine()->SelectCamera(load.scene.world, room->camera);
        }
    }
    if (!c)
        return;
    // An unknown room does not stop the move: the character still takes the position and
    // orientation. Without an entity, only its position fields change.
    if (c->entity) {
        c->entity->SetVectorV(position, GE_VEC_POSITION);
        c->entity->SetOrientation(1, orientation);
    }
    StorePositions(c, position);
}

} // namespace

// ---- writers ----

void ge_SaveGame_WriteCharacters(ge_Scene &scene) {
    // One pass over the characters per kind of line, so the text holds all states, then objects,
    // dialog answers, inventories and interfaces. Inventory lines thus precede the interface lines
    // whose indices refer to them.
    ge_NamedList<ge_Character> &list = scene.characters;
    for (ge_Character *c = list.First(); c; c = list.Next(c)) {
        const int32_t values[4] = {c->state, c->flags, c->controlMode, c->autoWalk};
        ge_SaveFile_Word("CharacterState:");
        ge_SaveFile_Word(c->name);
        // The placeholder keeps the number of words on the line constant, which LoadState needs
        // because it reads fields by position.
        ge_SaveFile_Word(c->currentAnimSet && c->entity ? c->currentAnimSet->name : "none");
        ge_SaveFile_Word(c->place ? c->place->name : "none");
        ge_SaveFile_Floats(1, &c->energy);
        ge_SaveFile_Ints(4, values);
        ge_SaveFile_NewLine();
    }
    for (ge_Character *c = list.First(); c; c = list.Next(c))
        for (ge_Object *o = c->objects.First(); o; o = c->objects.Next(o)) {
            const int32_t values[2] = {o->flags, o->rangeState};
            ge_SaveFile_Word("Obj:");
            ge_SaveFile_Word(c->name);
            ge_SaveFile_Word(o->name);
            ge_SaveFile_Ints(2, values);
            ge_SaveFile_NewLine();
        }
    for (ge_Character *c = list.First(); c; c = list.Next(c))
        for (ge_NamedRecord *r = c->dialogs.First(); r; r = r->next) {
            // The list holds general named records; those that are not dialogs have no answers to
            // save and are skipped.
            auto *dialog = dynamic_cast<ge_Dialog *>(r);
            if (!dialog)
                continue;
            for (ge_DialogAnswer *a = dialog->answers.First(); a; a = dialog->answers.Next(a)) {
                ge_SaveFile_Word("Dial:");
                ge_SaveFile_Word(c->name);
                ge_SaveFile_Word(dialog->name);
                ge_SaveFile_Word(a->name);
                ge_SaveFile_Ints(1, &a->flags);
                ge_SaveFile_NewLine();
            }
        }
    for (ge_Character *c = list.First(); c; c = list.Next(c)) {
        // The same test as in ge_SaveGame_EmptyInventories: only inventories emptied at load are
        // written, so no entry is added on top of an old one.
        if (!c->interface)
            continue;
        for (int32_t i = 0; i < c->inventory.count; ++i)
            if (const ge_Object *object = c->inventory.Get(i)) {
                ge_SaveFile_Word("ObjInInv:");
                ge_SaveFile_Word(c->name);
                ge_SaveFile_Word(object->name);
                ge_SaveFile_NewLine();
            }
    }
    for (ge_Character *c = list.First(); c; c = list.Next(c)) {
        const ge_Interface *ring = c->interface;
        if (!ring)
            continue;
        const float turn[2] = {ring->stepLeft, ring->angle};
        const int32_t last[2] = {ring->current, c->inventory.Selected()};
        ge_SaveFile_Word("Interface:");
        ge_SaveFile_Word(c->name);
        ge_SaveFile_Ints(1, &ring->state);
        ge_SaveFile_Floats(2, turn);
        ge_SaveFile_Ints(2, last);
        ge_SaveFile_NewLine();
    }
}

void ge_SaveGame_WriteCharacterHeights(ge_Scene &scene) {
    // Heights have their own lines, apart from "CharacterState:", so they can be read after the
    // steps that reset the position fields.
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c)) {
        const float heights[2] = {c->placed[1], c->offset[1]};
        ge_SaveFile_Word("CharacterY:");
        ge_SaveFile_Word(c->name);
        ge_SaveFile_Floats(2, heights);
        ge_SaveFile_NewLine();
    }
}

// ---- keys and steps ----

bool ge_SaveGame_LoadStoryKey(ge_SaveLoad &load, const char *key) {
    // True means only that the key was recognised; a line that could not be read shows in
    // load.failed. For an unknown key nothing is read, so another handler can still try it.
    if (strcasecmp(key, "CharacterState:") == 0)
        LoadState(load);
    else if (strcasecmp(key, "Obj:") == 0)
        LoadObject(load);
    else if (strcasecmp(key, "Dial:") == 0)
        LoadDialogEntry(load);
    else if (strcasecmp(key, "ObjInInv:") == 0)
        LoadInventoryEntry(load);
    else if (strcasecmp(key, "Interface:") == 0)
        LoadInterface(load);
    else if (strcasecmp(key, "CharacterY:") == 0)
        LoadHeights(load);
    else if (strcasecmp(key, "StartPosition:") == 0)
        LoadStartPosition(load);
    else
        return false;
    return true;
}

void ge_SaveGame_EmptyInventories(ge_Scene &scene) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (c->interface) {
            // The fresh list would lose the user value, so it is carried across. Without the
            // emptying, a character holding three objects and loading two would end with five.
            const uint32_t user = c->inventory.user;
            c->inventory = ge_ObjList64{};
            c->inventory.user = user;
            c->interface->current = 0;
        }
}

void ge_SaveGame_InitCharacterPositions(ge_Scene &scene) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (c->currentAnimSet && c->entity)
            TakeEntityPosition(c);
}

void ge_SaveGame_PlaceFixUps(ge_Scene &scene, const char *place) {
    ge_Character *main = scene.mainCharacter;
    // A null place or a missing main character is accepted and does nothing.
    if (!place || !ge_NameEquals(place, "mp9") || !main)
        return;
    // Both fix-ups depend on what the main character holds, so the inventory must already be
    // restored when this runs.
    if (main->entity && main->inventory.IndexOfName("obj_spada") >= 0)
        main->entity->SetChildMeshFlags("ban_spada", 4, 0);
    if (main->inventory.IndexOfName("obj_testa") >= 0)
        if (ge_NodeHandle *head = ge_GetSceneEngine()->FindEntity(scene.world, "c921_cb00carc"))
            head->SetState(GE_STATE_FAKE, 1);
}

void ge_SaveGame_PlaceMainCharacter() {
    ge_Scene &scene = ge_GetGame().world;
    ge_Character *main = scene.mainCharacter;
    // Passing the character's own place back through EnterRoom runs setplace again and also makes
    // that room the scene's current place.
    if (main && main->place)
        EnterRoom(scene, main, main->place);
}
