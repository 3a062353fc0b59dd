// Sound sets of rooms and tracks: their lines in the scene files, activation, the environment
// sounds' update, and the set written back as text.

#include "game/audio/sound_set.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio_local.h"
#include "game/core/script_world.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A token buffer of the stream's size.
struct Token {
    // One character more than the token limit leaves room for the closing zero.
    explicit Token(e3dTokenStream &stream) : text((size_t)stream.TokenLimit() + 1, 0) {}
    char *Data() { return text.data(); }
    std::vector<char> text;
};

bool Is(const char *word, const char *keyword) { return strcasecmp(word, keyword) == 0; }

// The folder matters only for a sample that is not loaded yet. With audio off the result is null,
// which is why callers check ge_AudioIsOn() before they report a missing sample.
ge_Sound *FindOrLoadSample(const char *name, const char *folder) {
    if (ge_Sound *s = ge_FindSound(name, GE_SOUND_LIST_SAMPLES))
        return s;
    return ge_LoadSound(name, folder, GE_SOUND_LIST_SAMPLES);
}

// Reads a file name and an optional volume. With game path "g", "music: a.mp3 45" stores
// "g/music/a.mp3" and 45; without the 45 the music class's default volume of that moment is
// copied.
void ReadMusicLine(ge_SoundSet *set, e3dTokenStream &stream) {
    Token file(stream);
    if (stream.ReadToken(0, file.Data()) < 0)
        return;
    ge_Game &game = ge_GetGame();
    if (game.allInRoot)
        std::snprintf(set->music, sizeof set->music, "%s", file.Data());
    else
        std::snprintf(set->music, sizeof set->music, "%s/music/%s", game.gamePath, file.Data());
    // The volume counts only on the same line.
    float volume = 0.0f;
    if (stream.ReadFloat(&volume, 1))
        set->musicVolume = volume;
    else
        set->musicVolume = ge_Audio().defaultClassVolumes[GE_AUDIO_MUSIC];
}

void ReadCharacterSound(ge_SoundSet *set, e3dTokenStream &stream) {
    Token character(stream), sample(stream);
    int32_t slot = -1;
    // All three values are read before any check, so a line refused below has still been consumed
    // and the next read starts at the following word.
    if (stream.ReadToken(0, character.Data()) < 0 || !stream.ReadInt(&slot) ||
        stream.ReadToken(0, sample.Data()) < 0) {
        osi_ErrorLog("chsound: line not complete");
        return;
    }
    if (set->characterSoundCount >= GE_SOUNDSET_CHARACTER_SOUNDS) {
        osi_ErrorLog("chsound %s: the set holds %d character sounds already", character.Data(),
                     GE_SOUNDSET_CHARACTER_SOUNDS);
        return;
    }
    if (slot < 0 || slot >= GE_CHARACTER_SOUNDS) {
        osi_ErrorLog("chsound %s: sound slot %d outside 0-%d", character.Data(), slot,
                     GE_CHARACTER_SOUNDS - 1);
        return;
    }
    // The count grows only after both checks, so every entry below it has a valid slot number.
    ge_CharacterSoundEntry &entry = set->characterSounds[set->characterSoundCount++];
    ge_CopyName(entry.character, character.Data());
    // Filled in by ge_SoundSet_Activate, which looks the character up by name.
    entry.characterRecord = nullptr;
    entry.slot = slot;
    entry.sample = FindOrLoadSample(sample.Data(), "sound/steps");
    // The entry stays even without a sample; activation then writes null into the character's
    // slot.
    if (!entry.sample && ge_AudioIsOn())
        osi_ShowMessage("chsound %s: Non trovo il sample %s", character.Data(), sample.Data());
}

