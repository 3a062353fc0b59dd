#pragma once
// The os layer: threads, mapped files, message boxes, shared libraries, clocks and sleeps.
// Everything above platform/ reaches the machine through this header and the other layers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define OS_API __attribute__((visibility("default")))

namespace os {

// ---- headless running ----

// True when there is no display, or when VESKAR_HEADLESS asks for it (any value but "0").
// Decided once on first use; SetHeadless overrides it. Any thread.
OS_API bool IsHeadless();
OS_API void SetHeadless(bool headless);

// ---- message boxes ----

enum MessageBoxFlags : uint32_t {
    MB_OK = 0x0,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_TOPMOST = 0x40000,
};

// Shows a box with one OK button and waits until it is closed. The title and text go to
// standard error as one line too; headless, the call returns then. On screen the text is
// broken into lines that fit the screen (MessageBox_Lines). Any thread.
OS_API void MessageBox(const char *title, const char *text, uint32_t flags);

// A character of the box's font, in pixels, as SDL's box draws text under X (about 8 on
// average), and the widest a line of the box may be on a screen of the given width: 80 such
// characters, fewer on screens narrower than 896 pixels, so that the box keeps 256 pixels of
// room beside its lines for its margins and for fonts wider than that.
constexpr int MessageBoxCharWidth = 8;
OS_API int MessageBox_LineWidth(int screenWidth);
// The lines the box shows text in, each at most width pixels of characters charWidth wide:
// broken at blanks (dropped there) and at line breaks; a word longer than a line after a
// "/" of it where it can, else where the line is full (never inside a UTF-8 character).
OS_API std::vector<std::string> MessageBox_Lines(const char *text, int width, int charWidth);

// Replaces the box with a function of our own (tests); null puts the real box back.
using MessageBoxHook = void (*)(const char *title, const char *text, uint32_t flags);
OS_API void SetMessageBoxHook(MessageBoxHook hook);

// ---- threads ----

using ThreadProc = uint32_t (*)(void *arg);
struct Thread;

// Starts a thread running proc(arg). The stack is at least MinThreadStack bytes whatever is
// asked. Null on failure. The caller owns the handle and frees it with Thread_Join.
constexpr size_t MinThreadStack = 1024 * 1024;
OS_API Thread *Thread_Create(ThreadProc proc, void *arg, size_t stackSize);
// Waits for the thread to end, frees the handle and returns proc's result.
OS_API uint32_t Thread_Join(Thread *thread);
// A number that names the calling thread.
OS_API uint64_t Thread_CurrentId();
// The processors the process may run on (its affinity mask), at least 1; the machine's
// hardware threads when the mask cannot be read. Any thread.
OS_API int UsableProcessors();

// ---- mapped files ----

// A whole file mapped read-only. An empty file maps with data null and size 0.
struct MappedFile {
    const uint8_t *data;
    size_t size;
    void *handle;
};

// Maps the file named by path (as given: no pack, case or separator rules here).
// False when it does not open or map; the record is then zeroed. Any thread.
OS_API bool MappedFile_Open(const char *path, MappedFile *file);
OS_API void MappedFile_Close(MappedFile *file);

// ---- shared libraries ----

struct Library;
// Loads a shared library by path or name; null on failure (Library_Error tells why).
OS_API Library *Library_Load(const char *path);
// The address of an exported name, or null.
OS_API void *Library_Symbol(Library *lib, const char *name);
// Sets the function pointer fn to the exported name; false (fn null) when there is none.
template <typename Fn> bool Library_Bind(Library *lib, Fn &fn, const char *name) {
    fn = reinterpret_cast<Fn>(Library_Symbol(lib, name));
    return fn != nullptr;
}
OS_API void Library_Free(Library *lib);
// The last loader error text, or "" when none. The text lives until the next call.
OS_API const char *Library_Error();
// The folder of the running program, without a trailing separator.
OS_API const char *ProgramDirectory();
// The folder of the platform library itself (where its modules sit), without a trailing
// separator; the program's folder when the library's own path is unknown.
OS_API const char *PlatformDirectory();

// ---- time ----

// The time source: nanoseconds on a steady clock. Tests install their own.
using TimeSource = uint64_t (*)();
// Installs a time source; null restores the steady clock. Not thread-safe against readers.
OS_API void SetTimeSource(TimeSource source);
OS_API uint64_t NowNanoseconds();
// Milliseconds since an arbitrary start, wrapping like a 32-bit tick count.
OS_API uint32_t GetTickCount();
// The cycle counter: counts of the time source (so 1e9 counts a second).
OS_API double ReadCycleCounter();
// Sleeps at least ms milliseconds of real time.
OS_API void Sleep(uint32_t ms);
// Processor time the whole process has used, in nanoseconds (0 when it cannot be read); not
// the time source's clock.
OS_API uint64_t ProcessCpuNanoseconds();

// ---- random bytes ----

// Fills out with size bytes from the system's random source (getrandom, else /dev/urandom),
// fit for secrets. False, with out zeroed, when the source gives none. Any thread.
OS_API bool RandomBytes(void *out, size_t size);

// ---- files and folders ----

// Copies the working directory into buf (size bytes, zero-terminated); false when it does not fit.
OS_API bool GetCurrentDirectory(char *buf, size_t size);
// Changes the working directory; false when it does not exist.
OS_API bool SetCurrentDirectory(const char *path);
// Makes one folder; true when it exists afterwards.
OS_API bool MakeDirectory(const char *path);
// True when something (file or folder) exists at path.
OS_API bool PathExists(const char *path);
// Looks in folder dir ("" means the working directory) for an entry whose name equals name
// without regard to ASCII case, and copies the entry's real name into out (size bytes). False
// when there is none, the folder does not open, or the name does not fit.
OS_API bool FindNameNoCase(const char *dir, const char *name, char *out, size_t size);
// What tells one state of a file from another: its size, its modification and change times in
// nanoseconds, and its device and inode (a file renamed over another is a new one).
struct FileStamp {
    uint64_t size, modified, changed, device, inode;
    bool operator==(const FileStamp &o) const {
        return size == o.size && modified == o.modified && changed == o.changed &&
               device == o.device && inode == o.inode;
    }
};
// The stamp of the file at path; false (stamp zeroed) when nothing is there. Any thread.
OS_API bool GetFileStamp(const char *path, FileStamp *stamp);
// Cuts or extends the file to size bytes; false on failure.
OS_API bool TruncateFile(const char *path, uint64_t size);
// Replaces the file at path with size bytes of data so that a crash or a failed write at any
// point leaves either the old file or the new one whole: the bytes go to "<path>.tmp" beside
// it, are flushed to the disk and renamed over path (the folder's entry flushed as well).
// False when any step fails; the temporary file is then removed and path is untouched.
OS_API bool ReplaceFileContents(const char *path, const void *data, size_t size);

// True when a file name (no folder) is one of the temporary files of ReplaceFileContents, which
// RemoveStaleReplacements removes: a name ending in ".tmp" after at least one character.
OS_API bool IsReplacementName(const char *name);
// Removes the files left beside others by a ReplaceFileContents that was killed before its
// rename: every regular file of folder whose name IsReplacementName. The number removed; 0 when
// the folder does not open.
OS_API int RemoveStaleReplacements(const char *folder);

// ---- stop signals ----

// Called once, on a thread of its own, for the first SIGINT or SIGTERM (the signal's number).
using StopSignalHandler = void (*)(int signal);
// From now on the first SIGINT or SIGTERM runs handler; a second one ends the process at
// once with code 128 + its number. Installs once; false when it could not.
OS_API bool StopSignals_Install(StopSignalHandler handler);
// Standard input is a terminal: a person started the program by hand.
OS_API bool StartedFromTerminal();
// Standard error is a terminal or a regular file, so a line written there is read by someone
// (not a pipe nobody reads, nor /dev/null or a closed descriptor).
OS_API bool StandardErrorIsRead();

// ---- screen saver ----

// Lets the screen saver run (true) or keeps it off (false). Does nothing headless.
OS_API void ScreenSaver_Enable(bool enable);

// ---- compact discs ----

// The mount points of the compact-disc file systems (iso9660, udf) listed in a mounts table of
// the /proc/self/mounts form, in its order; empty when the table does not open.
OS_API std::vector<std::string> DiscMountPoints(const char *mountsTable = "/proc/self/mounts");

// ---- error lines ----

// Each deliverable keeps its own logs; every copy's error log also notes its lines here, so
// one deliverable can tell what failed inside the other. Any thread.

// Notes one error line of the process; kept when it is the first or the last since the mark.
OS_API void ErrorLines_Note(const char *text);
// Starts a watch: the first and the last line noted from now on are kept until the next mark.
OS_API void ErrorLines_Mark();
// Copies the first (the last) line noted since the last mark into out (size bytes,
// zero-terminated); false, with out empty, when none was.
OS_API bool ErrorLines_FirstSinceMark(char *out, size_t size);
OS_API bool ErrorLines_LastSinceMark(char *out, size_t size);

} // namespace os
