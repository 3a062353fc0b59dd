#pragma once
// The player's start-up choices: filled from the configuration by the main routine, changed by
// the start-up dialog, read by start-up and the audio start, and copied back into the
// configuration before System.gsc is written. Main thread, before the game thread starts.

#include <cstdint>

class ge_Game;

struct ge_StartupChoicesT {
    int32_t audioOn = 1;
    int32_t audioDevice = -1;   // sound driver index
    int32_t audioQuality = -1;  // 0 high, 1 medium, 2 low
    int32_t videoDevice = -1;   // engine display device index
    int32_t requestedMode = -1; // in: VideoResolution:; after the dialog: index in the mode list
    int32_t chosenMode = -1;    // after the dialog: position in the resolution list
    int32_t windowed = 1;
    int32_t audioDisabled = 0;
    int32_t language = 0;   // 0 Italian, 1 English
    int32_t startTrack = 0; // index into ge_StartTracks
};
extern ge_StartupChoicesT ge_StartupChoices;

constexpr int GE_START_TRACKS = 6;
// "Track01" ... "Track06": the places a run without arguments may start in.
extern const char *const ge_StartTracks[GE_START_TRACKS];

// The main routine's steps after the configuration is read: startTrack = the position of the
// configured place in ge_StartTracks (compared without regard to case; kept when none
// matches), and the configured audio and video values copied into the choices.
void ge_StartupChoices_FromConfig(const ge_Game &game, ge_StartupChoicesT &choices);
// After start-up: the choices copied back (chosenMode, not requestedMode, becomes
// VideoResolution:) and the script extension chosen by the language (".esc" for 1, else ".isc").
void ge_StartupChoices_ToConfig(const ge_StartupChoicesT &choices, ge_Game &game);
// The place a pass starts in when the command line holds no argument.
const char *ge_StartTrackPlace(const ge_StartupChoicesT &choices);
