// SDL's windows on X11 when another client destroys one. The server then reports the
// requests still made on it as errors, and Xlib's default handler ends the process inside the
// call, while the game's threads run on. Errors on the X window of one of our windows are
// taken as its end instead: the window is marked gone and the back end reports it, so the
// program closes the window as if the player had. Kept apart from the SDL back end, since
// Xlib's header defines many plain names.

#include "platform/os/os.h"
#include "platform/os/os_sdl.h"
#include "platform/window/window_local.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace window {

namespace {

struct Watched {
    unsigned long xid;
    uint32_t sdlId;
    bool gone;      // the server no longer has it
    bool reported;  // its end was handed to the layer (or we destroy it ourselves)
    bool destroyed; // SDL destroyed it
};

// Never destroyed: Xlib may call the handler while the process ends. The lock is never held
// across an Xlib call, so the handler may take it whatever thread Xlib calls it on.
struct X11State {
    std::mutex lock;
    std::vector<Watched> windows; // kept after their destruction: late errors still name them
    XErrorHandler previous = nullptr;
    bool installed = false;         // main thread only
    std::atomic<bool> lost{false};  // the connection to the server broke
    Display *exitWatched = nullptr; // the display of our windows, given the exit handler
};

X11State &X() {
    static X11State *state = new X11State;
    return *state;
}

// Xlib's functions we call, bound by name: SDL's X11 driver has loaded Xlib already, and a
// process that opens no window maps none of it.
struct XlibCalls {
    decltype(&::XEventsQueued) XEventsQueued;
    decltype(&::XPutBackEvent) XPutBackEvent;
    decltype(&::XSetErrorHandler) XSetErrorHandler;
    decltype(&::XSetIOErrorExitHandler) XSetIOErrorExitHandler;
    decltype(&::XSetIOErrorHandler) XSetIOErrorHandler;
};

// The bound functions, or null when Xlib does not bind (then nothing is watched).
const XlibCalls *Xlib() {
    static const XlibCalls *calls = []() -> const XlibCalls * {
        os::Library *lib = os::Library_Load("libX11.so.6");
        if (!lib)
            return nullptr;
        auto *c = new XlibCalls;
        if (os::Library_Bind(lib, c->XEventsQueued, "XEventsQueued") &&
            os::Library_Bind(lib, c->XPutBackEvent, "XPutBackEvent") &&
            os::Library_Bind(lib, c->XSetErrorHandler, "XSetErrorHandler") &&
            os::Library_Bind(lib, c->XSetIOErrorExitHandler, "XSetIOErrorExitHandler") &&
            os::Library_Bind(lib, c->XSetIOErrorHandler, "XSetIOErrorHandler"))
            return c;
        delete c;
        return nullptr;
    }();
    return calls;
}

Watched *Find(X11State &x, unsigned long xid) {
    for (Watched &w : x.windows)
        if (w.xid == xid)
            return &w;
    return nullptr;
}

int OnXError(Display *display, XErrorEvent *e) {
    X11State &x = X();
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> g(x.lock);
        Watched *w = Find(x, e->resourceid);
        // A bad window or drawable that is ours means the server destroyed it; once gone,
        // any other error naming it (an extension's own code) is the same news.
        const bool badId = e->error_code == BadWindow || e->error_code == BadDrawable;
        if (w && (w->gone || badId)) {
            w->gone = true;
            return 0;
        }
        // SDL goes on with what its failed calls on a dead window left behind (a parent that
        // XQueryTree never filled in, say): a bad id while such a window is still open is
        // the same news.
        if (badId)
            for (const Watched &open : x.windows)
                if (open.gone && !open.destroyed)
                    return 0;
        previous = x.previous;
    }
    return previous ? previous(display, e) : 0;
}

// A broken connection (the server ended): Xlib's default I/O error handler ends the process,
// and so does a display's default exit handler, which Xlib runs after the I/O handler returns.
// Here the I/O handler only returns, and the display of our windows gets an exit handler that
// notes the loss: Xlib's calls on that display do nothing from then on, every window counts
// as gone and the back end closes them all. (SDL's second connection, which wakes its event
// wait, keeps the default handler: the back end waits on its own instead, see X11_Wait.)
void OnConnectionLost(Display *, void *) {
    if (X().lost.exchange(true))
        return;
    fprintf(stderr, "the display went away: closing the windows\n");
}

int OnIoError(Display *) { return 0; }

bool WmInfo(SDL_Window *sw, SDL_SysWMinfo *info) {
    SDL_VERSION(&info->version);
    return sw && SDL_GetWindowWMInfo(sw, info) && info->subsystem == SDL_SYSWM_X11;
}

bool XidOf(SDL_Window *sw, unsigned long *xid) {
    SDL_SysWMinfo info;
    if (!WmInfo(sw, &info))
        return false;
    *xid = info.info.x11.window;
    return true;
}

} // namespace

