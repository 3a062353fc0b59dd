// Music: one looping stream in slot 0, changed with a fade-out and a fade-in, and the combat
// music that takes over during fights and hands back to the music that played before.

#include "game/audio/audio_local.h"
#include "game/state/game.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls left for the fade-out after a fight, and the target volume it drops per call.
int32_t combatFadeCounter = 0;
float combatFadeStep = 2.0f;

constexpr int32_t CombatFadeCalls = 560;
constexpr float CombatVolume = 60.0f;
constexpr float CombatFloorVolume = 5.0f;

void CopyPath(char (&dst)[GE_AUDIO_PATH_MAX], const char *src) {
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

} // namespace

void ge_CombatMusicReset() {
    combatFadeCounter = 0;
    combatFadeStep = 2.0f;
    if (ge_Game *game = ge_GameIfBuilt())
        game->combatState = 0;
}

const char *ge_CombatMusicPath() {
    static char path[GE_AUDIO_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/music/%s", ge_GetGame().gamePath, "combat.mp3");
    return path;
}

void ge_PlayMusic(const char *path, float volume, int32_t immediate) {
    if (!ge_AudioOnFlag)
        return;
    ge_AudioManager &am = ge_Audio();
    if (immediate) {
        CopyPath(am.requestedMusic, path);
        ge_Sound_SetVolume(&am.music, 0.0f);
        am.musicChangePending = 1;
        // The update without fades switches to the new music at once.
        ge_AudioUpdate(1);
        am.musicTargetVolume = volume;
        am.requestedMusicVolume = volume;
        ge_Sound_SetVolume(&am.music, volume);
        return;
    }
    // The request may name one of the manager's own fields: work on a copy.
    char wanted[GE_AUDIO_PATH_MAX];
    bool named = path != nullptr;
    CopyPath(wanted, path);
    if (strcasecmp(am.currentMusic, ge_CombatMusicPath()) != 0) {
        if (wanted[0])
            CopyPath(am.outsideMusic, wanted);
    } else {
        // During the combat music any request brings back the music from before it.
        CopyPath(wanted, am.outsideMusic);
        named = true;
        volume = am.outsideMusicVolume;
    }
    am.requestedMusicVolume = volume;
    if (am.musicChangePending)
        return;
    if (!named) {
        am.musicTargetVolume = volume;
        return;
    }
    if (!wanted[0])
        return;
    if (strcasecmp(wanted, am.currentMusic) == 0) {
        am.musicTargetVolume = volume;
        return;
    }
    CopyPath(am.requestedMusic, wanted);
    am.musicChangePending = 1;
}

void ge_AudioMusicStep(int32_t immediate) {
    ge_AudioManager &am = ge_Audio();
    ge_Sound &music = am.music;
    if (am.musicChangePending) {
        if (!ge_Sound_IsEmpty(&music))
            am.musicTargetVolume = 0.0f;
        if (music.volume == 0.0f || ge_Sound_IsEmpty(&music)) {
            ge_Sound_Free(&music);
            ge_Sound_SetVolume(&music, 0.0f);
            ge_Sound_Load(&music, am.requestedMusic, 1, GE_SOUND_STREAM);
            ge_Sound_PlayInClass(&music, 1, GE_AUDIO_MUSIC, nullptr);
            CopyPath(am.currentMusic, am.requestedMusic);
            am.requestedMusic[0] = 0;
            am.musicChangePending = 0;
            am.musicTargetVolume = am.requestedMusicVolume;
        }
    }
    if (immediate || ge_Sound_IsEmpty(&music))
        return;
    if (music.volume < am.musicTargetVolume)
        ge_Sound_SetVolume(&music, std::min(music.volume + am.musicFadeStep, am.musicTargetVolume));
    else if (music.volume > am.musicTargetVolume)
        ge_Sound_SetVolume(&music, std::max(music.volume - am.musicFadeStep, 0.0f));
}

void ge_CombatMusic(int32_t inCombat) {
    ge_Game &game = ge_GetGame();
    if (game.combatMusicDisabled)
        return;
    // A door opening counts as out of combat.
    int32_t effective = game.doorFlag ? 0 : inCombat;
    if (effective == game.combatState)
        return;
    ge_AudioManager &am = ge_Audio();
    if (effective) {
        if (strcasecmp(am.currentMusic, ge_CombatMusicPath()) != 0) {
            CopyPath(am.outsideMusic, am.currentMusic);
            am.outsideMusicVolume = am.musicTargetVolume;
        }
        char combat[GE_AUDIO_PATH_MAX];
        CopyPath(combat, ge_CombatMusicPath());
        ge_PlayMusic(combat, CombatVolume, 1);
        combatFadeStep = am.musicTargetVolume * (1.0f / CombatFadeCalls);
        game.combatState = effective;
        combatFadeCounter = CombatFadeCalls;
        return;
    }
    if (combatFadeCounter >= 0 && !game.doorFlag) {
        am.musicTargetVolume = std::max(am.musicTargetVolume - combatFadeStep, CombatFloorVolume);
        combatFadeCounter--;
        return;
    }
    char outside[GE_AUDIO_PATH_MAX];
    CopyPath(outside, am.outsideMusic);
    ge_PlayMusic(outside, am.outsideMusicVolume, 0);
    game.combatState = 0;
}