// Returns 0 when the name or the block cannot be read, otherwise 1, even if the sound is dropped
// for lack of a sample.
int32_t ReadEnvSound(ge_SoundSet *set, ge_Scene *scene, e3dTokenStream &stream) {
    Token name(stream);
    int32_t r = stream.ReadToken(0, name.Data());
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return 0;
    }
    // A second block with the same name changes the existing sound in place: settings it does not
    // mention keep their values.
    ge_EnvSound *existing = ge_SoundSet_Find(set, name.Data());
    ge_EnvSound *env = existing ? existing : new ge_EnvSound(name.Data());
    bool ok = ge_EnvSound_Parse(env, scene, set, stream);
    ge_GetGame().progress += 2;
    if (ok && env->sample) {
        // Only a sound with a sample stays in the set. With audio off no sample loads, so the set
        // keeps no environment sounds and ge_SoundSet_Find returns null for them.
        if (!existing)
            set->sounds.Append(env);
        return 1;
    }
    // An existing sound whose new block failed or left it without a sample is removed too, and
    // must leave the list before it is deleted.
    if (existing)
        set->sounds.Unlink(env);
    delete env;
    return ok ? 1 : 0;
}

} // namespace

// The far range equals 10 in the units of the scene files, which are multiplied by 100 and the
// world scale. The time ranges are whole numbers; a ge_SceneFps of 30 gives 30 and 300.
// ge_SoundSet_Write repeats these expressions to leave defaults out, so change both together.
ge_EnvSound::ge_EnvSound(const char *name) : ge_NamedRecord(name) {
    farRange = 1000.0f * ge_WorldScale;
    timeRanges[0] = std::trunc(ge_SceneFps);
    timeRanges[1] = std::trunc(ge_SceneFps * 10.0f);
}

// The manager and the music push keep plain pointers to sets. Both are cleared here, or the next
// update or ms_pop_music would use a deleted set.
ge_SoundSet::~ge_SoundSet() {
    ge_AudioManager &am = ge_Audio();
    if (am.currentSet == this)
        am.currentSet = nullptr;
    ge_AudioForgetSet(this);
}

// ---- lines ----

bool ge_SoundSet_IsLineWord(const char *word) {
    return word && (Is(word, "music:") || Is(word, "chsound") || Is(word, "envsound"));
}

// Words it does not know also give 1, and 0 comes only from an envsound block that failed. Use
// ge_SoundSet_IsLineWord to tell whether a word belongs here.
int32_t ge_SoundSet_ParseTrackLine(ge_SoundSet *set, ge_Track *track, ge_Scene *scene,
                                   e3dTokenStream &stream, const char *word) {
    if (!set || !word)
        return 1;
    if (Is(word, "music:"))
        ReadMusicLine(set, stream);
    else if (Is(word, "chsound"))
        ReadCharacterSound(set, stream);
    else if (Is(word, "envsound"))
        return ReadEnvSound(set, scene, stream);
    return 1;
}

int32_t ge_SoundSet_ParseLine(ge_SoundSet *set, ge_Room *room, ge_Scene *scene,
                              e3dTokenStream &stream, const char *word) {
    if (!set)
        return 1;
    set->owner = room;
    return ge_SoundSet_ParseTrackLine(set, nullptr, scene, stream, word);
}

