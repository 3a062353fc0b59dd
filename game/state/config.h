#pragma once
// The game's own configuration: Config.gsc, written by hand, and System.gsc, which the game
// rewrites with the player's start-up choices. Both are keyed token streams read into the
// game object (ge_Game::ReadConfigFile, ge_Game::WriteSystemConfig); reading Config.gsc and
// then System.gsc lets the second override the first key by key.

// The two file names, inside the game object's configuration folder.
constexpr const char *GE_CONFIG_FILE = "Config.gsc";
constexpr const char *GE_SYSTEM_CONFIG_FILE = "System.gsc";
