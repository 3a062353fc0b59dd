#pragma once
// The game's one instance of each seam class, and their installation (main thread, once, at the
// start of UserMain): the scene engine and the game object's services, the block readers, the
// script world and the game-thread parts, and the hook tables of the audio layer and the key
// recorder.

class ge_GameParts;
class ge_GameReaders;
class ge_GameScriptWorld;

ge_GameReaders &ge_GetGameReaders();
ge_GameScriptWorld &ge_GetGameScriptWorld();
ge_GameParts &ge_GetGameParts();

void ge_InstallGameSeams();
