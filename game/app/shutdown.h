#pragma once
// Start-up and the ordered shutdown. Start-up turns the start-up choices into an open display
// (the dialog, or a 640 x 480 window when skipped), takes the DirectDraw interfaces of the back
// surface, makes the fonts and keeps the screen saver off. The shutdown runs once, from
// whichever thread reaches it first: on the main thread it first asks the game thread to stop
// and joins it (it is never killed).

#include <cstdint>

struct ge_StartupChoicesT;

// The start-up dialog: true for "OK" with the choices filled, false for "Quit" or when it
// cannot be shown. ge_RunStartupDialog unless another is set (null sets it back).
using ge_StartupDialogFn = bool (*)(ge_StartupChoicesT &choices);
void ge_SetStartupDialog(ge_StartupDialogFn dialog);

// 1 when the display is open, 0 when it could not be opened. A dialog that is cancelled or
// cannot be shown writes "Dialog Error", closes the display and ends the process with 1.
int32_t ge_StartUp(int32_t skipDialog);
// Audio (when configured and chosen), then the film player. 1.
int32_t ge_StartAudio();
// The game thread's quit (ABORT key, quit_game): the quit flags, then the thread unwinds to its
// top and runs the shutdown there. Does not return. On another thread: the shutdown only.
void ge_QuitGameThread();
// The ordered shutdown; returns at once when it already ran (test-and-set in one step).
void ge_ShutDown();
// The end of the main routine (and of a fatal error on the main thread): the shutdown, the
// game thread joined, then the display closed and the engine unbound, so that nothing at exit
// reaches the engine or the layers under it. 0 when the game thread did not stop: what it
// uses is left alone then, and the caller ends the process at once.
int32_t ge_EndInOrder();
// True once the shutdown ran.
bool ge_ShutDownDone();
// For tests: the shutdown may run again.
void ge_ResetShutDown();

// The game's log switch: the settings file's "logs" (off by default).
int32_t ge_GameLogSwitch();

// The screen-saver flag: 1 while start-up keeps it switched off.
extern int32_t ge_ScreenSaverOff;
