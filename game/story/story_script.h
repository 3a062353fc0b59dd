#pragma once
// The story's script commands into the command table, file by file: menu_commands.cpp,
// menu_screen_commands.cpp, cutscene_commands.cpp, dialog_commands.cpp and sound_commands.cpp.
// Start-up, main thread.

void ge_MenuCommands_Register();
void ge_MenuScreenCommands_Register();
void ge_CutSceneCommands_Register();
void ge_DialogCommands_Register();
void ge_SoundCommands_Register();
