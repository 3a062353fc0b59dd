#pragma once
// The process-wide objects of the game program, started in one explicit order at the top of
// main: the script commands, the game object, the key-binding table, the audio manager, the
// macro table, the deletion of the log files, then the engine binding, then the base library's
// default pixel formats. Exit handlers run in the reverse order of their registration: the
// engine is released and unloaded before the game object is destroyed. Ends the process with
// code 1 when no engine binds. Main thread, once.
void ge_StaticStartUp();

// Every script command of the game into the command table, folder by folder: the script
// language's own, then audio, the world model, characters, control, the story, films and the
// program's own. Calling it again adds nothing. Main thread, before the first script compiles.
void ge_RegisterScriptCommands();
// The program's own commands: LoadScriptFile (scene_load.cpp) and quit_game (game_thread.cpp).
void ge_LoadScriptFileCommand_Register();
void ge_QuitGameCommand_Register();
