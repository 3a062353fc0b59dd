#pragma once
// The world model's script commands into the command table, file by file: world_commands.cpp,
// entity_commands.cpp, place_commands.cpp and camera_commands.cpp. Start-up, main thread.

void ge_WorldCommands_Register();
void ge_EntityCommands_Register();
void ge_PlaceCommands_Register();
void ge_CameraCommands_Register();
