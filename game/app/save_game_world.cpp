// Saved games: the world's entities by saved index, the rooms' walk maps, background sets and
// portals, and the camera.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/save_game.h"
#include "game/app/save_game_local.h"
#include "game/core/units.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

#include <strings.h>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Writes the world's part of a saved game as keyword lines and reads those lines back into the
// scene. The table writer numbers the world's entities in list order, and the lines for sets and
// entities refer to them by number, so it must run before the other writers. On loading, the
// table's names are looked up in the present world and later lines find their entities through
// that list, so the table must again come first. The loaders read their values before they ask
// load.Restoring(), so a checking pass runs the same parsing and leaves the scene unchanged.
constexpr int32_t kFlagRendered = GE_HANDLE_RENDERED; // the flag word's bits
// These bits go into the file as they are, so a new value for one of them would change what
// existing saves mean.
constexpr int32_t kFlagHidden = GE_STATE_HIDDEN;
constexpr int32_t kFlagFake = GE_STATE_FAKE;
constexpr int32_t kFlagOwnMatrix = GE_STATE_UNLOCKED;
constexpr int32_t kCameraRangeProperty = 0x50000;
// A saved frame count is at most this many animation steps (a damaged file must not stall).
constexpr int32_t kMaxAnimationSteps = 10000;

// The saved index of each world entity, made by the entity table for the writers after it.
std::unordered_map<const ge_NodeHandle *, int32_t> savedIndex;

// Gives -1 for an entity that was not in the world's list when the table was written. The number
// still goes into the file, which keeps a set's count true.
int32_t SavedIndex(const ge_NodeHandle *entity) {
    auto found = savedIndex.find(entity);
    return found == savedIndex.end() ? -1 : found->second;
}

// Null when the scene has no world; the writers then give a table of count 0 and no entity lines.
ge_EntitySet *WorldEntities(ge_Scene &scene) {
    return scene.world ? &scene.world->entities : nullptr;
}

// The count, then each entity's saved index (a set that is missing counts 0).
void WriteSet(const ge_EntitySet *set) {
    int32_t count = 0;
    for (const ge_EntitySet::Node *n = set ? set->head : nullptr; n; n = n->next)
        ++count;
    ge_SaveFile_Ints(1, &count);
    for (const ge_EntitySet::Node *n = set ? set->head : nullptr; n; n = n->next) {
        const int32_t index = SavedIndex(n->handle);
        ge_SaveFile_Ints(1, &index);
    }
}

// The count and the saved indexes as written; false when they cannot be read.
bool ReadIndexes(ge_SaveLoad &load, std::vector<int32_t> &indexes) {
    // A count of zero or less reads no indexes and still succeeds with an empty list.
    int32_t count = 0;
    if (!load.Int(count))
        return false;
    // As they come: the count sizes nothing.
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = -1;
        if (!load.Int(index))
            return false;
        indexes.push_back(index);
    }
    return true;
}

// set emptied, then the entities of the saved indexes added (null takes nothing).
void FillSet(ge_SaveLoad &load, ge_EntitySet *set, const std::vector<int32_t> &indexes) {
    if (!set)
        return;
    // Emptied even when no index can be resolved, so the set ends with saved members only and
    // never a mix with those it had before the load.
    set->Clear();
    for (int32_t index : indexes) {
        ge_NodeHandle *entity = load.Entity(index);
        // A negative index was written for an entity outside the table, so it is passed over
        // without a warning.
        if (!entity && index >= 0)
            osi_WarningLog("Saved entity %d: no such entity, not added", index);
        if (entity)
            set->Add(entity);
    }
}

// Logs the missing room here, so callers only have to leave on null.
ge_Room *FindRoom(ge_SaveLoad &load, const char *name) {
    ge_Room *room = load.scene.FindRoom(name);
    if (!room)
        osi_ErrorLog("Non trovo la room %s per caricare gioco", name);
    return room;
}

void LoadEntityTable(ge_SaveLoad &load) {
    int32_t count = 0;
    if (!load.Int(count))
        return;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    // Entries of an earlier pass must go, because a name's position in this list is its saved
    // index.
    load.entities.clear();
    // Names as they come: the count sizes nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (!load.Word())
            return;
        // The text check does not search the world, so each name gives a null entry in that pass.
        ge_NodeHandle *entity = load.pass == ge_SaveLoad::CHECK_TEXT
                                    ? nullptr
                                    : engine.FindEntity(load.scene.world, load.word());
        if (!entity && load.Restoring())
            osi_ErrorLog("Non trovo l'entita' %s ", load.word());
        // A missing entity is stored as null to hold its place. With names A, B, C and B missing,
        // C must still be found at index 2.
        load.entities.push_back(entity);
    }
}

