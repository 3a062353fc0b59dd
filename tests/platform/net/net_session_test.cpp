// What one joined peer may do to the others, over 127.0.0.1: the welcome of a large session,
// players per peer, joined peers that fall silent, rejoins from a third party, and who may
// move players and groups in and out of groups.

#include "net_peer_fixture.h"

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
    // The game's own player limit: the host's player, the peer's place and the joiner.
    Host host;
    ASSERT_TRUE(host.Open(3));
    DirectPlay greedy;
    ASSERT_EQ(JoinHost(greedy, host), DP_OK);
    const std::vector<uint8_t> data(MaxMessageSize, 0x5A);
    for (int i = 0; i < 2; ++i) {
        DPID band = 0;
        ASSERT_EQ(greedy.CreateGroup(&band, "Band", data.data(), uint32_t(data.size()), 0), DP_OK);
    }
    ExpectWelcomed(host, 1, 2);
}

TEST(NetSession, ThousandsOfMembershipsDoNotKeepJoinersOut) {
    // Every peer's change reaches every other: the queues take them all.
    LimitsScope limits({1u << 20, 256u << 20, 64, 5000});
    Host host;
    ASSERT_TRUE(host.Open(0));
    // Five owners of sixteen players each; one peer puts all eighty in each of its 64 groups.
    std::vector<DPID> players{host.hero};
    for (uint32_t i = 1; i < MaxPeerPlayers; ++i) {
        players.push_back(0);
        ASSERT_EQ(host.dp.CreatePlayer(&players.back(), "H", nullptr, nullptr, 0, 0), DP_OK);
    }
    std::vector<std::unique_ptr<DirectPlay>> peers;
    for (int p = 0; p < 4; ++p) {
        peers.push_back(std::make_unique<DirectPlay>());
        ASSERT_EQ(JoinHost(*peers.back(), host), DP_OK);
        for (uint32_t i = 0; i < MaxPeerPlayers; ++i) {
            players.push_back(0);
            ASSERT_EQ(peers.back()->CreatePlayer(&players.back(), "P", nullptr, nullptr, 0, 0),
                      DP_OK);
        }
    }
    DirectPlay &greedy = *peers[0];
    uint32_t memberships = 0;
    for (uint32_t g = 0; g < MaxPeerGroups; ++g) {
        DPID group = 0;
        ASSERT_EQ(greedy.CreateGroup(&group, "G", nullptr, 0, 0), DP_OK);
        for (DPID player : players) {
            ASSERT_EQ(greedy.AddPlayerToGroup(group, player), DP_OK);
            ++memberships;
        }
    }
    ASSERT_GT(memberships, MaxListEntries);
    const uint32_t entries = uint32_t(players.size()) + MaxPeerGroups;
    ExpectWelcomed(host, uint32_t(players.size()), MaxPeerGroups);

    // A peer that speaks the frames as they stand is welcomed too, and told of every player,
    // group and membership.
    RawPeer raw;
    ASSERT_TRUE(raw.Join(host));
    uint32_t made = 0, added = 0;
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

// A host that hands its session on, a peer of the layer's own that joined first (so it would
// be the next host), and a peer of our own with a player that learnt the first one's listening
// port from its welcome.
struct Migrating {
    Host host;
    Guest first;
    RawPeer raw;
    Frame welcome;
    PeerRecord firstPeer;
    DPID mine = 0;

    bool Start() {
        if (!host.Open(0, DPSESSION_MIGRATEHOST) || !first.Join(host) ||
            !raw.Join(host, &welcome) || raw.Make("Raw", DPPLAYERTYPE_PLAYER, 1, &mine) != DP_OK)
            return false;
        for (const PeerRecord &p : welcome.peers)
            if (p.id != welcome.b)
                firstPeer = p;
        // The first peer knows of the other once it has heard of its player.
        return firstPeer.port != 0 &&
               WaitSystem(first.dp, first.player, first.event, DPSYS_CREATEPLAYERORGROUP);
    }
    // The rejoin a peer sends to the next host, naming itself.
    std::vector<uint8_t> Rejoin() const {
        Frame f;
        f.kind = FrameKind::Rejoin;
        f.a = welcome.a;
        f.instance = host.instance;
        return RawPeer::Encoded(f);
    }
};

TEST(NetSession, ARejoinDoesNotSplitAPeerOffALiveHost) {
    Limits l;
    l.helloMs = 300;
    LimitsScope limits(l);
    Migrating s;
    ASSERT_TRUE(s.Start());
    // A third party on the first peer's listening port names the session and a known peer.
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
    Migrating s;
    ASSERT_TRUE(s.Start());
    // The peer of our own saw the host go before the first peer did.
    RawPeer rejoined;
    ASSERT_TRUE(rejoined.ConnectTo(uint16_t(s.firstPeer.port)));
    ASSERT_TRUE(rejoined.Send(s.Rejoin()));
    const auto start = Clock::now();
    while (s.first.dp.AcceptCalls() == 0 && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(rejoined.ClosedWithin(100));
    s.host.dp.Close();
    ASSERT_TRUE(WaitSystem(s.first.dp, s.first.player, s.first.event, DPSYS_HOST));
    // The new host speaks with it as the peer it named.
    Frame m;
    m.kind = FrameKind::Message;
    m.a = s.mine;
    m.c = s.first.player;
    m.data = {'b', 'a', 'c', 'k'};
    ASSERT_TRUE(rejoined.Send(RawPeer::Encoded(m)));
    std::string got;
    std::vector<uint32_t> system;
    ASSERT_TRUE(s.first.WaitMessage(&got, &system));
    EXPECT_EQ(got, "back");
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
        {"the owner's player out of its group", ChangeOp::DeletePlayerFromGroup, team,
         owner.player, DPERR_ACCESSDENIED},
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
