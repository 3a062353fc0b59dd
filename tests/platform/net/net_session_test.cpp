// What one joined peer may do to the others, over 127.0.0.1: the welcome of a large session
// and of a slow link, players per peer, joined peers that fall silent or trickle, rejoins from
// a third party or in another peer's name, and who may move players and groups in and out of
// groups.

#include "net_peer_fixture.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace netpeer;

namespace {

// Counts what dp's session lists.
uint32_t Listed(DirectPlay &dp, bool groups) {
    uint32_t n = 0;
    if (groups)
        dp.EnumGroups(nullptr, CountOne, &n, 0);
    else
        dp.EnumPlayers(nullptr, CountOne, &n, 0);
    return n;
}

// A joiner of the layer's own with one player, "Guest".
struct Guest {
    DirectPlay dp;
    Event *event = Event_Create();
    DPID player = 0;

    bool Join(const Host &host) {
        return JoinHost(dp, host) == DP_OK &&
               dp.CreatePlayer(&player, "Guest", event, nullptr, 0, 0) == DP_OK;
    }
    ~Guest() {
        dp.Close();
        Event_Close(event);
    }
    // Takes the player's messages until an application message comes; the system messages
    // before it in *system.
    bool WaitMessage(std::string *data, std::vector<uint32_t> *system) {
        return TakeUntil(dp, player, event, [&](DPID from, const uint8_t *bytes, uint32_t size) {
            if (from != DPID_SYSMSG) {
                data->assign(reinterpret_cast<const char *>(bytes), size);
                return true;
            }
            DPMSG_SYSTEM m;
            std::memcpy(&m, bytes, sizeof m);
            system->push_back(m.type);
            return false;
        });
    }
};

// A joiner sees the whole session when its join returns, and may make its player.
void ExpectWelcomed(Host &host, uint32_t players, uint32_t groups) {
    Guest late;
    ASSERT_EQ(JoinHost(late.dp, host), DP_OK);
    EXPECT_EQ(Listed(late.dp, false), players);
    EXPECT_EQ(Listed(late.dp, true), groups);
    EXPECT_EQ(late.dp.CreatePlayer(&late.player, "Late", nullptr, nullptr, 0, 0), DP_OK);
}

TEST(NetSession, GroupsFullOfDataDoNotKeepJoinersOut) {
    // The game's own player limit: the host's player, the peer's place and the joiner. The
    // host and the peer each attach all the data they may, more than one frame holds.
    Host host;
    ASSERT_TRUE(host.Open(3));
    DirectPlay greedy;
    ASSERT_EQ(JoinHost(greedy, host), DP_OK);
    const std::vector<uint8_t> data(MaxPeerData, 0x5A);
    for (DirectPlay *owner : {&greedy, &host.dp}) {
        DPID band = 0;
        ASSERT_EQ(owner->CreateGroup(&band, "Band", data.data(), uint32_t(data.size()), 0), DP_OK);
    }
    ExpectWelcomed(host, 1, 2);
}

TEST(NetSession, ThousandsOfMembershipsDoNotKeepJoinersOut) {
    // Every peer's change reaches every other: the queues take them all.
    LimitsScope limits({1u << 20, 256u << 20, 64, 5000});
    Host host;
    ASSERT_TRUE(host.Open(0));
    // Five owners of sixteen players each, each putting its players in each of its 64 groups:
    // all the memberships each may make.
    std::vector<DirectPlay *> owners{&host.dp};
    std::vector<std::unique_ptr<DirectPlay>> peers;
    for (int p = 0; p < 4; ++p) {
        peers.push_back(std::make_unique<DirectPlay>());
        ASSERT_EQ(JoinHost(*peers.back(), host), DP_OK);
        owners.push_back(peers.back().get());
    }
    uint32_t players = 0, memberships = 0;
    for (DirectPlay *owner : owners) {
        std::vector<DPID> mine;
        if (owner == &host.dp)
            mine.push_back(host.hero);
        while (mine.size() < MaxPeerPlayers) {
            mine.push_back(0);
            ASSERT_EQ(owner->CreatePlayer(&mine.back(), "P", nullptr, nullptr, 0, 0), DP_OK);
        }
        players += uint32_t(mine.size());
        for (uint32_t g = 0; g < MaxPeerGroups; ++g) {
            DPID group = 0;
            ASSERT_EQ(owner->CreateGroup(&group, "G", nullptr, 0, 0), DP_OK);
            for (DPID player : mine) {
                ASSERT_EQ(owner->AddPlayerToGroup(group, player), DP_OK);
                ++memberships;
            }
        }
    }
    ASSERT_GT(memberships, MaxListEntries);
    const uint32_t groups = uint32_t(owners.size()) * MaxPeerGroups;
    const uint32_t entries = players + groups;
    ExpectWelcomed(host, players, groups);

    // A peer that speaks the frames as they stand is welcomed too, and told of every player,
    // group and membership, in the welcome or in the changes after it.
    RawPeer raw;
    Frame welcome;
    ASSERT_TRUE(raw.Join(host, &welcome));
    uint32_t made = uint32_t(welcome.players.size()), added = uint32_t(welcome.members.size());
    Frame f;
    while ((made < entries || added < memberships) && raw.Next(FrameKind::Change, &f)) {
        made += f.op == ChangeOp::CreatePlayer;
        added += f.op == ChangeOp::AddPlayerToGroup;
    }
    EXPECT_EQ(made, entries);
    EXPECT_EQ(added, memberships);
    EXPECT_EQ(raw.Make("Raw", DPPLAYERTYPE_PLAYER, 1), DP_OK);
}

TEST(NetSession, APeerOwnsAtMostMaxPeerPlayers) {
    Host host;
    ASSERT_TRUE(host.Open(0));
    RawPeer greedy;
    ASSERT_TRUE(greedy.Join(host));
    const uint32_t asked = MaxSessionPlayers - 1;
    uint32_t made = 0, refused = 0;
    ASSERT_TRUE(greedy.MakeMany("Crowd", DPPLAYERTYPE_PLAYER, asked, &made, &refused));
    EXPECT_EQ(made, MaxPeerPlayers);
    EXPECT_EQ(refused, asked - MaxPeerPlayers);
    // The host is held to the same count, and a joiner still makes its player.
    DPID id = 0;
    for (uint32_t i = 1; i < MaxPeerPlayers; ++i)
        ASSERT_EQ(host.dp.CreatePlayer(&id, "Mine", nullptr, nullptr, 0, 0), DP_OK) << i;
    EXPECT_EQ(host.dp.CreatePlayer(&id, "OneTooMany", nullptr, nullptr, 0, 0), DPERR_ACCESSDENIED);
    Guest guest;
    EXPECT_TRUE(guest.Join(host));
    DPCAPS caps{};
    ASSERT_EQ(guest.dp.GetCaps(&caps, 0), DP_OK);
    EXPECT_EQ(caps.maxLocalPlayers, MaxPeerPlayers);
}

TEST(NetSession, JoinedPeersThatFallSilentAreClosed) {
    // Four connections at most; a joined peer silent for 600 ms is closed, with no keep-alive
    // asked for by the session. The layer's own peers keep themselves alive.
    Limits l;
    l.connections = 4;
    l.silentMs = 600;
    LimitsScope limits(l);
    Host host;
    ASSERT_TRUE(host.Open(0));
    Guest live;
    ASSERT_TRUE(live.Join(host));
    StderrCapture capture;
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(silent.back()->Join(host)) << i;
    }
    // The cap is reached by peers that have all said hello.
    RawPeer shut;
    ASSERT_TRUE(shut.Connect(host.dp));
    EXPECT_TRUE(shut.ClosedWithin(2000));
    for (auto &p : silent)
        EXPECT_TRUE(p->ClosedWithin(5000));
    const std::string log = capture.Take();
    EXPECT_NE(log.find("has said nothing for 600 ms"), std::string::npos) << log;
    // Their places are free, and the live peer, silent longer than they were but for its
    // keep-alives, is still in the session.
    RawPeer next;
    EXPECT_TRUE(next.Join(host));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * l.silentMs));
    ASSERT_EQ(host.dp.Send(host.hero, live.player, 0, "here", 4), DP_OK);
    std::string got;
    std::vector<uint32_t> system;
    ASSERT_TRUE(live.WaitMessage(&got, &system));
    EXPECT_EQ(got, "here");
}

