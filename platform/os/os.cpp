#include "platform/os/os.h"

#include "platform/os/os_sdl.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace os {

namespace {

std::atomic<int> headlessState{-1}; // -1 undecided, 0 display, 1 headless
std::atomic<MessageBoxHook> boxHook{nullptr};
std::atomic<TimeSource> timeSource{nullptr};

bool DecideHeadless() {
    const char *forced = getenv("VESKAR_HEADLESS");
    if (forced && *forced && strcmp(forced, "0") != 0)
        return true;
    const char *x = getenv("DISPLAY");
    const char *wl = getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl))
        return true;
    // A display is named: it must open, through a driver with a screen. Anything else would
    // show windows and dialogs nobody can see.
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (asked && (!strcasecmp(asked, "dummy") || !strcasecmp(asked, "offscreen"))) {
        fprintf(stderr, "SDL's video driver \"%s\" has no screen: running headless\n", asked);
        return true;
    }
    if (!Sdl_Bind()) {
        fprintf(stderr, "cannot open display %s without SDL: running headless\n", x && *x ? x : wl);
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "cannot open display %s (%s): running headless\n", x && *x ? x : wl,
                SDL_GetError());
        return true;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    const bool noScreen = !driver || !strcasecmp(driver, "dummy") ||
                          !strcasecmp(driver, "offscreen");
    if (noScreen) {
        // SDL fell back to a driver without a screen: the named display did not open.
        fprintf(stderr,
                "cannot open display %s (SDL's video driver \"%s\" has no screen): running "
                "headless\n",
                x && *x ? x : wl, driver ? driver : "");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return true;
    }
    // Kept open for the window layer: on a server with no other client, closing this first
    // connection resets the server, and the next one may fail and land on SDL's offscreen
    // driver, where nobody sees the windows.
    return false;
}

uint64_t SteadyNanoseconds() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool IsHeadless() {
    int s = headlessState.load();
    if (s < 0) {
        s = DecideHeadless() ? 1 : 0;
        headlessState.store(s);
    }
    return s == 1;
}

void SetHeadless(bool headless) { headlessState.store(headless ? 1 : 0); }

void SetMessageBoxHook(MessageBoxHook hook) { boxHook.store(hook); }

int MessageBox_LineWidth(int screenWidth) {
    const int room = screenWidth - 256;
    const int most = 80 * MessageBoxCharWidth;
    return room < 20 * MessageBoxCharWidth ? 20 * MessageBoxCharWidth : room < most ? room : most;
}

