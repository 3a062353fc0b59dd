#pragma once
// What the audio layer's files share.

#include "game/audio/audio.h"

#include <strings.h>

#include <cstdio>

// Set while the library is initialised (audio.cpp).
extern bool ge_AudioOnFlag;
// Samples and streams loaded, for the log lines (audio.cpp).
extern int32_t ge_AudioLoaded;

// fileName with the extension rule applied: anything but ".wav" (any case) becomes ".mp3".
void ge_AudioFixExtension(const char *fileName, char (&out)[GE_AUDIO_PATH_MAX]);
// Volume at distance d: near volume up to the near range, far volume past the far range,
// linear between.
float ge_AudioRangeVolume(float d, float nearRange, float farRange, float nearVolume,
                          float farVolume);
// Distance between two points; 0 when they coincide.
float ge_AudioDistance(const e3dVector &a, const e3dVector &b);
// Takes a sound that is being deleted out of every slot (audio_manager.cpp).
void ge_AudioForgetSound(ge_Sound *s);
// The list of that number, or null.
ge_NamedList<ge_Sound> *ge_AudioList(int32_t list);
// The file name of a path without its folders ("/" or "\\").
const char *ge_AudioBaseName(const char *path);
// Forgets a sound set that is being deleted (audio_commands.cpp keeps one pushed set).
void ge_AudioForgetSet(ge_SoundSet *set);
// The update's sound-set step (sound_set.cpp).
void ge_AudioUpdateSoundSet(ge_Scene *scene);
