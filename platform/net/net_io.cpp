// The session object's thread and sockets, and the enumeration answerer that hosts of one
// process share.

#include "platform/net/net_local.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace net {

namespace {

// Runs a session's network traffic on one thread and answers enumeration questions on others.
// Session::Loop holds mu except while it waits in poll; it reads sockets into each connection's
// FrameReader, hands whole frames to HandleFrame, sends from the out queues and then runs the
// timers. Queue and Push only add to a queue, and Loop does the sending. A lost connection is
// marked dead at once but removed at the end of the round, so references and indexes stay valid
// until then. Answerers are shared through a table with locks of its own, and limits and addresses
// come from environment settings or defaults.
std::atomic<uint32_t> keepAlive{DefaultKeepAliveMs};

// A decimal setting from the environment, or fallback when it is unset or no number.
uint32_t Setting(const char *name, uint32_t fallback) {
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char *end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error would be mistaken for a new one.
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 10);
    // strtoull accepts a minus sign and wraps the value around, so a leading '-' is refused
    // explicitly. "12x" fails on *end, and 4294967296 on the range.
    if (*v == '-' || !end || *end || errno || n > UINT32_MAX) {
        std::fprintf(stderr, "net: %s \"%s\" is no number; using %u\n", name, v,
                     unsigned(fallback));
        return fallback;
    }
    return uint32_t(n);
}

Limits Clamped(Limits l) {
    // Room for two of the largest frames with their length words. Feed adds a frame only while
    // less than one frame's worth is ahead, so what it puts in the queue stays within this.
    const uint32_t minBytes = 2 * (MaxFramePayload + 4);
    l.queueMessages = l.queueMessages < 16 ? 16 : l.queueMessages;
    l.queueBytes = l.queueBytes < minBytes ? minBytes : l.queueBytes;
    l.connections = l.connections < 1 ? 1 : l.connections;
    l.helloMs = l.helloMs < 50 ? 50 : l.helloMs;
    l.silentMs = l.silentMs < 50 ? 50 : l.silentMs;
    l.welcomeMs = l.welcomeMs < 50 ? 50 : l.welcomeMs;
    // A welcome lists every other peer and the host itself.
    l.connections = l.connections > MaxListEntries - 1 ? MaxListEntries - 1 : l.connections;
    return l;
}

// Guards the object LimitsInForce returns; callers hold it for as long as they use the reference.
std::mutex limitsLock;
Limits &LimitsInForce() {
    // The environment is read once, on the first call. The three time-outs have no variable and
    // change only through SetLimits.
    static Limits limits =
        Clamped(Limits{Setting("VESKAR_NET_QUEUE_MESSAGES", DefaultLimits.queueMessages),
                       Setting("VESKAR_NET_QUEUE_BYTES", DefaultLimits.queueBytes),
                       Setting("VESKAR_NET_CONNECTIONS", DefaultLimits.connections),
                       DefaultLimits.helloMs, DefaultLimits.silentMs, DefaultLimits.welcomeMs});
    return limits;
}