TEST(NetSession, APeerThatTricklesBytesOfAFrameIsSilent) {
    Limits l;
    l.silentMs = 600;
    LimitsScope limits(l);
    Host host;
    ASSERT_TRUE(host.Open(0));
    StderrCapture capture;
    RawPeer trickler;
    ASSERT_TRUE(trickler.Join(host));
    // A frame that says it is 60,000 bytes long, then a byte of it every 40 ms: never whole.
    const std::vector<uint8_t> length = {0x60, 0xEA, 0, 0};
    ASSERT_TRUE(trickler.Send(length));
    bool closed = false;
    const auto start = Clock::now();
    while (!closed && MsSince(start) < 5000) {
        const uint8_t byte = uint8_t(FrameKind::Message);
        closed = send(trickler.fd, &byte, 1, MSG_NOSIGNAL) != 1 || trickler.ClosedWithin(40);
    }
    const std::string log = capture.Take();
    EXPECT_TRUE(closed);
    EXPECT_NE(log.find("has said nothing for 600 ms"), std::string::npos) << log;
}

// Stands between a joiner and the host, as a slow link would: it answers the joiner's session
// enumeration with the host's session at its own port, passes on at once what the joiner
// says, and each whole frame from the host after a pause (a longer one once, after the first
// stallAfter frames).
struct SlowRelay {
    int udp = -1, listener = -1;
    uint16_t enumPort = 0;
    int pauseMs = 0, stallAfter = -1, stallMs = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> passed{0}; // frames passed to the joiner
    std::thread thread;