// Reads settings in whatever order they come and skips unknown words without a message. The
// opening brace is optional, and the first closing brace ends the block.
bool ge_EnvSound_Parse(ge_EnvSound *env, ge_Scene *scene, ge_SoundSet *set,
                       e3dTokenStream &stream) {
    Token word(stream), name(stream);
    const float toUnits = 100.0f * ge_WorldScale;
    for (;;) {
        // The end of the input ends the block as well as its brace.
        if (stream.ReadToken(0, word.Data()) < 0)
            return true;
        const char *w = word.Data();
        if (Is(w, "{"))
            continue;
        if (Is(w, "}"))
            return true;
        if (Is(w, "Ranges")) {
            // Ranges are near first, then far, in file units. With a world scale of 1, "Ranges 2
            // 10" stores 200 and 1000. Both variables start from the current ranges converted
            // back.
            float a = env->nearRange / toUnits, b = env->farRange / toUnits;
            stream.ReadFloat(&a);
            stream.ReadFloat(&b);
            env->nearRange = a * toUnits;
            env->farRange = b * toUnits;
        } else if (Is(w, "Volumes")) {
            // The far volume comes first here, the reverse of Ranges: "Volumes 20 80" means 20 far
            // away and 80 close by.
            stream.ReadFloat(&env->farVolume);
            stream.ReadFloat(&env->nearVolume);
        } else if (Is(w, "Volume")) {
            stream.ReadFloat(&env->nearVolume);
        } else if (Is(w, "TimeRanges")) {
            stream.ReadFloat(&env->timeRanges[0]);
            stream.ReadFloat(&env->timeRanges[1]);
        } else if (Is(w, "Times")) {
            stream.ReadInt(&env->times);
        } else if (Is(w, "RampsSpeed")) {
            stream.ReadFloat(&env->rampUp);
            stream.ReadFloat(&env->rampDown);
        } else if (Is(w, "Pivot")) {
            stream.ReadFloatArray(env->pivot, 3);
        } else if (Is(w, "Loop")) {
            env->loop = 1;
        } else if (Is(w, "3d")) {
            env->flat = 0;
        } else if (Is(w, "2d")) {
            env->flat = 1;
        } else if (Is(w, "off")) {
            // Two fields, because scripts can switch the sound on later: "on" is the present
            // state, while declaredOff remembers the text for writing it back.
            env->declaredOff = 1;
            env->on = 0;
        } else if (Is(w, "entity") || Is(w, "In") || Is(w, "Run") || Is(w, "Emitter")) {
            int32_t r = stream.ReadToken(0, name.Data());
            // These four words need a name after them, so here the end of the input is an error,
            // unlike between settings.
            if (r < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                return false;
            }
            if (Is(w, "entity")) {
                // An unknown entity leaves null and the parse goes on; an emitter without an
                // entity then stays at the volume 0 it starts with.
                env->entity = ge_ScriptGetWorld()->FindEntity(scene, name.Data());
                if (!env->entity)
                    osi_ShowMessage("ENVSOUND %s: Non trovo l'entita' %s", env->name, name.Data());
            } else {
                // Each of these words sets kind and sample together, so the last one in the block
                // wins.
                env->kind = Is(w, "In")    ? GE_ENVSOUND_IN
                            : Is(w, "Run") ? GE_ENVSOUND_RUN
                                           : GE_ENVSOUND_EMITTER;
                ge_EnvSound_LoadSample(env, name.Data());
            }
        }
    }
}

// Runs the same parser on a text in memory. False means a null text, one that could not be opened,
// or a name missing after its keyword.
bool ge_EnvSound_ParseText(ge_EnvSound *env, ge_Scene *scene, ge_SoundSet *set, const char *text) {
    e3dTokenStream stream;
    if (!text || !stream.OpenString(text, (int32_t)std::strlen(text)))
        return false;
    bool ok = ge_EnvSound_Parse(env, scene, set, stream);
    stream.Close();
    return ok;
}

void ge_EnvSound_LoadSample(ge_EnvSound *env, const char *name) {
    env->sample = FindOrLoadSample(name, "sound");
    if (!env->sample && ge_AudioIsOn())
        osi_ShowMessage("ENVSOUND %s: Non trovo il sample %s", env->name, name);
}

// ---- activation and update ----

void ge_SoundSet_Activate(ge_SoundSet *set) {
    // Activating the current set again only repeats the music request; its sounds are not
    // restarted. ms_pop_music clears currentSet first to force a full restart. A set with an empty
    // music name asks for no new track.
    if (!set)
        return;
    ge_AudioManager &am = ge_Audio();
    ge_PlayMusic(set->music, set->musicVolume, 0);
    if (am.currentSet != set) {
        ge_AudioStopClass(GE_AUDIO_ENVSOUNDS);
        // Nothing starts here. The flag makes the next ge_SoundSet_Update start the sounds, after
        // those of the previous set have been stopped above.
        set->startPending = 1;
        ge_Scene *scene = &ge_GetGame().world;
        for (int32_t i = 0; i < set->characterSoundCount; i++) {
            ge_CharacterSoundEntry &entry = set->characterSounds[i];
            // Looked up at every activation: a track's set outlives the characters of a pass.
            entry.characterRecord = ge_ScriptGetWorld()->FindCharacter(scene, entry.character);
            if (!entry.characterRecord || !ge_AudioHooks.characterSounds)
                continue;
            ge_Sound **slots = ge_AudioHooks.characterSounds(entry.characterRecord);
            if (slots && entry.slot >= 0 && entry.slot < GE_CHARACTER_SOUNDS)
                slots[entry.slot] = entry.sample;
        }
    }
    am.currentSet = set;
}

