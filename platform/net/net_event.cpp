// Auto-reset events on eventfd, and the wait on several of them with poll.

#include "platform/net/net_local.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace net {

struct Event {
    int fd;
};

namespace {

// Takes the event's signal; true when it was set.
bool Take(Event *e) {
    uint64_t v;
    return read(e->fd, &v, sizeof v) == ssize_t(sizeof v);
}

} // namespace

int EventFd(Event *event) { return event ? event->fd : -1; }

Event *Event_Create() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return new Event{fd};
}

void Event_Close(Event *event) {
    if (!event)
        return;
    close(event->fd);
    delete event;
}

void Event_Set(Event *event) {
    if (!event)
        return;
    uint64_t one = 1;
    ssize_t r = write(event->fd, &one, sizeof one);
    (void)r; // a counter at its limit is set already
}

bool Event_Wait(Event *event, uint32_t ms) {
    Event *const list[1] = {event};
    return event && WaitForEvents(list, 1, ms) == 0;
}

int32_t WaitForEvents(Event *const *events, uint32_t count, uint32_t ms) {
    std::vector<pollfd> fds;
    std::vector<uint32_t> index;
    for (uint32_t i = 0; events && i < count; ++i) {
        if (!events[i])
            continue;
        fds.push_back(pollfd{events[i]->fd, POLLIN, 0});
        index.push_back(i);
    }
    const int64_t end = NowMs() + ms;
    for (;;) {
        int64_t left = end - NowMs();
        if (left < 0)
            left = 0;
        int r = fds.empty() ? (usleep(useconds_t(left) * 1000), 0)
                            : poll(fds.data(), nfds_t(fds.size()), int(left));
        if (r < 0 && errno != EINTR)
            return -1;
        for (size_t k = 0; r > 0 && k < fds.size(); ++k) {
            // Another waiter may have taken the signal between poll and read.
            if ((fds[k].revents & POLLIN) && Take(events[index[k]]))
                return int32_t(index[k]);
        }
        if (left == 0)
            return -1;
    }
}

} // namespace net
