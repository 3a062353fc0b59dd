#pragma once
// The audio layer of the game: the output device, ge_Sound (one playable sample or stream),
// the two lists of loaded sounds, and ge_AudioManager, the one audio object with its 39 channel
// slots shared out among the audio classes, one volume per class and a master volume. Every
// sound of the game goes through it. Music, sound sets and environment sounds sit on top of it
// (sound_set.h); the script commands are in audio_commands.cpp.
//
// While the library is not initialised (audio off) every operation does nothing or returns
// its "none" value. Volumes are floats 0 to 100 (own, class, master); the library gets
// trunc(master x class / 100 x own x 0.0255), 255 with all at 100.
//
// Game thread only: start, loads, commands, the update and the reset.

#include "base/core/vector.h"
#include "game/core/named_list.h"
#include "game/script/script.h"
#include "platform/sound/sound.h"

#include <cstdint>

class e3dTokenStream;
class ge_Scene;
class ge_Character;
class ge_Room;
class ge_NodeHandle;
class ge_SoundSet;

// CUTSCENE shares the GAME_EVENTS slots and volume (the other classes are in script.h).
constexpr int32_t GE_AUDIO_CUTSCENE = GE_AUDIO_GAME_EVENTS;
constexpr int GE_AUDIO_CLASSES = 9; // class numbers 0 to 8; 7 and 8 cover every slot
constexpr int GE_AUDIO_SLOTS = 39;
constexpr int GE_AUDIO_PATH_MAX = 1024;

// Sound kinds of ge_Sound_Load.
enum : int32_t {
    GE_SOUND_SAMPLE = 1, // decoded whole
    GE_SOUND_STREAM = 2, // decoded while it plays (the music)
};

// Lists of loaded sounds.
enum : int32_t {
    GE_SOUND_LIST_SAMPLES = 0,
    GE_SOUND_LIST_CUTSCENE = 1, // loaded by the cut-scene player, unloaded with it
};

// One playable sound: a sample loaded whole or a stream, its own volume, its distance volume
// parameters and an optional emitter entity. The name is the loaded file's name without its
// folders. Deleting a sound stops and frees it and frees its slot.
class ge_Sound : public ge_NamedRecord {
public:
    // near range 0, far range 500 x the world scale, far volume 0, near volume 100.
    ge_Sound();
    ge_Sound(float farVolume, float nearVolume, float nearRange, float farRange);
    ~ge_Sound() override;

    int32_t channel = -1;    // library channel it plays on; -1 when not playing
    int32_t audioClass = -1; // class it was last played in; -1 none
    int32_t slot = -1;       // channel slot it last took; -1 none
    int32_t loop = 0;
    sound::FSOUND_SAMPLE *sample = nullptr;
    sound::FSOUND_STREAM *stream = nullptr;
    float volume = 100.0f;  // own volume, 0 to 100
    float nearRange = 0.0f; // engine units up to which nearVolume applies
    float farRange = 0.0f;  // engine units from which farVolume applies
    float farVolume = 0.0f;
    float nearVolume = 100.0f;
    ge_NodeHandle *emitter = nullptr; // the entity it sounds from; null when not positional
};

// The one audio object (ge_Audio()).
class ge_AudioManager {
public:
    ge_AudioManager();
    ~ge_AudioManager();
    ge_AudioManager(const ge_AudioManager &) = delete;
    ge_AudioManager &operator=(const ge_AudioManager &) = delete;

    int32_t musicChangePending = 0;
    char requestedMusic[GE_AUDIO_PATH_MAX] = {};
    char currentMusic[GE_AUDIO_PATH_MAX] = {};             // empty: none
    char outsideMusic[GE_AUDIO_PATH_MAX] = {};             // to return to after the combat music
    float defaultNearRange = 0.0f, defaultFarRange = 0.0f; // for every sound made here
    float defaultFarVolume = 0.0f, defaultNearVolume = 100.0f;
    ge_SoundSet *currentSet = nullptr;
    ge_Sound music; // the looping stream of the music, always in slot 0
    ge_NamedList<ge_Sound> samples;
    ge_NamedList<ge_Sound> cutSceneSounds;
    int32_t roundRobin[GE_AUDIO_CLASSES] = {};
    float requestedMusicVolume = 100.0f;
    float classVolumes[GE_AUDIO_CLASSES] = {};
    float savedClassVolumes[GE_AUDIO_CLASSES] = {};
    float defaultClassVolumes[GE_AUDIO_CLASSES] = {}; // only MUSIC is read
    ge_Sound *slots[GE_AUDIO_SLOTS] = {};
    float appliedMasterVolume = -100.0f; // last master sent to all slots; -1 asks for a resend
    float masterVolume = 100.0f;
    float musicFadeStep = 4.0f;
    float musicTargetVolume = 0.0f;
    float outsideMusicVolume = 60.0f;
};

