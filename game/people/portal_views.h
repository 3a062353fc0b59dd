#pragma once
// Portal views and random object placement: which portals of the current room the current
// camera sees (the rooms behind them are drawn with their characters), the random-position
// objects of the main character put at marker entities "Rnd_*", and the lights of the
// characters' animation sets switched off. Game thread only.

#include <cstdint>

class ge_Portal;
class ge_Scene;

// 1 when the portal's floor segment lies in the camera's horizontal view (field of view in
// degrees), 0 otherwise.
int32_t ge_SegmentInCameraView(const ge_Portal &portal, const float cameraPosition[3],
                               const float cameraTarget[3], float fieldOfView);
// Tests every portal of the current room against the current camera; when one changed, the
// render sets are rebuilt: the room, then the sets and characters seen through the portals in
// view. 1.
int32_t ge_UpdateSegmentVisibility(ge_Scene &scene);
// The main character's random-position objects (flag randompos) put at distinct markers
// chosen with the seeded generator; each joins the "Objects" set of the marker's room (the
// marker's name from its eighth character). Without a main character the character of the
// MainPlayer control mode is taken; without either nothing is placed.
void ge_PlaceRandomPositionObjects(ge_Scene &scene, int64_t seed);
// Every entity named with an animation set entity's prefix (up to its first "_") has its
// light switched off; a set whose entity name has no "_" switches nothing off.
void ge_LightsOffForAnimSets(ge_Scene &scene);