void LoadEntity(ge_SaveLoad &load) {
    int32_t index = 0, sequence = 0, frame = 0, flags = 0, play = 0;
    if (!load.Int(index) || !load.Int(sequence) || !load.Int(frame) || !load.Int(flags) ||
        !load.Int(play))
        return;
    // The pose that follows is as long as the entity's kind makes it.
    ge_NodeHandle *entity = load.Entity(index);
    // Without the entity its kind is unknown, and so is the number of pose values on the line, so
    // reading stops here.
    if (!entity)
        return;
    // Must match the condition in ge_SaveGame_WriteEntities. The kind is not in the file, so both
    // sides have to derive the same layout from flags and entity. After the five integers a light
    // has 6 floats, a camera 6 floats, an integer and 2 floats, and other posed kinds 3 + 9 + 3 =
    // 15 floats.
    const bool posed = (flags & kFlagOwnMatrix) && entity->kind != GE_KIND_TARGET;
    const bool aimed = entity->kind == GE_KIND_CAMERA || entity->kind == GE_KIND_LIGHT;
    float position[3] = {}, target[3] = {}, scale[3] = {1.0f, 1.0f, 1.0f}, ranges[3] = {};
    int32_t range = 0;
    e3dMatrix orientation;
    if (posed && !load.Floats(position, 3))
        return;
    if (posed && aimed && !load.Floats(target, 3))
        return;
    if (posed && entity->kind == GE_KIND_CAMERA && (!load.Int(range) || !load.Floats(ranges, 2)))
        return;
    if (posed && !aimed && (!load.Floats(orientation.m, 9) || !load.Floats(scale, 3)))
        return;
    // Nothing above changes the entity, so a line that breaks off halfway leaves it untouched.
    if (!load.Restoring())
        return;
    // This only adds: an entity saved without the flag is not taken out of the render set here.
    if (flags & kFlagRendered)
        ge_GetSceneEngine()->AddToRender(load.scene.world, entity);
    entity->SetState(kFlagOwnMatrix, flags & kFlagOwnMatrix ? 1 : 0);
    if (posed && aimed) {
        entity->SetVectorV(position, GE_VEC_POSITION);
        entity->SetVectorV(target, GE_VEC_TARGET);
        if (entity->kind == GE_KIND_CAMERA) {
            float kept[3] = {};
            // The file holds two of the three range values. The third is taken from the entity,
            // since setting the vector would otherwise overwrite it with 0.
            entity->GetVector(kept, GE_VEC_RANGES);
            ranges[2] = kept[2];
            entity->SetProperty(kCameraRangeProperty, range);
            entity->SetVectorV(ranges, GE_VEC_RANGES);
        }
    } else if (posed) {
        entity->SetOrientation(1, orientation);
    }
    entity->PlaySequence(sequence, play == GE_PLAYSTATE_LOOP ? 1 : 0);
    // Steps the sequence just started up to the saved frame, held within the limits: -5 becomes 0
    // and 25000 becomes 10000.
    entity->Animate(frame < 0 ? 0 : frame > kMaxAnimationSteps ? kMaxAnimationSteps : frame);
    entity->SetState(kFlagHidden, flags & kFlagHidden ? 1 : 0);
    entity->SetState(kFlagFake, flags & kFlagFake ? 1 : 0);
    // The position and the scale after the animation, which moves the entity.
    if (posed && !aimed) {
        entity->SetVectorV(position, GE_VEC_POSITION);
        entity->SetScaleV(scale);
    }
}

void LoadMap(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    int32_t map = 0;
    if (!load.Name(name) || !load.Int(map) || !load.Restoring())
        return;
    ge_Room *room = FindRoom(load, name);
    // The number indexes the room's own graphs array, so one outside 0 to GE_ROOM_MAPS - 1 is
    // ignored and the room keeps its current graph.
    if (room && map >= 0 && map < GE_ROOM_MAPS)
        room->currentGraph = &room->graphs[map];
}

// The line of a room or portal that is missing is read as written and dropped.
void LoadBackground(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    std::vector<int32_t> indexes;
    // The && chain is the order of the words on the line. The camera's name is read last, so
    // load.word() still holds it further down.
    if (!load.Name(name) || !ReadIndexes(load, indexes) || !load.Word() || !load.Restoring())
        return;
    ge_Room *room = FindRoom(load, name);
    if (!room)
        return;
    FillSet(load, room->background, indexes);
    // A name the world lacks, as "none" normally is, leaves the room's camera as it was.
    if (ge_NodeHandle *camera = ge_GetSceneEngine()->FindEntity(load.scene.world, load.word()))
        room->camera = camera;
}