// An IPv4 address in host order as text.
std::string AddressText(uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Freed queues go back to the system once they held this much.
constexpr uint64_t TrimBytes = 1u << 20;

// Answers bigger than this many sessions are cut: a datagram must stay under 64 KB.
constexpr size_t MaxAnsweredSessions = 100;
// The longest single wait in Loop, so the timers run about every 100 ms even when no socket stirs.
constexpr int PollSliceMs = 100;
// How long a listener rests when the process has no descriptor left for a new connection.
constexpr int AcceptPauseMs = 100;

sockaddr_in MakeAddr(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// The process's enumeration answerers, one per (address, port).
struct AnswererT {
    // The bound UDP socket, closed only after the thread has ended.
    int fd = -1;
    uint32_t address = 0;
    uint16_t port = 0;
    // Keyed by the owner's pointer, which serves only as an identity and is not followed. When the
    // last entry goes, the answerer is closed.
    std::map<const void *, SessionRecord> sessions;
    std::thread thread;
    // An eventfd; writing to it ends the thread's endless poll.
    int stopFd = -1;
};

// registryLock guards the table and each answerer's sessions; opening and closing answerers
// also hold changeLock, so a port is closed before anyone tries to open it again.
std::mutex changeLock;
// Where both locks are needed, changeLock is taken first. AnswerLoop takes only registryLock, so a
// thread that holds changeLock may wait for it to finish.
std::mutex registryLock;
std::map<std::pair<uint32_t, uint16_t>, AnswererT *> answerers;

// Body of an answerer's thread. It uses a until it returns, so the AnswererT may be deleted only
// after the join.
void AnswerLoop(AnswererT *a) {
    for (;;) {
        pollfd fds[2] = {{a->fd, POLLIN, 0}, {a->stopFd, POLLIN, 0}};
        // An interrupted poll leaves both revents at 0 and so falls through to the next round.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n =
            recvfrom(a->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        Frame ask;
        // n < 5 also covers a failed receive, and is tested before buf is looked at. A datagram
        // longer than buf arrives cut, so its length word no longer matches. Whatever fails here
        // gets no reply.
        if (n < 5 ||
            uint32_t(buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24) !=
                uint32_t(n - 4) ||
            !DecodeFrame(buf + 4, size_t(n - 4), ask) || ask.kind != FrameKind::EnumAsk ||
            ask.version != ProtocolVersion)
            continue;
        Frame reply;
        reply.kind = FrameKind::EnumReply;
        {
            // Held just long enough to copy the records, so encoding and sending do not hold up
            // owners that register or update.
            std::lock_guard<std::mutex> g(registryLock);
            for (const auto &s : a->sessions) {
                if (reply.sessions.size() >= MaxAnsweredSessions)
                    break;
                // A null application GUID asks for the sessions of every application. When nothing
                // matches, an empty reply is still sent, and the asker counts it as an answer.
                if (ask.application == GUID_NULL || ask.application == s.second.application)
                    reply.sessions.push_back(s.second);
            }
        }
        std::vector<uint8_t> out;
        EncodeFrame(reply, out);
        sendto(a->fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
    }
}

} // namespace

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so the deadlines built on it
    // hold. Its values mean nothing as a time of day.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t KeepAliveMs() { return keepAlive.load(); }

Limits CurrentLimits() {
    std::lock_guard<std::mutex> g(limitsLock);
    return LimitsInForce();
}
Limits GetLimits() { return CurrentLimits(); }
void SetLimits(const Limits &limits) {
    std::lock_guard<std::mutex> g(limitsLock);
    // Clamped again on every change, so readers can rely on the minimums. Running sessions see the
    // new limits the next time they call CurrentLimits.
    LimitsInForce() = Clamped(limits);
}
// The floor of 50 ms keeps the ping interval, a quarter of it, at 12 ms or more.
void SetKeepAliveTimeout(uint32_t ms) { keepAlive.store(ms < 50 ? 50 : ms); }

uint32_t ListenAddress() {
    // Worked out once per process; later changes to the variable have no effect. The result is in
    // host order, as MakeAddr expects.
    static const uint32_t address = [] {
        const char *v = std::getenv("VESKAR_NET_ADDRESS");
        in_addr a{};
        if (v && *v && inet_pton(AF_INET, v, &a) == 1)
            return ntohl(a.s_addr);
        if (v && *v)
            std::fprintf(stderr,
                         "net: VESKAR_NET_ADDRESS \"%s\" is no IPv4 address; hosts "
                         "listen on 127.0.0.1\n",
                         v);
        return uint32_t(INADDR_LOOPBACK);
    }();
    return address;
}

uint16_t DefaultEnumPort() {
    static const uint16_t port = [] {
        const char *v = std::getenv("VESKAR_NET_PORT");
        char *end = nullptr;
        long p = v ? std::strtol(v, &end, 10) : 0;
        // Text after the number, as in "2300x", is refused. A number too big for long is returned
        // by strtol as the largest long and fails the upper bound.
        if (v && *v && end && !*end && p >= 1024 && p <= 65535)
            return uint16_t(p);
        if (v && *v)
            std::fprintf(stderr,
                         "net: VESKAR_NET_PORT \"%s\" is no port from 1024 to 65535; "
                         "using %u\n",
                         v, unsigned(DefaultPort));
        return DefaultPort;
    }();
    return port;
}

// Adds the owner's session to the answerer for this address and port, opening the socket and
// thread for the first one. False means the socket could not be made or bound. Registering the
// same owner again replaces its record.
bool Answerer_Register(const void *owner, uint32_t address, uint16_t port,
                       const SessionRecord &record) {
    std::lock_guard<std::mutex> c(changeLock);
    std::lock_guard<std::mutex> g(registryLock);
    // operator[] creates an empty entry for a new key, and the reference lets the code below fill
    // it in place.
    AnswererT *&a = answerers[{address, port}];
    if (!a) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = MakeAddr(address, port);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            if (fd >= 0)
                close(fd);
            // Leaving the null entry in the table would crash Answerer_Update and
            // Answerer_Unregister, which follow every pointer in it.
            answerers.erase({address, port});
            return false;
        }
        a = new AnswererT;
        a->fd = fd;
        a->address = address;
        a->port = port;
        // Has to exist before the thread starts, because AnswerLoop polls it from its first round.
        a->stopFd = eventfd(0, EFD_CLOEXEC);
        a->thread = std::thread(AnswerLoop, a);
    }
    a->sessions[owner] = record;
    return true;
}

// Replaces the record wherever this owner is registered; an owner that is not registered is
// ignored.
void Answerer_Update(const void *owner, const SessionRecord &record) {
    std::lock_guard<std::mutex> g(registryLock);
    for (auto &e : answerers) {
        auto it = e.second->sessions.find(owner);
        if (it != e.second->sessions.end())
            it->second = record;
    }
}

void Answerer_Unregister(const void *owner) {
    std::lock_guard<std::mutex> c(changeLock);
    AnswererT *done = nullptr;
    {
        std::lock_guard<std::mutex> g(registryLock);
        for (auto it = answerers.begin(); it != answerers.end(); ++it) {
            // Removes the owner everywhere until an answerer becomes empty; that one leaves the
            // table and the loop ends, as the iterator is no longer valid.
            if (it->second->sessions.erase(owner) && it->second->sessions.empty()) {
                done = it->second;
                answerers.erase(it);
                break;
            }
        }
    }
    if (done) {
        uint64_t one = 1;
        ssize_t r = write(done->stopFd, &one, sizeof one);
        (void)r;
        // Joined with registryLock released, because the thread may be waiting for that lock to
        // build a reply. changeLock is still held, so nobody tries to bind the port before it is
        // closed.
        done->thread.join();
        // Closed after the join; earlier, the number could be given to another file while the
        // thread still polled it.
        close(done->fd);
        close(done->stopFd);
        delete done;
    }
}

// Connects without blocking and waits at most ms for the outcome. Returns a non-blocking socket
// the caller must close, or -1 on failure or time-out.
int ConnectTcp(uint32_t address, uint16_t port, int64_t ms) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa = MakeAddr(address, port);
    int r = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A failed connect makes the socket writable too, so SO_ERROR has to tell success from
        // failure.
        if (poll(&p, 1, int(ms)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
            err == 0)
            r = 0;
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Turns off the delay that gathers small writes, so short frames leave at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// ---- the session's sockets ----

void Session::Start() {
    // Created before the thread starts, since Loop polls it.
    wake = Event_Create();
    io = std::thread([this] { Loop(); });
}

// Ends the thread and waits for it. The caller must not hold mu, which is locked here and which
// Loop needs to finish, and must not be the io thread, which cannot join itself.
void Session::Stop() {
    {
        std::lock_guard<std::mutex> g(mu);
        stopping = true;
    }
    Wake();
    if (io.joinable())
        io.join();
    // Only after the join, as Loop uses the event until it returns.
    Event_Close(wake);
    wake = nullptr;
}

void Session::Wake() { Event_Set(wake); }

// Encodes at once, so the caller may change or reuse f afterwards. A dead connection takes
// nothing.
void Session::Queue(Conn &c, const Frame &f) {
    if (c.dead)
        return;
    OutFrame o;
    EncodeFrame(f, o.bytes);
    Push(c, std::move(o));
}

// Adds an encoded frame to the queue, and returns false if the connection is dead or its queue is
// full. Frames marked welcome go in at feedAt, behind earlier feed frames and ahead of everything
// held back for after the welcome.
bool Session::Push(Conn &c, OutFrame &&o, bool welcome) {
    const Limits limits = CurrentLimits();
    if (c.dead || c.overflow)
        return false;
    if (c.out.size() >= limits.queueMessages || c.outBytes + o.bytes.size() > limits.queueBytes) {
        // Only marked here, not closed, since callers such as QueueAll are in the middle of
        // walking conns. DropOverflowed closes it from Loop, and Wake makes that happen soon.
        c.overflow = true;
        Wake();
        return false;
    }
    c.outBytes += o.bytes.size();
    if (welcome) {
        c.feedBytes += o.bytes.size();
        c.out.insert(c.out.begin() + long(c.feedAt++), std::move(o));
    } else {
        c.out.push_back(std::move(o));
    }
    return true;
}

// The way to remove a frame: it keeps outBytes, feedAt and feedBytes in step with the queue. The
// first feedAt frames are the ones that came from the feed.
void Session::EraseOut(Conn &c, size_t i) {
    c.outBytes -= c.out[i].bytes.size();
    if (i < c.feedAt) {
        --c.feedAt;
        c.feedBytes -= c.out[i].bytes.size();
    }
    c.out.erase(c.out.begin() + long(i));
}

void Session::Feed(Conn &c) {
    // A few frames ahead (fewer than the least queue holds), about one frame's bytes: a
    // joiner's session never sits whole in its queue.
    constexpr size_t aheadFrames = 8;
    // Both bounds are checked before a frame is added, so the bytes may pass the limit by part of
    // one frame. An overflow in Push also ends the loop.
    while (c.feed && !c.dead && !c.overflow && c.feedAt < aheadFrames &&
           c.feedBytes < MaxFramePayload) {
        Frame f;
        if (!NextFeedFrame(*c.feed, f)) {
            // The feed has run dry. Its frames still in the queue keep their place at the front
            // and count as ordinary ones from now on, and new frames simply follow.
            c.feed.reset();
            c.feedAt = 0;
            c.feedBytes = 0;
            return;
        }
        OutFrame o;
        EncodeFrame(f, o.bytes);
        Push(c, std::move(o), true);
    }
}

void Session::DropOverflowed() {
    // Walked by index because ConnLost can add a connection through HostGone, which may move the
    // vector's storage. The Conn objects themselves are on the heap and stay put.
    for (size_t i = 0; i < conns.size(); ++i) {
        Conn &c = *conns[i];
        if (c.dead || !c.overflow)
            continue;
        std::fprintf(stderr,
                     "net: peer %u does not read: %zu messages (%llu bytes) wait to be "
                     "sent to it; it is dropped\n",
                     unsigned(c.peer), c.out.size(), static_cast<unsigned long long>(c.outBytes));
        ConnLost(c);
    }
}

// Sends to connections with a known peer id. An exceptPeer of 0 leaves out nobody, as connections
// with peer 0 are skipped anyway.
void Session::QueueAll(const Frame &f, uint32_t exceptPeer) {
    for (auto &c : conns)
        if (c->peer != 0 && c->peer != exceptPeer)
            Queue(*c, f);
}

Conn *Session::HostConn() { return PeerConn(hostPeer); }

// Null when no live connection belongs to the peer. Peer 0 never matches, since it marks
// connections that have not said who they are.
Conn *Session::PeerConn(uint32_t peer) {
    for (auto &c : conns)
        if (!c->dead && c->peer == peer && peer != 0)
            return c.get();
    return nullptr;
}

// Takes over fd, which CloseConn later closes. lastHeard starts at the opening time, so a new
// connection is not taken for a silent one.
void Session::AddConn(int fd, uint32_t addr, uint32_t peer) {
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->address = addr;
    c->peer = peer;
    c->opened = c->lastHeard = NowMs();
    conns.push_back(std::move(c));
    // Tells Loop that the descriptors it handed to poll no longer match conns.
    ++connsGeneration;
}

// Closes the socket and drops the queue, but leaves the Conn in conns, marked dead, so that
// callers up the stack can still use their reference. It does not report the loss; ConnLost does
// that.
void Session::CloseConn(Conn &c) {
    if (c.fd >= 0) {
        close(c.fd);
        c.fd = -1;
    }
    // Sends still queued never complete.
    const bool trim = c.outBytes >= TrimBytes;
    // Swapping with an empty deque gives up its memory, which clear need not do.
    std::deque<OutFrame>().swap(c.out);
    c.outBytes = 0;
    c.outAt = 0;
    c.feed.reset();
    c.feedAt = 0;
    c.feedBytes = 0;
    c.dead = true;
    if (trim)
        malloc_trim(0);
    ++connsGeneration;
}

// Destroys the dead Conn objects, so no reference to one may be in use. Loop calls it last in a
// round, just before the poll list is built anew.
void Session::DropDeadConns() {
    for (size_t i = 0; i < conns.size();) {
        if (conns[i]->dead)
            conns.erase(conns.begin() + long(i));
        else
            ++i;
    }
}

bool Session::OpenListener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Port 0 lets the system choose a free port; getsockname then reads back which one it was, for
    // listenPort.
    sockaddr_in sa = MakeAddr(ListenAddress(), 0);
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        return false;
    }
    listenFd = fd;
    listenPort = ntohs(sa.sin_port);
    ++connsGeneration;
    return true;
}

