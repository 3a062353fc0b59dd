/*
 * Formats log lines, message boxes and fatal stops through one shared set of buffers and appends
 * lines to three text files. A log call goes to VLog, which takes the lock and formats into
 * formatBuffer, then to WriteLog, which notes the line as a possible cause and, with the log
 * switched on, keeps it as a last line and appends it to the file. The message and fatal paths
 * fill the buffers themselves and release the lock before their box opens. Choosing a log
 * directory deletes the logs in it, so it belongs before the first line.
 */
#include "base/core/osi_log.h"

#include "base/core/path.h"
#include "platform/os/os.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// Starts with the default, so a fatal error ends the process even before a handler is installed.
// Null is allowed: osi_FatalError then returns 0.
osi_ErrorHandlerFn osi_ErrorHandler = osi_DefaultErrorHandler;

namespace {

struct LogState {
    char logDirectory[OSI_TEXT_MAX];
    int32_t errorSwitch;
    int32_t warningSwitch;
    int32_t debugSwitch;
    // Scratch space for each log call, even for a log that is off, so its text lasts only until
    // the next call.
    char formatBuffer[OSI_TEXT_MAX];
    char lastErrorLine[OSI_TEXT_MAX];
    char lastWarningLine[OSI_TEXT_MAX];
    char fatalText[OSI_TEXT_MAX];
    char boxText[OSI_TEXT_MAX];
    uint8_t status;
    osi_ShutDownCallback shutdown;
};

LogState state = {".", 0, 0, 0, "", "", "", "", "", 0, nullptr};

// The cause lines (osi_GetCauses).
using CauseLine = osi_CauseLine;
CauseLine causeError = {"", false};
CauseLine causeWarning = {"", false};

// Written by the fatal path and the window procedure, read by the pump on another thread.
std::atomic<int32_t> quitFlag{0};

// The buffers are shared by every thread of the deliverable; one lock keeps lines whole.
std::recursive_mutex &Lock() {
    // Recursive because osi_FatalError calls LogText while holding it; a plain mutex would
    // deadlock there.
    static std::recursive_mutex m;
    return m;
}

// Null becomes empty text, and longer text is cut to 4095 characters and the zero. src must not
// overlap dst, as snprintf does not allow it.
void CopyText(char *dst, const char *src) { snprintf(dst, OSI_TEXT_MAX, "%s", src ? src : ""); }

void DeleteLogs() {
    static const char *const names[] = {"error.txt", "warning.txt", "debug.txt"};
    for (const char *name : names) {
        // Twice the text size, so a directory of full length still leaves room for the slash and
        // the name.
        char path[OSI_TEXT_MAX * 2];
        snprintf(path, sizeof path, "%s/%s", state.logDirectory, name);
        remove(path);
    }
}

enum class Log { Error, Warning, Debug };

void SetCause(CauseLine &line, const char *text) {
    CopyText(line.text, text);
    line.shown = false;
}

// The caller holds the lock and has already put the line in formatBuffer.
void WriteLog(Log which, bool cause = true) {
    // The cause lines follow every line that can state one, with the logs on or off.
    if (cause && which != Log::Debug)
        SetCause(which == Log::Error ? causeError : causeWarning, state.formatBuffer);
    int32_t on = which == Log::Error     ? state.errorSwitch
                 : which == Log::Warning ? state.warningSwitch
                                         : state.debugSwitch;
    // With the log off, the last-line buffers keep their older text although the cause line has
    // moved on.
    if (!on)
        return;
    // Debug lines share the warning's last line.
    CopyText(which == Log::Error ? state.lastErrorLine : state.lastWarningLine, state.formatBuffer);
    const char *file = which == Log::Error     ? "error.txt"
                       : which == Log::Warning ? "warning.txt"
                                               : "debug.txt";
    osi_AppendLogLine(file, which == Log::Error ? state.lastErrorLine : state.lastWarningLine);
}

__attribute__((format(printf, 2, 0))) void VLog(Log which, const char *fmt, va_list ap,
                                                bool cause = true) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    vsnprintf(state.formatBuffer, OSI_TEXT_MAX, fmt, ap);
    WriteLog(which, cause);
}

