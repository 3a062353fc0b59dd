// The session service's bounds over 127.0.0.1: a peer that stops reading, a player that does
// not take its messages, joins past the player limit, connections past the cap, connections
// that never finish their hello, a host out of descriptors, and groups per peer. Peers of our
// own speak the frames on raw sockets. Every wait is bounded in count and time.

#include "net_peer_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

using namespace netpeer;

namespace {

// Resident memory of this process in bytes.
uint64_t Rss() {
    std::ifstream f("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    f >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// Opens count connections to the host, one after another; the first joined of them join.
bool OpenConnections(Host &host, int count, int joined,
                     std::vector<std::unique_ptr<RawPeer>> &conns) {
    for (int i = 0; i < count; ++i) {
        conns.push_back(std::make_unique<RawPeer>());
        if (!(i < joined ? conns.back()->Join(host) : conns.back()->Connect(host.dp)))
            return false;
    }
    return true;
}

// The host has closed every connection but those from first to end (not included), and keeps
// those open.
void ExpectOnlyKept(const std::vector<std::unique_ptr<RawPeer>> &conns, size_t first, size_t end) {
    for (size_t i = 0; i < conns.size(); ++i) {
        const bool kept = i >= first && i < end;
        EXPECT_EQ(conns[i]->ClosedWithin(kept ? 100 : 2000), !kept) << i;
    }
}

TEST(NetLimits, APeerThatNeverReadsIsDroppedAndItsQueueFreed) {
    LimitsScope limits({256, 1u << 20, 64, 5000});
    Host host;
    ASSERT_TRUE(host.Open(8));
    RawPeer mute;
    ASSERT_TRUE(mute.Connect(host.dp));
    ASSERT_TRUE(mute.Send(RawPeer::Hello(host.instance)));
    ASSERT_TRUE(mute.Send(RawPeer::MakePlayer("Mute")));
    DPMSG_SYSTEM made;
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, &made));
    const uint64_t before = Rss();

    testing::internal::CaptureStderr();
    // 8 KB messages, 100 MB in all unless the peer is dropped first.
    const std::vector<uint8_t> message(8192, 7);
    uint32_t maxMessages = 0, maxBytes = 0;
    HRESULT hr = DP_OK;
    int sent = 0;
    const auto start = Clock::now();
    for (; sent < 12800 && MsSince(start) < 20000; ++sent) {
        hr = host.dp.Send(host.hero, made.id, DPSEND_GUARANTEED, message.data(),
                          uint32_t(message.size()));
        if (hr != DP_OK)
            break;
        uint32_t bytes = 0;
        uint32_t messages = host.Queued(DPMESSAGEQUEUE_SEND, 0, &bytes);
        maxMessages = std::max(maxMessages, messages);
        maxBytes = std::max(maxBytes, bytes);
    }
    DPMSG_SYSTEM gone;
    const bool left = host.WaitSystem(DPSYS_DESTROYPLAYERORGROUP, &gone);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(hr, DPERR_INVALIDPLAYER) << "after " << sent << " sends";
    EXPECT_LT(sent, 12800);
    ASSERT_TRUE(left);
    EXPECT_EQ(gone.id, made.id);
    EXPECT_LE(maxMessages, 256u);
    EXPECT_LE(maxBytes, 1u << 20);
    EXPECT_NE(log.find("does not read"), std::string::npos) << log;
    uint32_t bytes = 0;
    EXPECT_EQ(host.Queued(DPMESSAGEQUEUE_SEND, 0, &bytes), 0u);
    EXPECT_EQ(bytes, 0u);
    // What was queued for it is given back (the limit is 1 MB; without it 100 MB stay).
    EXPECT_LT(Rss(), before + (32u << 20));
    EXPECT_TRUE(mute.ClosedWithin(5000));
}

TEST(NetLimits, AFullReceiveQueueDropsItsOldestMessages) {
    const uint32_t minBytes = 2 * (MaxFramePayload + 4);
    struct Case {
        const char *what;
        uint32_t limitMessages, limitBytes, size, sent, kept;
    } cases[] = {
        {"by count", 16, minBytes, 100, 100, 16},
        {"by bytes", 4096, minBytes, 60000, 10, 2},
        {"under both", 16, minBytes, 100, 10, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LimitsScope limits({c.limitMessages, c.limitBytes, 64, 5000});
        Host host;
        ASSERT_TRUE(host.Open(8));
        DPID sender = 0;
        ASSERT_EQ(host.dp.CreatePlayer(&sender, "Sender", nullptr, nullptr, 0, 0), DP_OK);
        // Hero's queue holds Sender's creation; take it first.
        ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP));
        testing::internal::CaptureStderr();
        std::vector<uint8_t> data(c.size);
        for (uint32_t i = 0; i < c.sent; ++i) {
            std::memcpy(data.data(), &i, sizeof i);
            ASSERT_EQ(host.dp.Send(sender, host.hero, 0, data.data(), c.size), DP_OK);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        uint32_t bytes = 0;
        EXPECT_EQ(host.Queued(DPMESSAGEQUEUE_RECEIVE, host.hero, &bytes), c.kept);
        EXPECT_EQ(bytes, c.kept * c.size);
        // The newest are kept, in order.
        for (uint32_t k = 0; k < c.kept; ++k) {
            std::vector<uint8_t> buf(c.size);
            uint32_t size = c.size, got = 0;
            DPID from = 0, to = host.hero;
            ASSERT_EQ(host.dp.Receive(&from, &to, DPRECEIVE_TOPLAYER, buf.data(), &size), DP_OK);
            std::memcpy(&got, buf.data(), sizeof got);
            EXPECT_EQ(got, c.sent - c.kept + k);
        }
        // One line says so, however many were dropped.
        const size_t first = log.find("receive queue is full");
        EXPECT_EQ(first != std::string::npos, c.kept < c.sent) << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find("receive queue is full", first + 1), std::string::npos) << log;
        }
    }
}

