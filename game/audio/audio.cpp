// The audio layer's device and its sounds: start-up of the library, loading, playing in slots,
// volumes and distance volumes.

#include "base/core/osi_log.h"
#include "game/audio/audio_local.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace sound;

namespace {

// Compared for exact equality in ge_AudioInit, so it has to stay a float: the double 3.40 differs
// from the same number rounded to float.
constexpr float GE_AUDIO_VERSION = 3.40f;
// Two more than the 39 slots. A slot holds one sound and a sound holds one channel number, so a
// full slot table alone does not use up the library's channels.
constexpr int32_t GE_AUDIO_LIBRARY_CHANNELS = 41;

// True while a channel number is held, which is not the same as being heard: after a natural end
// the number stays until a stop, free, load or new play replaces it. ge_Sound_IsPlaying asks the
// library instead.
bool Sounding(const ge_Sound *s) { return s->channel >= 0 && (s->sample || s->stream); }

// Starts the sample or stream on a free channel.
void StartChannel(ge_Sound *s) {
    if (s->sample) {
        // The loop flag can change from one play to the next, so the sample gets its mode again
        // before each start.
        FSOUND_Sample_SetLoopMode(s->sample, s->loop ? LOOP_NORMAL : LOOP_OFF);
        s->channel = FSOUND_PlaySound(FSOUND_FREE, s->sample);
    } else if (s->stream) {
        // A stream keeps the loop mode it was opened with in ge_Sound_Load; the loop value of a
        // later play is stored but not sent.
        s->channel = FSOUND_Stream_Play(FSOUND_FREE, s->stream);
    }
}

// Records the slot both ways; a slot the sound held before is given up.
void TakeSlot(ge_Sound *s, int32_t slot) {
    ge_AudioManager &am = ge_Audio();
    // The old entry is cleared only if it still points to this sound, because another sound may
    // have taken that slot since. The new slot is overwritten unchecked, so callers stop its
    // previous sound first.
    if (s->slot >= 0 && s->slot < GE_AUDIO_SLOTS && s->slot != slot && am.slots[s->slot] == s)
        am.slots[s->slot] = nullptr;
    s->slot = slot;
    am.slots[slot] = s;
}

} // namespace

bool ge_AudioOnFlag = false;
// Goes up on each successful load and down for each sample or stream that ge_Sound_Free releases.
int32_t ge_AudioLoaded = 0;
ge_AudioHooksT ge_AudioHooks = {};

// Fills this one entry and leaves the other hooks as they are.
void ge_InstallEntityAudioHooks() { ge_AudioHooks.entityPosition = ge_NodeHandle_Position; }

bool ge_AudioIsOn() { return ge_AudioOnFlag; }

int32_t ge_AudioLoadedCount() { return ge_AudioLoaded; }

// ---- device ----

int32_t ge_AudioProbeDrivers() {
    FSOUND_SetOutput(OUTPUT_DEVICE);
    return FSOUND_GetNumDrivers();
}

const char *ge_AudioDriverName(int32_t driver) { return FSOUND_GetDriverName(driver); }

bool ge_AudioInit(int32_t driver, int32_t quality, void *window) {
    if (FSOUND_GetVersion() != GE_AUDIO_VERSION) {
        osi_FatalError("Error : You are using the wrong DLL version!  You should be using FMOD "
                       "%.02f\n",
                       (double)GE_AUDIO_VERSION);
        return false;
    }
    // FMOD takes the window, driver and mixer before FSOUND_Init, so these calls have to stay
    // ahead of it. Their results are logged and do not stop the start-up.
    FSOUND_SetHWND(window);
    int32_t result = FSOUND_SetDriver(driver);
    osi_ErrorLog("AUDIO SYSTEM: %d,%d,%d, res: %d", driver, quality, GE_AUDIO_SLOTS, result);
    int32_t rate = 44100;
    switch (quality) {
    case 0:
        result = FSOUND_SetMixer(MIXER_16BIT);
        break;
    case 1:
        rate = 22050;
        result = FSOUND_SetMixer(MIXER_16BIT);
        break;
    case 2:
        rate = 22050;
        result = FSOUND_SetMixer(MIXER_8BIT);
        break;
    default:
        break;
    }
    // For a quality outside 0 to 2 no mixer call is made, and the logged mix_res is still the
    // result of FSOUND_SetDriver.
    osi_ErrorLog("AUDIO SYSTEM: freq: %d, mix_res: %d", rate, result);
    ge_AudioOnFlag = true;
    if (!FSOUND_Init(rate, GE_AUDIO_LIBRARY_CHANNELS, 0)) {
        FSOUND_Close();
        ge_AudioOnFlag = false;
        return false;
    }
    return true;
}

