// The film commands and the 3D view switches.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/core/units.h"
#include "game/film/film.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"

#include <cstdio>
#include <string>

namespace {

using I = ge_ScriptInstruction;
using P = ge_ScriptProgram;

// 1 once the CD warning image was drawn in the current wait for a disc.
int32_t cdWarning = 0;
// Held as a copy and read again at each attempt of play_CD_film, so a disc mounted during the wait
// is found.
std::string mountsTable = "/proc/self/mounts";

// A missing text becomes an empty one, as the path formatting must not be given null.
const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }

// The tick shows a film: a cut-scene tick without a physics step.
void MarkFilmTick() {
    ge_Game &game = ge_GetGame();
    game.playing = 1;
    game.busy = 1;
}

VidStrm *OpenOnScreen(const char *path) { return ge_FilmOpen(path, ge_DrawSurface(0)); }

I *play_film(P *p, I *i) {
    ge_Game &game = ge_GetGame();
    // The environment sounds stay muted after this command; wait_last_film brings them back, so a
    // script needs both.
    ge_AudioSetClassVolume(GE_AUDIO_ENVSOUNDS, 0.0f);
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s/extras/%s", game.gamePath, game.place, Text(i, 0));
    VidStrm *film = OpenOnScreen(path);
    // Stored even when null: wait_last_film then ends at its first call and restores the volume,
    // so a missing film does not stall the script.
    p->lastFilm = film;
    if (!film)
        osi_ErrorLog("Error opening FILM %s", path);
    MarkFilmTick();
    return i->next;
}

// Returning i instead of i->next makes the script run the command again, which is how it waits for
// a disc. Everything before the loop is therefore repeated at each attempt.
I *play_CD_film(P *p, I *i) {
    ge_Game &game = ge_GetGame();
    ge_AudioSetClassVolume(GE_AUDIO_ENVSOUNDS, 0.0f);
    char path[1024];
    if (!game.aviFromCD) {
        std::snprintf(path, sizeof path, "%s/%s", game.gamePath, Text(i, 0));
        VidStrm *film = OpenOnScreen(path);
        p->lastFilm = film;
        if (!film)
            osi_ErrorLog("Error opening FILM %s", path);
        return i->next;
    }
    // The first disc on which the film opens wins; the warning flag is reset there so that a later
    // wait shows the image again.
    for (const std::string &disc : os::DiscMountPoints(mountsTable.c_str())) {
        std::snprintf(path, sizeof path, "%s/%s", disc.c_str(), Text(i, 0));
        if (VidStrm *film = OpenOnScreen(path)) {
            p->lastFilm = film;
            cdWarning = 0;
            return i->next;
        }
    }
    // A skip gives up the wait: there may be no drive at all.
    if (game.skipRequest) {
        // The request is used up here, so it does not also skip what follows. The volume is
        // restored as well, since no film will play.
        game.skipRequest = 0;
        ge_AudioRestoreClassVolume(GE_AUDIO_ENVSOUNDS);
        p->lastFilm = nullptr;
        cdWarning = 0;
        osi_WarningLog("play_CD_film: %s skipped without a disc", Text(i, 0));
        return i->next;
    }
    MarkFilmTick();
    if (cdWarning == 0) {
        if (ge_Image2D *image = game.world.cdWarningImage)
            for (int n = 0; n < 2; ++n) {
                ge_BeginFrame(ge_Thread.tickPerFrame);
                image->Blit(0);
                ge_DrawOverlayAndPresent();
            }
        // Set even when there is no image, so the drawing is tried once per wait.
        cdWarning = 1;
    }
    return i;
}

I *wait_last_film(P *p, I *i) {
    ge_Game &game = ge_GetGame();
    auto *film = static_cast<VidStrm *>(p->lastFilm);
    // One picture is drawn per run of the command. A null film, the end and a failure all give 0
    // and take the same way out below.
    const int32_t playing = film ? ge_FilmNextFrame(film, 0) : 0;
    MarkFilmTick();
    // A skip is looked at after the picture was drawn, and the film is then closed like one that
    // ended.
    if (playing && !game.skipRequest)
        return i;
    ge_AudioRestoreClassVolume(GE_AUDIO_ENVSOUNDS);
    game.skipRequest = 0;
    if (film)
        ge_FilmClose(film);
    p->lastFilm = nullptr;
    return i->next;
}

I *lastframe_film(P *, I *i) {
    // The order matters: the picture is saved before it is presented and pasted back afterwards,
    // so later drawing starts from it.
    ge_SnapshotScreen();
    ge_Present();
    ge_PasteScreenSnapshot();
    return i->next;
}

I *hide3d(P *, I *i) {
    // Only the view flag changes; the frame rate stays, unlike in disable3d.
    ge_GetGame().view3d = 0;
    return i->next;
}

I *unhide3d(P *, I *i) {
    ge_GetGame().view3d = 1;
    return i->next;
}

I *disable3d(P *, I *i) {
    ge_GetGame().view3d = 0;
    ge_SetFrameRate(0.0f);
    return i->next;
}

I *enable3d(P *, I *i) {
    ge_GetGame().view3d = 1;
    // The rate comes from the scene, not from what was set before disable3d. unhide3d would leave
    // it at 0, so disable3d needs this counterpart.
    ge_SetFrameRate(ge_SceneFps);
    return i->next;
}

// The second field gives the arguments: "s" is one text, read through Text(i, 0), and null means
// none.
ge_ScriptCommand commands[] = {
    {"play_film", "s", play_film},
    {"play_CD_film", "s", play_CD_film},
    {"wait_last_film", nullptr, wait_last_film},
    {"lastframe_film", nullptr, lastframe_film},
    {"hide3d", nullptr, hide3d},
    {"unhide3d", nullptr, unhide3d},
    {"disable3d", nullptr, disable3d},
    {"enable3d", nullptr, enable3d},
};

} // namespace

void ge_FilmCommands_Register() { ge_ScriptRegisterCommands(commands); }

// The path is copied, so the caller's buffer may go away; null returns to the system's table.
void ge_FilmSetMountsTable(const char *path) { mountsTable = path ? path : "/proc/self/mounts"; }