void Session::CloseListener() {
    if (listenFd >= 0) {
        close(listenFd);
        listenFd = -1;
        listenPort = 0;
        ++connsGeneration;
    }
}

bool Session::OpenUdp() {
    // Opening twice is harmless: the socket already there is kept.
    if (udp >= 0)
        return true;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Connected, so a port nobody answers on reports itself as refused.
    sockaddr_in sa = MakeAddr(hostAddress, enumPort);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return false;
    }
    udp = fd;
    ++connsGeneration;
    return true;
}

// Sends what is queued before a close, blocking the caller. The ms are shared by all connections
// in turn, so a slow one leaves less time for those after it.
void Session::Flush(int64_t ms) {
    const int64_t end = NowMs() + ms;
    for (auto &c : conns) {
        while (!c->dead && !c->out.empty() && NowMs() < end) {
            OutFrame &o = c->out.front();
            ssize_t n =
                send(c->fd, o.bytes.data() + c->outAt, o.bytes.size() - c->outAt, MSG_NOSIGNAL);
            if (n > 0) {
                c->outAt += size_t(n);
                if (c->outAt == o.bytes.size()) {
                    c->outAt = 0;
                    EraseOut(*c, 0);
                }
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{c->fd, POLLOUT, 0};
                // Waits in steps of 10 ms so that the loop's deadline is looked at again.
                poll(&p, 1, 10);
            } else {
                break;
            }
        }
    }
}

