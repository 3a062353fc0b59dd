// The audio manager: channel slots by class, class and master volumes, the lists of loaded
// sounds, the per-tick update and the reset.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio_local.h"
#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/state/game.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// DirectInput scan codes, used below as indexes into ge_KeyState.
constexpr uint8_t DIK_NUMPAD9 = 0x49;
constexpr uint8_t DIK_NUMPAD3 = 0x51;

struct ClassRow {
    const char *name;
    int32_t number;
};

// Looked up in this order.
const ClassRow classRows[] = {
    {"MUSIC", GE_AUDIO_MUSIC},
    {"SPEECH", GE_AUDIO_SPEECH},
    {"CHARACTER_EVENTS", GE_AUDIO_CHARACTER_EVENTS},
    {"GAME_EVENTS", GE_AUDIO_GAME_EVENTS},
    {"FIGHTS", GE_AUDIO_FIGHTS},
    {"ENVSOUNDS", GE_AUDIO_ENVSOUNDS},
    {"OBJECT", GE_AUDIO_OBJECT},
    {"CUTSCENE", GE_AUDIO_CUTSCENE},
};

// First slot and slot count of each class number; 7, 8 (and any higher) cover all slots.
const int32_t classFirst[GE_AUDIO_CLASSES] = {0, 1, 2, 8, 14, 22, 36, 0, 0};
// Both tables are indexed by class number, and first + count must stay within the slot array.
// Class 3, for instance, has first 8 and count 6, so it uses slots 8 to 13. The ranges of 0 to 6
// end at slot 37; slot 38 is reached only through the classes that cover everything.
const int32_t classCount[GE_AUDIO_CLASSES] = {1, 1, 6, 6, 8, 14, 2, 39, 39};

// Limits the number at the top only. A negative class would index before the tables, so callers
// deal with it first.
int32_t ClassIndex(int32_t audioClass) { return std::min(audioClass, GE_AUDIO_CLASSES - 1); }

// The state a reset leaves, without touching the lists.
void ResetState(ge_AudioManager &am) {
    for (int i = 0; i < GE_AUDIO_CLASSES; i++) {
        am.savedClassVolumes[i] = 0.0f;
        am.classVolumes[i] = 100.0f;
        am.defaultClassVolumes[i] = 100.0f;
        am.roundRobin[i] = 0;
    }
    am.requestedMusicVolume = 100.0f;
    // Only forgets the pointers and stops nothing. ge_AudioReset deletes the listed sounds before
    // it comes here.
    std::fill(std::begin(am.slots), std::end(am.slots), nullptr);
    am.musicTargetVolume = 0.0f;
    // Differs from the master volume of 100 set below, so the next update applies the volumes to
    // all slots.
    am.appliedMasterVolume = -100.0f;
    am.musicChangePending = 0;
    am.requestedMusic[0] = 0;
    am.currentMusic[0] = 0;
    am.outsideMusic[0] = 0;
    am.masterVolume = 100.0f;
    am.musicFadeStep = 4.0f;
    am.currentSet = nullptr;
    am.outsideMusicVolume = 60.0f;
    am.defaultFarVolume = 0.0f;
    am.defaultNearVolume = 100.0f;
    am.defaultNearRange = 0.0f;
    am.defaultFarRange = 1000.0f * ge_WorldScale;
    // This also runs from the first ge_Audio() call, possibly before the game object exists; the
    // combat reset checks for that.
    ge_CombatMusicReset();
}

} // namespace

ge_AudioManager::ge_AudioManager() = default;
ge_AudioManager::~ge_AudioManager() = default;

ge_AudioManager &ge_Audio() {
    // Never destroyed: sounds still loaded at exit would reach back into it.
    static ge_AudioManager *instance = nullptr;
    if (!instance) {
        instance = new ge_AudioManager;
        ResetState(*instance);
    }
    return *instance;
}

