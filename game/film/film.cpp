// The film player over the media layer.

#include "game/film/film.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "game/state/game_parts.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace surface;

namespace {

// Longest wait for one picture: a film whose times jump ahead must not hold the game.
constexpr uint64_t kMaxWaitNs = 1000000000ull;

// One player serves the whole game. The list owns its films: ge_FilmOpen adds a film once it is
// fully set up, and ge_FilmClose removes and deletes it. A null dd4 means that the player is not
// started, and opening and drawing then refuse.
struct PlayerT {
    DirectDraw *dd = nullptr;  // the surfaces' DirectDraw object (a reference)
    DirectDraw *dd4 = nullptr; // its IDirectDraw4 interface (a reference)
    std::vector<VidStrm *> open;
};
PlayerT player;

// Only pointer values are compared and the film is not touched, so a script may still hold the
// pointer of a film that shutdown has already deleted.
bool Listed(VidStrm *film) {
    return film && std::find(player.open.begin(), player.open.end(), film) != player.open.end();
}

// Films can be drawn in 5-6-5 and in 32-bit with red in the third byte; for other formats kind is
// left unset.
bool KindOf(const DDPIXELFORMAT &pf, media::PixelKind *kind) {
    if (PixelFormat_Equal(pf, PixelFormat_R5G6B5())) {
        *kind = media::PixelKind::R5G6B5;
        return true;
    }
    if (PixelFormat_Bytes(pf) == 4 && pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 &&
        pf.dwBBitMask == 0xFF) {
        *kind = media::PixelKind::X8R8G8B8;
        return true;
    }
    return false;
}

} // namespace

// ---- VidStrm ----

VidStrm::VidStrm() : frameParams{44, 0x30355649, 0x10005, 4, 2, 0, {0, 0}, 0, 0, 0} {}

VidStrm::~VidStrm() { Release(); }

HRESULT VidStrm::Open(const char *path, DirectDraw *dd, void *audio, uint32_t flags) {
    (void)audio;
    decoderControl = nullptr;
    // The DirectDraw object is only required to be there; it is neither kept nor used.
    if (!dd)
        return DDERR_INVALIDPARAMS;
    std::string why;
    media::Film *film = media::Film_Open(path, &why);
    if (!film) {
        osi_WarningLog("film %s: %s", path ? path : "", why.c_str());
        return DDERR_GENERIC;
    }
    // The old film is freed only after the new one has opened, so a path that fails leaves the
    // current film as it was.
    Release();
    stream = film;
    soundOff = (flags & 1) != 0;
    startNs = 0;
    if (!soundOff && media::Film_HasSound(film) && sound::MixerRate() > 0) {
        soundStream = sound::FSOUND_Stream_OpenPcm(media::SoundRate, 2);
        // A negative channel means that the sound could not start. The film then stays open and
        // plays silently, and Open still succeeds.
        if (soundStream && sound::FSOUND_Stream_Play(sound::FSOUND_FREE, soundStream) < 0) {
            sound::FSOUND_Stream_Close(soundStream);
            soundStream = nullptr;
        }
    }
    return DD_OK;
}

HRESULT VidStrm::CreateSample(DirectDrawSurface *target, RECT *rect) {
    // The former destination is given up before the checks, so after a failure the film has none
    // and ge_FilmNextFrame returns 0.
    if (sample)
        sample->Release();
    sample = nullptr;
    if (!stream || !target)
        return DDERR_INVALIDPARAMS;
    media::PixelKind kind;
    if (!KindOf(target->Format(), &kind))
        return DDERR_INVALIDPIXELFORMAT;
    if (rect)
        *rect = RECT{0, 0, media::Film_Width(stream), media::Film_Height(stream)};
    // The film's own reference keeps the surface alive until Release or the next CreateSample.
    target->AddRef();
    sample = target;
    return DD_OK;
}

// Each pointer is cleared once it is freed, so the destructor can run this again after an explicit
// call, or on a film that never opened.
HRESULT VidStrm::Release() {
    if (soundStream)
        sound::FSOUND_Stream_Close(soundStream);
    soundStream = nullptr;
    if (sample)
        sample->Release();
    sample = nullptr;
    media::Film_Close(stream);
    stream = nullptr;
    decoderControl = nullptr;
    return 0;
}

HRESULT VidStrm::GetFormat(DDSURFACEDESC2 *desc, uint32_t *flags) {
    if (!desc || !stream)
        return DDERR_INVALIDPARAMS;
    *desc = DDSURFACEDESC2{};
    // The pixel format counts only when its flag is set, which needs a destination from
    // CreateSample.
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | (sample ? uint32_t(DDSD_PIXELFORMAT) : 0u);
    desc->dwWidth = uint32_t(media::Film_Width(stream));
    desc->dwHeight = uint32_t(media::Film_Height(stream));
    if (sample)
        desc->ddpfPixelFormat = sample->Format();
    if (flags)
        *flags = 0;
    return DD_OK;
}

// ---- the player ----

int32_t ge_ComInitialize() { return 0; }