void Session::Loop() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
        // Which descriptor belongs to what: wake, listener, enumeration, then the connections.
        std::vector<pollfd> fds;
        fds.push_back({-1, POLLIN, 0}); // the wake event
        // A listener without descriptors to accept with rests a while instead of spinning.
        const int64_t untilAccept = acceptPausedUntil - NowMs();
        // poll skips negative descriptors, so -1 switches a slot off while the layout stays fixed:
        // connection i is found at fds[3 + i].
        fds.push_back({untilAccept > 0 ? -1 : listenFd, POLLIN, 0});
        fds.push_back({udp, POLLIN, 0});
        for (auto &c : conns) {
            // A rejoin that came early is not read on until it is taken.
            short ev =
                c->dead ? 0 : short((c->rejoining ? 0 : POLLIN) | (c->out.empty() ? 0 : POLLOUT));
            // Write readiness is asked for only when something is queued; an idle socket is nearly
            // always writable, and poll would return at once every time.
            fds.push_back({c->dead ? -1 : c->fd, ev, 0});
        }
        // Remembered with mu held, to find out after the wait whether another thread changed the
        // sockets.
        uint64_t generation = connsGeneration;
        int64_t slice = PollSliceMs;
        int64_t untilPing = nextPing - NowMs();
        // The wait ends at the earliest of the slice, the next ping and the end of an accept
        // pause. With a ping due in 30 ms, poll waits 30 instead of 100; one overdue gives 0.
        if (untilPing < slice)
            slice = untilPing < 0 ? 0 : untilPing;
        if (untilAccept > 0 && untilAccept < slice)
            slice = untilAccept;
        fds[0].fd = EventFd(wake);
        // Other threads can use the session only during this wait. What they queue now is not in
        // the poll set yet, so without a Wake it is noticed when the slice ends.
        lock.unlock();
        int r = poll(fds.data(), nfds_t(fds.size()), int(slice));
        if (fds[0].revents & POLLIN)
            Event_Wait(wake, 0);
        lock.lock();
        if (stopping)
            break;
        // If sockets were opened or closed meanwhile, the results may belong to other connections,
        // or to a reused descriptor, and are skipped. Nothing is lost: poll reports the same
        // readiness again next round.
        if (r > 0 && generation == connsGeneration) {
            if (listenFd >= 0 && (fds[1].revents & POLLIN))
                Accept();
            if (udp >= 0 && (fds[2].revents & (POLLIN | POLLERR))) {
                uint8_t buf[65536];
                // At most 16 datagrams a round, so a flood of answers cannot keep the connections
                // waiting.
                for (int k = 0; k < 16; ++k) {
                    ssize_t n = recv(udp, buf, sizeof buf, 0);
                    if (n < 0) {
                        if (errno == ECONNREFUSED) {
                            // An earlier question reached a port where nobody listens. Reading the
                            // error clears it, so the loop goes on to any real answers.
                            ++enumRefusals;
                            cv.notify_all();
                            continue;
                        }
                        break;
                    }
                    Frame f;
                    if (n >= 5 &&
                        uint32_t(buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24) ==
                            uint32_t(n - 4) &&
                        DecodeFrame(buf + 4, size_t(n - 4), f) && f.kind == FrameKind::EnumReply) {
                        // Each answer replaces the list from the one before; the counter and the
                        // notification tell waiting threads that a new one is there.
                        found = f.sessions;
                        ++enumAnswers;
                        cv.notify_all();
                    }
                }
            }
            // Connections may be added while frames are handled: walk by index over the
            // ones polled.
            size_t polled = fds.size() - 3;
            for (size_t i = 0; i < polled && i < conns.size(); ++i) {
                Conn &c = *conns[i];
                short rev = fds[3 + i].revents;
                // A connection may have died while an earlier one in this round was handled.
                if (c.dead || rev == 0)
                    continue;
                // Reading comes before the error flags, so data that arrived ahead of a hang-up is
                // still taken; recv reports the end once it is drained.
                if (rev & POLLIN) {
                    uint8_t buf[16384];
                    // One read of up to 16 KB per round gives each connection its turn.
                    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        c.reader.Append(buf, size_t(n));
                        TakeFrames(c);
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        ConnLost(c);
                        continue;
                    }
                } else if (rev & (POLLERR | POLLHUP | POLLNVAL)) {
                    ConnLost(c);
                    continue;
                }
                // Handling the frames just read may have closed the connection, so dead is checked
                // again.
                if (!c.dead && (rev & POLLOUT)) {
                    for (;;) {
                        // What is held back behind a welcome waits for the rest of it.
                        if (c.feed && c.feedAt == 0)
                            Feed(c);
                        if (c.out.empty())
                            break;
                        OutFrame &o = c.out.front();
                        ssize_t n = send(c.fd, o.bytes.data() + c.outAt, o.bytes.size() - c.outAt,
                                         MSG_NOSIGNAL);
                        if (n <= 0) {
                            if (n < 0 && errno != EAGAIN && errno != EINTR)
                                ConnLost(c);
                            break;
                        }
                        c.outAt += size_t(n);
                        // A partial send means the socket's buffer is full. outAt remembers how
                        // far the front frame got, and the rest goes when the socket is writable
                        // again.
                        if (c.outAt < o.bytes.size())
                            break;
                        // Copied out first, because EraseOut destroys the frame that o refers to.
                        std::shared_ptr<AsyncSend> async = o.async;
                        c.outAt = 0;
                        EraseOut(c, 0);
                        // Several frames can share one AsyncSend; the one that brings remaining to
                        // 0 completes it.
                        if (async && --async->remaining == 0)
                            CompleteSend(*async);
                    }
                    Feed(c);
                }
            }
        }
        // Rejoins taken since: what they sent meanwhile.
        for (size_t i = 0; i < conns.size(); ++i) {
            // Bytes already in the reader cause no POLLIN, so the frames held back during the wait
            // are handled here.
            if (conns[i]->released) {
                conns[i]->released = false;
                TakeFrames(*conns[i]);
            }
        }
        // Overflow is dealt with after the frame handling that may have caused it. DropDeadConns
        // has to stay last, as the two steps before it can mark more connections dead.
        DropOverflowed();
        Timers();
        DropDeadConns();
    }
}

