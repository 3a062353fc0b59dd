#pragma once
// Inside the display layer: the presenter that carries finished frames to the main thread.

#include "platform/display/display.h"

namespace display {

// Holds the latest frame of one framework and puts it into the window on the main thread.
// A queued upload names its presenter by number, looked up when it runs, so a framework
// destroyed before the main thread pumps leaves nothing dangling and nothing allocated.
class Presenter {
public:
    explicit Presenter(window::HWND hwnd);
    ~Presenter();
    Presenter(const Presenter &) = delete;
    Presenter &operator=(const Presenter &) = delete;
    // Copies the surface's picture (when there is a window or a dump), dumps it when asked,
    // and, with a window, queues an upload unless one is still waiting. Any thread.
    void Submit(surface::DirectDrawSurface *front);
    PresentStats Stats() const;
    // The copy, or front's picture when there was none to make.
    bool LastFrame(const surface::DirectDrawSurface *front, raster::Frame *out) const;
    void SetFrameDump(const std::string &folder, const std::string &frames);

private:
    static void Upload(void *arg); // main thread
    void UploadNow();
    uintptr_t id_;
    window::HWND hwnd_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> pixels_;
    int width_ = 0, height_ = 0, pitch_ = 0;
    raster::Format format_ = raster::Format::X8R8G8B8;
    bool pending_ = false;
    bool copied_ = false;
    PresentStats stats_;
    std::string dumpDir_, dumpFrames_;
};

} // namespace display
