#pragma once
// The process-wide objects of the game program, started in one explicit order at the top of
// main: the script commands (static descriptors, already registered), the game object, the
// key-binding table, the audio manager, the macro table, the deletion of the log files, then
// the engine binding, then the base library's default pixel formats. Exit handlers run in the
// reverse order of their registration: the engine is released and unloaded before the game
// object is destroyed. Ends the process with code 1 when no engine binds. Main thread, once.
void ge_StaticStartUp();
