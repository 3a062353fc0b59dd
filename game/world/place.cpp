// Changing place: a room becomes the current place; the reverse of a portal shape.

#include "game/world/place.h"

#include "base/core/osi_log.h"
#include "base/text/wildcard.h"
#include "game/audio/audio.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/script/script.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"

#include <cstdio>
#include <cstring>

namespace {

// Lights of background entities named so are switched off at every change into the room.
constexpr const char *kShadowLightPattern = "*_lit_shd*";
constexpr int32_t kLightOnProperty = 0x20000;

// A room may have no background or objects set, so null is passed over here instead of at each
// call.
void AddSet(ge_World *world, ge_EntitySet *set) {
    if (set)
        ge_GetSceneEngine()->AddSetToRender(world, set);
}

} // namespace

// Without keep, the render set is rebuilt and the room becomes current. With keep, the room's sets
// are only added to what is drawn, and currentRoom, camera, sounds and code stay untouched. A null
// room changes nothing and still returns 1, so SetPlaceByName with an unknown name does nothing
// and reports no failure.
int32_t ge_Scene::SetPlace(ge_Room *room, int32_t keep) {
    if (!room)
        return 1;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    // The rate stays 0 while the place changes. Both later exits set it back to ge_SceneFps, and a
    // new return in between must do the same.
    ge_SetFrameRate(0.0f);
    if (!keep) {
        engine.ClearRenderSet(world);
        // The views through the room's portals went with the render sets: none counts as
        // drawn, so the next view update draws those in sight again (and relights the room).
        // A room left earlier still holds the switches it had then.
        for (ge_Portal *p = room->portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p))
            p->visibility = 0;
    }
    readers.AttachPanelsAndIcons(*this);
    if (specialSet && specialSet->memberCount)
        AddSet(world, specialSet);
    AddSet(world, room->background);
    AddSet(world, room->objects);
    if (otherEntities) {
        otherEntities->BeginIteration(GE_SET_LIST, nullptr);
        while (ge_NodeHandle *entity = otherEntities->Next())
            engine.AddToRender(world, entity);
    }
    readers.AddPlaceCharacters(*this, room);
    if (keep) {
        ge_SetFrameRate(ge_SceneFps);
        return 1;
    }
    // A focus camera belongs to the room that was current; with none it is only cleared.
    if (focusCamera && currentRoom)
        currentRoom->camera = focusCamera;
    // The camera was saved into the room being left just above, so this clearing and the change of
    // currentRoom must come after it. Entering the same room again gets its own camera back
    // further down.
    focusCamera = nullptr;
    currentRoom = room;
    // Done once per room: the flag keeps later visits from restarting the camera's sequence and
    // moving the walker back to its start.
    if (room->spotCamera && !(room->flags & GE_ROOM_SPOT_PLACED)) {
        room->spotCamera->PlaySequence(0, 0);
        float p[3] = {};
        room->spotCamera->GetVector(p, GE_VEC_POSITION);
        room->spotWalker.SetPosition(p[0], p[1] + 10.0f * ge_WorldScale, p[2]);
        room->flags |= GE_ROOM_SPOT_PLACED;
    }
    cameraRefresh = 1;
    if (room->background) {
        room->background->BeginIteration(GE_SET_LIST, nullptr);
        while (ge_NodeHandle *entity = room->background->Next())
            if (e3dWildcardMatchNoCase(kShadowLightPattern, entity->Name()) == 0)
                entity->SetProperty(kLightOnProperty, 0);
    }
    // The new room is already current and its sounds and camera are set before its code runs, so
    // the script sees the finished state and what it changes is not overwritten here.
    ge_Audio().currentSet = nullptr;
    ge_SoundSet_Activate(&room->soundSet);
    focusCamera = room->camera;
    ge_ScriptRun(&room->code);
    ge_SetFrameRate(ge_SceneFps);
    return 1;
}

ge_Room *ge_Scene::FindRoom(const char *roomName) const { return rooms.Find(roomName); }

ge_RoomDoor *ge_Scene::FindDoor(const char *doorName) const { return doors.Find(doorName); }

int32_t ge_Scene::SetPlaceByName(const char *roomName, int32_t keep) {
    return SetPlace(FindRoom(roomName), keep);
}