void ge_SoundSet_Update(ge_SoundSet *set, ge_Scene *scene) {
    if (!set)
        return;
    e3dVector at;
    // Without a camera position the listener is null. The update still runs, because In sounds do
    // not need one.
    const e3dVector *listener = ge_AudioListener(scene, &at) ? &at : nullptr;
    for (ge_EnvSound *env = set->sounds.First(); env; env = ge_NamedList<ge_EnvSound>::Next(env))
        ge_EnvSound_Update(env, listener, set->startPending);
    // Cleared after the loop, so that every sound of the set sees the start once per activation.
    // One that is off at that moment misses it and is started by ge_EnvSound_SetState.
    set->startPending = 0;
}

void ge_AudioUpdateSoundSet(ge_Scene *scene) { ge_SoundSet_Update(ge_Audio().currentSet, scene); }

ge_EnvSound *ge_SoundSet_Find(ge_SoundSet *set, const char *name) {
    return set && name ? set->sounds.Find(name) : nullptr;
}

void ge_SoundSet_Clear(ge_SoundSet *set) {
    if (!set)
        return;
    // The sounds only point to samples and entities owned elsewhere, so the pointers are dropped
    // and not freed before the records are deleted.
    for (ge_EnvSound *env = set->sounds.First(); env; env = ge_NamedList<ge_EnvSound>::Next(env))
        ge_EnvSound_Clear(env);
    set->sounds.DeleteAll();
    set->music[0] = 0;
    set->characterSoundCount = 0;
}

void ge_EnvSound_Update(ge_EnvSound *env, const e3dVector *listener, int32_t start) {
    ge_Sound *s = env->sample;
    if (!s || !env->on)
        return;
    if (env->kind == GE_ENVSOUND_IN) {
        // It starts at its far volume and ramps from the next update on.
        if (start) {
            ge_Sound_PlayInClass(s, env->loop, GE_AUDIO_ENVSOUNDS, nullptr);
            ge_Sound_SetVolume(s, env->farVolume);
        } else {
            // Moves towards the near volume whatever the listener's position.
            ge_EnvSound_Ramp(env, s, env->nearVolume);
        }
    } else if (env->kind == GE_ENVSOUND_EMITTER) {
        if (start) {
            ge_Sound_PlayInClass(s, env->loop, GE_AUDIO_ENVSOUNDS, nullptr);
            // Silent until a position is known. If the listener and the entity can be located, the
            // distance volume replaces the 0 in this same call.
            ge_Sound_SetVolume(s, 0.0f);
        }
        e3dVector at;
        if (!env->entity || !listener || !ge_AudioHooks.entityPosition ||
            !ge_AudioHooks.entityPosition(env->entity, &at))
            return;
        // For a "2d" sound height does not count: an entity 500 units straight above the listener
        // is at distance 0 and plays at the near volume.
        if (env->flat)
            at.y = listener->y;
        float d = ge_AudioDistance(*listener, at);
        // With ranges 200 and 1000 and volumes 100 near and 0 far, a distance of 600 is halfway
        // and gives 50.
        ge_Sound_SetVolume(s, ge_AudioRangeVolume(d, env->nearRange, env->farRange, env->nearVolume,
                                                  env->farVolume));
    }
}

// Moves one step per call and stops exactly at the target. From 79 with a rampUp of 2 and a target
// of 80 it goes to 80, not 81.
void ge_EnvSound_Ramp(ge_EnvSound *env, ge_Sound *s, float target) {
    if (s->volume < target)
        ge_Sound_SetVolume(s, std::min(s->volume + env->rampUp, target));
    else if (s->volume > target)
        ge_Sound_SetVolume(s, std::max(s->volume - env->rampDown, target));
}