// A line of the layer's own: it states no cause.
void LogText(Log which, const char *text) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The text is copied, not used as a format, so a percent sign in it stays as it is.
    CopyText(state.formatBuffer, text);
    WriteLog(which, false);
}

void FirstLine(Log which, const char *label) {
    char line[256];
    snprintf(line, sizeof line, "FIRST %s LINE! %s // %s ................", label, __DATE__,
             __TIME__);
    LogText(which, line);
}

} // namespace

void osi_ClearLogs() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    CopyText(state.logDirectory, e3dPath_GetCwd());
    DeleteLogs();
}

void osi_SetLogDirectory(const char *dir) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    CopyText(state.logDirectory, dir);
    DeleteLogs();
}

const char *osi_GetLogDirectory() { return state.logDirectory; }

// The file is closed after each line, so the line has left the process's buffers even if the
// process ends right afterwards.
void osi_AppendLogLine(const char *fileName, const char *line) {
    char path[OSI_TEXT_MAX * 2];
    snprintf(path, sizeof path, "%s/%s", state.logDirectory, fileName ? fileName : "");
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    fseek(f, 0, SEEK_END);
    fprintf(f, "%s\n", line ? line : "");
    fclose(f);
}

// The log calls differ only in which log they write and whether the line can state a cause.
#define OSI_DEFINE_LOG(name, which, cause)                                                         \
    int name(const char *fmt, ...) {                                                               \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        VLog(which, fmt, ap, cause);                                                               \
        va_end(ap);                                                                                \
        return 0;                                                                                  \
    }

// The last argument makes no difference for the debug log, since WriteLog takes no cause from
// debug lines.
OSI_DEFINE_LOG(osi_ErrorLog, Log::Error, true)
OSI_DEFINE_LOG(osi_WarningLog, Log::Warning, true)
OSI_DEFINE_LOG(osi_DebugLog, Log::Debug, true)
OSI_DEFINE_LOG(osi_ErrorTrace, Log::Error, false)

#undef OSI_DEFINE_LOG

void osi_EnableErrorLog(int32_t on) {
    // The switch is set before FirstLine runs, because WriteLog would drop the line while it is
    // still off.
    state.errorSwitch = on;
    if (on)
        FirstLine(Log::Error, "ERROR");
}

void osi_EnableWarningLog(int32_t on) {
    state.warningSwitch = on;
    if (on)
        FirstLine(Log::Warning, "WARNING");
}

void osi_EnableDebugLog(int32_t on) {
    state.debugSwitch = on;
    if (on)
        FirstLine(Log::Debug, "DEBUG");
}

int osi_ShowMessage(const char *fmt, ...) {
    // A private copy for the box: once the lock is released, another thread may overwrite the
    // shared buffers.
    char box[OSI_TEXT_MAX];
    {
        std::lock_guard<std::recursive_mutex> g(Lock());
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(state.formatBuffer, OSI_TEXT_MAX, fmt, ap);
        va_end(ap);
        // Set whatever the error switch says, so a later fatal box can quote this message; nothing
        // goes to error.txt from here.
        snprintf(state.lastErrorLine, OSI_TEXT_MAX, "E3D: %s", state.formatBuffer);
        SetCause(causeError, state.lastErrorLine);
        CopyText(box, state.lastErrorLine);
    }
    // The box waits for the user: no lock is held meanwhile.
    os::MessageBox("E3D Message:", box, os::MB_OK | os::MB_TOPMOST);
    // The warning repeats the box: no cause of its own.
    char line[OSI_TEXT_MAX + 16];
    // The prefix takes 13 characters, so the 16 extra bytes hold it in front of a full box text.
    snprintf(line, sizeof line, "ShowMessage: %s", box);
    LogText(Log::Warning, line);
    return 0;
}