// Slots hold plain pointers and own nothing. A deleted sound left in one would be used again by
// the next volume refresh.
void ge_AudioForgetSound(ge_Sound *s) {
    ge_AudioManager &am = ge_Audio();
    for (ge_Sound *&slot : am.slots)
        if (slot == s)
            slot = nullptr;
}

// ---- slots and classes ----

int32_t ge_AudioAllocSlot(int32_t audioClass) {
    // Only picks a slot number; putting the sound into the slot is left to the caller. A negative
    // class gets no slot.
    if (audioClass < 0)
        return -1;
    ge_AudioManager &am = ge_Audio();
    const int32_t index = ClassIndex(audioClass);
    const int32_t first = classFirst[index], count = classCount[index];
    int32_t &counter = am.roundRobin[index];
    int32_t candidate = 0;
    // One try more than there are slots, so that the victim rotates. With 6 busy slots and the
    // counter at 2 the tries go 2, 3, 4, 5, 0, 1, 2: slot 2 gives way and the counter stays at 3
    // for the next call. With 6 tries the counter would come back to 2 and the same slot would
    // lose every time.
    for (int32_t tries = 0; tries < count + 1; tries++) {
        candidate = counter < 0 || counter >= count ? 0 : counter;
        counter = candidate + 1 >= count ? 0 : candidate + 1;
        ge_Sound *s = am.slots[first + candidate];
        if (!s)
            return first + candidate;
        // A one-shot that has finished gives up its slot. A looping sound keeps its slot here even
        // when it is not playing.
        if (!s->loop && !ge_Sound_IsPlaying(s)) {
            ge_Sound_Stop(s);
            return first + candidate;
        }
    }
    // Every candidate busy: the last one gives way, looping or not.
    if (ge_Sound *s = am.slots[first + candidate])
        ge_Sound_Stop(s);
    return first + candidate;
}

// A negative class means every slot, music included; ms_push_music relies on that.
void ge_AudioStopClass(int32_t audioClass) {
    ge_AudioManager &am = ge_Audio();
    int32_t first = 0, count = GE_AUDIO_SLOTS;
    if (audioClass >= 0) {
        first = classFirst[ClassIndex(audioClass)];
        count = classCount[ClassIndex(audioClass)];
    }
    for (int32_t slot = first; slot < first + count; slot++) {
        if (ge_Sound *s = am.slots[slot])
            ge_Sound_Stop(s);
        am.slots[slot] = nullptr;
    }
}

void ge_AudioRefreshVolumes(int32_t slot) {
    ge_AudioManager &am = ge_Audio();
    if (slot < 0) {
        for (ge_Sound *s : am.slots)
            if (s)
                ge_Sound_ApplyVolume(s);
    } else if (slot < GE_AUDIO_SLOTS && am.slots[slot]) {
        ge_Sound_ApplyVolume(am.slots[slot]);
    }
}

// Keeps one earlier volume per class. Going from 100 to 60 and then to 30 saves 60, so a restore
// gives 60 and the 100 is lost.
void ge_AudioSetClassVolume(int32_t audioClass, float volume) {
    if (audioClass < 0 || audioClass >= GE_AUDIO_CLASSES)
        return;
    ge_AudioManager &am = ge_Audio();
    am.savedClassVolumes[audioClass] = am.classVolumes[audioClass];
    am.classVolumes[audioClass] = volume;
    am.appliedMasterVolume = -1.0f;
    ge_AudioRefreshVolumes(-1);
}

// Needs an earlier ge_AudioSetClassVolume, because a reset leaves 0 as the saved volume. Nothing
// is refreshed here: the -1 makes the next update see a changed master volume and reapply every
// slot.
void ge_AudioRestoreClassVolume(int32_t audioClass) {
    if (audioClass < 0 || audioClass >= GE_AUDIO_CLASSES)
        return;
    ge_AudioManager &am = ge_Audio();
    am.classVolumes[audioClass] = am.savedClassVolumes[audioClass];
    am.appliedMasterVolume = -1.0f;
}

