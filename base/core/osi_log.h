#pragma once
// Logs, messages and the fatal-error path of the OS interface. One block of state per
// deliverable: the game and the engine each keep their own switches and buffers.

#include <cstdarg>
#include <cstdint>

#define OSI_PRINTF(f, a) __attribute__((format(printf, f, a)))

constexpr int OSI_TEXT_MAX = 4096; // every buffer of the layer, with its terminating zero

// Takes the working directory as the log directory and deletes the three logs there.
// Each deliverable calls it once at start, before anything logs.
void osi_ClearLogs();
// Same with a directory of the caller's choosing.
void osi_SetLogDirectory(const char *dir);
const char *osi_GetLogDirectory();

// Appends one line to the named file of the log directory; a file that does not open loses
// the line silently.
void osi_AppendLogLine(const char *fileName, const char *line);

// printf-style; formats always, writes only while the log's switch is on. Always 0.
// Data texts go in as arguments ("%s"), never as the format.
int osi_ErrorLog(const char *fmt, ...) OSI_PRINTF(1, 2);
int osi_WarningLog(const char *fmt, ...) OSI_PRINTF(1, 2);
int osi_DebugLog(const char *fmt, ...) OSI_PRINTF(1, 2);
// An error-log line that traces progress (a step begun or done), not a failure: written and
// kept as the last error line as osi_ErrorLog's are, but never named as a fatal stop's cause.
int osi_ErrorTrace(const char *fmt, ...) OSI_PRINTF(1, 2);

// Switching a log on writes its "FIRST ... LINE!" line; switching off writes nothing.
void osi_EnableErrorLog(int32_t on);
void osi_EnableWarningLog(int32_t on);
void osi_EnableDebugLog(int32_t on);

// A message box titled "E3D Message:"; also a warning line. Always 0.
int osi_ShowMessage(const char *fmt, ...) OSI_PRINTF(1, 2);

// The fatal-error path: debug line, box titled "e3d:" with "FatalError: ", the message, the
// last error line and the last warning line, quit flag, shutdown callback, then the error
// handler with the same format and values. Returns the handler's result, 0 without one.
int osi_FatalError(const char *fmt, ...) OSI_PRINTF(1, 2);

// The lines that may say why a later stop came: the last error line and the last warning line
// logged since osi_MarkCauses, with the logs on or off, leaving out trace lines, the logs'
// first lines, debug lines and the layer's own. The box and the last-line buffers do not use
// them; a fault handler states them beside the box.
struct osi_CauseLine {
    char text[OSI_TEXT_MAX];
    bool shown; // osi_NoteShown saw it after it was logged
};
// Copies both (empty texts for none). Any thread.
void osi_GetCauses(osi_CauseLine *error, osi_CauseLine *warning);
// The lines logged so far are no cause of a later fatal stop (a step that went well, or a cause
// about to be stated in full). Any thread.
void osi_MarkCauses();
// The text is on standard error already: a cause line of that text is marked shown. Any thread.
void osi_NoteShown(const char *text);

using osi_ShutDownCallback = void (*)();
// Stores the callback that the fatal path runs before the handler; returns it.
osi_ShutDownCallback osi_SetShutDownCallback(osi_ShutDownCallback cb);

// The fatal path's last step; the game replaces it with its own fault handler.
using osi_ErrorHandlerFn = int (*)(const char *fmt, va_list args);
extern osi_ErrorHandlerFn osi_ErrorHandler;
// Writes "osi: Default Error Handler" to the error log and ends the process with code 1.
[[noreturn]] int osi_DefaultErrorHandler(const char *fmt, va_list args);

// True when the file opens for reading.
bool osi_FileExists(const char *fileName);
// True while the status byte is 0, which nothing changes.
bool osi_StatusClear();

// The cause error line (see osi_GetCauses) says why outside data was refused: noted for the
// whole process (os::ErrorLines), so the other deliverable's fatal message can name the cause.
void osi_NoteCause();

// The buffers, for callers that show them and for tests.
const char *osi_LastErrorLine();
const char *osi_LastWarningLine();
const char *osi_FormatBuffer();
const char *osi_FatalText();
const char *osi_BoxText();
int32_t osi_QuitFlag();
void osi_SetQuitFlag(int32_t v);
