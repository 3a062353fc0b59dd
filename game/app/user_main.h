#pragma once
// The top of the game program: the process entry turns the command line into an argument
// vector and calls the game's main routine, which prepares the game object, runs start-up,
// starts the game thread and pumps the engine window's messages until the engine quits.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr int GE_ARG_SLOTS = 64; // argument vector slots; slot 0 is "app.exe"

// Splits a command line: blanks end words outside quotes, a double quote toggles quoting (a
// closing quote ends the word), nothing else is special. The vector is one block the caller
// frees with free(); slot 0 points to "app.exe". Words past slot 63 are dropped. Null (count
// untouched) when the block cannot be allocated.
char **ge_SplitCommandLine(int32_t *count, const char *commandLine);

// The process entry: the fault handler, the vector, then UserMain. Returns the exit code.
int32_t WinMain(uintptr_t instance, uintptr_t previous, const char *commandLine,
                int32_t showCommand);
// The main routine: returns the process's exit code once the engine has quit, the shutdown
// ran, the display is closed and the engine unbound (the caller ends the process with it).
int32_t UserMain(int32_t argc, char **argv);
// The fatal-error path's last step: the stop's cause beside the box (ge_StateStopCause), then,
// on the game thread, it unwinds that thread and ends the main thread's message loop with exit
// code 1; elsewhere it ends the process with 1, after the same orderly end as the main
// routine's.
int ge_UserMainFaultHandler(const char *fmt, va_list args);
void ge_SetInstance(uintptr_t instance, int32_t showCommand);

// The command line of main's arguments (joined with blanks, quoted when they hold one).
void ge_JoinArguments(int argc, char **argv, char *out, size_t size);