namespace {

// Characters of text[from, to) (UTF-8: continuation bytes are no characters of their own).
int CharsOf(const std::string &text, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to && i < text.size(); ++i)
        n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

// The end of the longest start of text[at, ...) of at most chars characters (never inside a
// character), moved back to just after a "/" of it where there is one.
size_t PieceEnd(const std::string &text, size_t at, int chars) {
    size_t end = at;
    for (int n = 0; end < text.size() && n < chars; ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    if (end >= text.size())
        return text.size();
    const size_t slash = text.rfind('/', end - 1);
    return slash != std::string::npos && slash > at ? slash + 1 : end;
}

void DropTrailingBlanks(std::string &line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
}

} // namespace

std::vector<std::string> MessageBox_Lines(const char *text, int width, int charWidth) {
    std::vector<std::string> lines;
    const int chars = charWidth > 0 && width >= charWidth ? width / charWidth : 1;
    const std::string all = text ? text : "";
    size_t start = 0;
    for (;;) {
        const size_t breakAt = all.find('\n', start);
        const std::string para =
            all.substr(start, breakAt == std::string::npos ? std::string::npos : breakAt - start);
        std::string line;
        for (size_t i = 0; i <= para.size();) {
            const size_t wordEnd = std::min(para.find(' ', i), para.size());
            const std::string word = para.substr(i, wordEnd - i);
            i = wordEnd + 1;
            if (word.empty()) {
                if (!line.empty())
                    line += ' '; // blanks inside a line stay as they are
                continue;
            }
            const std::string head = line.empty() ? "" : line + " ";
            const int used = CharsOf(head, 0, head.size());
            const int need = CharsOf(word, 0, word.size());
            if (used + need <= chars) {
                line = head + word;
                continue;
            }
            // A word longer than a line starts where it stands when a fair part of it fits.
            size_t at = 0;
            if (need > chars && chars - used >= chars / 4) {
                at = PieceEnd(word, 0, chars - used);
                line = head + word.substr(0, at);
            }
            DropTrailingBlanks(line);
            if (!line.empty())
                lines.push_back(line);
            while (CharsOf(word, at, word.size()) > chars) {
                const size_t end = PieceEnd(word, at, chars);
                lines.push_back(word.substr(at, end - at));
                at = end;
            }
            line = word.substr(at);
        }
        DropTrailingBlanks(line);
        lines.push_back(line);
        if (breakAt == std::string::npos)
            break;
        start = breakAt + 1;
    }
    return lines;
}

void MessageBox(const char *title, const char *text, uint32_t flags) {
    if (!title)
        title = "";
    if (!text)
        text = "";
    if (MessageBoxHook hook = boxHook.load()) {
        hook(title, text, flags);
        return;
    }
    // Also on standard error, so a box nobody sees still leaves its text behind.
    fprintf(stderr, "%s %s\n", title, text);
    fflush(stderr);
    if (IsHeadless())
        return;
    uint32_t sdlFlags = SDL_MESSAGEBOX_INFORMATION;
    if ((flags & MB_ICONWARNING) == MB_ICONWARNING)
        sdlFlags = SDL_MESSAGEBOX_WARNING;
    else if (flags & MB_ICONERROR)
        sdlFlags = SDL_MESSAGEBOX_ERROR;
    // SDL's box is as wide as its longest line and centred on the screen: a line wider than the
    // screen is cut off at both ends.
    SDL_Rect screen{0, 0, 1024, 768};
    if (SDL_GetDisplayBounds(0, &screen) != 0 || screen.w <= 0)
        screen.w = 1024;
    std::string shown;
    for (const std::string &line :
         MessageBox_Lines(text, MessageBox_LineWidth(screen.w), MessageBoxCharWidth))
        shown += (shown.empty() ? "" : "\n") + line;
    SDL_ShowSimpleMessageBox(sdlFlags, title, shown.c_str(), nullptr);
}

// ---- stop signals ----

namespace {

int stopPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignals = 0;
std::atomic<StopSignalHandler> stopHandler{nullptr};

void OnStopSignal(int signal) {
    if (++stopSignals > 1)
        _exit(128 + signal);
    const unsigned char number = (unsigned char)signal;
    ssize_t written = write(stopPipe[1], &number, 1);
    (void)written;
}

void *WatchStopSignals(void *) {
    unsigned char number = 0;
    for (;;) {
        ssize_t n = read(stopPipe[0], &number, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return nullptr;
    }
    if (StopSignalHandler handler = stopHandler.load())
        handler(number);
    return nullptr;
}

} // namespace

bool StopSignals_Install(StopSignalHandler handler) {
    if (stopHandler.exchange(handler))
        return true;
    // SDL would otherwise turn SIGINT into its own quit event when video starts.
    Sdl_LeaveSignals();
    if (pipe(stopPipe) != 0)
        return false;
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, WatchStopSignals, nullptr) != 0)
        return false;
    pthread_detach(watcher);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool StartedFromTerminal() { return isatty(STDIN_FILENO) != 0; }

bool StandardErrorIsRead() {
    if (isatty(STDERR_FILENO))
        return true;
    struct stat st;
    return fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- threads ----

struct Thread {
    pthread_t id;
    ThreadProc proc;
    void *arg;
    uint32_t result;
};

namespace {
void *ThreadEntry(void *p) {
    Thread *t = static_cast<Thread *>(p);
    t->result = t->proc(t->arg);
    return nullptr;
}
} // namespace

Thread *Thread_Create(ThreadProc proc, void *arg, size_t stackSize) {
    if (!proc)
        return nullptr;
    Thread *t = new Thread{};
    t->proc = proc;
    t->arg = arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize < MinThreadStack)
        stackSize = MinThreadStack;
    pthread_attr_setstacksize(&attr, stackSize);
    int rc = pthread_create(&t->id, &attr, ThreadEntry, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

uint32_t Thread_Join(Thread *thread) {
    if (!thread)
        return 0;
    pthread_join(thread->id, nullptr);
    uint32_t r = thread->result;
    delete thread;
    return r;
}

uint64_t Thread_CurrentId() {
    return (uint64_t)std::hash<std::thread::id>{}(std::this_thread::get_id());
}

int UsableProcessors() {
    // Masks grow past the fixed cpu_set_t on machines of over 1,024 processors.
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return count > 0 ? count : 1;
        if (errno != EINVAL)
            break;
    }
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

// ---- mapped files ----

bool MappedFile_Open(const char *path, MappedFile *file) {
    if (!file)
        return false;
    *file = MappedFile{};
    if (!path)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    if (st.st_size == 0) {
        close(fd);
        return true;
    }
    void *p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return false;
    file->data = static_cast<const uint8_t *>(p);
    file->size = (size_t)st.st_size;
    file->handle = p;
    return true;
}

void MappedFile_Close(MappedFile *file) {
    if (!file)
        return;
    if (file->handle)
        munmap(file->handle, file->size);
    *file = MappedFile{};
}

// ---- shared libraries ----

namespace {
thread_local std::string libError;
}

Library *Library_Load(const char *path) {
    libError.clear();
    if (!path || !*path) {
        libError = "no library name";
        return nullptr;
    }
    // A library stays mapped until the process ends, so nothing it handed out (callbacks,
    // records, threads) ever points into unmapped code; Library_Free still drops the handle.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) {
        const char *e = dlerror();
        libError = e ? e : "dlopen failed";
        return nullptr;
    }
    return static_cast<Library *>(h);
}

void *Library_Symbol(Library *lib, const char *name) {
    if (!lib || !name)
        return nullptr;
    dlerror();
    void *p = dlsym(lib, name);
    if (!p) {
        const char *e = dlerror();
        libError = e ? e : "symbol not found";
    }
    return p;
}

void Library_Free(Library *lib) {
    if (lib)
        dlclose(lib);
}

const char *Library_Error() { return libError.c_str(); }

namespace {

// The folder part of a file's path: "." when it has none, "/" for a file at the root.
std::string FolderOf(const std::string &file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

} // namespace

const char *ProgramDirectory() {
    static std::once_flag once;
    static std::string &dir = *new std::string; // kept for exit handlers
    std::call_once(once, [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) {
            dir = ".";
            return;
        }
        buf[n] = 0;
        dir = FolderOf(buf);
    });
    return dir.c_str();
}

const char *PlatformDirectory() {
    static std::once_flag once;
    static std::string &dir = *new std::string; // kept for exit handlers
    std::call_once(once, [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void *>(&PlatformDirectory), &info) || !info.dli_fname ||
            !*info.dli_fname || !std::strchr(info.dli_fname, '/')) {
            dir = ProgramDirectory();
            return;
        }
        char real[PATH_MAX];
        dir = FolderOf(realpath(info.dli_fname, real) ? real : info.dli_fname);
    });
    return dir.c_str();
}