// The one audio manager, made and reset on the first call.
ge_AudioManager &ge_Audio();
// True while the library is initialised.
bool ge_AudioIsOn();
// Samples and streams currently loaded.
int32_t ge_AudioLoadedCount();

// What the audio layer asks of the engine wrappers, the rooms and the characters. Installed by
// the game at start-up (ge_InstallGameSeams); none is null after it. Before it, as in tests, a
// null entry finds no position, no sound set, no sound slots.
struct ge_AudioHooksT {
    // Position of an entity (ge_NodeHandle::GetVector request 0); false when it has none. The
    // wrappers' own, below the audio layer: a test seam, through which tests/game/audio/ stand
    // in their entities.
    bool (*entityPosition)(ge_NodeHandle *entity, e3dVector *out);
    // The record of a scene list as a room or a character.
    ge_Room *(*asRoom)(ge_NamedRecord *record);
    ge_Character *(*asCharacter)(ge_NamedRecord *record);
    const char *(*roomName)(ge_Room *room);
    ge_SoundSet *(*roomSoundSet)(ge_Room *room);
    // A character's 16 sound slots, or null.
    ge_Sound **(*characterSounds)(ge_Character *character);
    // ge_Character::StopTalking.
    void (*stopTalking)(ge_Character *character);
};
extern ge_AudioHooksT ge_AudioHooks;
// Gives the audio layer the entities' positions (ge_NodeHandle_Position of the engine
// wrappers), for the listener's camera and the emitters' distance volumes. Start-up, once.
void ge_InstallEntityAudioHooks();
// Sounds per character in its table of sound slots.
constexpr int GE_CHARACTER_SOUNDS = 16;

// ---- device ----

// Selects the machine's sound output and counts its drivers (the start-up dialog lists them).
int32_t ge_AudioProbeDrivers();
// The driver's name, or null for an index out of range.
const char *ge_AudioDriverName(int32_t driver);
// Checks the library version (another one takes the fatal-error path), picks driver and the
// mixing rate of quality (0: 44100 Hz 16-bit, 1: 22050 Hz 16-bit, 2: 22050 Hz 8-bit, other:
// 44100 Hz, mixer untouched) and starts the library. False when it does not start (audio
// stays off).
bool ge_AudioInit(int32_t driver, int32_t quality, void *window);
// Shuts the library when audio is on.
void ge_AudioClose();
// On: the null output (headless) plays only as ticks pass (ge_AudioTick), not with the clock,
// so sounds last the same number of ticks however fast the machine runs. Off: the clock again.
void ge_AudioFollowTicks(bool on);
// One tick of a scene running at fps passed: the null output plays its share (the sample rate
// / fps frames, the fractions carried over). Nothing for the device, or for fps of 1 or less.
void ge_AudioTick(float fps);

// ---- sounds ----

// Loads path as kind (GE_SOUND_SAMPLE or GE_SOUND_STREAM). An extension other than ".wav"
// becomes ".mp3". True when loaded, and with audio off (nothing is loaded); false when the
// file does not load or kind is unknown.
bool ge_Sound_Load(ge_Sound *s, const char *path, int32_t loop, int32_t kind);
// Stops the sound and releases its sample or stream.
void ge_Sound_Free(ge_Sound *s);
// Plays in the given slot at the library's default volume; nothing for a negative slot.
void ge_Sound_Play(ge_Sound *s, int32_t loop, int32_t slot);
// Plays in a slot of the class, from emitter when given (its distance volume is applied at
// once). A negative class gets no slot and does not play.
void ge_Sound_PlayInClass(ge_Sound *s, int32_t loop, int32_t audioClass, ge_NodeHandle *emitter);
void ge_Sound_Stop(ge_Sound *s);
// Stores the own volume (0 to 100) and sends it when the sound plays.
void ge_Sound_SetVolume(ge_Sound *s, float volume);
// Sends the stored volume again; unused is not used.
void ge_Sound_ApplyVolume(ge_Sound *s, int32_t unused = 0);
// Length in frames, or -1 with audio off or nothing loaded.
int32_t ge_Sound_Length(ge_Sound *s);
// Play position in frames, or -1.
int32_t ge_Sound_Position(ge_Sound *s);
int32_t ge_Sound_Loop(ge_Sound *s);
// 1 while its channel plays, else 0.
int32_t ge_Sound_IsPlaying(ge_Sound *s);
// The library's defaults for the sample (any output may be null); -1 without a sample, else 1.
int32_t ge_Sound_Defaults(ge_Sound *s, int32_t *frequency, int32_t *volume, int32_t *pan,
                          int32_t *priority);