TEST(NetLimits, JoinsStopAtThePlayerLimit) {
    Host host;
    ASSERT_TRUE(host.Open(8));
    // Hero holds one place; 201 peers ask for the other seven.
    std::vector<std::unique_ptr<RawPeer>> peers;
    int welcomed = 0, refused = 0;
    for (int i = 0; i < 201; ++i) {
        auto p = std::make_unique<RawPeer>();
        ASSERT_TRUE(p->Connect(host.dp)) << i;
        ASSERT_TRUE(p->Send(RawPeer::Hello(host.instance))) << i;
        // The welcome, or the refusal (which comes as the only frame before the close).
        Frame f;
        if (p->Next(FrameKind::Welcome, &f)) {
            ++welcomed;
            peers.push_back(std::move(p));
            continue;
        }
        ++refused;
    }
    EXPECT_EQ(welcomed, 7);
    EXPECT_EQ(refused, 194);
    // A joined peer's first player takes the place its join kept; the host has none left.
    ASSERT_TRUE(peers[0]->Send(RawPeer::MakePlayer("Guard")));
    Frame answer;
    ASSERT_TRUE(peers[0]->Next(FrameKind::Answer, &answer));
    EXPECT_EQ(HRESULT(answer.a), DP_OK);
    DPID extra = 0;
    EXPECT_EQ(host.dp.CreatePlayer(&extra, "Extra", nullptr, nullptr, 0, 0), DPERR_ACCESSDENIED);
    // A peer that goes gives its place back.
    peers.back().reset();
    DPID late = 0;
    const auto start = Clock::now();
    HRESULT hr = DPERR_ACCESSDENIED;
    while (hr == DPERR_ACCESSDENIED && MsSince(start) < 5000) {
        hr = host.dp.CreatePlayer(&late, "Late", nullptr, nullptr, 0, 0);
        if (hr == DPERR_ACCESSDENIED)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(hr, DP_OK);
}

TEST(NetLimits, ConnectionsPastTheCapAreClosedAtOnce) {
    LimitsScope limits({4096, 16u << 20, 4, 5000});
    Host host;
    ASSERT_TRUE(host.Open(0));
    StderrCapture capture;
    // Four peers join and fill the cap; six more come after them.
    std::vector<std::unique_ptr<RawPeer>> conns;
    ASSERT_TRUE(OpenConnections(host, 10, 4, conns));
    ExpectOnlyKept(conns, 0, 4);
    const std::string log = capture.Take();
    EXPECT_NE(log.find("connections are open already"), std::string::npos) << log;
    // A kept one still speaks for the session.
    ASSERT_TRUE(conns[0]->Send(RawPeer::MakePlayer("Kept")));
    Frame answer;
    ASSERT_TRUE(conns[0]->Next(FrameKind::Answer, &answer));
    EXPECT_EQ(HRESULT(answer.a), DP_OK);
}

TEST(NetLimits, SilentConnectionsLeaveRoomForAJoiner) {
    StderrCapture capture;
    LimitsScope limits({4096, 16u << 20, 8, 5000});
    Host host;
    ASSERT_TRUE(host.Open(0));
    // Twenty connections that never say hello, more than the cap of eight.
    std::vector<std::unique_ptr<RawPeer>> silent;
    ASSERT_TRUE(OpenConnections(host, 20, 0, silent));
    const auto start = Clock::now();
    while (host.dp.AcceptCalls() < 20 && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(host.dp.AcceptCalls(), 20u);

    DirectPlay joiner;
    ASSERT_EQ(JoinHost(joiner, host), DP_OK);
    DPID guest = 0;
    EXPECT_EQ(joiner.CreatePlayer(&guest, "Guest", nullptr, nullptr, 0, 0), DP_OK);
    const std::string log = capture.Take();
    EXPECT_NE(log.find("said no hello is closed for a newer one"), std::string::npos) << log;
    // The silent ones keep half the cap until the joiner takes the place of the oldest.
    ExpectOnlyKept(silent, 17, 20);
    joiner.Close();
}

TEST(NetLimits, AHostOutOfDescriptorsRestsInsteadOfSpinning) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers' own checks open descriptors (a thread's first type check reads memory
    // through a pipe), so with none free they report faults that are not there.
    GTEST_SKIP() << "needs free descriptors for the sanitizers' own checks";
#endif
#endif
    Host host;
    ASSERT_TRUE(host.Open(0));
    RawPeer late;
    late.fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(late.fd, 0);
    StderrCapture capture;
    // No descriptor below the limit is free, so the host cannot accept.
    struct LowLimit {
        rlimit was{};
        bool set = false;
        LowLimit() {
            int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (lowest < 0 || getrlimit(RLIMIT_NOFILE, &was) != 0) {
                if (lowest >= 0)
                    close(lowest);
                return;
            }
            close(lowest);
            rlimit low = was;
            low.rlim_cur = rlim_t(lowest);
            set = setrlimit(RLIMIT_NOFILE, &low) == 0;
        }
        ~LowLimit() { Restore(); }
        void Restore() {
            if (set)
                setrlimit(RLIMIT_NOFILE, &was);
            set = false;
        }
    } limit;
    ASSERT_TRUE(limit.set);
    ASSERT_TRUE(late.Connect(host.dp));
    const auto start = Clock::now();
    while (host.dp.AcceptCalls() == 0 && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint64_t first = host.dp.AcceptCalls();
    // A host that asks again at once makes thousands of calls in this second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const uint64_t calls = host.dp.AcceptCalls() - first;
    limit.Restore();
    EXPECT_GE(first, 1u);
    EXPECT_LE(calls, 30u);
    // With descriptors back the waiting connection is taken and joins.
    ASSERT_TRUE(late.Send(RawPeer::Hello(host.instance)));
    Frame welcome;
    EXPECT_TRUE(late.Next(FrameKind::Welcome, &welcome));
    const std::string log = capture.Take();
    const size_t said = log.find("cannot be accepted");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be accepted", said + 1), std::string::npos) << log;
}

TEST(NetLimits, TheFullQueueWarningIsWrittenOncePerEpisode) {
    LimitsScope limits({16, 2 * (MaxFramePayload + 4), 64, 5000});
    Host host;
    ASSERT_TRUE(host.Open(8));
    DPID sender = 0;
    ASSERT_EQ(host.dp.CreatePlayer(&sender, "Sender", nullptr, nullptr, 0, 0), DP_OK);
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP));
    const uint8_t byte = 1;
    std::vector<uint8_t> buf(16);
    auto send = [&] { return host.dp.Send(sender, host.hero, 0, &byte, 1); };
    auto take = [&] {
        uint32_t size = uint32_t(buf.size());
        DPID from = 0, to = host.hero;
        return host.dp.Receive(&from, &to, DPRECEIVE_TOPLAYER, buf.data(), &size);
    };
    StderrCapture capture;
    for (int episode = 0; episode < 2; ++episode) {
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(send(), DP_OK);
        // A slow reader: one message taken for every two that come, each second one dropping
        // the oldest.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(send(), DP_OK);
            ASSERT_EQ(send(), DP_OK);
            ASSERT_EQ(take(), DP_OK);
        }
        // It catches up, and the episode ends.
        int taken = 0;
        while (take() == DP_OK)
            ++taken;
        EXPECT_EQ(taken, 15);
    }
    const std::string log = capture.Take();
    size_t lines = 0;
    for (size_t at = log.find("does not take its messages"); at != std::string::npos;
         at = log.find("does not take its messages", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
}

TEST(NetLimits, APeerOwnsAtMostMaxPeerGroups) {
    Host host;
    ASSERT_TRUE(host.Open(8));
    RawPeer greedy;
    ASSERT_TRUE(greedy.Join(host));
    uint32_t made = 0, refused = 0;
    ASSERT_TRUE(greedy.MakeMany("Band", DPPLAYERTYPE_GROUP, MaxPeerGroups + 8, &made, &refused));
    EXPECT_EQ(made, MaxPeerGroups);
    EXPECT_EQ(refused, 8u);
    // The others are not held to its count, and its groups stay.
    uint32_t groups = 0;
    ASSERT_EQ(host.dp.EnumGroups(nullptr, CountOne, &groups, DPENUMPLAYERS_REMOTE), DP_OK);
    EXPECT_EQ(groups, MaxPeerGroups);
    DPID id = 0;
    for (uint32_t i = 0; i < MaxPeerGroups; ++i)
        ASSERT_EQ(host.dp.CreateGroup(&id, "Mine", nullptr, 0, 0), DP_OK) << i;
    EXPECT_EQ(host.dp.CreateGroup(&id, "OneTooMany", nullptr, 0, 0), DPERR_ACCESSDENIED);
    EXPECT_EQ(host.dp.CreatePlayer(&id, "Later", nullptr, nullptr, 0, 0), DP_OK);
    RawPeer next;
    EXPECT_TRUE(next.Join(host));
}

TEST(NetLimits, AConnectionWithoutAHelloIsClosedEvenWhenItTrickles) {
    LimitsScope limits({4096, 16u << 20, 64, 300});
    struct Case {
        const char *what;
        int byteEveryMs; // 0: silent
    } cases[] = {{"silent", 0}, {"a byte every 40 ms", 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        ASSERT_TRUE(host.Open(8));
        testing::internal::CaptureStderr();
        RawPeer slow;
        ASSERT_TRUE(slow.Connect(host.dp));
        const std::vector<uint8_t> hello = RawPeer::Hello(host.instance);
        const auto start = Clock::now();
        bool closed = false;
        // The hello would take longer than the time-out; the host must not wait for it.
        for (size_t i = 0; i < hello.size() && !closed && MsSince(start) < 5000; ++i) {
            if (c.byteEveryMs > 0 && send(slow.fd, &hello[i], 1, MSG_NOSIGNAL) != 1)
                break;
            closed = slow.ClosedWithin(c.byteEveryMs > 0 ? c.byteEveryMs : 100);
        }
        // Had the host waited for the whole hello, it would have welcomed the peer instead.
        closed = closed || slow.ClosedWithin(2000);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(closed);
        EXPECT_NE(log.find("said no hello within 300 ms"), std::string::npos) << log;
        DPSESSIONDESC2 desc{};
        desc.size = sizeof desc;
        ASSERT_EQ(host.dp.GetSessionDesc(&desc), DP_OK);
        EXPECT_EQ(desc.currentPlayers, 1u);
    }
}

TEST(NetLimits, APeerAttachesAtMostMaxPeerDataInAll) {
    Host host;
    ASSERT_TRUE(host.Open(8));
    RawPeer greedy;
    ASSERT_TRUE(greedy.Join(host));
    // Steps on one peer's players and groups: what each asks, and the answer.
    const uint32_t half = MaxPeerData / 2;
    struct Step {
        const char *what;
        ChangeOp op;
        uint32_t type;
        int subject; // the step whose player or group it changes (-1: a new one)
        uint32_t size;
        HRESULT result;
    } steps[] = {
        {"a group with all of it", ChangeOp::CreatePlayer, DPPLAYERTYPE_GROUP, -1, MaxPeerData,
         DP_OK},
        {"another group with a byte more", ChangeOp::CreatePlayer, DPPLAYERTYPE_GROUP, -1, 1,
         DPERR_ACCESSDENIED},
        {"a group without data", ChangeOp::CreatePlayer, DPPLAYERTYPE_GROUP, -1, 0, DP_OK},
        {"that group's data, a byte", ChangeOp::SetData, DPPLAYERTYPE_GROUP, 2, 1,
         DPERR_ACCESSDENIED},
        {"the first group down to half", ChangeOp::SetData, DPPLAYERTYPE_GROUP, 0, half, DP_OK},
        {"a player with the other half", ChangeOp::CreatePlayer, DPPLAYERTYPE_PLAYER, -1, half,
         DP_OK},
        {"the first group a byte over half", ChangeOp::SetData, DPPLAYERTYPE_GROUP, 0, half + 1,
         DPERR_ACCESSDENIED},
        {"the player's data given up", ChangeOp::SetData, DPPLAYERTYPE_PLAYER, 5, 0, DP_OK},
        {"the empty group's data, the other half", ChangeOp::SetData, DPPLAYERTYPE_GROUP, 2, half,
         DP_OK},
    };
    std::vector<DPID> ids;
    uint32_t request = 1;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        DPID made = 0;
        const DPID subject = s.subject < 0 ? 0 : ids[size_t(s.subject)];
        EXPECT_EQ(greedy.Asked(s.op, subject, 0, request++, s.type, std::vector<uint8_t>(s.size, 7),
                               &made),
                  s.result);
        ids.push_back(made);
    }
    // The others are not held to its count.
    DPID ours = 0;
    const std::vector<uint8_t> all(MaxPeerData, 1);
    EXPECT_EQ(host.dp.CreateGroup(&ours, "Ours", all.data(), MaxPeerData, 0), DP_OK);
    EXPECT_EQ(host.dp.SetPlayerData(host.hero, all.data(), 1, 0), DPERR_ACCESSDENIED);
}

TEST(NetLimits, APeerMakesAtMostMaxPeerMembersMemberships) {
    Host host;
    ASSERT_TRUE(host.Open(0));
    DPID ours = 0;
    ASSERT_EQ(host.dp.CreateGroup(&ours, "Ours", nullptr, 0, 0), DP_OK);
    RawPeer greedy;
    ASSERT_TRUE(greedy.Join(host));
    std::vector<DPID> players, groups;
    uint32_t request = 1;
    // Each of its players in each of its groups.
    const uint32_t made = greedy.MakeAllMemberships(&request, &players, &groups);
    ASSERT_EQ(made, MaxPeerMembers);
    // One more is refused, wherever it would be; one it has is no more.
    EXPECT_EQ(greedy.Asked(ChangeOp::AddPlayerToGroup, ours, players[0], request++),
              DPERR_ACCESSDENIED);
    EXPECT_EQ(greedy.Asked(ChangeOp::AddPlayerToGroup, groups[0], players[0], request++), DP_OK);
    // Those that others make in its groups are theirs.
    EXPECT_EQ(host.dp.AddPlayerToGroup(groups[0], host.hero), DP_OK);
    // One given up makes room for another.
    EXPECT_EQ(greedy.Asked(ChangeOp::DeletePlayerFromGroup, groups[0], players[0], request++),
              DP_OK);
    EXPECT_EQ(greedy.Asked(ChangeOp::AddPlayerToGroup, ours, players[0], request++), DP_OK);
}

TEST(NetLimits, TheWelcomeOfAFullSessionAtTheGamesPlayerLimitIsSmall) {
    // The game's player limit of 3: the host without a player and two members with one each,
    // each attaching all it may (groups with the longest names, all its data, parents, owners
    // and memberships), leave the joiner the last place.
    Host host;
    ASSERT_TRUE(host.Open(3));
    ASSERT_EQ(host.dp.DestroyPlayer(host.hero), DP_OK);
    DirectPlay a, b;
    DPID pa = 0, pb = 0;
    ASSERT_EQ(JoinHost(a, host), DP_OK);
    ASSERT_EQ(JoinHost(b, host), DP_OK);
    ASSERT_EQ(a.CreatePlayer(&pa, "A", nullptr, nullptr, 0, 0), DP_OK);
    ASSERT_EQ(b.CreatePlayer(&pb, "B", nullptr, nullptr, 0, 0), DP_OK);
    const std::string name(MaxNameLength, 'n');
    const std::vector<uint8_t> data(MaxMessageSize, 3);
    for (DirectPlay *owner : {&host.dp, &a, &b}) {
        std::vector<DPID> groups;
        for (uint32_t i = 0; i < MaxPeerGroups; ++i) {
            // All it asks for; what passes its bounds is refused.
            groups.push_back(0);
            if (owner->CreateGroup(&groups.back(), name.c_str(), data.data(), uint32_t(data.size()),
                                   0) != DP_OK) {
                ASSERT_EQ(owner->CreateGroup(&groups.back(), name.c_str(), nullptr, 0, 0), DP_OK);
            }
        }
        for (size_t i = 1; i < groups.size(); ++i) {
            ASSERT_EQ(owner->AddGroupToGroup(groups[0], groups[i]), DP_OK);
            ASSERT_EQ(owner->SetGroupOwner(groups[i], pa), DP_OK);
        }
        for (DPID g : groups)
            for (DPID p : {pa, pb})
                owner->AddPlayerToGroup(g, p);
    }
    // The joiner counts its welcome's bytes up to the answer that follows it.
    RawPeer joiner;
    Frame f;
    ASSERT_TRUE(joiner.Join(host, &f));
    size_t bytes = RawPeer::Encoded(f).size();
    ASSERT_TRUE(joiner.Send(RawPeer::Ask(ChangeOp::DestroyPlayer, 0, 0, 77)));
    uint32_t entries = uint32_t(f.players.size());
    const auto start = Clock::now();
    while (MsSince(start) < 5000) {
        Frame next;
        ASSERT_TRUE(joiner.Next(&next));
        bytes += RawPeer::Encoded(next).size();
        if (next.kind == FrameKind::Answer && next.b == 77)
            break;
        entries += next.op == ChangeOp::CreatePlayer;
    }
    EXPECT_EQ(entries, 3 * MaxPeerGroups + 2);
    EXPECT_LE(bytes, 300u * 1000u) << bytes << " bytes";
}

} // namespace