    ~SlowRelay() {
        stop = true;
        if (thread.joinable())
            thread.join();
        for (int fd : {udp, listener})
            if (fd >= 0)
                close(fd);
    }

    static int Bound(int type, uint16_t *port) {
        int fd = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            (type == SOCK_STREAM && listen(fd, 1) != 0) ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        *port = ntohs(a.sin_port);
        return fd;
    }

    // Takes the host's session from its enumeration answer and starts relaying.
    bool Start(Host &host) {
        uint16_t joinPort = 0;
        udp = Bound(SOCK_DGRAM, &enumPort);
        listener = Bound(SOCK_STREAM, &joinPort);
        if (udp < 0 || listener < 0)
            return false;
        Frame ask;
        ask.kind = FrameKind::EnumAsk;
        ask.version = ProtocolVersion;
        ask.application = kApp;
        const std::vector<uint8_t> bytes = RawPeer::Encoded(ask);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(host.port);
        uint8_t buf[65536];
        Frame reply;
        pollfd p{udp, POLLIN, 0};
        if (sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                   sizeof to) != ssize_t(bytes.size()) ||
            poll(&p, 1, 2000) != 1)
            return false;
        ssize_t n = recv(udp, buf, sizeof buf, 0);
        if (n < 4 || !DecodeFrame(buf + 4, size_t(n - 4), reply) || reply.sessions.size() != 1)
            return false;
        reply.sessions[0].port = joinPort;
        thread = std::thread([this, reply, hostPort = host.dp.SessionPort()] {
            Run(RawPeer::Encoded(reply), hostPort);
        });
        return true;
    }

    void Run(const std::vector<uint8_t> &answer, uint16_t hostPort) {
        RawPeer toHost;
        int joiner = -1;
        std::vector<uint8_t> held; // bytes from the host not yet passed on
        auto next = Clock::now();
        const auto start = Clock::now();
        while (!stop && MsSince(start) < 20000) {
            pollfd fds[4] = {{udp, POLLIN, 0},
                             {listener, POLLIN, 0},
                             {joiner, POLLIN, 0},
                             {toHost.fd, POLLIN, 0}};
            poll(fds, 4, 10);
            uint8_t buf[65536];
            if (fds[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                if (recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len) >
                    0)
                    sendto(udp, answer.data(), answer.size(), 0,
                           reinterpret_cast<sockaddr *>(&from), len);
            }
            if ((fds[1].revents & POLLIN) && joiner < 0) {
                joiner = accept(listener, nullptr, nullptr);
                if (!toHost.ConnectTo(hostPort))
                    break;
            }
            if (fds[2].revents & (POLLIN | POLLHUP)) {
                ssize_t n = recv(joiner, buf, sizeof buf, 0);
                if (n <= 0 || send(toHost.fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                    break;
            }
            if (fds[3].revents & (POLLIN | POLLHUP)) {
                ssize_t n = recv(toHost.fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                held.insert(held.end(), buf, buf + n);
            }
            // The next whole frame, once its pause is over.
            if (held.size() < 4 || Clock::now() < next)
                continue;
            const size_t size = 4 +
                                (held[0] | held[1] << 8 | held[2] << 16 | size_t(held[3]) << 24);
            if (held.size() < size)
                continue;
            if (send(joiner, held.data(), size, MSG_NOSIGNAL) != ssize_t(size))
                break;
            held.erase(held.begin(), held.begin() + long(size));
            const int count = ++passed;
            next = Clock::now() +
                   std::chrono::milliseconds(count == stallAfter ? stallMs : pauseMs);
        }
        if (joiner >= 0)
            close(joiner);
    }
};

TEST(NetSession, AJoinOverASlowLinkWaitsForEachPartNotTheWhole) {
    // A second for each part; the parts come every 150 ms, well over a second in all.
    Limits l;
    l.welcomeMs = 1000;
    LimitsScope limits(l);
    struct Case {
        const char *what;
        int stallAfter, stallMs;
        HRESULT result;
    } cases[] = {
        {"a part every 150 ms", -1, 0, DP_OK},
        {"a pause of 2 s after the third part", 3, 2000, DPERR_NOCONNECTION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The game's player limit; the host's and a member's groups hold more data than one
        // frame, so the welcome comes as a dozen frames.
        Host host;
        ASSERT_TRUE(host.Open(3));
        DirectPlay member;
        ASSERT_EQ(JoinHost(member, host), DP_OK);
        const std::vector<uint8_t> data(40000, 0x5A);
        DPID group = 0;
        ASSERT_EQ(host.dp.CreateGroup(&group, "Ours", data.data(), uint32_t(data.size()), 0),
                  DP_OK);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(member.CreateGroup(&group, "Theirs", data.data(), 4000, 0), DP_OK);
        SlowRelay relay;
        relay.pauseMs = 150;
        relay.stallAfter = c.stallAfter;
        relay.stallMs = c.stallMs;
        ASSERT_TRUE(relay.Start(host));

        DirectPlay joiner;
        const auto start = Clock::now();
        EXPECT_EQ(JoinAt(joiner, relay.enumPort, host.instance), c.result);
        const int64_t took = MsSince(start);
        if (c.result == DP_OK) {
            // The whole welcome took longer than one part may.
            EXPECT_GT(took, int64_t(l.welcomeMs)) << relay.passed;
            EXPECT_EQ(Listed(joiner, false), 1u);
            EXPECT_EQ(Listed(joiner, true), 9u);
        }
        joiner.Close();
    }
}

// A host that hands its session on, a peer of the layer's own that joined first (so it would
// be the next host), and a peer of our own with a player that learnt the first one's listening
// port from its welcome and gave the digest of its secret.
struct Migrating {
    Host host;
    Guest first;
    RawPeer raw;
    Frame welcome;
    PeerRecord firstPeer;
    DPID mine = 0;

    bool Start() {
        if (!host.Open(0, DPSESSION_MIGRATEHOST) || !first.Join(host) ||
            !raw.JoinWithProof(host, &welcome) ||
            raw.Make("Raw", DPPLAYERTYPE_PLAYER, 1, &mine) != DP_OK)
            return false;
        for (const PeerRecord &p : welcome.peers)
            if (p.id != welcome.b)
                firstPeer = p;
        // The first peer knows of the other once it has heard of its player.
        return firstPeer.port != 0 &&
               WaitSystem(first.dp, first.player, first.event, DPSYS_CREATEPLAYERORGROUP);
    }
    // The rejoin a peer sends to the next host, naming itself and showing its secret.
    std::vector<uint8_t> Rejoin() const {
        return RawPeer::Rejoin(welcome.a, host.instance, raw.secret);
    }
};

TEST(NetSession, ARejoinDoesNotSplitAPeerOffALiveHost) {
    Limits l;
    l.helloMs = 300;
    LimitsScope limits(l);
    Migrating s;
    ASSERT_TRUE(s.Start());
    // A third party on the first peer's listening port names the session and a known peer,
    // with that peer's own proof.
    RawPeer third;
    ASSERT_TRUE(third.ConnectTo(uint16_t(s.firstPeer.port)));
    ASSERT_TRUE(third.Send(s.Rejoin()));
    // It is closed as a connection that never said who it is.
    EXPECT_TRUE(third.ClosedWithin(5000));
    DPCAPS caps{};
    ASSERT_EQ(s.first.dp.GetCaps(&caps, 0), DP_OK);
    EXPECT_EQ(caps.flags & DPCAPS_ISHOST, 0u);
    uint32_t size = 0;
    EXPECT_EQ(s.first.dp.GetPlayerName(s.host.hero, nullptr, &size), DPERR_BUFFERTOOSMALL);
    // The host still reaches it, and it was never told it is the host.
    ASSERT_EQ(s.host.dp.Send(s.host.hero, s.first.player, 0, "host", 4), DP_OK);
    std::string got;
    std::vector<uint32_t> system;
    ASSERT_TRUE(s.first.WaitMessage(&got, &system));
    EXPECT_EQ(got, "host");
    for (uint32_t type : system)
        EXPECT_NE(type, DPSYS_HOST);
}

TEST(NetSession, ARejoinThatCameEarlyIsTakenOnceTheHostIsGone) {
    // The peer of our own saw the host go before the first peer did, and says so from the
    // address it joined from or from another one of this machine's; what it sends before the
    // first peer is host waits for that.
    for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(from);
        Migrating s;
        ASSERT_TRUE(s.Start());
        RawPeer rejoined;
        rejoined.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, from, &local.sin_addr), 1);
        ASSERT_EQ(bind(rejoined.fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
        ASSERT_TRUE(rejoined.ConnectTo(uint16_t(s.firstPeer.port)));
        Frame m;
        m.kind = FrameKind::Message;
        m.a = s.mine;
        m.c = s.first.player;
        m.data = {'b', 'a', 'c', 'k'};
        ASSERT_TRUE(rejoined.Send(s.Rejoin()));
        ASSERT_TRUE(rejoined.Send(RawPeer::Encoded(m)));
        const auto start = Clock::now();
        while (s.first.dp.AcceptCalls() == 0 && MsSince(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(rejoined.ClosedWithin(100));
        s.host.dp.Close();
        // The new host speaks with it as the peer it named.
        std::string got;
        std::vector<uint32_t> system;
        ASSERT_TRUE(s.first.WaitMessage(&got, &system));
        EXPECT_EQ(got, "back");
        EXPECT_NE(std::find(system.begin(), system.end(), DPSYS_HOST), system.end());
    }
}

TEST(NetSession, AnEarlyRejoinIsNotClosedToMakeRoomForSilentConnections) {
    // Four connections at most on the first peer, two of them for those that have not said
    // who they are: its host's, the early rejoin, then three that say nothing.
    Limits l;
    l.connections = 4;
    LimitsScope limits(l);
    StderrCapture capture;
    Migrating s;
    ASSERT_TRUE(s.Start());
    RawPeer rejoined;
    ASSERT_TRUE(rejoined.ConnectTo(uint16_t(s.firstPeer.port)));
    ASSERT_TRUE(rejoined.Send(s.Rejoin()));
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (uint64_t i = 1; i <= 4; ++i) {
        // Each taken in turn, the rejoin first.
        const auto start = Clock::now();
        while (s.first.dp.AcceptCalls() < i && MsSince(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i == 4)
            break;
        silent.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(silent.back()->ConnectTo(uint16_t(s.firstPeer.port)));
    }
    EXPECT_TRUE(silent[0]->ClosedWithin(2000));
    EXPECT_FALSE(rejoined.ClosedWithin(100));
    s.host.dp.Close();
    Frame m;
    m.kind = FrameKind::Message;
    m.a = s.mine;
    m.c = s.first.player;
    m.data = {'s', 't', 'a', 'y'};
    ASSERT_TRUE(rejoined.Send(RawPeer::Encoded(m)));
    std::string got;
    std::vector<uint32_t> system;
    ASSERT_TRUE(s.first.WaitMessage(&got, &system));
    EXPECT_EQ(got, "stay");
}

TEST(NetSession, ARejoinInAnotherPeersNameIsRefusedAndThatPeerRejoins) {
    // A member of the session, from the address of the peer it names, tries the next host with
    // what it may know of that peer: its id, the session and the digest every peer is given.
    struct Case {
        const char *what;
        bool digestAsSecret;
        std::vector<uint8_t> secret;
    } cases[] = {
        {"the older form, with no secret", false, {}},
        {"the digest handed out, as the secret", true, {}},
        {"a secret of its own", false, std::vector<uint8_t>(DigestSize, 0x11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StderrCapture capture;
        Host host;
        ASSERT_TRUE(host.Open(0, DPSESSION_MIGRATEHOST));
        Guest first, real;
        ASSERT_TRUE(first.Join(host));
        ASSERT_TRUE(real.Join(host));
        RawPeer member;
        Frame welcome;
        ASSERT_TRUE(member.JoinWithProof(host, &welcome));
        // The peers of its welcome: the first peer, the real one and the host.
        ASSERT_EQ(welcome.peers.size(), 3u);
        const PeerRecord next = welcome.peers[0], named = welcome.peers[1];
        ASSERT_NE(next.port, 0u);
        Frame joined;
        do {
            ASSERT_TRUE(member.Next(FrameKind::Change, &joined));
        } while (joined.op != ChangeOp::PeerJoined || joined.a != named.id);
        ASSERT_EQ(joined.data.size(), DigestSize);

        RawPeer impostor;
        ASSERT_TRUE(impostor.ConnectTo(uint16_t(next.port)));
        ASSERT_TRUE(impostor.Send(
            RawPeer::Rejoin(named.id, host.instance, c.digestAsSecret ? joined.data : c.secret)));
        // Refused at once, not held until the host goes.
        EXPECT_TRUE(impostor.ClosedWithin(2000));

        // As the real peer sees it: when the host goes it rejoins the first peer, which hears
        // it and answers it; it never makes itself host alone.
        host.dp.Close();
        ASSERT_TRUE(WaitSystem(real.dp, real.player, real.event, DPSYS_DESTROYPLAYERORGROUP));
        ASSERT_EQ(real.dp.Send(real.player, first.player, 0, "real", 4), DP_OK);
        std::string got;
        std::vector<uint32_t> system;
        ASSERT_TRUE(first.WaitMessage(&got, &system));
        EXPECT_EQ(got, "real");
        ASSERT_EQ(first.dp.Send(first.player, real.player, 0, "host", 4), DP_OK);
        system.clear();
        ASSERT_TRUE(real.WaitMessage(&got, &system));
        EXPECT_EQ(got, "host");
        for (uint32_t type : system) {
            EXPECT_NE(type, DPSYS_HOST);
            EXPECT_NE(type, DPSYS_SESSIONLOST);
        }
        DPCAPS caps{};
        ASSERT_EQ(real.dp.GetCaps(&caps, 0), DP_OK);
        EXPECT_EQ(caps.flags & DPCAPS_ISHOST, 0u);
        const std::string log = capture.Take();
        EXPECT_NE(log.find("it does not prove it is that peer"), std::string::npos) << log;
    }
}

TEST(NetSession, MembershipsKeepTheirMakerAcrossAHostChange) {
    // A peer of our own makes all the memberships it may; a peer of the layer's own joins after
    // that, so it hears of them in its welcome, and becomes the host when the host goes.
    Host host;
    ASSERT_TRUE(host.Open(0, DPSESSION_MIGRATEHOST));
    RawPeer maker;
    Frame welcome;
    ASSERT_TRUE(maker.JoinWithProof(host, &welcome));
    std::vector<DPID> players, groups;
    uint32_t request = 1;
    const uint32_t made = maker.MakeAllMemberships(&request, &players, &groups);
    ASSERT_EQ(made, MaxPeerMembers);
    Guest next;
    ASSERT_TRUE(next.Join(host));
    DPID theirs = 0;
    ASSERT_EQ(next.dp.CreateGroup(&theirs, "Theirs", nullptr, 0, 0), DP_OK);
    Frame joined;
    do {
        ASSERT_TRUE(maker.Next(FrameKind::Change, &joined));
    } while (joined.op != ChangeOp::PeerJoined || joined.d == 0);

    host.dp.Close();
    RawPeer back;
    ASSERT_TRUE(back.ConnectTo(uint16_t(joined.d)));
    ASSERT_TRUE(back.Send(RawPeer::Rejoin(welcome.a, host.instance, maker.secret)));
    // The new host still counts them as the maker's.
    EXPECT_EQ(back.Asked(ChangeOp::AddPlayerToGroup, theirs, players[0], request++),
              DPERR_ACCESSDENIED);
    EXPECT_EQ(back.Asked(ChangeOp::DeletePlayerFromGroup, groups[0], players[0], request++), DP_OK);
    EXPECT_EQ(back.Asked(ChangeOp::AddPlayerToGroup, theirs, players[0], request++), DP_OK);
}

TEST(NetSession, OnlyTheirOwnersOrTheHostMoveOthersInAndOutOfGroups) {
    Host host;
    ASSERT_TRUE(host.Open(0));
    // The owner: a player, and three groups with the player in the first and the second group
    // in the first.
    Guest owner;
    ASSERT_TRUE(owner.Join(host));
    DPID team = 0, squad = 0, crew = 0;
    ASSERT_EQ(owner.dp.CreateGroup(&team, "Team", nullptr, 0, 0), DP_OK);
    ASSERT_EQ(owner.dp.CreateGroup(&squad, "Squad", nullptr, 0, 0), DP_OK);
    ASSERT_EQ(owner.dp.CreateGroup(&crew, "Crew", nullptr, 0, 0), DP_OK);
    ASSERT_EQ(owner.dp.AddPlayerToGroup(team, owner.player), DP_OK);
    ASSERT_EQ(owner.dp.AddGroupToGroup(team, squad), DP_OK);
    // Another peer with a player and a group of its own.
    RawPeer other;
    ASSERT_TRUE(other.Join(host));
    DPID mine = 0, band = 0;
    ASSERT_EQ(other.Make("Other", DPPLAYERTYPE_PLAYER, 1, &mine), DP_OK);
    ASSERT_EQ(other.Make("Band", DPPLAYERTYPE_GROUP, 2, &band), DP_OK);
    struct Case {
        const char *what;
        ChangeOp op;
        DPID a, c;
        HRESULT result;
    } cases[] = {
        {"the host's player into the owner's group", ChangeOp::AddPlayerToGroup, team, host.hero,
         DPERR_ACCESSDENIED},
        {"the owner's player out of its group", ChangeOp::DeletePlayerFromGroup, team, owner.player,
         DPERR_ACCESSDENIED},
        {"the owner's group into the owner's other group", ChangeOp::AddGroupToGroup, team, crew,
         DPERR_ACCESSDENIED},
        {"the owner's group out of its group", ChangeOp::DeleteGroupFromGroup, team, squad,
         DPERR_ACCESSDENIED},
        {"itself as the owner of the owner's group", ChangeOp::SetGroupOwner, team, mine,
         DPERR_ACCESSDENIED},
        {"its player into the owner's group", ChangeOp::AddPlayerToGroup, team, mine, DP_OK},
        {"its player out of it again", ChangeOp::DeletePlayerFromGroup, team, mine, DP_OK},
        {"its group into the owner's group", ChangeOp::AddGroupToGroup, team, band, DP_OK},
        {"its group out of it again", ChangeOp::DeleteGroupFromGroup, team, band, DP_OK},
        {"the owner's group into its group", ChangeOp::AddGroupToGroup, band, crew, DP_OK},
        {"the owner's player into its group", ChangeOp::AddPlayerToGroup, band, owner.player,
         DP_OK},
        {"the owner's player as the owner of its group", ChangeOp::SetGroupOwner, band,
         owner.player, DP_OK},
    };
    uint32_t request = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(other.Send(RawPeer::Ask(c.op, c.a, c.c, request++)));
        Frame answer;
        ASSERT_TRUE(other.Next(FrameKind::Answer, &answer));
        EXPECT_EQ(HRESULT(answer.a), c.result);
    }
    // The host may do each of them.
    EXPECT_EQ(host.dp.AddPlayerToGroup(team, host.hero), DP_OK);
    EXPECT_EQ(host.dp.DeletePlayerFromGroup(team, owner.player), DP_OK);
    EXPECT_EQ(host.dp.DeleteGroupFromGroup(team, squad), DP_OK);
    EXPECT_EQ(host.dp.SetGroupOwner(team, host.hero), DP_OK);
    // The owner of a group's owner player may hand the group on.
    EXPECT_EQ(owner.dp.SetGroupOwner(band, host.hero), DP_OK);
}

} // namespace
