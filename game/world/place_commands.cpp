// The place commands: moving the scene and characters to rooms, walk maps, the portal switch,
// room tests, and changing the main place.

#include "base/core/osi_log.h"
#include "game/script/script.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_place.h"
#include "game/world/place.h"
#include "game/world/room.h"
#include "game/world/world_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// The portal switch saved by portals_off and by reserve_execut.
int32_t portalsSaved = 0;
// Each pair of commands has its own saved value, so a portals_off and portals_on inside a reserved
// stretch do not overwrite what free_execut puts back.
int32_t reserveSaved = 0;

// A missing text argument reads as an empty string, so callers can hand the result straight to
// strlen or a %s format.
const char *Text(const I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }
// The cast is unchecked. It relies on the command table, where the letter at the slot's position
// must be r for a room and c for a character.
ge_Room *RoomArg(I *i, int slot) { return static_cast<ge_Room *>(i->args[slot].ptr); }
ge_Character *CharacterArg(I *i, int slot) {
    return static_cast<ge_Character *>(i->args[slot].ptr);
}
ge_Scene &SceneOf(I *i) { return i->scene ? *i->scene : ge_GetGame().world; }

// Called after the scene has moved: mode 3 gives way to the remembered mode, and other modes stay.
void RestoreCameraMode(ge_Scene &scene) {
    if (scene.cameraMode == 3)
        scene.cameraMode = ge_RememberedCameraMode;
}

// The place to restart with: one folder name of the data folder, else refused. The command
// that asks is named with its file and line, should the place not load.
void RequestRestart(const char *place, const I *i) {
    ge_Game &game = ge_GetGame();
    if (!ge_IsPlaceName(place)) {
        osi_WarningLog("ChangeMainplace: %.40s is no place name", place);
        return;
    }
    std::snprintf(game.restartPlace, sizeof game.restartPlace, "%s", place);
    char at[1024];
    ge_DataLine_Name(i->source, at, sizeof at);
    std::snprintf(game.restartOrigin, sizeof game.restartOrigin, "%s %s%s%s",
                  i->command ? i->command->name : "", Text(i, 0), at[0] ? " in " : "", at);
    // The restart is only asked for here. The calling script still goes on to its next
    // instruction.
    game.restartRequest = 1;
}

// Moves the script's owner, or the main character when there is none, and the scene follows in
// either case. csetplace differs: there the scene follows only the main character.
I *setplace(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_Character *character = i->owner ? i->owner : scene.mainCharacter;
    if (!character) {
        osi_FatalError("Cant execute SetPlace, don't find the main char");
        return nullptr;
    }
    ge_Room *room = RoomArg(i, 0);
    // The character is moved first, so that it already belongs to the room when SetPlace adds the
    // room's characters to the render set.
    ge_GetSceneReaders()->CharacterSetPlace(character, room);
    scene.SetPlace(room, 0);
    RestoreCameraMode(scene);
    return i->next;
}

I *csetplace(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_Character *character = CharacterArg(i, 0);
    ge_Room *room = RoomArg(i, 1);
    if (!character)
        return i->next;
    ge_GetSceneReaders()->CharacterSetPlace(character, room);
    if (character == scene.mainCharacter) {
        scene.SetPlace(room, 0);
        RestoreCameraMode(scene);
    }
    return i->next;
}

I *setmap(P *, I *i) {
    ge_Room *room = RoomArg(i, 0);
    if (!room)
        return i->next;
    // Only picks among the graphs ge_Room::Init has read; nothing is loaded. An unknown name shows
    // a message and leaves the current graph in place.
    for (int32_t m = 0; m < room->mapCount && m < GE_ROOM_MAPS; ++m) {
        if (ge_NameEquals(room->maps[m], Text(i, 1))) {
            room->currentGraph = &room->graphs[m];
            return i->next;
        }
    }
    osi_ShowMessage("Map %s is not present in MapList of room %s(Map not set in room)!", Text(i, 1),
                    room->name);
    return i->next;
}

I *portals_off(P *, I *i) {
    ge_Game &game = ge_GetGame();
    portalsSaved = game.portalViews;
    game.portalViews = 0;
    return i->next;
}

I *portals_on(P *, I *i) {
    ge_GetGame().portalViews = portalsSaved;
    return i->next;
}

