#pragma once
// Sessions over 127.0.0.1 for the net layer's tests: a host with one local player, joiners of
// the layer's own, and peers of our own that speak the frames on raw sockets. Every wait is
// bounded in count and time.

#include "platform/net/net.h"
#include "platform/net/net_digest.h"
#include "platform/net/net_frame.h"
#include "test_util.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace netpeer {

using namespace net;

constexpr GUID kApp = {{'n', 'e', 't', '-', 'l', 'i', 'm', 'i', 't'}};
using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Captures stderr until Take, or until the scope ends when an assertion leaves early.
struct StderrCapture {
    bool taken = false;
    StderrCapture() { testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (!taken)
            testing::internal::GetCapturedStderr();
    }
    std::string Take() {
        taken = true;
        return testing::internal::GetCapturedStderr();
    }
};

// Puts the limits back whatever a test set.
struct LimitsScope {
    explicit LimitsScope(const Limits &l) { SetLimits(l); }
    ~LimitsScope() { SetLimits(DefaultLimits); }
};

// Initialises dp's connection to 127.0.0.1 with this enumeration port.
inline bool InitializeAt(DirectPlay &dp, uint16_t port) {
    DPCOMPOUNDADDRESSELEMENT e[3] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, 10, "127.0.0.1"},
                                     {DPAID_INetPort, 2, &port}};
    uint8_t address[256];
    uint32_t size = sizeof address;
    DirectPlayLobby lobby;
    return lobby.CreateCompoundAddress(e, 3, address, &size) == DP_OK &&
           dp.InitializeConnection(address, 0) == DP_OK;
}

// Counts the players or groups an enumeration lists.
inline bool CountOne(DPID, uint32_t, const char *, uint32_t, void *context) {
    ++*static_cast<uint32_t *>(context);
    return true;
}

// Takes the messages of a local player, waiting on its event, until done(from, data, size)
// says so (true), for at most 5 s; false on time-out or a failed receive.
template <typename Done> bool TakeUntil(DirectPlay &dp, DPID player, Event *event, Done done) {
    const auto start = Clock::now();
    std::vector<uint8_t> buf(MaxMessageSize);
    while (MsSince(start) < 5000) {
        uint32_t size = uint32_t(buf.size());
        DPID from = 0, to = player;
        HRESULT hr = dp.Receive(&from, &to, DPRECEIVE_TOPLAYER, buf.data(), &size);
        if (hr == DPERR_NOMESSAGES) {
            Event_Wait(event, 50);
            continue;
        }
        if (hr != DP_OK)
            return false;
        if (done(from, buf.data(), size))
            return true;
    }
    return false;
}

// Takes the messages of a local player until a system message of this type comes.
inline bool WaitSystem(DirectPlay &dp, DPID player, Event *event, uint32_t type,
                       DPMSG_SYSTEM *out = nullptr) {
    return TakeUntil(dp, player, event, [&](DPID from, const uint8_t *data, uint32_t size) {
        DPMSG_SYSTEM m;
        const char *name, *newName;
        size_t n1, n2;
        if (from != DPID_SYSMSG || !SystemMessage_Read(data, size, &m, &name, &n1, &newName, &n2) ||
            m.type != type)
            return false;
        if (out)
            *out = m;
        return true;
    });
}

// A host on its own enumeration port with one local player, "Hero", whose event is kept.
struct Host {
    DirectPlay dp;
    Event *event = Event_Create();
    DPID hero = 0;
    GUID instance = {};
    uint16_t port = 0; // the enumeration port

    bool Open(uint32_t maxPlayers, uint32_t flags = 0) {
        port = test::FreeUdpPort();
        if (!InitializeAt(dp, port))
            return false;
        DPSESSIONDESC2 desc{};
        desc.size = sizeof desc;
        desc.application = kApp;
        desc.maxPlayers = maxPlayers;
        desc.flags = flags;
        std::strcpy(desc.sessionName, "Limits");
        if (dp.Open(&desc, DPOPEN_CREATE) != DP_OK ||
            dp.CreatePlayer(&hero, "Hero", event, nullptr, 0, 0) != DP_OK ||
            dp.GetSessionDesc(&desc) != DP_OK)
            return false;
        instance = desc.instance;
        return true;
    }
    ~Host() {
        dp.Close();
        Event_Close(event);
    }