void ge_EnvSound_SetState(ge_EnvSound *env, int32_t on) {
    if (on) {
        // Must be set before the update, which ignores sounds that are off. The null listener
        // means an emitter starts at volume 0 and gets its distance volume from the next update of
        // its set.
        env->on = 1;
        ge_EnvSound_Update(env, nullptr, 1);
        return;
    }
    if (env->sample) {
        ge_Sound_SetVolume(env->sample, 0.0f);
        ge_Sound_Stop(env->sample);
    }
    env->on = 0;
}

void ge_EnvSound_Clear(ge_EnvSound *env) {
    env->sample = nullptr;
    env->entity = nullptr;
}

// ---- writing back ----

void ge_SoundSet_Write(ge_SoundSet *set, e3dTokenStream &out, const char *prefix) {
    if (!set)
        return;
    if (!prefix)
        prefix = "";
    // The folder is cut off because ReadMusicLine puts it back in front of the name.
    if (set->music[0])
        out.Printf("%sMusic: %s %f", prefix, ge_AudioBaseName(set->music),
                   (double)set->musicVolume);
    for (int32_t i = 0; i < set->characterSoundCount; i++) {
        const ge_CharacterSoundEntry &entry = set->characterSounds[i];
        out.Printf("%schsound %s %d %s", prefix, entry.character, entry.slot,
                   entry.sample ? entry.sample->name : "");
    }
    // The inverse of the parser's factor: with a world scale of 1, a stored 1000 is written as
    // 10.00.
    const float toData = 0.01f / ge_WorldScale;
    const float defaultFar = 1000.0f * ge_WorldScale;
    for (ge_EnvSound *env = set->sounds.First(); env; env = ge_NamedList<ge_EnvSound>::Next(env)) {
        out.Printf("%senvsound %s { ", prefix, env->name);
        const char *sample = env->sample ? env->sample->name : "";
        if (env->kind == GE_ENVSOUND_IN)
            out.Printf("In %s ", sample);
        else if (env->kind == GE_ENVSOUND_RUN)
            out.Printf("Run %s ", sample);
        else if (env->kind == GE_ENVSOUND_EMITTER)
            out.Printf("Emitter %s ", sample);
        if (env->entity)
            out.Printf("Entity %s ", ge_ScriptGetWorld()->EntityName(env->entity));
        if (env->pivot[0] != 0.0f || env->pivot[1] != 0.0f || env->pivot[2] != 0.0f)
            out.Printf("Pivot %f %f %f ", (double)env->pivot[0], (double)env->pivot[1],
                       (double)env->pivot[2]);
        if (env->loop)
            out.Printf("Loop ");
        // The short form is enough when only the near volume differs: far 0 and near 80 give
        // "Volume 80.0", far 20 and near 80 give "Volumes 20.0 80.0", and far 0 with near 100
        // writes nothing.
        if (env->nearVolume != 100.0f && env->farVolume == 0.0f)
            out.Printf("Volume %.1f ", (double)env->nearVolume);
        else if (env->farVolume != 0.0f || env->nearVolume != 100.0f)
            out.Printf("Volumes %.1f %.1f ", (double)env->farVolume, (double)env->nearVolume);
        if (env->nearRange != 0.0f || env->farRange != defaultFar)
            out.Printf("Ranges %.2f %.2f ", (double)(env->nearRange * toData),
                       (double)(env->farRange * toData));
        if (env->timeRanges[0] != std::trunc(ge_SceneFps) ||
            env->timeRanges[1] != std::trunc(ge_SceneFps * 10.0f))
            out.Printf("TimeRanges %.1f %.1f ", (double)env->timeRanges[0],
                       (double)env->timeRanges[1]);
        if (env->times != 0)
            out.Printf("Times %d ", env->times);
        if (env->rampUp != GE_ENVSOUND_RAMP || env->rampDown != GE_ENVSOUND_RAMP)
            out.Printf("RampsSpeed %.3f %.3f ", (double)env->rampUp, (double)env->rampDown);
        if (env->flat)
            out.Printf("2d ");
        // Follows the text that was read, not the present state, so a sound switched by a script
        // is still written as it was declared.
        if (env->declaredOff)
            out.Printf("off ");
        out.Printf("}");
    }
}