bool ge_Sound_IsEmpty(const ge_Sound *s);
// Sets the own volume from the distance between listener and the emitter (linear between the
// near and far ranges). Nothing without a channel, an emitter, a sample or a listener. flag is
// not used.
void ge_AudioDistanceVolume(ge_Sound *s, const e3dVector *listener, int32_t flag = 0);
// The value sent to the library for own volume in class (0 to 255).
int32_t ge_AudioChannelVolume(float own, int32_t audioClass);
// A new sound with the manager's default ranges and volumes. The caller deletes it.
ge_Sound *ge_AudioNewSound();

// ---- lists (list: GE_SOUND_LIST_SAMPLES or GE_SOUND_LIST_CUTSCENE) ----

// The name a file is loaded and looked up under: the extension rule, folders dropped, at most
// 31 characters (longer names are cut). out holds GE_NAME_MAX bytes.
void ge_AudioSoundName(const char *fileName, char (&out)[GE_NAME_MAX]);
// The loaded sound of that file name, or null (also with audio off).
ge_Sound *ge_FindSound(const char *fileName, int32_t list);
// Finds or loads "%s/%s/%s" (data root, folder, file name) as a sample; null with audio off or
// when the file does not load ("error reading sample %s").
ge_Sound *ge_LoadSound(const char *fileName, const char *folder, int32_t list);
// The same for a full path.
ge_Sound *ge_StreamLoad(const char *path, int32_t list);
// Stops, frees and removes the sound; false when not loaded, true with audio off.
bool ge_UnloadSound(const char *fileName, int32_t list);
// Stops every sound of both lists.
void ge_StopAllSounds();

// ---- manager ----

// A slot of the class (round robin, stopping a finished or, when all are busy, the last
// candidate's sound), or -1 for a negative class.
int32_t ge_AudioAllocSlot(int32_t audioClass);
// Stops the sounds in the class's slots and frees them; a negative class stops all 39.
void ge_AudioStopClass(int32_t audioClass);
// Sends the volume of the sound in slot again, or of every slot for -1.
void ge_AudioRefreshVolumes(int32_t slot);
// Sets a class volume, keeping the previous one for one restore, and resends every slot.
void ge_AudioSetClassVolume(int32_t audioClass, float volume);
void ge_AudioRestoreClassVolume(int32_t audioClass);
// The audio script commands (audio_commands.cpp) into the command table; start-up.
void ge_AudioCommands_Register();
// The scene loader's hook for words it does not know: "SetDefaultVolume" class volume. 1.
int32_t ge_AudioParseDefaultVolume(e3dTokenStream &stream, const char *word);
// The class of that name (without regard to case), or -1.
int32_t ge_AudioClassByName(const char *name);
// Stops the speech of every character of the scene (audio on only).
void ge_AudioShutUpCharacters(ge_Scene *scene);
// The per-tick step: sound set, music volume keys, music change and fades, master volume,
// distance volumes. immediate leaves out the sound set and the fades.
void ge_AudioUpdate(int32_t immediate);
// The distance pass over the slots, with the scene's current camera as listener.
void ge_AudioApplyEmitterVolumes(ge_Scene *scene);
// The scene's current camera position; false without a camera or its position.
bool ge_AudioListener(ge_Scene *scene, e3dVector *out);
// Frees the music, then ge_AudioReset.
void ge_AudioShutdown();
// Frees every loaded sound and returns all state to its start values.
void ge_AudioReset();

// ---- music (music.cpp) ----

// Requests music: a path plays as a looping stream in slot 0 (a fade-out, then a fade-in);
// null keeps the music and fades it to volume. immediate switches at once, without fades.
void ge_PlayMusic(const char *path, float volume, int32_t immediate);
// The music step of ge_AudioUpdate.
void ge_AudioMusicStep(int32_t immediate);
// Switches to and from the combat music; called once per update with the combat flag.
void ge_CombatMusic(int32_t inCombat);
// The combat music's path, "%s/music/combat.mp3" under the data root.
const char *ge_CombatMusicPath();
// Resets the combat state and its fade.
void ge_CombatMusicReset();