    bool WaitSystem(uint32_t type, DPMSG_SYSTEM *out = nullptr) {
        return netpeer::WaitSystem(dp, hero, event, type, out);
    }
    uint32_t Queued(uint32_t which, DPID to, uint32_t *bytes) {
        uint32_t messages = 0;
        *bytes = 0;
        dp.GetMessageQueue(0, to, which, &messages, bytes);
        return messages;
    }
};

// Initialises dp at this enumeration port, lists its sessions and joins the one of this
// instance; the result of the join, or DPERR_NOSESSIONS when the listing does not show it.
inline HRESULT JoinAt(DirectPlay &dp, uint16_t port, const GUID &instance) {
    if (!InitializeAt(dp, port))
        return DPERR_UNINITIALIZED;
    DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    desc.application = kApp;
    struct Found {
        static bool Take(const DPSESSIONDESC2 *d, uint32_t *, uint32_t, void *context) {
            if (d)
                *static_cast<GUID *>(context) = d->instance;
            return true;
        }
    };
    if (dp.EnumSessions(&desc, 2000, Found::Take, &desc.instance, 0) != DP_OK ||
        desc.instance != instance)
        return DPERR_NOSESSIONS;
    return dp.Open(&desc, DPOPEN_JOIN);
}

// Joins the host's session from dp.
inline HRESULT JoinHost(DirectPlay &dp, const Host &host) {
    return JoinAt(dp, host.port, host.instance);
}

// A peer of our own on a raw socket.
struct RawPeer {
    int fd = -1;
    FrameReader reader;
    // The rejoin secret whose digest JoinWithProof gives.
    std::vector<uint8_t> secret = std::vector<uint8_t>(DigestSize, 0x5E);