// ---- time ----

void SetTimeSource(TimeSource source) { timeSource.store(source); }

uint64_t NowNanoseconds() {
    TimeSource s = timeSource.load();
    return s ? s() : SteadyNanoseconds();
}

uint32_t GetTickCount() { return (uint32_t)(NowNanoseconds() / 1000000ull); }

double ReadCycleCounter() { return (double)NowNanoseconds(); }

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t ProcessCpuNanoseconds() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// ---- files and folders ----

bool GetCurrentDirectory(char *buf, size_t size) {
    if (!buf || size == 0)
        return false;
    if (!getcwd(buf, size)) {
        buf[0] = 0;
        return false;
    }
    return true;
}

bool SetCurrentDirectory(const char *path) { return path && chdir(path) == 0; }

bool MakeDirectory(const char *path) {
    if (!path || !*path)
        return false;
    if (mkdir(path, 0777) == 0)
        return true;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

bool GetFileStamp(const char *path, FileStamp *stamp) {
    if (!stamp)
        return false;
    *stamp = {};
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0)
        return false;
    auto ns = [](const timespec &t) {
        return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
    };
    *stamp = {(uint64_t)st.st_size, ns(st.st_mtim), ns(st.st_ctim), (uint64_t)st.st_dev,
              (uint64_t)st.st_ino};
    return true;
}

