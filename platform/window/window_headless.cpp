// The headless back end: no device at all. Windows exist only as records, the desktop is the
// virtual screen, and the device's event queue holds what the Script_ calls put there.

#include "platform/window/window_local.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace window {

namespace {

class HeadlessBackend : public BackendImpl {
public:
    bool Start() override { return true; }
    void Stop() override {}
    bool Create(WindowRec &w) override {
        w.nativeId = w.id;
        return true;
    }
    void Destroy(WindowRec &w) override {}
    void Show(WindowRec &w, bool show) override {}
    void Place(WindowRec &w) override {}
    void ScreenSize(int32_t &width, int32_t &height) override { VirtualScreenSize(width, height); }
    void ShowPointer(bool show) override {}

    void Pump(bool wait) override {
        std::deque<Event> ready;
        {
            std::unique_lock<std::mutex> g(lock_);
            if (wait)
                wakeup_.wait(g, [this] { return woken_ || !events_.empty(); });
            woken_ = false;
            ready.swap(events_);
        }
        for (const Event &e : ready)
            Deliver(e);
    }

    void Wake() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            woken_ = true;
        }
        wakeup_.notify_all();
    }

    void Script(const Event &e) override {
        {
            std::lock_guard<std::mutex> g(lock_);
            events_.push_back(e);
        }
        wakeup_.notify_all();
    }

    Backend Kind() const override { return Backend::Headless; }

private:
    std::mutex lock_;
    std::condition_variable wakeup_;
    std::deque<Event> events_;
    bool woken_ = false;
};

} // namespace

BackendImpl *NewHeadlessBackend() { return new HeadlessBackend(); }

} // namespace window