void Session::TakeFrames(Conn &c) {
    Frame f;
    // Checked before each frame because HandleFrame can change both. When a rejoin starts to wait,
    // later frames stay unread in c.reader until BecomeHost releases it.
    while (!c.dead && c.rejoining == 0) {
        FrameReader::Result res = c.reader.Next(f);
        if (res == FrameReader::NeedMore)
            break;
        if (res == FrameReader::Bad) {
            std::fprintf(stderr, "net: malformed frame from peer %u; connection closed\n",
                         unsigned(c.peer));
            ConnLost(c);
            break;
        }
        // Only whole frames count as heard: bytes that trickle in do not.
        c.lastHeard = NowMs();
        HandleFrame(c, f);
    }
}

void Session::Accept() {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ++acceptCalls;
    int fd =
        accept4(listenFd, reinterpret_cast<sockaddr *>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Saved at once, since later calls may overwrite errno.
    const int err = errno;
    const int64_t now = NowMs();
    if (fd < 0) {
        // The connection stays in the backlog and the listener stays readable: without a
        // pause the loop would ask again at once, for as long as the shortage lasts.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // Logged once per shortage; the flag is cleared by the next connection that is
            // accepted.
            if (!acceptStarved)
                std::fprintf(stderr,
                             "net: a connection cannot be accepted (%s); the host "
                             "tries again every %d ms\n",
                             std::strerror(err), AcceptPauseMs);
            acceptStarved = true;
            acceptPausedUntil = now + AcceptPauseMs;
        }
        return;
    }
    acceptStarved = false;
    const uint32_t address = ntohl(from.sin_addr.s_addr);
    const uint32_t cap = CurrentLimits().connections;
    // Connections that have not said hello hold at most half the cap, so that silent ones
    // never keep a joiner out: past that, or at the cap, the oldest of them makes room. A
    // rejoin that came early has proved who it is, and stays.
    const size_t silentShare = cap / 2 < 1 ? 1 : cap / 2;
    size_t live = 0, silent = 0;
    Conn *oldestSilent = nullptr;
    for (auto &c : conns) {
        if (c->dead)
            continue;
        ++live;
        if (c->peer != 0 || c->rejoining != 0)
            continue;
        // New connections are added at the end of conns, so the first silent one found is the
        // oldest.
        if (!oldestSilent)
            oldestSilent = c.get();
        ++silent;
    }
    // At most one line a second for both messages below, so a burst of connections does not flood
    // the log.
    const bool logNow = now - lastRefusalLog >= 1000;
    // Every place is held by a joined peer or a waiting rejoin, so the newcomer is the one turned
    // away.
    if (live >= cap && !oldestSilent) {
        if (logNow) {
            lastRefusalLog = now;
            std::fprintf(stderr,
                         "net: a connection from %s is closed: %u connections are open "
                         "already\n",
                         AddressText(address).c_str(), unsigned(cap));
        }
        close(fd);
        return;
    }
    // oldestSilent is set in both cases: a full table without one returned above, and silentShare
    // is at least 1. With a cap of 8 and 4 silent connections, the next arrival replaces the
    // oldest silent one.
    if (live >= cap || silent >= silentShare) {
        if (logNow) {
            lastRefusalLog = now;
            std::fprintf(stderr,
                         "net: a connection from %s that said no hello is closed for a "
                         "newer one: %zu connections wait for their hello\n",
                         AddressText(oldestSilent->address).c_str(), silent);
        }
        ConnLost(*oldestSilent);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Peer 0 until it says who it is, which puts it under the hello time-out in Timers.
    AddConn(fd, address, 0);
}

void Session::Timers() {
    const int64_t now = NowMs();
    const Limits limits = CurrentLimits();
    const uint32_t keepAliveMs = KeepAliveMs();
    if (now >= nextPing) {
        // Often enough for the host's time-out, with or without the session's keep-alive.
        Frame ping;
        ping.kind = FrameKind::Ping;
        // A connection with frames waiting needs no ping, since those frames will show that this
        // side is alive.
        for (auto &c : conns)
            if (c->peer != 0 && c->out.empty())
                Queue(*c, ping);
        // A quarter of the shorter time-out, so a late ping or two does not look like silence. For
        // 1000 ms this is 250, and it is never under 10.
        int64_t interval = (keepAliveMs < limits.silentMs ? keepAliveMs : limits.silentMs) / 4;
        nextPing = now + (interval < 10 ? 10 : interval);
    }
    // A connection that has not said who it is within the hello time-out is closed, however
    // many bytes it trickles meanwhile.
    const uint32_t helloMs = limits.helloMs;
    for (size_t i = 0; i < conns.size(); ++i) {
        Conn &c = *conns[i];
        if (!c.dead && c.peer == 0 && now - c.opened > int64_t(helloMs)) {
            std::fprintf(stderr,
                         "net: a connection from %s said no hello within %u ms; it is "
                         "closed\n",
                         AddressText(c.address).c_str(), unsigned(helloMs));
            ConnLost(c);
        }
    }
    if (state == State::Hosting) {
        // A joined peer that has said nothing, not even a keep-alive, holds a place and a
        // connection for nothing: the session's keep-alive drops it soon, and every session
        // at last.
        uint32_t silentMs = limits.silentMs;
        // The shorter of the two counts: with a limit of 60000 ms and a keep-alive of 5000 ms, a
        // session with the flag drops a peer after 5000.
        if ((desc.flags & DPSESSION_KEEPALIVE) && keepAliveMs < silentMs)
            silentMs = keepAliveMs;
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn &c = *conns[i];
            if (c.dead || c.peer == 0 || now - c.lastHeard <= int64_t(silentMs))
                continue;
            std::fprintf(stderr, "net: peer %u has said nothing for %u ms; it is dropped\n",
                         unsigned(c.peer), unsigned(silentMs));
            ConnLost(c);
        }
        if (!awaitedPeers.empty() && now > awaitDeadline) {
            std::set<uint32_t> late;
            // Emptying the set first means this deadline is acted on once, and the loop walks a
            // list nothing else touches.
            late.swap(awaitedPeers);
            for (uint32_t p : late) {
                RemovePeerPlayers(p);
                peers.erase(p);
            }
        }
    }
}

