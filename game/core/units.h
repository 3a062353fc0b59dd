#pragma once
// The world scale: the reciprocal of the configuration's GlobalScaling: (0.55 unless set).
// Distances of scene files and script arguments become engine units by x 100 x world scale.

extern float ge_WorldScale;
// The values GlobalScaling: may take: a world a thousand times smaller or larger than the
// engine's units at most, so that no distance, nor its square, leaves a float's range.
constexpr float GE_GLOBAL_SCALING_MIN = 0.001f;
constexpr float GE_GLOBAL_SCALING_MAX = 1000.0f;

// The scene's frame rate (the scene file's "Fps:", 70 until one sets it): seconds x
// ge_SceneFps give ticks.
extern float ge_SceneFps;
// The rates a scene file's "Fps:" may set.
constexpr float GE_SCENE_FPS_MIN = 1.0f;
constexpr float GE_SCENE_FPS_MAX = 1000.0f;
