#pragma once
// The logo screen and the game shell's small helpers. Game thread.

#include "base/core/vector.h"

#include <cstddef>
#include <cstdint>

struct ge_Line2d;
class ge_Character;
class ge_Object;
class ge_Scene;
class ge_PlayerStats;
class ge_ObjectStats;
class ge_CombatJudge;
struct ge_WalkScene;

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

// Shortens a movement segment at the first wall of the walk area (outline and obstacles) it
// crosses from a start that is not in front of that wall.
void ge_ClipSegmentToWalkArea(const ge_WalkScene &area, ge_Line2d *segment);

// The camera of ge_ScreenRay: source, target, field of view in degrees and the engine camera's
// aspect (its vertical projection scale against the horizontal one; 0: the engine's rule for a
// camera that sets none, height x 640 / (width x 480), which draws every screen as 4:3).
struct ge_RayCamera {
    e3dVector source, target;
    float fov;
    float aspect = 0.0f;
};
// The unit direction of the view ray through pixel (x, y) of a width x height screen (the zero
// vector for a camera without direction), as the engine's projection draws that pixel: the
// horizontal field of view spans the width, the vertical offset is scaled by the aspect.
void ge_ScreenRay(e3dVector *out, int32_t width, int32_t height, int32_t x, int32_t y,
                  ge_RayCamera camera);

// 1.
int32_t ge_AlwaysTrue();
// Appends source to destination (size bytes in all) as far as it fits, always terminated.
char *ge_StrAppend(char *destination, size_t size, const char *source);

// Statistics (game/people/stats.cpp): the blocks of a character, an object and the world, made
// for their owner; null when memory runs out. The caller owns the block.
ge_PlayerStats *ge_NewCharacterProps(ge_Character *character);
ge_ObjectStats *ge_NewObjectProps(ge_Object *object);
ge_CombatJudge *ge_NewExtraProps(ge_Scene *scene);