// Closes a connection and draws the consequences for the session. A host removes the peer and
// tells the others, and a peer that lost its host goes to HostGone. The dead check makes this
// happen once per connection.
void Session::ConnLost(Conn &c) {
    if (c.dead)
        return;
    uint32_t peer = c.peer;
    // Closed before anything is queued, so QueueAll does not put the news into the lost
    // connection's own queue.
    CloseConn(c);
    if (peer == 0)
        return;
    if (state == State::Hosting) {
        RemovePeerPlayers(peer);
        peers.erase(peer);
        Frame left;
        left.kind = FrameKind::Change;
        left.op = ChangeOp::PeerLeft;
        left.a = peer;
        QueueAll(left, 0);
        UpdateAnswerer();
    } else if ((state == State::Joined || state == State::Joining) && peer == hostPeer) {
        HostGone((desc.flags & DPSESSION_MIGRATEHOST) != 0);
    }
}

// Ends or moves the session after its host is gone. This peer becomes the host, or connects to the
// peer that does, or else the state becomes Lost and the application is told.
void Session::HostGone(bool migrate) {
    const uint32_t oldHost = hostPeer;
    // Requests still waiting can get no answer from the old host, so they are finished with an
    // error and their threads woken.
    for (auto &a : answers)
        if (!a.second.done)
            a.second = Answer{true, DPERR_CONNECTIONLOST, 0};
    cv.notify_all();
    // CloseConn and not ConnLost, which would lead back here. When ConnLost made the call, the
    // connection is already dead and HostConn no longer finds it.
    if (Conn *h = HostConn())
        CloseConn(*h);
    peers.erase(oldHost);
    if (state == State::Joining) {
        // Whoever was still joining has no session to carry on, so the attempt fails without
        // looking for a new host.
        joinResult = DPERR_NOCONNECTION;
        state = State::None;
        cv.notify_all();
        return;
    }
    // The peer that joined first takes over (the lowest peer id).
    uint32_t next = myPeer;
    for (const auto &p : peers)
        if (p.first < next && p.second.port != 0)
            next = p.first;
    if (migrate && next == myPeer && listenFd >= 0) {
        BecomeHost(oldHost);
        return;
    }
    if (migrate && next != myPeer) {
        const PeerRecord &p = peers[next];
        int fd = ConnectTcp(p.address, uint16_t(p.port), AnswerTimeoutMs);
        if (fd >= 0) {
            // The peer id is set from the start because this side knows whom it called, so the
            // hello time-out does not apply to it.
            AddConn(fd, p.address, next);
            hostPeer = next;
            Frame rejoin;
            rejoin.kind = FrameKind::Rejoin;
            rejoin.a = myPeer;
            rejoin.instance = desc.instance;
            // The proof goes only to a host that gave a digest of its own: an older one would
            // take the frame for a malformed one.
            if (!p.digest.empty())
                rejoin.data = secret;
            // conns.back() is the connection AddConn has just put at the end.
            Queue(*conns.back(), rejoin);
            RemovePeerPlayers(oldHost);
            return;
        }
    }
    state = State::Lost;
    DPMSG_SYSTEM lost{};
    lost.type = DPSYS_SESSIONLOST;
    PostSystem(lost, 0);
}