// Case is ignored. An unknown or null name gives -1, which ge_AudioStopClass would take as all
// slots, so check it before passing it on.
int32_t ge_AudioClassByName(const char *name) {
    if (!name)
        return -1;
    for (const ClassRow &row : classRows)
        if (strcasecmp(row.name, name) == 0)
            return row.number;
    return -1;
}

// Returns 1 in every case, so the result does not tell whether the word was recognised. It changes
// the default volumes, not the ones in force; a "music:" line without a number copies the music
// default when it is read, so this line has to come before it.
int32_t ge_AudioParseDefaultVolume(e3dTokenStream &stream, const char *word) {
    if (!word || strcasecmp(word, "SetDefaultVolume") != 0)
        return 1;
    std::vector<char> name((size_t)stream.TokenLimit() + 1);
    if (stream.ReadToken(0, name.data()) < 0)
        return 1;
    int32_t audioClass = ge_AudioClassByName(name.data());
    if (audioClass >= 0) {
        float volume = 0.0f;
        if (stream.ReadFloat(&volume))
            ge_Audio().defaultClassVolumes[audioClass] = volume;
    }
    return 1;
}

void ge_AudioShutUpCharacters(ge_Scene *scene) {
    if (!ge_AudioOnFlag || !scene || !ge_AudioHooks.asCharacter || !ge_AudioHooks.stopTalking)
        return;
    // Records that the hook does not turn into a character are skipped.
    for (ge_NamedRecord *r = scene->characters.first; r; r = r->next)
        if (ge_Character *c = ge_AudioHooks.asCharacter(r))
            ge_AudioHooks.stopTalking(c);
}

// ---- lists ----

ge_NamedList<ge_Sound> *ge_AudioList(int32_t list) {
    ge_AudioManager &am = ge_Audio();
    if (list == GE_SOUND_LIST_SAMPLES)
        return &am.samples;
    if (list == GE_SOUND_LIST_CUTSCENE)
        return &am.cutSceneSounds;
    return nullptr;
}

ge_Sound *ge_FindSound(const char *fileName, int32_t list) {
    ge_NamedList<ge_Sound> *sounds = ge_AudioList(list);
    if (!ge_AudioOnFlag || !sounds || !fileName)
        return nullptr;
    char name[GE_NAME_MAX];
    ge_AudioSoundName(fileName, name);
    return sounds->Find(name);
}

namespace {

// The lookup goes by the name made from fileName and does not compare path or kind. A sound
// already in the list is returned even if this call names another folder.
ge_Sound *FindOrLoad(const char *fileName, const char *path, int32_t list, int32_t kind) {
    ge_NamedList<ge_Sound> *sounds = ge_AudioList(list);
    if (!ge_AudioOnFlag || !sounds || !fileName)
        return nullptr;
    if (ge_Sound *found = ge_FindSound(fileName, list))
        return found;
    ge_Sound *s = ge_AudioNewSound();
    // The sound joins the list only after a successful load, so a failed one can be deleted here
    // without unlinking.
    if (!ge_Sound_Load(s, path, 0, kind)) {
        osi_ErrorLog("error reading sample %s", fileName);
        delete s;
        return nullptr;
    }
    sounds->Append(s);
    return s;
}

} // namespace

ge_Sound *ge_LoadSound(const char *fileName, const char *folder, int32_t list) {
    if (!fileName)
        return nullptr;
    char path[GE_AUDIO_PATH_MAX * 2];
    std::snprintf(path, sizeof path, "%s/%s/%s", ge_GetGame().gamePath, folder ? folder : "",
                  fileName);
    return FindOrLoad(fileName, path, list, GE_SOUND_SAMPLE);
}

ge_Sound *ge_StreamLoad(const char *path, int32_t list) {
    return FindOrLoad(path, path, list, GE_SOUND_STREAM);
}

