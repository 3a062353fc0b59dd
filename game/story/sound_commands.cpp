// The sound commands: character sample slots, playing samples, class and master volumes, and
// the current vehicle's sounds stopped. They live above game/people and game/world because
// setsample fills a character's sample slots and this file uses the characters' fault line and
// the world's argument readers; the ms_, mch_ and smp_ commands and envsound_state need the
// audio layer alone and are in game/audio/audio_commands.cpp.

#include "game/audio/audio.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/story/story_script.h"
#include "game/world/command_args.h"

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;
using namespace ge_CommandArgs;

ge_Sound *Sample(I *i, int slot) { return static_cast<ge_Sound *>(i->args[slot].ptr); }

I *setsample(P *, I *i) {
    ge_Character *c = i->owner;
    const int32_t slot = i->args[0].i;
    if (!c || slot < 0 || slot >= GE_CHARACTER_SAMPLES) {
        ge_CharacterCommandFault(i, "setsample %d: %s", slot,
                                 c ? "no such sample slot" : "no owner character");
        return i->next;
    }
    ge_Sound *sound = Sample(i, 1);
    if (!sound)
        return i->next; // the compiler has logged the missing sample
    if (!c->samples[slot])
        c->sampleCount += 1;
    c->samples[slot] = sound;
    return i->next;
}

void Play(P *p, ge_Sound *sound, int32_t loop) {
    if (sound)
        ge_Sound_PlayInClass(sound, loop ? 1 : 0, p->audioClass, nullptr);
}

I *playsample(P *p, I *i) {
    Play(p, Sample(i, 0), i->args[1].i);
    return i->next;
}

I *playsample_byIndex(P *p, I *i) {
    char name[GE_NAME_MAX + 16];
    snprintf(name, sizeof name, "%s%02d.wav", Text(i, 0), Index(ge_ScriptGet(i, 1)));
    Play(p, ge_FindSound(name, GE_SOUND_LIST_SAMPLES), Index(ge_ScriptGet(i, 2)));
    return i->next;
}

I *Play_Music(P *, I *i) { return i->next; }

I *SetClassVolume(P *, I *i) {
    const int32_t audioClass = i->args[0].i;
    if (audioClass < 0 || audioClass >= GE_AUDIO_CLASSES) {
        ge_CharacterCommandFault(i, "SetClassVolume: no audio class %d", audioClass);
        return i->next;
    }
    ge_Audio().classVolumes[audioClass] = ge_ScriptGet(i, 1);
    // The channel slot of the class's number is sent again, as the audio layer numbers them.
    ge_AudioRefreshVolumes(audioClass);
    return i->next;
}

I *SetGlobalMasterVolume(P *, I *i) {
    ge_Audio().masterVolume = ge_ScriptGet(i, 0);
    return i->next;
}

I *ResetVehicleSoundFX(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (scene.currentVehicle)
        ge_GetGameThreadParts()->StopVehicleSounds(scene);
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"setsample", "iS", setsample},
    {"playsample", "Si", playsample},
    {"playsample_byIndex", "snn", playsample_byIndex},
    {"Play_Music", "si", Play_Music},
    {"SetClassVolume", "in", SetClassVolume},
    {"SetGlobalMasterVolume", "n", SetGlobalMasterVolume},
    {"ResetVehicleSoundFX", nullptr, ResetVehicleSoundFX},
};

} // namespace

void ge_SoundCommands_Register() { ge_ScriptRegisterCommands(commands); }