void LoadPortal(ge_SaveLoad &load) {
    char roomName[GE_NAME_MAX], portalName[GE_NAME_MAX];
    int32_t visibility = 0;
    std::vector<int32_t> indexes;
    if (!load.Name(roomName) || !load.Name(portalName) || !load.Int(visibility) ||
        !ReadIndexes(load, indexes) || !load.Restoring())
        return;
    ge_Room *room = load.scene.FindRoom(roomName);
    // A missing room and a missing portal both end as null here and share the one message below.
    ge_Portal *portal = room ? room->FindPortal(portalName) : nullptr;
    if (!portal) {
        osi_ErrorLog("Non trovo il portale %s nella room %s per caricare il gioco", portalName,
                     roomName);
        return;
    }
    portal->visibility = visibility;
    FillSet(load, portal->entities, indexes);
}

void LoadCamera(ge_SaveLoad &load) {
    ge_Scene &scene = load.scene;
    int32_t mode = 0, second = 0;
    float position[3], target[3];
    if (!load.Int(mode) || !load.Int(second) || !load.Word())
        return;
    char cameraName[GE_NAME_MAX];
    // Copied before the floats are read, since reading on can replace the current word.
    ge_CopyName(cameraName, load.word());
    if (!load.Floats(position, 3) || !load.Floats(target, 3) || !load.Restoring())
        return;
    ge_NodeHandle *camera = ge_GetSceneEngine()->FindEntity(scene.world, cameraName);
    scene.previousCameraMode = second;
    if (camera)
        scene.currentCamera = camera;
    // The current room must already be restored, and its BackgroundSet line read, because the
    // focus camera is taken from the room's camera at this moment and does not follow later
    // changes.
    ge_Room *room = scene.currentRoom;
    scene.focusCamera = room ? room->camera : nullptr;
    // Without a spot camera in the current room the six floats are read and dropped; the writer
    // gives zeros in that case.
    if (room && room->spotCamera) {
        room->spotCamera->SetVectorV(position, GE_VEC_POSITION);
        room->spotCamera->SetVectorV(target, GE_VEC_TARGET);
        // The walker the spot camera follows, where a change of place would put it.
        room->spotWalker.SetPosition(position[0], position[1] + 10.0f * ge_WorldScale, position[2]);
        room->flags |= GE_ROOM_SPOT_PLACED;
    }
    scene.cameraRefresh = 1;
    // Comes last so that the mode is set with the restored cameras and previous mode in place.
    scene.SetCameraMode(scene.mainCharacter, mode);
}

} // namespace

// ---- writers ----

void ge_SaveGame_WriteEntityTable(ge_Scene &scene) {
    // The map is keyed by address and outlives the save, so entries of the last one must go before
    // numbering starts again.
    savedIndex.clear();
    ge_EntitySet *entities = WorldEntities(scene);
    int32_t count = 0;
    // Three entities get 0, 1 and 2 and leave count at 3, which is the number written ahead of the
    // names.
    for (ge_EntitySet::Node *n = entities ? entities->head : nullptr; n; n = n->next)
        savedIndex.emplace(n->handle, count++);
    ge_SaveFile_Word("NttTable:");
    ge_SaveFile_Ints(1, &count);
    for (ge_EntitySet::Node *n = entities ? entities->head : nullptr; n; n = n->next)
        ge_SaveFile_Word(n->handle->Name());
    ge_SaveFile_NewLine();
}

void ge_SaveGame_WriteRooms(ge_Scene &scene) {
    for (ge_Room *room = scene.rooms.First(); room; room = scene.rooms.Next(room)) {
        // A room with no graph gets no SetMap line, so loading leaves its graph alone.
        if (!room->currentGraph)
            continue;
        // The pointer's distance from the start of the array is the map number: &graphs[2] gives
        // 2.
        const int32_t map = (int32_t)(room->currentGraph - room->graphs);
        ge_SaveFile_Word("SetMap:");
        ge_SaveFile_Word(room->name);
        ge_SaveFile_Ints(1, &map);
        ge_SaveFile_NewLine();
    }
    for (ge_Room *room = scene.rooms.First(); room; room = scene.rooms.Next(room)) {
        ge_SaveFile_Word("BackgroundSet:");
        ge_SaveFile_Word(room->name);
        WriteSet(room->background);
        // A word is written even without a camera, because LoadBackground gives up on a line that
        // lacks it.
        ge_SaveFile_Word(room->camera ? room->camera->Name() : "none");
        ge_SaveFile_NewLine();
    }
    for (ge_Room *room = scene.rooms.First(); room; room = scene.rooms.Next(room))
        for (ge_Portal *p = room->portals.First(); p; p = room->portals.Next(p)) {
            ge_SaveFile_Word("PortalSet:");
            ge_SaveFile_Word(room->name);
            // The portal is looked up within its room on loading, so the line needs both names.
            ge_SaveFile_Word(p->name);
            ge_SaveFile_Ints(1, &p->visibility);
            WriteSet(p->entities);
            ge_SaveFile_NewLine();
        }
}