void ge_AudioClose() {
    if (!ge_AudioOnFlag)
        return;
    FSOUND_Close();
    ge_AudioOnFlag = false;
}

// The argument is inverted: following the ticks means that the null output stops following the
// clock.
void ge_AudioFollowTicks(bool on) { NullOutput_FollowClock(!on); }

void ge_AudioTick(float fps) {
    static double owed = 0.0; // frames of past ticks not played yet
    const int32_t rate = MixerRate();
    // Written as a negation so that a NaN rate of ticks is refused too. The carried fraction is
    // dropped, so a later run starts from zero.
    if (!(fps > 1.0f) || rate <= 0 || !NullOutputActive()) {
        owed = 0.0;
        return;
    }
    // At 22050 Hz and 40 ticks per second a tick owes 551.25 frames: three ticks play 551, and the
    // fourth, with the carried quarters adding up to one, plays 552.
    owed += static_cast<double>(rate) / static_cast<double>(fps);
    const int32_t frames = static_cast<int32_t>(owed);
    owed -= frames;
    static std::vector<int16_t> scratch;
    // Two 16-bit values per frame. The mixed data is thrown away; the call is made to move the
    // sounds forward.
    scratch.resize(2 * static_cast<size_t>(frames));
    if (frames > 0)
        NullOutput_Mix(scratch.data(), frames);
}

// ---- sounds ----

ge_Sound::ge_Sound() : ge_Sound(0.0f, 100.0f, 0.0f, 500.0f * ge_WorldScale) {}

// The volumes come far first but the ranges near first. All four are floats, so a swapped pair
// compiles without a warning.
ge_Sound::ge_Sound(float farVolume, float nearVolume, float nearRange, float farRange)
    : nearRange(nearRange), farRange(farRange), farVolume(farVolume), nearVolume(nearVolume) {}

ge_Sound::~ge_Sound() {
    if (!ge_Sound_IsEmpty(this))
        ge_Sound_Free(this);
    // Needed besides ge_Sound_Free: an empty sound skips that call, and with audio off
    // ge_Sound_Stop returns before it clears the slot.
    ge_AudioForgetSound(this);
}

ge_Sound *ge_AudioNewSound() {
    ge_AudioManager &am = ge_Audio();
    return new ge_Sound(am.defaultFarVolume, am.defaultNearVolume, am.defaultNearRange,
                        am.defaultFarRange);
}

