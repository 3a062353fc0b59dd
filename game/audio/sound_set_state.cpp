// The audio lines of a saved game: environment sounds switched off, the current set's room and
// the music.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio_local.h"
#include "game/audio/sound_set.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <cstring>
#include <vector>

namespace {

// Reaches the set through the audio hooks. The result is null when the record is null, when a
// needed hook is unset or when asRoom does not take the record for a room, so callers can pass the
// result of a failed lookup straight in.
ge_SoundSet *RoomSet(ge_NamedRecord *record) {
    if (!record || !ge_AudioHooks.asRoom || !ge_AudioHooks.roomSoundSet)
        return nullptr;
    ge_Room *room = ge_AudioHooks.asRoom(record);
    return room ? ge_AudioHooks.roomSoundSet(room) : nullptr;
}

const char *RoomName(ge_Room *room) {
    if (!room || !ge_AudioHooks.roomName)
        return nullptr;
    return ge_AudioHooks.roomName(room);
}

} // namespace

void ge_WriteAudioState(e3dTokenStream &out) {
    ge_Game &game = ge_GetGame();
    for (ge_NamedRecord *r = game.world.rooms.first; r; r = r->next) {
        ge_SoundSet *set = RoomSet(r);
        // Records without a set write nothing. A sound that is on leaves no line either, which is
        // why reading has to begin by switching the sounds on.
        if (!set)
            continue;
        for (ge_EnvSound *env = set->sounds.First(); env;
             env = ge_NamedList<ge_EnvSound>::Next(env))
            if (!env->on)
                out.Printf("esnd_off: %s %s\n", r->name, env->name);
    }
    ge_AudioManager &am = ge_Audio();
    // A track's set has no owner and so gives no room name. It is saved as "none", like the case
    // where no set is current.
    const char *room = am.currentSet ? RoomName(am.currentSet->owner) : nullptr;
    out.Printf("cur_esndset: %s\n", room && *room ? room : "none");
    // During combat the music from outside the fight is saved, with its own volume, instead of the
    // current one.
    if (game.combatState)
        out.Printf("cur_music: \"%s\" %d\n", ge_AudioBaseName(am.outsideMusic),
                   (int32_t)am.outsideMusicVolume);
    else
        out.Printf("cur_music: \"%s\" %d\n", ge_AudioBaseName(am.currentMusic),
                   (int32_t)am.musicTargetVolume);
    out.Printf("music_end.\n");
}

bool ge_ReadAudioState(e3dTokenStream &in, bool apply) {
    ge_Game &game = ge_GetGame();
    // The saved lines name just the sounds that were off, so the room sets are first brought to
    // the all-on state. Without this a sound switched off since the save would stay off.
    for (ge_NamedRecord *r = game.world.rooms.first; apply && r; r = r->next)
        if (ge_SoundSet *set = RoomSet(r))
            for (ge_EnvSound *env = set->sounds.First(); env;
                 env = ge_NamedList<ge_EnvSound>::Next(env))
                env->on = 1;
    // One place more than the longest token, for the terminator.
    std::vector<char> word((size_t)in.TokenLimit() + 1), a(word.size()), b(word.size());
    char current[GE_NAME_MAX] = {};
    for (;;) {
        if (in.ReadToken(0, word.data()) < 0 || strcasecmp(word.data(), "music_end.") == 0)
            break;
        // Keeps the code of the failing read for the log. The second name is not read once the
        // first has failed.
        int32_t r = 0;
        if (strcasecmp(word.data(), "esnd_off:") == 0) {
            if ((r = in.ReadToken(0, a.data())) < 0 || (r = in.ReadToken(0, b.data())) < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                return false;
            }
            ge_EnvSound *env =
                ge_SoundSet_Find(RoomSet(game.world.rooms.FindRecord(a.data())), b.data());
            if (env && apply)
                env->on = 0;
        } else if (strcasecmp(word.data(), "cur_esndset:") == 0) {
            if ((r = in.ReadToken(0, a.data())) < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                return false;
            }
            // Kept until the end of the lines: activation has to wait until the sounds' on flags
            // are restored. If the line occurs twice, the later one counts.
            ge_CopyName(current, a.data());
        } else if (strcasecmp(word.data(), "cur_music:") == 0) {
            // Read and not used: the music comes back with the activated set.
            int32_t volume = 0;
            if ((r = in.ReadToken(0, a.data())) < 0 || !in.ReadInt(&volume)) {
                osi_ErrorLog("Errore nel parsing %d", r);
                return false;
            }
        }
    }
    ge_SoundSet *set = current[0] ? RoomSet(game.world.rooms.FindRecord(current)) : nullptr;
    if (set && apply) {
        // Activating a set that is already current does not restart its environment sounds.
        // Clearing the pointer first makes the set count as new, so its slots are stopped and its
        // sounds start with the restored flags.
        ge_Audio().currentSet = nullptr;
        ge_SoundSet_Activate(set);
    }
    return true;
}