void ge_SaveGame_WriteCamera(ge_Scene &scene) {
    const int32_t modes[2] = {scene.cameraMode, scene.previousCameraMode};
    // Stays zero without a spot camera, so the line has its six floats in every case: position
    // first, then target.
    float spot[6] = {};
    if (scene.currentRoom && scene.currentRoom->spotCamera) {
        scene.currentRoom->spotCamera->GetVector(spot, GE_VEC_POSITION);
        scene.currentRoom->spotCamera->GetVector(spot + 3, GE_VEC_TARGET);
    }
    ge_SaveFile_Word("SetCurrentCameraMode:");
    ge_SaveFile_Ints(2, modes);
    ge_SaveFile_Word(scene.currentCamera ? scene.currentCamera->Name() : "none");
    ge_SaveFile_Floats(6, spot);
    ge_SaveFile_NewLine();
}

void ge_SaveGame_WriteEntities(ge_Scene &scene) {
    ge_EntitySet *entities = WorldEntities(scene);
    // Counts along the same list as the table, so the list must not change between the two
    // writers.
    int32_t index = 0;
    for (ge_EntitySet::Node *n = entities ? entities->head : nullptr; n; n = n->next, ++index) {
        ge_NodeHandle *entity = n->handle;
        // These entities get no line of their own but keep their number, as the loop header still
        // advances index. With A, len_x, B in the list, B is written as 2, just as in the table.
        if (ge_SaveGame_HasPrefix(entity->Name(), "len_") ||
            ge_SaveGame_HasPrefix(entity->Name(), "dur_"))
            continue;
        int32_t frame = 0;
        const int32_t sequence = entity->GetSequence(&frame);
        int32_t flags = 0;
        // Rendering is asked as a property and the other three bits as states; LoadEntity likewise
        // restores it through AddToRender and not SetState.
        if (entity->TestProperty(kFlagRendered))
            flags |= kFlagRendered;
        if (entity->TestState(kFlagHidden))
            flags |= kFlagHidden;
        if (entity->TestState(kFlagFake))
            flags |= kFlagFake;
        if (entity->TestState(kFlagOwnMatrix))
            flags |= kFlagOwnMatrix;
        const int32_t values[5] = {index, sequence, frame, flags, entity->PlayState()};
        ge_SaveFile_Word("Ntt:");
        ge_SaveFile_Ints(5, values);
        if ((flags & kFlagOwnMatrix) && entity->kind != GE_KIND_TARGET) {
            float v[3] = {};
            entity->GetVector(v, GE_VEC_POSITION);
            ge_SaveFile_Floats(3, v);
            if (entity->kind == GE_KIND_CAMERA || entity->kind == GE_KIND_LIGHT) {
                entity->GetVector(v, GE_VEC_TARGET);
                ge_SaveFile_Floats(3, v);
                if (entity->kind == GE_KIND_CAMERA) {
                    const int32_t range = entity->TestProperty(kCameraRangeProperty);
                    entity->GetVector(v, GE_VEC_RANGES);
                    ge_SaveFile_Ints(1, &range);
                    // Only the first two of the three ranges are saved; LoadEntity fills in the
                    // third.
                    ge_SaveFile_Floats(2, v);
                }
            } else {
                e3dMatrix orientation;
                // Gives the nine numbers defined values whatever GetOrientation fills in.
                orientation.SetIdentity();
                entity->GetOrientation(orientation);
                ge_SaveFile_Floats(9, orientation.m);
                entity->GetScale(v);
                ge_SaveFile_Floats(3, v);
            }
        }
        ge_SaveFile_NewLine();
    }
}

// ---- keys ----

bool ge_SaveGame_LoadWorldKey(ge_SaveLoad &load, const char *key) {
    if (strcasecmp(key, "NttTable:") == 0)
        LoadEntityTable(load);
    else if (strcasecmp(key, "Ntt:") == 0)
        LoadEntity(load);
    else if (strcasecmp(key, "SetMap:") == 0)
        LoadMap(load);
    else if (strcasecmp(key, "BackgroundSet:") == 0)
        LoadBackground(load);
    else if (strcasecmp(key, "PortalSet:") == 0)
        LoadPortal(load);
    else if (strcasecmp(key, "SetCurrentCameraMode:") == 0)
        LoadCamera(load);
    else
        return false;
    return true;
}