// Returns a pointer into path, not a copy. Both kinds of slash count, and a path ending in one
// gives an empty name.
const char *ge_AudioBaseName(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

void ge_AudioSoundName(const char *fileName, char (&out)[GE_NAME_MAX]) {
    char path[GE_AUDIO_PATH_MAX];
    // The extension is settled before the folders are dropped, so "sfx/step.ogg" and "step.mp3"
    // both give "step.mp3".
    ge_AudioFixExtension(fileName, path);
    ge_CopyName(out, ge_AudioBaseName(path));
}

void ge_AudioFixExtension(const char *fileName, char (&out)[GE_AUDIO_PATH_MAX]) {
    std::snprintf(out, sizeof out, "%s", fileName ? fileName : "");
    // The extension runs from the last dot of the file name (folders do not count).
    char *dot = nullptr;
    // A slash forgets the dots before it: "music.v2/theme" has no extension and becomes
    // "music.v2/theme.mp3".
    for (char *p = out; *p; p++) {
        if (*p == '.')
            dot = p;
        else if (*p == '/' || *p == '\\')
            dot = nullptr;
    }
    if (dot && strcasecmp(dot, ".wav") == 0)
        return;
    size_t keep = dot ? (size_t)(dot - out) : std::strlen(out);
    // Five bytes are the new extension with its terminator. An overlong name loses its end so that
    // they still fit in the buffer.
    if (keep + 5 > sizeof out)
        keep = sizeof out - 5;
    std::memcpy(out + keep, ".mp3", 5);
}

bool ge_Sound_Load(ge_Sound *s, const char *path, int32_t loop, int32_t kind) {
    // Returns before s is touched: the sound stays empty and unnamed although the result is true.
    if (!ge_AudioOnFlag)
        return true;
    char file[GE_AUDIO_PATH_MAX];
    ge_AudioFixExtension(path, file);
    // file has already been through the extension rule; applying it again changes nothing, since
    // it now ends in ".wav" or ".mp3".
    ge_AudioSoundName(file, s->name);
    s->channel = -1;
    s->loop = loop;
    if (kind == GE_SOUND_SAMPLE) {
        s->sample = FSOUND_Sample_Load(FSOUND_FREE, file, LOOP_OFF, 0);
        FSOUND_Sample_SetLoopMode(s->sample, loop ? LOOP_NORMAL : LOOP_OFF);
        s->stream = nullptr;
        if (s->sample) {
            ge_AudioLoaded++;
            osi_DebugLog("Sample->Load(%d): %s", ge_AudioLoaded, s->name);
            return true;
        }
    } else if (kind == GE_SOUND_STREAM) {
        s->stream = FSOUND_Stream_OpenFile(file, loop ? LOOP_NORMAL : LOOP_OFF, 0);
        if (s->stream) {
            ge_AudioLoaded++;
            osi_DebugLog("Stream->Load(%d): %s", ge_AudioLoaded, s->name);
            return true;
        }
    } else {
        return false;
    }
    osi_ErrorLog("NON TROVO IL SAMPLE %s / %s", file, s->name);
    return false;
}

void ge_Sound_Free(ge_Sound *s) {
    // Comes first, while the channel number and the handles still name something the library can
    // stop.
    ge_Sound_Stop(s);
    if (s->sample) {
        osi_DebugLog("Sample->Destroy(%d): %s", ge_AudioLoaded, s->name);
        ge_AudioLoaded--;
        FSOUND_Sample_Free(s->sample);
        s->sample = nullptr;
    }
    if (s->stream) {
        osi_DebugLog("Stream->Destroy(%d): %s", ge_AudioLoaded, s->name);
        ge_AudioLoaded--;
        FSOUND_Stream_Close(s->stream);
        s->stream = nullptr;
    }
    s->channel = -1;
}

void ge_Sound_Play(ge_Sound *s, int32_t loop, int32_t slot) {
    if (slot < 0 || slot >= GE_AUDIO_SLOTS || !ge_AudioOnFlag)
        return;
    s->loop = loop;
    if (ge_Sound *old = ge_Audio().slots[slot])
        ge_Sound_Stop(old);
    StartChannel(s);
    TakeSlot(s, slot);
}

void ge_Sound_PlayInClass(ge_Sound *s, int32_t loop, int32_t audioClass, ge_NodeHandle *emitter) {
    // Stored even with audio off, and needed before ge_Sound_ApplyVolume, which reads the class
    // volume through it.
    s->audioClass = audioClass;
    if (!ge_AudioOnFlag)
        return;
    int32_t slot = ge_AudioAllocSlot(audioClass);
    if (slot < 0)
        return;
    if (ge_Sound *old = ge_Audio().slots[slot])
        ge_Sound_Stop(old);
    // Set after the stop above: when the slot's old sound is s itself, ge_Sound_Stop has just
    // cleared loop.
    s->loop = loop;
    if (s->sample) {
        // A play still running on the old channel is stopped rather than left silent, so a
        // looping one cannot hold a library channel for ever. A number whose play has ended
        // names nothing, so this never touches the sound that uses the channel now.
        if (s->channel >= 0)
            FSOUND_StopSound(s->channel);
        StartChannel(s);
        // The stored volume first, also for an emitter: without a listener or a position the
        // distance volume is not computed, and the play must not stay at the library's full
        // volume whatever the class and master volumes say.
        ge_Sound_ApplyVolume(s);
        if (emitter) {
            s->emitter = emitter;
            e3dVector listener;
            if (ge_AudioListener(&ge_GetGame().world, &listener))
                ge_AudioDistanceVolume(s, &listener);
        }
    } else if (s->stream) {
        // The emitter is not used for streams; ge_AudioDistanceVolume handles samples alone.
        StartChannel(s);
        ge_Sound_ApplyVolume(s);
    }
    TakeSlot(s, slot);
}

void ge_Sound_Stop(ge_Sound *s) {
    if (!ge_AudioOnFlag)
        return;
    s->loop = 0;
    if (s->sample && s->channel >= 0)
        FSOUND_StopSound(s->channel);
    if (s->stream)
        FSOUND_Stream_Stop(s->stream);
    // Frees the slot only while this sound holds it: after a natural end another sound may
    // have taken it, and that one must keep it.
    ge_AudioManager &am = ge_Audio();
    if (s->slot >= 0 && s->slot < GE_AUDIO_SLOTS && am.slots[s->slot] == s)
        am.slots[s->slot] = nullptr;
    // slot keeps its old number, so slot by itself does not prove that the sound holds it; the
    // manager's table has to agree.
    s->channel = -1;
}

int32_t ge_AudioChannelVolume(float own, int32_t audioClass) {
    ge_AudioManager &am = ge_Audio();
    // A class outside 0 to 8, such as the -1 of a sound not yet played in a class, counts as full
    // class volume, leaving master and own volume in effect.
    float classFactor = 1.0f;
    if (audioClass >= 0 && audioClass < GE_AUDIO_CLASSES)
        classFactor = am.classVolumes[audioClass] * 0.01f;
    // Single precision step by step: 100 x 1 x 100 x 0.0255 must round to 255, not 254.99.
    float v = am.masterVolume * classFactor;
    v = v * own;
    // 0.0255 is 255 / 10000, for two factors of up to 100. Master 100, class 50 and own 50 give
    // 2500 x 0.0255 = 63.75, sent as 63.
    v = v * 0.0255f;
    // Catches negative products and NaN as well as zero.
    if (!(v > 0.0f))
        return 0;
    if (v >= (float)MaxVolume)
        return MaxVolume;
    return (int32_t)v;
}

void ge_Sound_SetVolume(ge_Sound *s, float volume) {
    if (ge_AudioOnFlag && s->channel >= 0 && Sounding(s))
        FSOUND_SetVolume(s->channel, ge_AudioChannelVolume(volume, s->audioClass));
    // Kept even when nothing plays, and without clamping; ge_Sound_ApplyVolume sends it after the
    // next start in a class.
    s->volume = volume;
}

void ge_Sound_ApplyVolume(ge_Sound *s, int32_t) {
    if (ge_AudioOnFlag && Sounding(s))
        FSOUND_SetVolume(s->channel, ge_AudioChannelVolume(s->volume, s->audioClass));
}

int32_t ge_Sound_Length(ge_Sound *s) {
    if (!ge_AudioOnFlag)
        return -1;
    if (s->sample)
        return (int32_t)FSOUND_Sample_GetLength(s->sample);
    if (s->stream)
        return FSOUND_Stream_GetLength(s->stream);
    return -1;
}

int32_t ge_Sound_Position(ge_Sound *s) {
    if (!ge_AudioOnFlag)
        return -1;
    if (s->sample)
        return (int32_t)FSOUND_GetCurrentPosition(s->channel);
    if (s->stream)
        return (int32_t)FSOUND_Stream_GetPosition(s->stream);
    return -1;
}

int32_t ge_Sound_Loop(ge_Sound *s) { return s->loop; }

int32_t ge_Sound_IsPlaying(ge_Sound *s) {
    if (!ge_AudioOnFlag || s->channel < 0)
        return 0;
    return FSOUND_IsPlaying(s->channel) ? 1 : 0;
}

int32_t ge_Sound_Defaults(ge_Sound *s, int32_t *frequency, int32_t *volume, int32_t *pan,
                          int32_t *priority) {
    if (!ge_AudioOnFlag || !s->sample)
        return -1;
    return FSOUND_Sample_GetDefaults(s->sample, frequency, volume, pan, priority) ? 1 : -1;
}

bool ge_Sound_IsEmpty(const ge_Sound *s) { return !s->sample && !s->stream; }

float ge_AudioRangeVolume(float d, float nearRange, float farRange, float nearVolume,
                          float farVolume) {
    if (d < nearRange)
        return nearVolume;
    // With farRange below nearRange this holds for every distance that gets here, so the far
    // volume applies and no negative span is divided by.
    if (d - nearRange > farRange - nearRange)
        return farVolume;
    // Equal ranges would divide 0 by 0: at the near range the near volume holds.
    if (!(farRange > nearRange))
        return nearVolume;
    // With ranges 100 and 500 and volumes 100 near and 0 far, a distance of 200 gives t = 0.25 and
    // a volume of 75.
    float t = (d - nearRange) / (farRange - nearRange);
    return nearVolume + t * (farVolume - nearVolume);
}

float ge_AudioDistance(const e3dVector &a, const e3dVector &b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    float squared = dx * dx + dy * dy + dz * dz;
    return squared == 0.0f ? 0.0f : std::sqrt(squared);
}

void ge_AudioDistanceVolume(ge_Sound *s, const e3dVector *listener, int32_t) {
    if (s->channel < 0 || !s->emitter || !s->sample || !listener)
        return;
    e3dVector at;
    // Without a position the sound keeps the volume it last had.
    if (!ge_AudioHooks.entityPosition || !ge_AudioHooks.entityPosition(s->emitter, &at))
        return;
    float d = ge_AudioDistance(*listener, at);
    // The result replaces the sound's own volume, so an earlier ge_Sound_SetVolume value is lost;
    // class and master volume still apply on top.
    ge_Sound_SetVolume(
        s, ge_AudioRangeVolume(d, s->nearRange, s->farRange, s->nearVolume, s->farVolume));
}
