// The SDL2 back end: native windows and the device's events. SDL wants video and events on
// the thread that started them, the main thread; only Wake and Script run elsewhere, and both
// use SDL_PushEvent, which any thread may call.

#include "platform/input/input.h"
#include "platform/os/os_sdl.h"
#include "platform/window/keymap.h"
#include "platform/window/window_local.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace window {

namespace {

class SdlBackend : public BackendImpl {
public:
    bool Start() override {
        // Window surfaces go to the window straight (shared memory on X11) rather than through
        // an OpenGL texture, whatever the environment says: the pictures are drawn in software
        // anyway, and the GL path makes SDL create each window anew, under a new X id, at its
        // first picture, which would look like our window destroyed (window_sdl_x11.cpp).
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        wakeType_ = SDL_RegisterEvents(1);
        if (wakeType_ == (uint32_t)-1) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_StartTextInput();
        X11_Start();
        if (wakePipe_[0] < 0 && pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            wakePipe_[0] = wakePipe_[1] = -1;
        return true;
    }

    // Once the display went away, SDL is not asked to take video down: some of its calls
    // wait for the server's answer, which never comes.
    void Stop() override {
        X11_Stop();
        if (!X11_DisplayLost())
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Create(WindowRec &w) override {
        uint32_t flags = SDL_WINDOW_HIDDEN;
        if ((w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION)
            flags |= SDL_WINDOW_BORDERLESS;
        if (w.exStyle & WS_EX_TOPMOST)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        // A resizable window can be maximised and made full screen by the window manager too:
        // its picture keeps the record's size and is shown scaled into whatever size it gets.
        if (w.style & WS_THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        int x = w.defaultPlace ? (int)SDL_WINDOWPOS_UNDEFINED : w.x;
        int y = w.defaultPlace ? (int)SDL_WINDOWPOS_UNDEFINED : w.y;
        SDL_Window *sw = SDL_CreateWindow(w.title.c_str(), x, y, w.width, w.height, flags);
        if (!sw)
            return false;
        w.native = sw;
        w.nativeId = SDL_GetWindowID(sw);
        if (flags & SDL_WINDOW_RESIZABLE)
            pictures_[w.nativeId] = {w.width, w.height};
        SDL_GetWindowPosition(sw, &w.x, &w.y);
        X11_Watch(sw);
        return true;
    }

    void Destroy(WindowRec &w) override {
        windowedPlaces_.erase(w.nativeId);
        if (w.native)
            X11_DestroyWindow(w.native);
    }

    void Show(WindowRec &w, bool show) override {
        if (X11_Gone(w.native))
            return;
        if (show)
            SDL_ShowWindow((SDL_Window *)w.native);
        else
            SDL_HideWindow((SDL_Window *)w.native);
    }

    void Place(WindowRec &w) override {
        if (X11_Gone(w.native))
            return;
        SDL_SetWindowPosition((SDL_Window *)w.native, w.x, w.y);
        SDL_SetWindowSize((SDL_Window *)w.native, w.width, w.height);
    }

    void ScreenSize(int32_t &width, int32_t &height) override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            VirtualScreenSize(width, height);
        }
    }

    void ShowPointer(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    bool SetFullScreen(WindowRec &w, bool on) override {
        SDL_Window *sw = (SDL_Window *)w.native;
        if (!sw || X11_Gone(sw))
            return false;
        // A window manager that frames the window takes the full-screen request and brings the
        // window back where it was, frame and all; without one the window is made
        // desktop-sized here and put back at its place after.
        if (on && !(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN)) {
            WindowedPlace place;
            SDL_GetWindowPosition(sw, &place.x, &place.y);
            int top = 0, left = 0;
            place.framed = SDL_GetWindowBordersSize(sw, &top, &left, nullptr, nullptr) == 0 &&
                           (top > 0 || left > 0);
            windowedPlaces_[w.nativeId] = place;
        }
        auto found = windowedPlaces_.find(w.nativeId);
        const bool framed = found != windowedPlaces_.end() && found->second.framed;
        SDL_Rect desk;
        if (on && !framed && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sw), &desk) == 0) {
            SDL_SetWindowBordered(sw, SDL_FALSE);
            SDL_SetWindowPosition(sw, desk.x, desk.y);
            SDL_SetWindowSize(sw, desk.w, desk.h);
        }
        if (SDL_SetWindowFullscreen(sw, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            return false;
        if (on) {
            pictures_[w.nativeId] = {w.width, w.height};
            return true;
        }
        // Back to a window of the picture's own size, with its frame when it has a caption.
        if ((w.style & WS_CAPTION) == WS_CAPTION)
            SDL_SetWindowBordered(sw, SDL_TRUE);
        SDL_SetWindowSize(sw, w.width, w.height);
        if (found != windowedPlaces_.end()) {
            if (!framed)
                SDL_SetWindowPosition(sw, found->second.x, found->second.y);
            windowedPlaces_.erase(found);
        }
        if (!(w.style & WS_THICKFRAME))
            pictures_.erase(w.nativeId);
        return true;
    }

    bool IsFullScreen(const WindowRec &w) override {
        SDL_Window *sw = (SDL_Window *)w.native;
        if (!sw || X11_Gone(sw))
            return false;
        return (SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN) != 0;
    }

    int32_t ScreenModes(POINT *sizes, int32_t capacity) override {
        int32_t n = 0;
        auto add = [&](int32_t width, int32_t height) {
            for (int32_t i = 0; i < n; ++i)
                if (sizes[i].x == width && sizes[i].y == height)
                    return;
            if (n < capacity && width > 0 && height > 0)
                sizes[n++] = {width, height};
        };
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
            add(mode.w, mode.h);
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
            if (SDL_GetDisplayMode(0, i, &mode) == 0)
                add(mode.w, mode.h);
        return n;
    }

    void Pump(bool wait) override {
        SDL_Event e;
        // On X11 the wait is our own, on the connection and the wake pipe: SDL's would wake
        // through a second connection of its own, whose loss Xlib would end the process for.
        // The wait ends now and then: a display that went away while it waited wakes nothing.
        if (wait && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
            if (!X11_Wait(wakePipe_[0], kLostDisplayCheckMs) &&
                SDL_WaitEventTimeout(&e, kLostDisplayCheckMs))
                Convert(e);
            char drained[64];
            while (wakePipe_[0] >= 0 && read(wakePipe_[0], drained, sizeof drained) > 0) {
            }
        }
        while (SDL_PollEvent(&e))
            Convert(e);
        for (uint32_t nativeId : X11_TakeGone()) {
            Event ev;
            ev.kind = Event::Gone;
            ev.window = WindowFromNative(nativeId);
            Deliver(ev);
        }
        // A display that went away closes every window, as the desktop asking the program to
        // end does: the game stops in order.
        if (X11_DisplayLost() && !lostDelivered_) {
            lostDelivered_ = true;
            Event ev;
            ev.kind = Event::QuitAll;
            Deliver(ev);
        }
    }

    void Wake() override {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = wakeType_;
        SDL_PushEvent(&e);
        WakeOwnWait();
    }

    void Script(const Event &ev) override {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        uint32_t id = NativeOfWindow(ev.window);
        switch (ev.kind) {
        case Event::Key:
            e.type = ev.down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = id;
            e.key.state = ev.down ? SDL_PRESSED : SDL_RELEASED;
            e.key.repeat = ev.repeat ? 1 : 0;
            e.key.keysym.scancode = (SDL_Scancode)SdlScancodeFromDik(ev.dik);
            break;
        case Event::Text:
            e.type = SDL_TEXTINPUT;
            e.text.windowID = id;
            EncodeUtf8(ev.ch, e.text.text);
            break;
        case Event::MouseMove:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = ev.x;
            e.motion.y = ev.y;
            break;
        case Event::MouseButton:
            e.type = ev.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = id;
            e.button.button = ev.x == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            e.button.state = ev.down ? SDL_PRESSED : SDL_RELEASED;
            break;
        case Event::Wheel:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = id;
            e.wheel.y = ev.y;
            break;
        case Event::Close:
        case Event::Moved:
        case Event::Focus:
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = id;
            e.window.event = ev.kind == Event::Close   ? SDL_WINDOWEVENT_CLOSE
                             : ev.kind == Event::Moved ? SDL_WINDOWEVENT_MOVED
                             : ev.down                 ? SDL_WINDOWEVENT_FOCUS_GAINED
                                                       : SDL_WINDOWEVENT_FOCUS_LOST;
            e.window.data1 = ev.x;
            e.window.data2 = ev.y;
            break;
        case Event::QuitAll:
            e.type = SDL_QUIT;
            break;
        case Event::Gone: // only the device reports these
        case Event::Repaint:
            return;
        }
        SDL_PushEvent(&e);
        WakeOwnWait();
    }

    Backend Kind() const override { return Backend::Sdl; }

private:
    void WakeOwnWait() {
        if (wakePipe_[1] >= 0) {
            const char one = 1;
            ssize_t written = write(wakePipe_[1], &one, 1); // a full pipe wakes as well
            (void)written;
        }
    }

    static void EncodeUtf8(uint32_t c, char *out) {
        if (c < 0x80) {
            out[0] = (char)c;
        } else {
            out[0] = (char)(0xC0 | (c >> 6));
            out[1] = (char)(0x80 | (c & 0x3F));
        }
    }

    // Key events without a window go to the window that has the focus.
    static uint32_t Target(uint32_t nativeId) {
        uint32_t id = nativeId ? WindowFromNative(nativeId) : 0;
        return id ? id : IdOf(GetForegroundWindow());
    }

    void Convert(const SDL_Event &e) {
        Event ev;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            ev.kind = Event::Key;
            ev.window = Target(e.key.windowID);
            ev.dik = DikFromSdlScancode(e.key.keysym.scancode);
            ev.down = e.type == SDL_KEYDOWN;
            ev.repeat = e.key.repeat != 0;
            Deliver(ev);
            break;
        case SDL_TEXTINPUT:
            ev.kind = Event::Text;
            ev.window = Target(e.text.windowID);
            for (uint32_t c : DecodeUtf8(e.text.text)) {
                ev.ch = c;
                Deliver(ev);
            }
            break;
        case SDL_MOUSEMOTION:
            ev.kind = Event::MouseMove;
            ev.window = WindowFromNative(e.motion.windowID);
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            ToPicture(e.motion.windowID, &ev.x, &ev.y);
            Deliver(ev);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT)
                break;
            ev.kind = Event::MouseButton;
            ev.window = WindowFromNative(e.button.windowID);
            ev.x = e.button.button == SDL_BUTTON_LEFT ? 0 : 1;
            ev.down = e.type == SDL_MOUSEBUTTONDOWN;
            Deliver(ev);
            break;
        case SDL_MOUSEWHEEL:
            ev.kind = Event::Wheel;
            ev.window = WindowFromNative(e.wheel.windowID);
            ev.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (ev.y)
                Deliver(ev);
            break;
        case SDL_WINDOWEVENT:
            ev.window = WindowFromNative(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                ev.kind = Event::Close;
                break;
            case SDL_WINDOWEVENT_MOVED:
                ev.kind = Event::Moved;
                ev.x = e.window.data1;
                ev.y = e.window.data2;
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
                // A window another client destroyed has no surface to show anything in.
                if (X11_Gone(SDL_GetWindowFromID(e.window.windowID)))
                    return;
                ev.kind = Event::Repaint;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                ev.kind = Event::Focus;
                ev.down = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                break;
            default:
                return;
            }
            Deliver(ev);
            break;
        case SDL_QUIT:
            ev.kind = Event::QuitAll;
            Deliver(ev);
            break;
        case SDL_SYSWMEVENT:
            X11_NoteEvent(e);
            break;
        default:
            break;
        }
    }

    // A full-screen or resizable window's pointer position in its picture's pixels, as the
    // picture is shown (FitRect); outside the picture it is held at the nearest edge.
    void ToPicture(uint32_t nativeId, int32_t *x, int32_t *y) {
        auto found = pictures_.find(nativeId);
        SDL_Window *sw = SDL_GetWindowFromID(nativeId);
        if (found == pictures_.end() || !sw)
            return;
        int areaW = 0, areaH = 0;
        SDL_GetWindowSize(sw, &areaW, &areaH);
        const int32_t pw = found->second.first, ph = found->second.second;
        const RECT r = FitRect(pw, ph, areaW, areaH);
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        *x = std::clamp(int32_t(int64_t(*x - r.left) * pw / (r.right - r.left)), 0, pw - 1);
        *y = std::clamp(int32_t(int64_t(*y - r.top) * ph / (r.bottom - r.top)), 0, ph - 1);
    }

    static constexpr int kLostDisplayCheckMs = 200;
    uint32_t wakeType_ = 0;
    int wakePipe_[2] = {-1, -1}; // kept for the process: threads may still wake after Stop
    bool lostDelivered_ = false;
    // picture sizes of full-screen and resizable windows
    std::map<uint32_t, std::pair<int32_t, int32_t>> pictures_;
    // where windows made full screen were, and whether a window manager framed them
    struct WindowedPlace {
        int x = 0, y = 0;
        bool framed = false;
    };
    std::map<uint32_t, WindowedPlace> windowedPlaces_;
};

} // namespace

bool SdlPaintClient(void *native, const void *pixels, int32_t width, int32_t height,
                    int32_t pitch) {
    SDL_Window *sw = static_cast<SDL_Window *>(native);
    SDL_Surface *target = sw ? SDL_GetWindowSurface(sw) : nullptr;
    if (!target || !pixels)
        return false;
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void *>(pixels), width, height,
                                                          32, pitch, SDL_PIXELFORMAT_RGB888);
    if (!src)
        return false;
    const int r = (src->w == target->w && src->h == target->h)
                      ? SDL_BlitSurface(src, nullptr, target, nullptr)
                      : SDL_BlitScaled(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    return r == 0 && SDL_UpdateWindowSurface(sw) == 0;
}

BackendImpl *NewSdlBackend() { return new SdlBackend(); }

BackendImpl *StartSdlBackendOnScreen() {
    std::unique_ptr<BackendImpl> b(NewSdlBackend());
    if (!b->Start()) {
        fprintf(stderr, "the display cannot be used (%s): running headless\n", SDL_GetError());
        return nullptr;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || !strcasecmp(driver, "dummy") || !strcasecmp(driver, "offscreen")) {
        fprintf(stderr, "SDL's video driver \"%s\" has no screen: running headless\n",
                driver ? driver : "");
        b->Stop();
        return nullptr;
    }
    return b.release();
}

} // namespace window