// With audio off there is nothing to unload and the call counts as done; false means that the name
// was not found.
bool ge_UnloadSound(const char *fileName, int32_t list) {
    if (!ge_AudioOnFlag)
        return true;
    ge_Sound *s = ge_FindSound(fileName, list);
    if (!s)
        return false;
    ge_Sound_Stop(s);
    ge_Sound_Free(s);
    // The list cannot be null here, since ge_FindSound has just found the sound in it. Unlinking
    // has to come before the delete.
    ge_AudioList(list)->Unlink(s);
    delete s;
    return true;
}

// Walks the lists, not the slots. The music is a member of the manager and in neither list, so it
// plays on.
void ge_StopAllSounds() {
    ge_AudioManager &am = ge_Audio();
    for (ge_NamedList<ge_Sound> *sounds : {&am.samples, &am.cutSceneSounds})
        for (ge_Sound *s = sounds->First(); s; s = ge_NamedList<ge_Sound>::Next(s))
            ge_Sound_Stop(s);
}

// ---- update ----

bool ge_AudioListener(ge_Scene *scene, e3dVector *out) {
    if (!scene || !scene->currentCamera || !ge_AudioHooks.entityPosition)
        return false;
    return ge_AudioHooks.entityPosition(scene->currentCamera, out);
}

void ge_AudioApplyEmitterVolumes(ge_Scene *scene) {
    e3dVector listener;
    if (!ge_AudioListener(scene, &listener))
        return;
    // Every slot, so that an emitter sound follows the listener whatever its class.
    for (ge_Sound *s : ge_Audio().slots)
        if (s && s->channel >= 0 && s->emitter && s->sample)
            ge_AudioDistanceVolume(s, &listener);
}

// With immediate set, as ge_PlayMusic calls it in the middle of a tick, the sound-set step is left
// out; otherwise the environment sounds would ramp one extra step. The music step then also skips
// its fade.
void ge_AudioUpdate(int32_t immediate) {
    if (!ge_AudioOnFlag)
        return;
    ge_AudioManager &am = ge_Audio();
    ge_Scene *scene = &ge_GetGame().world;
    if (!immediate)
        ge_AudioUpdateSoundSet(scene);
    float &music = am.classVolumes[GE_AUDIO_MUSIC];
    if (ge_KeyState[DIK_NUMPAD3] & GE_KEY_DOWN) {
        // The key never takes the volume below 2: from 3 it goes to 2, not 1, and a volume of 0 is
        // even raised to 2.
        music = std::max(music - 2.0f, 2.0f);
        ge_AudioRefreshVolumes(0);
    }
    if (ge_KeyState[DIK_NUMPAD9] & GE_KEY_DOWN) {
        music = std::min(music + 2.0f, 100.0f);
        ge_AudioRefreshVolumes(0);
    }
    ge_AudioMusicStep(immediate);
    // The slots are refreshed only after a change. Code that needs a refresh without changing the
    // master volume writes -1 to the applied value.
    if (am.masterVolume != am.appliedMasterVolume) {
        ge_AudioRefreshVolumes(-1);
        am.appliedMasterVolume = am.masterVolume;
    }
    ge_AudioApplyEmitterVolumes(scene);
}

// ---- shutdown and reset ----

void ge_AudioShutdown() {
    ge_AudioManager &am = ge_Audio();
    // The lists do not own the music, so the reset's DeleteAll would not free it.
    if (!ge_Sound_IsEmpty(&am.music))
        ge_Sound_Free(&am.music);
    ge_AudioReset();
}

// Deletes every listed sound, so pointers to samples kept elsewhere are invalid afterwards. The
// two log lines show the count of loaded sounds before and after; music that is still loaded is
// not released here.
void ge_AudioReset() {
    ge_AudioManager &am = ge_Audio();
    osi_ErrorLog("AUDIO REF COUNTER PRIMA DELLA DISTRUZIONE: %d", ge_AudioLoaded);
    am.samples.DeleteAll();
    am.cutSceneSounds.DeleteAll();
    osi_ErrorLog("AUDIO REF COUNTER DOPO  DELLA DISTRUZIONE: %d", ge_AudioLoaded);
    ResetState(am);
}
