#pragma once
// Sound sets: each room and each track carries one, declared by lines of its block in the
// scene files. A set names the music of its place, binds samples to the sound slots of
// characters, and holds environment sounds that start, ramp and follow the listener while its
// place is current. Also the audio lines of a saved game. Game thread only.

#include "game/audio/audio.h"

class e3dTokenStream;
class ge_Track;

// Kinds of environment sound.
enum : int32_t {
    GE_ENVSOUND_IN = 1,      // ramps from its far volume to its near volume
    GE_ENVSOUND_RUN = 2,     // kept and written back; never starts
    GE_ENVSOUND_EMITTER = 4, // its volume follows the distance to its entity
};

constexpr int GE_SOUNDSET_CHARACTER_SOUNDS = 16;
constexpr float GE_ENVSOUND_RAMP = 1.4285714f; // 100 volume units in 70 updates

// One environment sound of a set. The sample belongs to the sample list and the entity to the
// world: the sound only points at them.
class ge_EnvSound : public ge_NamedRecord {
public:
    explicit ge_EnvSound(const char *name = nullptr);

    ge_Sound *sample = nullptr;
    int32_t kind = 0;
    int32_t flat = 0; // 2D: the emitter distance ignores height
    int32_t loop = 0;
    int32_t on = 1;
    int32_t declaredOff = 0;
    float nearRange = 0.0f;    // engine units
    float farRange;            // 1000 x the world scale
    float farVolume = 0.0f;    // Emitter: at or past the far range; In: where it starts
    float nearVolume = 100.0f; // Emitter: at or within the near range; In: where it ramps to
    float timeRanges[2];       // the scene rate and ten times it, whole numbers; kept only
    int32_t times = 0;         // kept only
    float rampUp = GE_ENVSOUND_RAMP, rampDown = GE_ENVSOUND_RAMP;
    ge_NodeHandle *entity = nullptr;
    float pivot[3] = {}; // kept only
};

// A character sound binding: the character's sound slot that takes the sample.
struct ge_CharacterSoundEntry {
    char character[GE_NAME_MAX];
    ge_Character *characterRecord; // found at activation
    ge_Sound *sample;              // may be null
    int32_t slot;
};

class ge_SoundSet {
public:
    ge_SoundSet() = default;
    // A set that is current stops being current.
    ~ge_SoundSet();
    ge_SoundSet(const ge_SoundSet &) = delete;
    ge_SoundSet &operator=(const ge_SoundSet &) = delete;

    ge_Room *owner = nullptr; // the room whose block declared it; null for a track's set
    int32_t startPending = 0; // the next update starts the environment sounds
    char music[GE_AUDIO_PATH_MAX] = {};
    float musicVolume = 100.0f;
    ge_NamedList<ge_EnvSound> sounds;
    int32_t characterSoundCount = 0;
    ge_CharacterSoundEntry characterSounds[GE_SOUNDSET_CHARACTER_SOUNDS] = {};
};

// True for the first words of the lines below: "music:", "chsound" and "envsound", in any
// letter case.
bool ge_SoundSet_IsLineWord(const char *word);
// One line of a room block whose first word the room reader does not know: "music:",
// "chsound" and "envsound"; other words are ignored. 0 only when an envsound block is
// malformed (the sound is then deleted); 1 otherwise.
int32_t ge_SoundSet_ParseLine(ge_SoundSet *set, ge_Room *room, ge_Scene *scene,
                              e3dTokenStream &stream, const char *word);
// The same for a track block; the owner stays null.
int32_t ge_SoundSet_ParseTrackLine(ge_SoundSet *set, ge_Track *track, ge_Scene *scene,
                                   e3dTokenStream &stream, const char *word);
// Makes the set current: requests its music, and when it was not current already stops the
// ENVSOUNDS slots, binds its character sounds and starts its environment sounds next update.
void ge_SoundSet_Activate(ge_SoundSet *set);
// The per-update step of the current set.
void ge_SoundSet_Update(ge_SoundSet *set, ge_Scene *scene);
// The environment sound of that name (without regard to case), or null.
ge_EnvSound *ge_SoundSet_Find(ge_SoundSet *set, const char *name);
// Deletes the environment sounds and empties the music and the character sounds.
void ge_SoundSet_Clear(ge_SoundSet *set);
// Writes the set back in the line format, each item after prefix.
void ge_SoundSet_Write(ge_SoundSet *set, e3dTokenStream &out, const char *prefix);

// Reads an environment sound block (after its name, up to "}" or the end of the input) into
// env. False when a keyword's name cannot be read ("Errore nel parsing %d").
bool ge_EnvSound_Parse(ge_EnvSound *env, ge_Scene *scene, ge_SoundSet *set, e3dTokenStream &stream);
// The same from a text.
bool ge_EnvSound_ParseText(ge_EnvSound *env, ge_Scene *scene, ge_SoundSet *set, const char *text);
// Finds the sample in the sample list or loads it from "sound".
void ge_EnvSound_LoadSample(ge_EnvSound *env, const char *name);
// One update; listener may be null; start starts an In or Emitter sound.
void ge_EnvSound_Update(ge_EnvSound *env, const e3dVector *listener, int32_t start);
// Moves the sound's volume one ramp step towards target.
void ge_EnvSound_Ramp(ge_EnvSound *env, ge_Sound *s, float target);
// On starts it again at once; off silences and stops it.
void ge_EnvSound_SetState(ge_EnvSound *env, int32_t on);
// Drops the sample and entity pointers.
void ge_EnvSound_Clear(ge_EnvSound *env);

// The audio lines of a saved game, after "Music: ": sounds switched off, the current set's
// room, the music, "music_end.".
void ge_WriteAudioState(e3dTokenStream &out);
// Reads them back (up to "music_end." or the end) and, with apply, switches the sounds and
// activates the saved room's set. False (logged, nothing activated) when a value cannot be read.
bool ge_ReadAudioState(e3dTokenStream &in, bool apply = true);