    // Connects to 127.0.0.1:port, on a socket of its own unless fd holds one already; a small
    // receive buffer makes what the other end sends back up soon.
    bool ConnectTo(uint16_t port) {
        if (fd < 0)
            fd = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    // Connects to the host's session port.
    bool Connect(DirectPlay &host) { return ConnectTo(host.SessionPort()); }
    ~RawPeer() {
        if (fd >= 0)
            close(fd);
    }
    static std::vector<uint8_t> Encoded(const Frame &f) {
        std::vector<uint8_t> bytes;
        EncodeFrame(f, bytes);
        return bytes;
    }
    static std::vector<uint8_t> Hello(const GUID &instance) {
        Frame hello;
        hello.kind = FrameKind::Hello;
        hello.version = ProtocolVersion;
        hello.application = kApp;
        hello.instance = instance;
        return Encoded(hello);
    }
    // A request of op on ids a and c under request id, with a player type and data.
    static std::vector<uint8_t> Ask(ChangeOp op, uint32_t a, uint32_t c, uint32_t request,
                                    uint32_t type = 0,
                                    const std::vector<uint8_t> &data = std::vector<uint8_t>()) {
        Frame f;
        f.kind = FrameKind::Request;
        f.op = op;
        f.a = a;
        f.c = c;
        f.b = request;
        f.d = type;
        f.data = data;
        return Encoded(f);
    }
    // A request for a new player or group (type) under request id.
    static std::vector<uint8_t> MakePlayer(const char *name, uint32_t type = DPPLAYERTYPE_PLAYER,
                                           uint32_t request = 1) {
        Frame make;
        make.kind = FrameKind::Request;
        make.op = ChangeOp::CreatePlayer;
        make.b = request;
        make.d = type;
        make.name = name;
        return Encoded(make);
    }
    // Connects and says hello; true when the host welcomes it (the welcome in *welcome).
    bool Join(Host &host, Frame *welcome = nullptr) {
        Frame f;
        return Connect(host.dp) && Send(Hello(host.instance)) &&
               Next(FrameKind::Welcome, welcome ? welcome : &f);
    }
    // As Join, then gives the digest of its secret as a peer of today does.
    bool JoinWithProof(Host &host, Frame *welcome = nullptr) {
        Frame proof;
        proof.kind = FrameKind::Request;
        proof.op = ChangeOp::PeerJoined;
        proof.data = Sha256(secret.data(), secret.size());
        return Join(host, welcome) && Send(Encoded(proof));
    }
    // A rejoin as peer, in the session instance, with this secret (none: the older form).
    static std::vector<uint8_t> Rejoin(uint32_t peer, const GUID &instance,
                                       const std::vector<uint8_t> &secret) {
        Frame f;
        f.kind = FrameKind::Rejoin;
        f.a = peer;
        f.instance = instance;
        f.data = secret;
        return Encoded(f);
    }
    bool Send(const std::vector<uint8_t> &bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Asks for count players or groups (type) at once, under request ids 1 to count, and
    // counts the answers: made, and refused with DPERR_ACCESSDENIED. False when one is missing.
    bool MakeMany(const char *name, uint32_t type, uint32_t count, uint32_t *made,
                  uint32_t *refused) {
        *made = *refused = 0;
        for (uint32_t i = 1; i <= count; ++i)
            if (!Send(MakePlayer(name, type, i)))
                return false;
        for (uint32_t i = 1; i <= count; ++i) {
            Frame answer;
            if (!Next(FrameKind::Answer, &answer))
                return false;
            *made += HRESULT(answer.a) == DP_OK;
            *refused += HRESULT(answer.a) == DPERR_ACCESSDENIED;
        }
        return true;
    }
    // Asks for a player or group and waits for the answer: its result, with the new id in *id.
    HRESULT Make(const char *name, uint32_t type, uint32_t request, DPID *id = nullptr) {
        Frame answer;
        if (!Send(MakePlayer(name, type, request)) || !Next(FrameKind::Answer, &answer))
            return DPERR_NOCONNECTION;
        if (id)
            *id = answer.c;
        return HRESULT(answer.a);
    }
    // Sends a request and waits for its answer: its result (DPERR_NOCONNECTION when none came),
    // with the id it gives in *made.
    HRESULT Asked(ChangeOp op, DPID a, DPID c, uint32_t request, uint32_t type = 0,
                  const std::vector<uint8_t> &data = std::vector<uint8_t>(), DPID *made = nullptr) {
        Frame answer;
        if (!Send(Ask(op, a, c, request, type, data)))
            return DPERR_NOCONNECTION;
        do {
            if (!Next(FrameKind::Answer, &answer))
                return DPERR_NOCONNECTION;
        } while (answer.b != request);
        if (made)
            *made = answer.c;
        return HRESULT(answer.a);
    }
    // Makes MaxPeerPlayers players and MaxPeerGroups groups, then asks at once for each player
    // in each group, under request ids from *request on: the memberships made.
    uint32_t MakeAllMemberships(uint32_t *request, std::vector<DPID> *players,
                                std::vector<DPID> *groups) {
        for (uint32_t i = 0; i < MaxPeerPlayers + MaxPeerGroups; ++i) {
            const bool player = i < MaxPeerPlayers;
            DPID id = 0;
            if (Make("M", player ? DPPLAYERTYPE_PLAYER : DPPLAYERTYPE_GROUP, (*request)++, &id) !=
                DP_OK)
                return 0;
            (player ? players : groups)->push_back(id);
        }
        const uint32_t first = *request;
        for (DPID g : *groups)
            for (DPID p : *players)
                if (!Send(Ask(ChangeOp::AddPlayerToGroup, g, p, (*request)++)))
                    return 0;
        uint32_t made = 0;
        for (uint32_t r = first; r < *request; ++r) {
            Frame answer;
            if (!Next(FrameKind::Answer, &answer))
                return made;
            made += HRESULT(answer.a) == DP_OK;
        }
        return made;
    }
    // The next frame of this kind, waiting at most 5 s; false when the other end closed the
    // connection or nothing came.
    bool Next(FrameKind kind, Frame *out) {
        const auto start = Clock::now();
        while (MsSince(start) < 5000) {
            if (!Next(out))
                return false;
            if (out->kind == kind)
                return true;
        }
        return false;
    }
    // The next frame of any kind, as Next.
    bool Next(Frame *out) {
        const auto start = Clock::now();
        while (MsSince(start) < 5000) {
            FrameReader::Result r = reader.Next(*out);
            if (r == FrameReader::Bad)
                return false;
            if (r == FrameReader::Ready)
                return true;
            if (!Readable(100))
                continue;
            uint8_t buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            reader.Append(buf, size_t(n));
        }
        return false;
    }
    bool Readable(int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    // True when the other end has closed the connection (end of stream or reset), within ms.
    // What comes meanwhile is kept for Next.
    bool ClosedWithin(int ms) {
        const auto start = Clock::now();
        while (MsSince(start) < ms) {
            if (!Readable(20))
                continue;
            uint8_t buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
            reader.Append(buf, size_t(n));
        }
        return false;
    }
};

} // namespace netpeer
