#pragma once
// The scene's frame scripts and start-up run (ge_Scene::RunScripts and
// ge_Scene::RunCharacterScripts, declared with the scene) and what they share with the
// script commands. Game thread only.

#include <cstdint>

// Set while reserve_execut holds the scripts' execution; a requested cut-scene waits then.
extern int32_t ge_ReservedExecution;

// A character start program that still waits after this many runs is left waiting: the
// start-up run repeats it until it stops waiting, and one that waits on time never would.
constexpr int32_t GE_START_PROGRAM_RUNS_MAX = 1000;

// The per-frame text of the track demo: "ALL TRACKS", "Korvane 2002" and the demo version.
void ge_DrawDemoBanner();
