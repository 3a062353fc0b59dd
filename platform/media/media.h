#pragma once
// The media layer: films decoded picture by picture into memory of a surface's size, pitch and
// format, and AVI files written frame by frame. The only code that uses the FFmpeg libraries.
//
// A film is any file libavformat opens with a video stream libavcodec decodes; each picture is
// scaled straight to the destination, so a film of any size fits any surface. The film's sound
// is decoded as it goes and handed out as 16-bit stereo PCM, for the caller to play.
//
// The AVI writer stores uncompressed 24-bit BI_RGB frames (bottom-up rows padded to four bytes,
// as a DIB holds them) through libavformat's AVI muxer, which writes the index and, past 1 GiB,
// the OpenDML extension. The encoder writes MPEG-4 (or the same raw frames) with an optional
// PCM sound track, for making test and sample films.
//
// The FFmpeg side is a module of its own (media_module.h), bound at the first Film_Open,
// AviWriter_Open or Encoder_Open; when it does not bind, those fail and error says why.
//
// Objects are not shared between threads; different objects may be used on different threads.

#include <cstdint>
#include <string>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace media {

// Destination formats of the decoder.
enum class PixelKind { R5G6B5, X8R8G8B8 };

// Largest picture side a film may have.
constexpr int MaxFilmSide = 8192;

struct Film;

// Opens a film; null when the file does not open, has no decodable video stream, or its size is
// 0 or above MaxFilmSide on a side (error says why).
MEDIA_API Film *Film_Open(const char *path, std::string *error);
MEDIA_API void Film_Close(Film *film);
MEDIA_API int Film_Width(const Film *film);
MEDIA_API int Film_Height(const Film *film);
// Pictures a second as the file gives it (25 when it gives none).
MEDIA_API double Film_FrameRate(const Film *film);
// True when the film has a sound stream that decodes.
MEDIA_API bool Film_HasSound(const Film *film);

// Decodes the next picture and scales it onto dst (width x height pixels, rows pitch bytes
// apart, of the given kind). 1 when a picture was written, 0 at the film's end, -1 when the
// film breaks or the destination is unusable. seconds (may be null) gets the picture's time
// from the film's start.
MEDIA_API int Film_NextPicture(Film *film, uint8_t *dst, int width, int height, int pitch,
                               PixelKind kind, double *seconds);
// Back to the first picture; false when the file cannot seek.
MEDIA_API bool Film_Rewind(Film *film);
// The film's sound decoded so far, 16-bit stereo at SoundRate Hz, interleaved; taken out of
// the film (the next call gives what came after).
constexpr int SoundRate = 44100;
MEDIA_API std::vector<int16_t> Film_TakeSound(Film *film);

// ---- the AVI writer ----

struct AviWriter;

// Bytes of one frame's picture: rows of ((24 x width + 31) / 32 x 4) bytes, height of them.
MEDIA_API size_t Avi_DibSize(int width, int height);
// Opens path for writing a "vids" stream at the given rate of uncompressed 24-bit frames;
// null when the size is 0 or above MaxFilmSide, or the file cannot be made (error says why).
MEDIA_API AviWriter *AviWriter_Open(const char *path, int width, int height, int rate,
                                    std::string *error);
// Appends one key frame: Avi_DibSize bytes, the last row first. False on a write error.
MEDIA_API bool AviWriter_Write(AviWriter *writer, const uint8_t *dib, size_t size);
// Finishes the file (index) and frees the writer; false when the end could not be written.
MEDIA_API bool AviWriter_Close(AviWriter *writer);

// ---- the encoder (tools) ----

enum class Codec { Mpeg4, Raw };
struct EncoderOptions {
    Codec codec = Codec::Mpeg4;
    int width = 320, height = 240;
    int rate = 25;
    int toneHz = 440; // a sine tone as the sound track; 0: no sound
};
struct Encoder;
MEDIA_API Encoder *Encoder_Open(const char *path, const EncoderOptions &options,
                                std::string *error);
// Appends one picture: width x height pixels 0x00RRGGBB, first row on top, and the sound of
// that picture's time. False on an encoding or write error.
MEDIA_API bool Encoder_Write(Encoder *encoder, const uint32_t *pixels);
MEDIA_API bool Encoder_Close(Encoder *encoder);

// ---- the module ----

// Binds the module from path at the next open instead of the usual places (null: the usual
// places again), forgetting the module bound so far; only while no film, writer or encoder is
// open. Tests. Any thread.
MEDIA_API void Module_SetPath(const char *path);

} // namespace media