HRESULT ge_FilmInit(DirectDrawSurface *surface) {
    // Starting again first closes the films and drops the references of the previous start.
    ge_FilmShutdown();
    if (!surface)
        return DDERR_INVALIDPARAMS;
    void *dd = nullptr;
    HRESULT r = surface->GetDDInterface(&dd);
    if (Failed(r) || !dd)
        return Failed(r) ? r : DDERR_GENERIC;
    player.dd = static_cast<DirectDraw *>(dd);
    void *dd4 = nullptr;
    // If this interface is missing, dd is still held until shutdown, but dd4 stays null and no
    // film can be opened.
    r = player.dd->QueryInterface(IID_IDirectDraw4, &dd4);
    player.dd4 = Failed(r) ? nullptr : static_cast<DirectDraw *>(dd4);
    return r;
}

// The loop ends because ge_FilmClose takes the film it is given off the list. Films go before the
// DirectDraw references.
void ge_FilmShutdown() {
    // Films still open go with the player.
    while (!player.open.empty())
        ge_FilmClose(player.open.back());
    if (player.dd4)
        player.dd4->Release();
    if (player.dd)
        player.dd->Release();
    player.dd4 = nullptr;
    player.dd = nullptr;
}

VidStrm *ge_FilmOpen(const char *path, DirectDrawSurface *destination) {
    if (!player.dd4 || !path || !destination)
        return nullptr;
    // Films are plain files, never pack members.
    const std::string file = e3dPath_LocateFile(path);
    // Opened only to see whether the file is there. A missing file returns null without a log line
    // here, which suits play_CD_film as it tries disc after disc.
    FILE *f = std::fopen(file.c_str(), "r");
    if (!f)
        return nullptr;
    std::fclose(f);
    auto *film = new VidStrm;
    RECT rect{};
    if (Failed(film->Open(file.c_str(), player.dd4, nullptr, 0)) ||
        Failed(film->CreateSample(destination, &rect))) {
        // The destructor frees whatever part was set up: decoder, sound stream and destination.
        delete film;
        return nullptr;
    }
    player.open.push_back(film);
    return film;
}

int32_t ge_FilmNextFrame(VidStrm *film, int32_t loop) {
    if (!player.dd4 || !Listed(film) || !film->stream || !film->sample)
        return 0;
    DirectDrawSurface *dst = film->sample;
    media::PixelKind kind;
    if (!KindOf(dst->Format(), &kind))
        return 0;
    DDSURFACEDESC2 desc;
    if (Failed(dst->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return 0;
    double seconds = 0.0;
    auto *pixels = static_cast<uint8_t *>(desc.lpSurface);
    // The picture is asked for at the destination's size, not the video's, and rows follow the
    // surface's pitch.
    int r = media::Film_NextPicture(film->stream, pixels, int(desc.dwWidth), int(desc.dwHeight),
                                    desc.lPitch, kind, &seconds);
    // Only 0, the end of the film, is rewound; a negative result is a failure and ends playback
    // even with loop set. Clearing startNs lets the timing begin anew with the first picture.
    if (r == 0 && loop && media::Film_Rewind(film->stream)) {
        film->startNs = 0;
        r = media::Film_NextPicture(film->stream, pixels, int(desc.dwWidth), int(desc.dwHeight),
                                    desc.lPitch, kind, &seconds);
    }
    // Unlocked before the wait below, so the surface is not held during the sleep.
    dst->Unlock(nullptr);
    // The sound decoded with the picture goes to the film's stream (or nowhere).
    const std::vector<int16_t> pcm = media::Film_TakeSound(film->stream);
    // Samples are interleaved in stereo, so 4096 values are pushed as 2048 pairs. This happens
    // before the end test, so sound decoded with a failed or last read is still played.
    if (film->soundStream && !pcm.empty())
        sound::FSOUND_Stream_PushPcm(film->soundStream, pcm.data(), int32_t(pcm.size() / 2));
    if (r <= 0)
        return 0;
    // Picture n at call n when every frame is one tick; else at its own time.
    const uint64_t now = os::NowNanoseconds();
    if (seconds < 0.0)
        seconds = 0.0;
    const uint64_t at = uint64_t(seconds * 1e9);
    // The start is set back by the picture's own time, so the first one is due at once: shown at 5
    // s with time 0.04 s, the start is 4.96 s and a picture at 0.08 s is due at 5.04 s. The 1
    // avoids 0, which means not started.
    if (film->startNs == 0 || now < film->startNs)
        film->startNs = now > at ? now - at : 1;
    if (!ge_Thread.tickPerFrame) {
        const uint64_t due = film->startNs + at;
        if (due > now) {
            const uint64_t wait = std::min(due - now, kMaxWaitNs);
            // Whole milliseconds are slept, so 39.6 ms becomes 39. A late picture is not skipped;
            // it just gets no wait.
            os::Sleep(uint32_t(wait / 1000000));
            if (due - now > kMaxWaitNs)
                film->startNs = os::NowNanoseconds() - at; // times jumped: start again from here
        }
    }
    return 1;
}

void ge_FilmClose(VidStrm *film) {
    // Null and films already closed are ignored, so closing twice does no harm.
    if (!Listed(film))
        return;
    player.open.erase(std::find(player.open.begin(), player.open.end(), film));
    delete film;
}

int32_t ge_FilmOpenCount() { return int32_t(player.open.size()); }

// ---- the game thread's hooks ----

void ge_GameParts::FilmInit(e3dWord backSurface) {
    ge_ComInitialize();
    // The surface pointer travels as a plain word. The result is dropped: if the start fails, the
    // game runs on and ge_FilmOpen returns null.
    ge_FilmInit(reinterpret_cast<DirectDrawSurface *>(backSurface));
}

void ge_GameParts::FilmShutdown() { ge_FilmShutdown(); }
