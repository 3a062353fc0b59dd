// What one joined peer may do to the others, over 127.0.0.1: players per peer.

#include "net_peer_fixture.h"

#include <memory>
#include <thread>

using namespace netpeer;

namespace {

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
    // Takes the player's messages until an application message comes (for at most 5 s); the
    // system messages before it in *system.
    bool WaitMessage(std::string *data, std::vector<uint32_t> *system) {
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
            if (from != DPID_SYSMSG) {
                data->assign(reinterpret_cast<char *>(buf.data()), size);
                return true;
            }
            DPMSG_SYSTEM m;
            std::memcpy(&m, buf.data(), sizeof m);
            system->push_back(m.type);
        }
        return false;
    }
};

TEST(NetSession, APeerOwnsAtMostMaxPeerPlayers) {
    Host host;
    ASSERT_TRUE(host.Open(0));
    RawPeer greedy;
    ASSERT_TRUE(greedy.Join(host));
    const uint32_t asked = MaxSessionPlayers - 1;
    for (uint32_t i = 1; i <= asked; ++i)
        ASSERT_TRUE(greedy.Send(RawPeer::MakePlayer("Crowd", DPPLAYERTYPE_PLAYER, i)));
    uint32_t made = 0, refused = 0;
    for (uint32_t i = 1; i <= asked; ++i) {
        Frame answer;
        ASSERT_TRUE(greedy.Next(FrameKind::Answer, &answer)) << i;
        made += HRESULT(answer.a) == DP_OK;
        refused += HRESULT(answer.a) == DPERR_ACCESSDENIED;
    }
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

} // namespace