void X11_Start() {
    const char *driver = SDL_GetCurrentVideoDriver();
    X11State &x = X();
    if (x.installed || !driver || SDL_strcasecmp(driver, "x11") != 0 || !Xlib())
        return;
    const XErrorHandler previous = Xlib()->XSetErrorHandler(OnXError);
    {
        std::lock_guard<std::mutex> g(x.lock);
        x.previous = previous;
    }
    x.installed = true;
    Xlib()->XSetIOErrorHandler(OnIoError);
    // DestroyNotify reaches us as SDL's window-manager event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void X11_Stop() {
    X11State &x = X();
    if (!x.installed)
        return;
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> g(x.lock);
        previous = x.previous;
    }
    // SDL puts back the handler it found when its video ends, which is the one before ours.
    Xlib()->XSetErrorHandler(previous);
    x.installed = false;
    x.exitWatched = nullptr; // a later start has a new display, perhaps at the same address
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

void X11_Watch(void *sdlWindow) {
    SDL_Window *sw = static_cast<SDL_Window *>(sdlWindow);
    unsigned long xid = 0;
    if (!XidOf(sw, &xid))
        return;
    X11State &x = X();
    SDL_SysWMinfo info;
    if (Xlib() && WmInfo(sw, &info) && info.info.x11.display != x.exitWatched) {
        x.exitWatched = info.info.x11.display;
        Xlib()->XSetIOErrorExitHandler(x.exitWatched, OnConnectionLost, nullptr);
    }
    std::lock_guard<std::mutex> g(x.lock);
    const Watched fresh{xid, SDL_GetWindowID(sw), false, false, false};
    if (Watched *w = Find(x, xid))
        *w = fresh;
    else
        x.windows.push_back(fresh);
}

bool X11_Gone(void *sdlWindow) {
    if (X11_DisplayLost())
        return true;
    unsigned long xid = 0;
    if (!XidOf(static_cast<SDL_Window *>(sdlWindow), &xid))
        return false;
    X11State &x = X();
    std::lock_guard<std::mutex> g(x.lock);
    const Watched *w = Find(x, xid);
    return w && w->gone;
}

void X11_DestroyWindow(void *sdlWindow) {
    // Without a server SDL would wait for its answers for ever: the window is left as it is.
    if (X11_DisplayLost())
        return;
    SDL_Window *sw = static_cast<SDL_Window *>(sdlWindow);
    SDL_SysWMinfo info;
    const bool watched = WmInfo(sw, &info);
    const unsigned long xid = watched ? info.info.x11.window : 0;
    X11State &x = X();
    bool wasGone = false;
    if (watched) {
        std::lock_guard<std::mutex> g(x.lock);
        if (Watched *w = Find(x, xid)) {
            wasGone = w->gone;
            w->reported = true;
            // From here on errors on it are expected: it may be gone already, and requests
            // still on their way meet it destroyed.
            w->gone = true;
        }
    }
    if (wasGone) {
        // SDL hides a window before it destroys it, and when the failed question whether it
        // is mapped leaves it looking mapped, SDL waits for the server's notice that it was
        // unmapped, which a destroyed window never sends: the notice is queued for it here.
        XEvent unmap;
        SDL_zero(unmap);
        unmap.xunmap.type = UnmapNotify;
        unmap.xunmap.display = info.info.x11.display;
        unmap.xunmap.event = xid;
        unmap.xunmap.window = xid;
        if (Xlib())
            Xlib()->XPutBackEvent(info.info.x11.display, &unmap);
    }
    // Inside, SDL leaving full screen still asks the server about the window, gone or not.
    SDL_DestroyWindow(sw);
    if (watched) {
        std::lock_guard<std::mutex> g(x.lock);
        if (Watched *w = Find(x, xid))
            w->destroyed = true;
    }
}

void X11_NoteEvent(const SDL_Event &e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent &xe = e.syswm.msg->msg.x11.event;
    if (xe.type != DestroyNotify)
        return;
    X11State &x = X();
    std::lock_guard<std::mutex> g(x.lock);
    if (Watched *w = Find(x, xe.xdestroywindow.window))
        w->gone = true;
}

bool X11_DisplayLost() { return X().lost.load(); }

bool X11_Wait(int wakeFd, int timeoutMs) {
    X11State &x = X();
    if (!x.installed)
        return false;
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    Display *display = x.lost.load() ? nullptr : x.exitWatched;
    if (display) {
        // Events Xlib has read already do not show on the connection.
        if (Xlib()->XEventsQueued(display, QueuedAlready) > 0)
            return true;
        fds[1].fd = ConnectionNumber(display);
    }
    poll(fds, display ? 2 : 1, timeoutMs);
    return true;
}

std::vector<uint32_t> X11_TakeGone() {
    std::vector<uint32_t> out;
    X11State &x = X();
    std::lock_guard<std::mutex> g(x.lock);
    for (Watched &w : x.windows)
        if (w.gone && !w.reported) {
            w.reported = true;
            out.push_back(w.sdlId);
        }
    return out;
}

} // namespace window