int osi_FatalError(const char *fmt, ...) {
    char box[OSI_TEXT_MAX];
    {
        std::lock_guard<std::recursive_mutex> g(Lock());
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(state.formatBuffer, OSI_TEXT_MAX, fmt, ap);
        va_end(ap);
        // The message is saved here because the LogText call below reuses formatBuffer.
        snprintf(state.fatalText, OSI_TEXT_MAX, "FatalError: %s", state.formatBuffer);
        LogText(Log::Debug, "osi:FatalError: Call to ShutDown Callback!");
        // The fatal text comes first, so it is the part that survives when the three together are
        // too long. With \"bad file\" and no earlier lines the box reads \"FatalError: bad file, ,
        // \".
        snprintf(state.boxText, OSI_TEXT_MAX, "%s, %s, %s", state.fatalText, state.lastErrorLine,
                 state.lastWarningLine);
        // Raised before the box opens, so a thread that polls the flag can see it while the box
        // still waits for the user.
        quitFlag.store(1);
        CopyText(box, state.boxText);
    }
    os::MessageBox("e3d:", box, os::MB_OK | os::MB_TOPMOST);
    // Runs before the handler, since a handler such as the default one does not return, and
    // outside the lock, so other threads can still log meanwhile.
    if (state.shutdown)
        state.shutdown();
    if (osi_ErrorHandler) {
        // The argument list is started afresh because vsnprintf has used up the first one.
        va_list ap;
        va_start(ap, fmt);
        int r = osi_ErrorHandler(fmt, ap);
        va_end(ap);
        return r;
    }
    return 0;
}

osi_ShutDownCallback osi_SetShutDownCallback(osi_ShutDownCallback cb) {
    osi_DebugLog("osi: Set ShutDown Callback!");
    // The new callback replaces any earlier one, which is not handed back. Null switches the
    // shutdown step off.
    state.shutdown = cb;
    return cb;
}

// Neither argument is used: the message has been shown by then. exit still runs the atexit
// handlers and static destructors.
int osi_DefaultErrorHandler(const char *fmt, va_list args) {
    osi_ErrorLog("osi: Default Error Handler");
    exit(1);
}

// Existence is judged by opening for reading, so a file that is present but not readable counts as
// missing.
bool osi_FileExists(const char *fileName) {
    if (!fileName)
        return false;
    FILE *f = fopen(fileName, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

bool osi_StatusClear() { return state.status == 0; }

void osi_NoteCause() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    os::ErrorLines_Note(causeError.text);
}

void osi_GetCauses(osi_CauseLine *error, osi_CauseLine *warning) {
    // Each text is copied together with its shown mark under one lock, so the two belong to the
    // same line.
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (error)
        *error = causeError;
    if (warning)
        *warning = causeWarning;
}

void osi_MarkCauses() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    SetCause(causeError, "");
    SetCause(causeWarning, "");
}

void osi_NoteShown(const char *text) {
    // Empty text is turned away first, as it would match a cause line that holds nothing.
    if (!text || !text[0])
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Only an exact match of the whole text counts, and both lines are marked when they hold the
    // same text.
    for (CauseLine *line : {&causeError, &causeWarning})
        if (strcmp(line->text, text) == 0)
            line->shown = true;
}

// This and the four getters below return the live buffers without taking the lock; a caller that
// needs the text beyond the next log call has to copy it.
const char *osi_LastErrorLine() { return state.lastErrorLine; }
const char *osi_LastWarningLine() { return state.lastWarningLine; }
const char *osi_FormatBuffer() { return state.formatBuffer; }
const char *osi_FatalText() { return state.fatalText; }
const char *osi_BoxText() { return state.boxText; }
int32_t osi_QuitFlag() { return quitFlag.load(); }
void osi_SetQuitFlag(int32_t v) { quitFlag.store(v); }
