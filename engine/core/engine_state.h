#pragma once
// The library-wide state every part of the engine reads: the one open display, the switch of
// the extra log lines and the caller's loading counter. The renderer's limits that scene files
// set are in render_limits.h beside it.

#include <cstdint>

class giWindow;

// The engine's one open display (opened by e3dDisplay_Open, engine/device/engine_display.h); null
// while none is open. Main and game thread, never at once.
extern giWindow *e3dDisplay;
// Extra log lines: the scene language's "VerboseMode" and "QuietMode" and the log operation
// switch them. Off at load.
extern bool e3dExtraLogs;
// printf-style: with the extra log lines on, one that traces the engine's work
// (osi_ErrorTrace); nothing with them off. Any thread.
void e3dExtraLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The caller's counter, kept after operation 88; null until then.
extern std::int32_t *e3dProgressCounter;
// Counts one loading step on the caller's counter, which another thread reads while it draws.
void e3dProgress_Step();