namespace {

// Folder listings for FindNameNoCase by the folder's device and inode, so that a name looked
// for again (often one that is not there) reads no folder. A listing is used while the
// folder's change times are what they were, and kept only once those lie two seconds in the
// past: a change within one tick of the file system's clock could leave them as they were.
struct Listing {
    timespec modified, changed;
    std::vector<std::string> names; // in the order the folder gave them
};
std::mutex listingsMutex;
std::map<std::pair<dev_t, ino_t>, Listing> listings;
constexpr size_t kListingsKept = 256;
constexpr time_t kSettledSeconds = 2;

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ReadListing(const char *folder, std::vector<std::string> *names) {
    DIR *d = opendir(folder);
    if (!d)
        return false;
    while (const dirent *e = readdir(d))
        names->emplace_back(e->d_name);
    closedir(d);
    return true;
}

} // namespace

bool FindNameNoCase(const char *dir, const char *name, char *out, size_t size) {
    if (!dir || !name || !*name || !out || size == 0)
        return false;
    const char *folder = *dir ? dir : ".";
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard<std::mutex> lock(listingsMutex);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto kept = listings.find(key);
    if (kept != listings.end() && (!SameTime(kept->second.modified, st.st_mtim) ||
                                   !SameTime(kept->second.changed, st.st_ctim))) {
        listings.erase(kept);
        kept = listings.end();
    }
    std::vector<std::string> read;
    if (kept == listings.end()) {
        if (!ReadListing(folder, &read))
            return false;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + kSettledSeconds <= now.tv_sec) {
            if (listings.size() >= kListingsKept)
                listings.clear();
            kept = listings.emplace(key, Listing{st.st_mtim, st.st_ctim, std::move(read)}).first;
        }
    }
    for (const std::string &entry : kept != listings.end() ? kept->second.names : read) {
        if (strcasecmp(entry.c_str(), name) != 0)
            continue;
        if (entry.size() >= size)
            return false;
        memcpy(out, entry.c_str(), entry.size() + 1);
        return true;
    }
    return false;
}

bool TruncateFile(const char *path, uint64_t size) {
    return path && size <= (uint64_t)INT64_MAX && truncate(path, (off_t)size) == 0;
}

namespace {

// What ReplaceFileContents puts after the path for its temporary file.
const char *const kReplacementSuffix = ".tmp";

bool WriteAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Flushes the folder holding path, so that a rename in it survives a crash.
void SyncFolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReplaceFileContents(const char *path, const void *data, size_t size) {
    if (!path || !*path || (!data && size))
        return false;
    const std::string temp = std::string(path) + kReplacementSuffix;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, (const uint8_t *)data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) {
        SyncFolderOf(path);
        return true;
    }
    unlink(temp.c_str());
    return false;
}

bool IsReplacementName(const char *name) {
    const size_t n = name ? strlen(name) : 0, suffix = strlen(kReplacementSuffix);
    return n > suffix && strcmp(name + n - suffix, kReplacementSuffix) == 0;
}

int RemoveStaleReplacements(const char *folder) {
    DIR *dir = folder && *folder ? opendir(folder) : nullptr;
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *e = readdir(dir)) {
        if (!IsReplacementName(e->d_name))
            continue;
        const std::string path = std::string(folder) + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

// ---- screen saver ----

void ScreenSaver_Enable(bool enable) {
    if (IsHeadless() || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (enable)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace os