// Makes this peer the host. The other known peers get AnswerTimeoutMs to rejoin, after which
// Timers removes those still in awaitedPeers.
void Session::BecomeHost(uint32_t oldHost) {
    RemovePeerPlayers(oldHost);
    state = State::Hosting;
    hostPeer = myPeer;
    for (const auto &p : peers)
        awaitedPeers.insert(p.first);
    // Moves nextPeer past every known id, so a new joiner cannot get one in use. With peers 3 and
    // 6 and own id 2 it becomes at least 7.
    for (const auto &p : peers)
        nextPeer = p.first + 1 > nextPeer ? p.first + 1 : nextPeer;
    nextPeer = myPeer + 1 > nextPeer ? myPeer + 1 : nextPeer;
    awaitDeadline = NowMs() + AnswerTimeoutMs;
    desc.port = listenPort;
    // Those that came back before we saw the host go.
    for (auto &c : conns) {
        if (c->dead || c->rejoining == 0)
            continue;
        // erase returns 1 only for an awaited peer, so a second connection claiming the same id,
        // or an unknown id, is closed.
        if (awaitedPeers.erase(c->rejoining)) {
            c->peer = c->rejoining;
            c->released = true;
        } else
            ConnLost(*c);
        // Cleared so that Loop polls the connection for input again and TakeFrames goes on with
        // what its reader holds.
        c->rejoining = 0;
    }
    // Registered after the state and the port are set, so the record is built from this peer's own
    // values as host.
    answererRegistered = Answerer_Register(this, ListenAddress(), enumPort, Record());
    DPMSG_SYSTEM host{};
    host.type = DPSYS_HOST;
    PostSystem(host, 0);
}

} // namespace net
