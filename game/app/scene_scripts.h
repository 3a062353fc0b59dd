#pragma once
// The scene's frame scripts and start-up run (ge_Scene::RunScripts and
// ge_Scene::RunCharacterScripts, declared with the scene) and what they draw. Game thread
// only.

#include <cstdint>

// A character start program that still waits after this many runs is left waiting: the
// start-up run repeats it until it stops waiting, and one that waits on time never would.
constexpr int32_t GE_START_PROGRAM_RUNS_MAX = 1000;

class ge_Scene;
class ge_Character;

// The credits roll, one call per frame: the lines of the text table "CREDITS", each shown for
// 3 s and followed by 2 s of nothing, until the table starts over.
void ge_CreditsStep(ge_Scene &scene);
// "RECORDING" or "PLAYBACK" while the key recorder records or plays back.
void ge_DrawRecorderState();
// The recorder state; while Right Shift, Left Shift and R are held, the main character's room.
void ge_DrawRoomInfo(ge_Scene &scene);
// A character's slot numbers.
void ge_DrawSlotInfo(ge_Character *character);

// The per-frame text of the track demo: "ALL TRACKS", "Korvane 2002" and the demo version;
// drawn every frame, on every place, but not while a dialog lists its answers in its rows.
void ge_DrawDemoBanner();