// Makes the way back for a portal shape named A_B or A_B_rest: "Hall_Yard_2" gives "Yard_Hall_2"
// with the two ends exchanged. A name without an underscore is logged and gets none.
void ge_Scene::AddReversePortal(ge_Shape *shape) {
    if (!shape)
        return;
    const char *first = std::strchr(shape->name, '_');
    if (!first) {
        osi_WarningLog("Portal shape %s: no A_B name, no reverse portal", shape->name);
        return;
    }
    const char *second = std::strchr(first + 1, '_');
    char a[GE_NAME_MAX], b[GE_NAME_MAX], reverse[3 * GE_NAME_MAX];
    std::snprintf(a, sizeof a, "%.*s", int(first - shape->name), shape->name);
    if (second) {
        // For "Hall_Yard_2" the underscores are at 4 and 9, so b takes 9 - 4 - 1 = 4 characters,
        // "Yard", and the text after the second underscore is kept as it is.
        std::snprintf(b, sizeof b, "%.*s", int(second - first - 1), first + 1);
        std::snprintf(reverse, sizeof reverse, "%s_%s_%s", b, a, second + 1);
    } else {
        std::snprintf(b, sizeof b, "%s", first + 1);
        std::snprintf(reverse, sizeof reverse, "%s_%s", b, a);
    }
    if (std::strlen(reverse) >= GE_NAME_MAX)
        osi_WarningLog("Portal shape %s: reverse name cut to %d characters", shape->name,
                       GE_NAME_MAX - 1);
    char name[GE_NAME_MAX];
    ge_CopyName(name, reverse);
    // The lookup uses the name after cutting, the one that would be stored. A shape already there
    // wins, so a hand-made reverse is kept and a second call adds nothing.
    if (shapes.Find(name))
        return;
    ge_Shape *made = new ge_Shape(name);
    made->kind = GE_SHAPE_PORTAL;
    made->a = shape->b;
    made->b = shape->a;
    shapes.Append(made);
}

// ---- main-place index files ----

int32_t ge_MainPlaceIndex(const char *place) {
    for (int32_t i = 0; i < GE_START_TRACKS; ++i)
        if (place && ge_NameEquals(place, ge_StartTracks[i]))
            return i;
    return -1;
}

namespace {

// The file in the configuration folder; false (logged) for a name that is no plain file name.
bool IndexFilePath(const char *fileName, char *out, size_t size) {
    // The ".." test looks anywhere in the name, so "a..b" is refused as well.
    if (!fileName || !fileName[0] || std::strchr(fileName, '/') || std::strchr(fileName, '\\') ||
        std::strstr(fileName, "..")) {
        osi_WarningLog("Main place file %s: not a file name of the configuration folder",
                       fileName ? fileName : "");
        return false;
    }
    const ge_Game &game = ge_GetGame();
    if (game.configFolder[0])
        std::snprintf(out, size, "%s/%s", game.configFolder, fileName);
    else
        std::snprintf(out, size, "%s", fileName);
    return true;
}

} // namespace

bool ge_WriteMainPlaceIndex(const char *fileName, int32_t index) {
    char path[GE_PATH_MAX * 2];
    if (!IndexFilePath(fileName, path, sizeof path))
        return false;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    // The bytes are split by shifts so that the file does not depend on the machine's byte order:
    // 258 is written as 2, 1, 0, 0. The unsigned copy keeps the shifts well defined for a negative
    // index.
    const uint32_t v = static_cast<uint32_t>(index);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    const bool ok = std::fwrite(bytes, 1, 4, f) == 4;
    // The close comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool ge_ReadMainPlaceIndex(const char *fileName, int32_t *index) {
    char path[GE_PATH_MAX * 2];
    if (!IndexFilePath(fileName, path, sizeof path))
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char bytes[4];
    const bool read = std::fread(bytes, 1, 4, f) == 4;
    std::fclose(f);
    if (!read)
        return false;
    const int32_t v = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                           uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    // Callers use the result to index ge_StartTracks, so it is checked here, and *index is written
    // only once it is known to be in range.
    if (v < 0 || v >= GE_START_TRACKS) {
        osi_WarningLog("Main place file %s: index %d names no place", fileName, v);
        return false;
    }
    *index = v;
    return true;
}
