// Start-up choices and the start-track list.

#include "game/startup/startup_choices.h"

#include "game/state/game.h"

#include <cstdio>

ge_StartupChoicesT ge_StartupChoices;

const char *const ge_StartTracks[GE_START_TRACKS] = {"Track01", "Track02", "Track03",
                                                     "Track04", "Track05", "Track06"};

void ge_StartupChoices_FromConfig(const ge_Game &game, ge_StartupChoicesT &choices) {
    for (int32_t i = 0; i < GE_START_TRACKS; ++i)
        if (ge_NameEquals(game.place, ge_StartTracks[i])) {
            choices.startTrack = i;
            break;
        }
    choices.audioOn = game.audioOn;
    choices.audioDevice = game.audioDevice;
    choices.audioQuality = game.audioQuality;
    choices.videoDevice = game.videoDevice;
    // chosenMode is not filled here, yet ge_StartupChoices_ToConfig writes it back, so it must be
    // set in between or its default of -1 reaches the configuration.
    choices.requestedMode = game.videoResolution;
}

// Copies neither the start track nor the windowed and audioDisabled choices, so game.place keeps
// its value.
void ge_StartupChoices_ToConfig(const ge_StartupChoicesT &choices, ge_Game &game) {
    game.audioOn = choices.audioOn;
    game.audioDevice = choices.audioDevice;
    game.audioQuality = choices.audioQuality;
    game.videoDevice = choices.videoDevice;
    game.videoResolution = choices.chosenMode;
    snprintf(game.scriptExtension, sizeof game.scriptExtension, "%s",
             choices.language == 1 ? ".esc" : ".isc");
}

const char *ge_StartTrackPlace(const ge_StartupChoicesT &choices) {
    const int32_t i = choices.startTrack;
    // An index outside the list falls back to the first track: both -1 and 6 give "Track01".
    return ge_StartTracks[i >= 0 && i < GE_START_TRACKS ? i : 0];
}
