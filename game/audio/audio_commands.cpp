// The seventeen audio script commands. None of them waits: each returns the next instruction.
// With audio off they still keep their books (classes, saved values) and make no sound. They
// need the audio layer alone. setsample, playsample, playsample_byIndex, Play_Music,
// SetClassVolume, SetGlobalMasterVolume and ResetVehicleSoundFX are in
// game/story/sound_commands.cpp, above game/people and game/world, because setsample fills a
// character's sample slots and that file uses the characters' fault line and the world's
// argument readers.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/audio/audio_local.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/state/game.h"

#include <cstring>

namespace {

using I = ge_ScriptInstruction;
using P = ge_ScriptProgram;

// One level of music push and of master volume push; a second push overwrites, a pop keeps.
ge_SoundSet *pushedSet = nullptr;
char pushedMusic[GE_AUDIO_PATH_MAX] = {};
float pushedMusicVolume = 0.0f;
float pushedMasterVolume = 100.0f;

const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }

// A volume given by a script; one outside 0 to 100 is used as it is, and logged.
float Volume(I *i, int slot) {
    float v = ge_ScriptGet(i, slot);
    if (v < 0.0f || v > 100.0f)
        osi_WarningLog("%s: volume %.2f outside 0-100", i->command->name, (double)v);
    return v;
}

// Distances of script arguments become engine units.
float Units(float distance) { return distance * 100.0f * ge_WorldScale; }

ge_Sound *LoadSample(I *i) { return ge_LoadSound(Text(i, 0), "sound", GE_SOUND_LIST_SAMPLES); }

I *ms_audio_class(P *p, I *i) {
    ge_ScriptSetAudioClass(p, ge_AudioClassByName(Text(i, 0)));
    return i->next;
}

I *ms_set_music_volume(P *, I *i) {
    ge_PlayMusic(nullptr, Volume(i, 0), 0);
    return i->next;
}

I *ms_push_music(P *, I *i) {
    ge_AudioManager &am = ge_Audio();
    pushedSet = am.currentSet;
    std::snprintf(pushedMusic, sizeof pushedMusic, "%s", am.currentMusic);
    pushedMusicVolume = am.musicTargetVolume;
    ge_AudioStopClass(-1);
    ge_Game &game = ge_GetGame();
    char path[GE_AUDIO_PATH_MAX];
    if (game.allInRoot)
        std::snprintf(path, sizeof path, "%s", Text(i, 0));
    else
        std::snprintf(path, sizeof path, "%s/music/%s", game.gamePath, Text(i, 0));
    osi_ErrorLog("PUSH: presente: %s  attiva: %s", am.currentMusic, path);
    ge_PlayMusic(path, Volume(i, 1), 1);
    return i->next;
}

I *ms_pop_music(P *, I *i) {
    ge_AudioManager &am = ge_Audio();
    am.currentSet = nullptr;
    if (pushedSet)
        ge_SoundSet_Activate(pushedSet);
    osi_ErrorLog("pop: attivata: %s e cambia in: %s", am.currentMusic, pushedMusic);
    char music[GE_AUDIO_PATH_MAX];
    std::snprintf(music, sizeof music, "%s", pushedMusic);
    ge_PlayMusic(music, pushedMusicVolume, 1);
    return i->next;
}

I *nothing(P *, I *i) { return i->next; }

I *mch_push_master_volume(P *, I *i) {
    ge_AudioManager &am = ge_Audio();
    pushedMasterVolume = am.masterVolume;
    am.appliedMasterVolume = -1.0f;
    am.masterVolume = Volume(i, 0);
    return i->next;
}

I *mch_pop_master_volume(P *, I *i) {
    ge_AudioManager &am = ge_Audio();
    am.masterVolume = pushedMasterVolume;
    am.appliedMasterVolume = -1.0f;
    return i->next;
}

I *ms_smp_default(P *, I *i) {
    ge_AudioManager &am = ge_Audio();
    am.defaultFarVolume = i->args[0].f;
    am.defaultNearVolume = i->args[1].f;
    am.defaultNearRange = Units(i->args[2].f);
    am.defaultFarRange = Units(i->args[3].f);
    // Exactly 1: also every sample loaded already.
    if (ge_ScriptGet(i, 4) == 1.0f) {
        for (ge_Sound *s = am.samples.First(); s; s = ge_NamedList<ge_Sound>::Next(s)) {
            s->farVolume = am.defaultFarVolume;
            s->nearVolume = am.defaultNearVolume;
            s->nearRange = am.defaultNearRange;
            s->farRange = am.defaultFarRange;
        }
    }
    return i->next;
}

I *smp_load(P *, I *i) {
    LoadSample(i);
    return i->next;
}

I *smp_play(P *p, I *i) {
    if (ge_Sound *s = LoadSample(i))
        ge_Sound_PlayInClass(s, i->args[1].i != 0, p ? p->audioClass : GE_AUDIO_GAME_EVENTS,
                             nullptr);
    return i->next;
}

I *smp_stop(P *, I *i) {
    if (ge_Sound *s = ge_FindSound(Text(i, 0), GE_SOUND_LIST_SAMPLES))
        ge_Sound_Stop(s);
    return i->next;
}

I *smp_unload(P *, I *i) {
    ge_UnloadSound(Text(i, 0), GE_SOUND_LIST_SAMPLES);
    return i->next;
}

I *smp_volume(P *, I *i) {
    ge_Sound *s = ge_FindSound(Text(i, 0), GE_SOUND_LIST_SAMPLES);
    if (s && ge_Sound_IsPlaying(s))
        ge_Sound_SetVolume(s, Volume(i, 1));
    return i->next;
}

I *envsound_state(P *, I *i) {
    ge_Room *room = static_cast<ge_Room *>(i->args[0].ptr);
    if (!room || !ge_AudioHooks.roomSoundSet)
        return i->next;
    if (ge_EnvSound *env = ge_SoundSet_Find(ge_AudioHooks.roomSoundSet(room), Text(i, 1)))
        ge_EnvSound_SetState(env, i->args[2].i != 0);
    return i->next;
}

I *smp_param(P *, I *i) {
    if (ge_Sound *s = LoadSample(i)) {
        s->farVolume = i->args[1].f;
        s->nearVolume = i->args[2].f;
        s->nearRange = Units(i->args[3].f);
        s->farRange = Units(i->args[4].f);
    }
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"ms_audio_class", "s", ms_audio_class},
    {"ms_set_music_volume", "n", ms_set_music_volume},
    {"ms_push_music", "sn", ms_push_music},
    {"ms_pop_music", nullptr, ms_pop_music},
    {"mch_shutup", nullptr, nothing},
    {"mch_push_master_volume", "n", mch_push_master_volume},
    {"mch_pop_master_volume", nullptr, mch_pop_master_volume},
    {"ms_smp_default", "ffffn", ms_smp_default},
    {"smp_load", "s", smp_load},
    {"smp_play", "si", smp_play},
    {"smp_stop", "s", smp_stop},
    {"smp_unload", "s", smp_unload},
    {"smp_volume", "sn", smp_volume},
    {"smp_shutup", nullptr, nothing},
    {"smp_master_volume", "n", nothing},
    {"envsound_state", "rsi", envsound_state},
    {"smp_param", "sffff", smp_param},
};

} // namespace

void ge_AudioCommands_Register() { ge_ScriptRegisterCommands(commands); }

void ge_AudioForgetSet(ge_SoundSet *set) {
    if (pushedSet == set)
        pushedSet = nullptr;
}