I *reserve_execut(P *, I *i) {
    ge_Game &game = ge_GetGame();
    reserveSaved = game.portalViews;
    ge_ReservedExecution = 1;
    game.portalViews = 0;
    return i->next;
}

I *free_execut(P *, I *i) {
    ge_ReservedExecution = 0;
    ge_GetGame().portalViews = reserveSaved;
    return i->next;
}

// Without an owner there is no character whose room could be tested: false.
I *ifplace(P *, I *i) {
    // The room argument is tested for null first; otherwise a character without a room would count
    // as being in a missing one.
    const bool in = i->owner && RoomArg(i, 0) &&
                    ge_GetSceneReaders()->CharacterRoom(i->owner) == RoomArg(i, 0);
    return ge_ScriptCondition(i, in);
}

I *ifcplace(P *, I *i) {
    ge_Character *character = CharacterArg(i, 0);
    const bool in = character && RoomArg(i, 1) &&
                    ge_GetSceneReaders()->CharacterRoom(character) == RoomArg(i, 1);
    return ge_ScriptCondition(i, in);
}

I *SetNextMpCode(P *, I *i) {
    ge_Game &game = ge_GetGame();
    const char *text = Text(i, 0);
    if (std::strlen(text) >= sizeof game.oneOffText)
        osi_WarningLog("SetNextMpCode: text cut to %d characters", int(sizeof game.oneOffText) - 1);
    std::snprintf(game.oneOffText, sizeof game.oneOffText, "%s", text);
    return i->next;
}

I *ChangeMainplace(P *, I *i) {
    RequestRestart(Text(i, 0), i);
    return i->next;
}

I *ChangeMainplaceTTable(P *, I *i) {
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    TextTable *table = readers.FindTextTable(Text(i, 0));
    const float line = ge_ScriptGet(i, 1);
    // Written as a negated comparison so that NaN is refused too. The upper limit keeps the cast
    // below within int32_t, whose largest value is 2147483647.
    if (!table || !(line >= 0.0f) || line >= 2e9f)
        return i->next;
    char place[GE_PATH_MAX];
    if (readers.TextTableLine(table, static_cast<int32_t>(std::trunc(line)), place, sizeof place))
        RequestRestart(place, i);
    return i->next;
}

I *SaveMainplace(P *, I *i) {
    const int32_t index = ge_MainPlaceIndex(Text(i, 1));
    // A place that is not in the list is stored as index 1, so the file still holds an index that
    // RestoreMainplace can use.
    ge_WriteMainPlaceIndex(Text(i, 0), index < 0 ? 1 : index);
    return i->next;
}

I *RestoreMainplace(P *, I *i) {
    int32_t index = 0;
    if (ge_ReadMainPlaceIndex(Text(i, 0), &index))
        RequestRestart(ge_StartTracks[index], i);
    return i->next;
}

I *GetSavedMainplace(P *, I *i) {
    int32_t index = 0;
    // A missing, short or out-of-range file gives 0, which the script cannot tell from a saved
    // index 0.
    if (!ge_ReadMainPlaceIndex(Text(i, 1), &index))
        index = 0;
    ge_ScriptSet(i, 0, static_cast<float>(index));
    return i->next;
}

// Each letter describes one argument slot in order: r a room, c a character, s a text, n a number.
// The handlers read their slots by these positions, so a letter and its handler must change
// together. The trailing 1 stands on the two commands that answer through ge_ScriptCondition.
ge_ScriptCommand commands[] = {
    {"setplace", "r", setplace},
    {"csetplace", "cr", csetplace},
    {"setmap", "rs", setmap},
    {"portals_off", nullptr, portals_off},
    {"portals_on", nullptr, portals_on},
    {"reserve_execut", nullptr, reserve_execut},
    {"free_execut", nullptr, free_execut},
    {"ifplace", "r", ifplace, 1},
    {"ifcplace", "cr", ifcplace, 1},
    {"SetNextMpCode", "s", SetNextMpCode},
    {"ChangeMainplace", "s", ChangeMainplace},
    {"ChangeMainplaceTTable", "sn", ChangeMainplaceTTable},
    {"SaveMainplace", "ss", SaveMainplace},
    {"RestoreMainplace", "s", RestoreMainplace},
    {"GetSavedMainplace", "ns", GetSavedMainplace},
};

} // namespace

void ge_PlaceCommands_Register() { ge_ScriptRegisterCommands(commands); }
