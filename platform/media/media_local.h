#pragma once
// What the media module's files share: its functions (media.h's, on the FFmpeg side) and
// helpers.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/media/media.h"

struct SwsContext;

namespace media {

// The module's side of media.h's functions, handed out in its table.
namespace ffmpeg {
Film *Film_Open(const char *path, std::string *error);
void Film_Close(Film *film);
int Film_Width(const Film *film);
int Film_Height(const Film *film);
double Film_FrameRate(const Film *film);
bool Film_HasSound(const Film *film);
int Film_NextPicture(Film *film, uint8_t *dst, int width, int height, int pitch, PixelKind kind,
                     double *seconds);
bool Film_Rewind(Film *film);
std::vector<int16_t> Film_TakeSound(Film *film);
AviWriter *AviWriter_Open(const char *path, int width, int height, int rate, std::string *error);
bool AviWriter_Write(AviWriter *writer, const uint8_t *dib, size_t size);
bool AviWriter_Close(AviWriter *writer);
Encoder *Encoder_Open(const char *path, const EncoderOptions &options, std::string *error);
bool Encoder_Write(Encoder *encoder, const uint32_t *pixels);
bool Encoder_Close(Encoder *encoder);
} // namespace ffmpeg

// FFmpeg's own log keeps to errors (once per process).
void MediaQuietLogs();
// A scaler from one picture shape to another: bilinear, exact rounding, no dither; null when
// FFmpeg refuses the shapes.
SwsContext *MediaScaler(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                        AVPixelFormat dstFmt);

} // namespace media
