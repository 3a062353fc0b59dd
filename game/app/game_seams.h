#pragma once
// Installs the game's own readers, script world and game-thread parts (main thread, once, at
// the start of UserMain).

void ge_InstallGameSeams();
