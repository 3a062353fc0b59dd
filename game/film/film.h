#pragma once
// The film player: films played full screen, one picture per call, decoded straight onto the
// engine's drawing surface at its size and format. The shell starts the player on the game
// thread (it takes the surfaces' DirectDraw object) and stops it in its shutdown, which closes
// every film still open. Each film owns its decoder and its destination; the player lists the
// open ones, and next-frame and close ignore a film it does not list. Game thread.

#include "platform/surface/surface.h"

#include <cstdint>

namespace media {
struct Film;
}
namespace sound {
struct FSOUND_STREAM;
}

// The decoder frame-parameter record (44 bytes, little-endian words); kept for the file layout
// of the films the game was made with, handed to no decoder here.
struct ge_FilmFrameParams {
    uint32_t size;        // 44
    uint32_t fourcc;      // 0x30355649
    uint32_t version;     // 0x10005
    uint32_t recordType;  // 4
    uint32_t environment; // 2
    uint32_t validity;
    uint32_t unused24[2];
    uint32_t first;
    uint32_t second;
    uint32_t unused40;
};
static_assert(sizeof(ge_FilmFrameParams) == 44, "the decoder's record");

// One open film.
class VidStrm {
public:
    VidStrm();
    ~VidStrm();
    VidStrm(const VidStrm &) = delete;
    VidStrm &operator=(const VidStrm &) = delete;

    // Opens the film's streams (flags bit 0: no sound). The sound plays on a stream of its own
    // while the mixer runs, beside the audio classes. DD_OK, or the failure of the step that
    // failed (the DirectDraw object must be given).
    surface::HRESULT Open(const char *path, surface::DirectDraw *dd, void *audio, uint32_t flags);
    // The destination the pictures go to (a reference is held) and its rectangle: the
    // video's size. DDERR_INVALIDPIXELFORMAT for a surface of a format films cannot draw.
    surface::HRESULT CreateSample(surface::DirectDrawSurface *target, surface::RECT *rect);
    // Frees the streams and the destination; 0.
    surface::HRESULT Release();
    // The video's size and the destination's format; flags gets 0.
    surface::HRESULT GetFormat(surface::DDSURFACEDESC2 *desc, uint32_t *flags);

    media::Film *stream = nullptr;
    sound::FSOUND_STREAM *soundStream = nullptr;  // the film's sound, or null
    surface::DirectDrawSurface *sample = nullptr; // the destination
    void *decoderControl = nullptr;               // there is none: always null
    ge_FilmFrameParams frameParams;
    // The os clock's time of picture 0 (ns), or 0 before the first picture.
    uint64_t startNs = 0;
    bool soundOff = false;
};

// Nothing to start for the thread here; 0.
int32_t ge_ComInitialize();
// Takes the DirectDraw object of the engine's drawing surface. DD_OK, or the failure.
surface::HRESULT ge_FilmInit(surface::DirectDrawSurface *surface);
// Closes every open film and releases the DirectDraw object.
void ge_FilmShutdown();
// A new film playing onto destination, or null (logged with the reason).
VidStrm *ge_FilmOpen(const char *path, surface::DirectDrawSurface *destination);
// 1 when a picture was drawn onto the film's destination; 0 when the film ended (and loop is
// 0), broke, is null or not open, or the player is not started. Waits on the os clock until
// the picture's time, except when every frame is one tick.
int32_t ge_FilmNextFrame(VidStrm *film, int32_t loop);
void ge_FilmClose(VidStrm *film);
// Films open now (tests).
int32_t ge_FilmOpenCount();
// The mounts table the disc search reads (null: /proc/self/mounts); tests give their own.
void ge_FilmSetMountsTable(const char *path);
// The film script commands and those that hide and show the 3D view (film_commands.cpp) into
// the command table; start-up.
void ge_FilmCommands_Register();
