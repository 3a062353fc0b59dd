#pragma once
// Helpers the media layer's files share.

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace media {

// FFmpeg's own log keeps to errors (once per process).
void MediaQuietLogs();
// A scaler from one picture shape to another: bilinear, exact rounding, no dither; null when
// FFmpeg refuses the shapes.
SwsContext *MediaScaler(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                        AVPixelFormat dstFmt);

} // namespace media
