#pragma once
// The logo screen and two small helpers of the program. Game thread.

#include <cstddef>
#include <cstdint>

// Cross-fades from "logo_kvre.bmp" to the current screen (DDFade, step 4, both pictures
// stretched to 640 x 480): eight blended frames with the picture's share going from 31/31 down
// by 4/31 a frame, then the screen itself with the overlays. The frame limiter is off
// meanwhile; the scene's frame rate is set again after.
void ge_ShowLogo();
// One blended frame: dst = (picture x level + screen x (31 - level)) / 31, channel by channel;
// both surfaces of dst's size and format.
namespace surface {
class DirectDrawSurface;
}
void ge_BlendSurfaces(surface::DirectDrawSurface *dst, surface::DirectDrawSurface *picture,
                      surface::DirectDrawSurface *screen, int32_t level);

// 1.
int32_t ge_AlwaysTrue();
// Appends source to destination (size bytes in all) as far as it fits, always terminated.
char *ge_StrAppend(char *destination, size_t size, const char *source);
