// The network service over 127.0.0.1: hosting, enumeration, joining, players, messages, the
// session's ends, the receive thread, the texts and the flag tables.

#include "net_fixture.h"
#include "platform/net/net.h"
#include "platform/net/net_frame.h"

#include <cstring>
#include <set>
#include <thread>

using namespace nettest;

namespace {

// NetService_SessionFlags turns this into the layer's 0x0004, as the flag table test shows.
constexpr uint32_t kMigrate = NET_SESSION_MIGRATEHOST; // service bit 0x80

// A host and a peer on one port. The players come first, so the services (and their receive
// threads) end before them.
struct Pair {
    std::unique_ptr<Player> hero, guard;
    // Must stay above host and peer: members are initialised in the order of their declaration,
    // and both services open on this port.
    uint16_t port = FreeUdpPort();
    std::unique_ptr<NetService> host = OpenService(port);
    std::unique_ptr<NetService> peer = OpenService(port);

    // Hosts a session with the host's player "HeroA" (a buffer of heroBuffer bytes), joins it
    // and makes the peer's player guardName. False when a step fails.
    bool Start(int32_t maxPlayers, uint32_t flags, uint32_t heroBuffer = 10240,
               const char *guardName = "Guard") {
        if (host->HostSession("Corvath On-line", maxPlayers, flags) != NET_OK)
            return false;
        // The host's player is made before the peer joins, so it is there to be told when the
        // guard appears.
        hero = MakePlayer(*host, "HeroA", heroBuffer);
        if (!hero->handle || JoinFirst(*peer) != NET_OK)
            return false;
        guard = MakePlayer(*peer, guardName);
        return guard->handle != nullptr;
    }
    // The peer goes first, so it leaves a session that still has its host and no loss or migration
    // starts. Tests that have closed one side themselves call this too, so closing a closed
    // service must be harmless.
    void Close() {
        peer->Close();
        host->Close();
    }
};

TEST(NetService, HostJoinMessagesBothWaysAndToAll) {
    Pair s;
    // The steps of Pair::Start are done by hand so that the listing can be checked on the way. The
    // players here are locals that go before the services, so the Close at the end is needed to
    // stop the receive threads first.
    ASSERT_EQ(s.host->HostSession("Corvath On-line", 3, 0), NET_OK);
    auto hero = MakePlayer(*s.host, "HeroA");
    ASSERT_NE(hero->handle, nullptr);

    int32_t count = 0;
    NetSessionEntry *list = s.peer->EnumSessions(&count, 2000, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].name, "Corvath On-line");
    // Copied out because the list is freed before the join uses it.
    net::GUID instance = list[0].instance;
    delete[] list;
    ASSERT_EQ(s.peer->JoinSession(&instance, 0), NET_OK);
    auto guard = MakePlayer(*s.peer, "Guard");
    ASSERT_NE(guard->handle, nullptr);

    Received r;
    // Handlers run on the service's receive thread, not in the call that caused the event, so each
    // result has to be waited for.
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    EXPECT_EQ(r.id, NetPlayer_Id(guard->handle));
    EXPECT_EQ(r.data,
              std::string("Player 'Guard' joined the session, now there are 2 players!\n") + '\0');

    // Both ways.
    ASSERT_EQ(NetPlayer_Send(guard->handle, "hello", 5, NetPlayer_Id(hero->handle), 0), NET_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.id, NetPlayer_Id(guard->handle));
    // A player's message arrives with exactly the bytes sent; only the service's own event texts
    // carry a terminating zero.
    EXPECT_EQ(r.data, "hello");
    ASSERT_EQ(NetPlayer_Send(hero->handle, "back", 4, NetPlayer_Id(guard->handle), 0), NET_OK);
    ASSERT_TRUE(guard->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.data, "back");

    // To all players and to the server player (the host's player).
    ASSERT_EQ(NetPlayer_Send(hero->handle, "all", 3, NET_TO_ALLPLAYERS, 0), NET_OK);
    // WaitFor searches the whole record from its start, so the skip of 1 passes over "back" and
    // returns the guard's second message.
    ASSERT_TRUE(guard->WaitFor(NET_EV_MESSAGE, &r, 1));
    EXPECT_EQ(r.data, "all");
    ASSERT_EQ(NetPlayer_Send(guard->handle, "srv", 3, NET_TO_SERVERPLAYER, 0), NET_OK);
    // Again one is skipped: the first message hero recorded was "hello".
    ASSERT_TRUE(hero->WaitFor(NET_EV_MESSAGE, &r, 1));
    EXPECT_EQ(r.data, "srv");
    EXPECT_EQ(hero->Count(NET_EV_MESSAGE), 2u); // the sender of "all" did not get it

    // The names and flags as the session knows them.
    char *name = s.host->PlayerName(NetPlayer_Id(guard->handle));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Guard");
    std::free(name);
    uint32_t flags = 0;
    // The flags depend on the machine that asks. The host sees its own player as local and the
    // peer's player with no flag at all.
    EXPECT_EQ(NetPlayer_Flags(hero->handle, &flags), NET_OK);
    EXPECT_EQ(flags, NET_PLAYER_LOCAL);
    EXPECT_EQ(s.host->PlayerFlags(NetPlayer_Id(guard->handle), &flags), NET_OK);
    EXPECT_EQ(flags, 0u);
    int32_t players = 0;
    // No filter lists both players, and the two filters below split them: "Guard" is local to the
    // peer and "HeroA" remote. The caller frees each list with delete[].
    NetNameEntry *all = s.peer->EnumPlayers(&players, 0);
    EXPECT_EQ(players, 2);
    delete[] all;
    NetNameEntry *local = s.peer->EnumPlayers(&players, NET_ENUM_LOCAL);
    ASSERT_EQ(players, 1);
    EXPECT_EQ(local[0].name, "Guard");
    delete[] local;
    NetNameEntry *remote = s.peer->EnumPlayers(&players, NET_ENUM_REMOTE);
    ASSERT_EQ(players, 1);
    EXPECT_EQ(remote[0].name, "HeroA");
    delete[] remote;
    s.Close();
}

TEST(NetService, AsynchronousSendIsPendingThenComplete) {
    Pair s;
    ASSERT_TRUE(s.Start(3, 0));
    Player *hero = s.hero.get(), *guard = s.guard.get();
    uint32_t id = 0;
    // NET_PENDING is the good outcome of an asynchronous send, not a failure. The id filled in
    // here names the message for the later cancel.
    ASSERT_EQ(NetPlayer_SendEx(guard->handle, "async", 5, NetPlayer_Id(hero->handle), 7, 0, &id,
                               NET_MSG_ASYNC),
              NET_PENDING);
    Received r;
    // The completion goes to the sender's handler, the message itself to the receiver's.
    ASSERT_TRUE(guard->WaitFor(NET_EV_SENDCOMPLETE, &r));
    EXPECT_EQ(r.data, std::string("Asynchronous send complete!") + '\0');
    ASSERT_TRUE(hero->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.data, "async");
    // It is sent: nothing is left to cancel.
    EXPECT_EQ(NetPlayer_CancelMessage(guard->handle, id), NET_CANTCANCEL);
    s.Close();
}

TEST(NetService, OfNineHostsEightAreListed) {
    const uint16_t port = FreeUdpPort();
    std::vector<std::unique_ptr<NetService>> hosts;
    // All nine services open on the same port within one process, so a single enumeration reaches
    // them all and has to stop at eight.
    for (int i = 0; i < 9; ++i) {
        hosts.push_back(OpenService(port));
        char name[32];
        std::snprintf(name, sizeof name, "Session %d", i);
        ASSERT_EQ(hosts.back()->HostSession(name, 3, 0), NET_OK);
    }
    auto peer = OpenService(port);
    int32_t count = 0;
    NetSessionEntry *list = peer->EnumSessions(&count, 2000, 0);
    EXPECT_EQ(count, 8);
    delete[] list;
    peer->Close();
    for (auto &h : hosts)
        h->Close();
    // Every service has been closed by now, so the shared port must have been let go by all ten.
    EXPECT_TRUE(UdpFree(port));
}

TEST(NetService, FullSessionIsCodeOne) {
    Pair s;
    // The host's and the peer's player fill a session of two.
    ASSERT_TRUE(s.Start(2, 0));
    // A third player: the session is full.
    auto third = MakePlayer(*s.peer, "Rider");
    EXPECT_EQ(third->handle, nullptr);
    // The null handle says only that no player was made; the reason is in the last result, which
    // converts to code 1.
    EXPECT_EQ(NetService_ResultCode(NetService_LastResult()), NET_ACCESSDENIED);
    // A third machine: full sessions are not listed, and joining one is refused.
    auto late = OpenService(s.port);
    // Starts at -1, so the 0 below shows that the call wrote the count even though it returned no
    // list.
    int32_t count = -1;
    EXPECT_EQ(late->EnumSessions(&count, 2000, 0), nullptr);
    EXPECT_EQ(count, 0);
    // The flag 0x01 makes the full session appear in the list. Without it JoinFirst would return
    // -1 for an empty list and never try to join.
    EXPECT_EQ(JoinFirst(*late, 0x01), NET_CANTJOIN);
    EXPECT_EQ(NetService_ResultCode(NetService_LastResult()), NET_ACCESSDENIED);
    late->Close();
    s.Close();
}

TEST(NetService, TheLastResultIsTheCallingThreadsOwn) {
    Pair s;
    ASSERT_TRUE(s.Start(2, 0));
    auto third = MakePlayer(*s.peer, "Rider");
    ASSERT_EQ(third->handle, nullptr);
    // Kept from the refused third player, before the other thread makes its own call.
    const net::HRESULT refused = NetService_LastResult();
    // Another thread's call with another answer (a receive: a message or none) leaves it.
    net::HRESULT other = refused;
    // The receive may succeed or find no message; either answer differs from the refusal. As other
    // starts equal to refused, the check below also fails if the thread stores nothing new.
    std::thread receiver([&] {
        uint8_t data[64];
        uint32_t size = sizeof data, from = 0;
        NetPlayer_Receive(s.guard->handle, data, &size, &from, 0);
        other = NetService_LastResult();
    });
    // The join must come before other is read, since the thread writes it without a lock.
    receiver.join();
    EXPECT_NE(other, refused);
    EXPECT_EQ(NetService_LastResult(), refused);
    EXPECT_EQ(NetService_ResultCode(refused), NET_ACCESSDENIED);
    s.Close();
}

TEST(NetService, JoinsRefusedNameTheLayerErrorInTheTexts) {
    Pair s;
    // Service bit 0x20: joins disabled.
    ASSERT_EQ(s.host->HostSession("Closed", 3, 0x20), NET_OK);
    // Listed only when all sessions are asked for (service bit 0x01).
    EXPECT_EQ(JoinFirst(*s.peer), -1);
    // The join fails with a service code that says only what could not be done; the layer's reason
    // is read from the last result.
    EXPECT_EQ(JoinFirst(*s.peer, 0x01), NET_CANTJOIN);
    EXPECT_EQ(NetService_LastResult(), net::DPERR_NONEWPLAYERS);
    // The code passed in picks only the opening words. The part in brackets comes from the last
    // result, here still that of the refused join, which is why a hosting text names a joining
    // error.
    EXPECT_STREQ(NetService_ErrorText(NET_CANTHOST),
                 "A new session cannot be hosted (DPERR_NONEWPLAYERS - The session is not "
                 "accepting any new players).");
    // Hosting twice on one connection fails too.
    EXPECT_EQ(s.host->HostSession("Again", 3, 0), NET_CANTHOST);
    s.Close();
}

TEST(NetService, NewPlayersRefused) {
    Pair s;
    // Service bit 0x02: no new players.
    ASSERT_EQ(s.host->HostSession("NoPlayers", 3, 0x02), NET_OK);
    // The refusal covers the host's own player too. MakePlayer leaves the handler and buffer unset
    // when the handle is null.
    auto hero = MakePlayer(*s.host, "HeroA");
    EXPECT_EQ(hero->handle, nullptr);
    EXPECT_EQ(NetService_LastResult(), net::DPERR_NONEWPLAYERS);
    s.Close();
}

TEST(NetService, PlayerLeavingIsEventNine) {
    Pair s;
    ASSERT_TRUE(s.Start(3, 0));
    Player *hero = s.hero.get(), *guard = s.guard.get();
    // The peer's second player, which fills the session of three and is left behind when the guard
    // goes.
    auto scout = MakePlayer(*s.peer, "Scout");
    // The first creation hero was told of is the guard's; one is skipped to wait for Scout.
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, nullptr, 1));
    // Read before the destroy, after which the handle can no longer be asked.
    const uint32_t guardId = NetPlayer_Id(guard->handle);
    NetPlayer_Destroy(guard->handle);
    guard->handle = nullptr;
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_DESTROYPLAYERORGROUP, &r));
    EXPECT_EQ(r.id, guardId);
    EXPECT_EQ(r.data, std::string("Player 'Guard' quit the session!") + '\0');
    // The whole machine leaving takes its other player with it.
    s.peer->Close();
    // The guard's departure is the first such event, so one is skipped to reach Scout's. No
    // destroy was called for Scout; closing the peer's service was enough.
    ASSERT_TRUE(hero->WaitFor(NET_EV_DESTROYPLAYERORGROUP, &r, 1));
    EXPECT_EQ(r.data, std::string("Player 'Scout' quit the session!") + '\0');
    s.Close();
}

TEST(NetService, HostClosingLosesTheSession) {
    Pair s;
    ASSERT_TRUE(s.Start(3, 0));
    Player *guard = s.guard.get();
    // Read while the session is still up, to look for the same listener again after the close.
    const uint16_t sessionPort = s.host->Play()->SessionPort();
    ASSERT_NE(sessionPort, 0);
    // Shows that the listener can be found at all; without this the EXPECT_FALSE at the end would
    // prove nothing.
    EXPECT_TRUE(OwnTcpListener(sessionPort));
    s.host->Close();
    Received r;
    ASSERT_TRUE(guard->WaitFor(NET_EV_SESSIONLOST, &r));
    // The event concerns the session and no single player, so the id is 0.
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.data, std::string("Session lost!") + '\0');
    // The player's handle still exists after the loss, but a send through it is turned down.
    EXPECT_EQ(NetPlayer_Send(guard->handle, "x", 1, NET_TO_ALLPLAYERS, 0), NET_CANTSEND);
    s.Close();
    EXPECT_FALSE(OwnTcpListener(sessionPort));
    EXPECT_TRUE(UdpFree(s.port));
}

TEST(NetService, HostClosingWithMigrationMakesANewHost) {
    Pair s;
    ASSERT_TRUE(s.Start(3, kMigrate));
    Player *guard = s.guard.get();
    // The same close as in the previous test, but with the migration flag the guard gets
    // NET_EV_HOST in place of a lost session.
    s.host->Close();
    Received r;
    ASSERT_TRUE(guard->WaitFor(NET_EV_HOST, &r));
    EXPECT_EQ(r.data, std::string("You become the new host!") + '\0');
    // The old host's player leaves along with its machine. WaitFor searches the whole record, so
    // this does not depend on which of the two events came first.
    ASSERT_TRUE(guard->WaitFor(NET_EV_DESTROYPLAYERORGROUP, &r));
    EXPECT_EQ(r.data, std::string("Player 'HeroA' quit the session!") + '\0');
    NetCaps caps{};
    ASSERT_EQ(s.peer->GetCaps(&caps), NET_OK);
    EXPECT_TRUE(caps.flags & 0x080); // the layer's "is host" bit, converted
    // The new host's session can be found and joined.
    auto late = OpenService(s.port);
    // The newcomer uses the same port as before: the new host answers enumerations there, and a
    // place is free because HeroA has gone.
    ASSERT_EQ(JoinFirst(*late), NET_OK);
    auto rider = MakePlayer(*late, "Rider");
    ASSERT_NE(rider->handle, nullptr);
    // The guard was told of no creation before this one: HeroA was there before it joined, and its
    // own making is not reported to it.
    ASSERT_TRUE(guard->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    EXPECT_EQ(r.id, NetPlayer_Id(rider->handle));
    late->Close();
    s.Close();
}

TEST(NetService, MigrationMovesEveryPeerToTheNewHost) {
    Pair s;
    // Room for four, so that the third machine's player can come in beside HeroA and the guard.
    ASSERT_TRUE(s.Start(4, kMigrate));
    Player *guard = s.guard.get();
    // Joined after the peer, which is the order in which the host's role is passed on here: the
    // guard's machine gets it.
    auto third = OpenService(s.port);
    ASSERT_EQ(JoinFirst(*third), NET_OK);
    auto rider = MakePlayer(*third, "Rider");
    ASSERT_NE(rider->handle, nullptr);
    s.host->Close();
    ASSERT_TRUE(guard->WaitFor(NET_EV_HOST));
    // HeroA's departure tells that the change has reached the third machine too; only then is it
    // asked to send.
    ASSERT_TRUE(rider->WaitFor(NET_EV_DESTROYPLAYERORGROUP));
    // The two that are left still talk, through the new host.
    ASSERT_EQ(NetPlayer_Send(rider->handle, "still", 5, NetPlayer_Id(guard->handle), 0), NET_OK);
    Received r;
    ASSERT_TRUE(guard->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.data, "still");
    // One machine alone may take over. This is checked last, after a message has made its way
    // through the new session.
    EXPECT_EQ(rider->Count(NET_EV_HOST), 0u);
    third->Close();
    s.Close();
}

// A peer of our own on a raw socket: it joins the host's session, makes the player "Mute" and
// then neither speaks nor reads. The socket, or -1.
int MutePeer(NetService &host) {
    // On success the caller owns the socket and has to close it; on failure it is closed here.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer, so what the host sends backs up soon.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The session's own TCP port, taken from the host directly, so no enumeration is needed.
    a.sin_port = htons(host.Play()->SessionPort());
    net::DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        host.Play()->GetSessionDesc(&desc) != net::DP_OK) {
        close(fd);
        return -1;
    }
    net::Frame hello;
    hello.kind = net::FrameKind::Hello;
    hello.version = net::ProtocolVersion;
    // Must match the application that OpenService uses by default, and the instance below the
    // session that is running.
    hello.application = kTestApp;
    hello.instance = desc.instance;
    net::Frame make;
    make.kind = net::FrameKind::Request;
    make.op = net::ChangeOp::CreatePlayer;
    make.b = 1;
    make.d = net::DPPLAYERTYPE_PLAYER;
    make.name = "Mute";
    // Both frames are appended to one buffer, the greeting before the request, so the host knows
    // which session is meant before it is asked for a player.
    std::vector<uint8_t> bytes;
    net::EncodeFrame(hello, bytes);
    net::EncodeFrame(make, bytes);
    // A short send counts as failure, since half a frame would leave the host waiting for the
    // rest.
    if (send(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(NetService, SilentPeerIsDroppedWithKeepAlive) {
    // Shortened so that the drop comes well inside the 5 seconds WaitFor allows. The setting
    // belongs to the whole process, which is why it is put back at the end.
    net::SetKeepAliveTimeout(300);
    auto host = OpenService(FreeUdpPort());
    // Service bit 0x40: keep-alive.
    ASSERT_EQ(host->HostSession("KeepAlive", 3, 0x40), NET_OK);
    auto hero = MakePlayer(*host, "HeroA");
    int fd = MutePeer(*host);
    ASSERT_GE(fd, 0);
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    // The socket is still open at this point and is closed only afterwards, so it is the silence
    // and not a broken connection that removes the player.
    ASSERT_TRUE(hero->WaitFor(NET_EV_DESTROYPLAYERORGROUP, &r));
    EXPECT_EQ(r.data, std::string("Player 'Mute' quit the session!") + '\0');
    close(fd);
    host->Close();
    net::SetKeepAliveTimeout(net::DefaultKeepAliveMs);
}

TEST(NetService, DestroyingAPlayerCancelsOnlyItsOwnQueuedSends) {
    auto host = OpenService(FreeUdpPort());
    ASSERT_EQ(host->HostSession("Backlog", 3, 0), NET_OK);
    // Two senders on one machine share the queue towards the mute peer, so cancelling by sender
    // can be told from emptying the queue.
    auto hero = MakePlayer(*host, "HeroA");
    auto other = MakePlayer(*host, "Other");
    int fd = MutePeer(*host);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP));
    Received made;
    // Other was made after HeroA, so the first player it sees appear is "Mute", and the event's id
    // is the address for the sends.
    ASSERT_TRUE(other->WaitFor(NET_EV_CREATEPLAYERORGROUP, &made));
    const uint32_t mute = made.id;
    // More than the socket holds: the rest waits in the host's send queue.
    const std::vector<uint8_t> big(60000, 1);
    // Sixty rounds of two messages of 60,000 bytes make 7,200,000 bytes for a peer that reads
    // nothing. NET_OK here means accepted for sending, not delivered.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(NetPlayer_Send(hero->handle, big.data(), uint32_t(big.size()), mute, 0), NET_OK);
        ASSERT_EQ(NetPlayer_Send(other->handle, big.data(), uint32_t(big.size()), mute, 0), NET_OK);
    }
    // Saved before the destroy, because the queue is asked for this sender again afterwards.
    const uint32_t heroId = NetPlayer_Id(hero->handle);
    uint32_t before = 0, after = 0, bytes = 0;
    ASSERT_EQ(NetPlayer_SendQueue(other->handle, 0, &before, &bytes), NET_OK);
    // A real backlog is needed first; otherwise "still more than 10" below would say nothing.
    ASSERT_GT(before, 10u);
    NetPlayer_Destroy(hero->handle);
    hero->handle = nullptr;
    // The other player's sends wait on; of the destroyed one's, only a frame already partly on
    // the wire is left.
    ASSERT_EQ(NetPlayer_SendQueue(other->handle, 0, &after, &bytes), NET_OK);
    EXPECT_GT(after, 10u);
    uint32_t left = 0;
    // Asked of the service by id, as the player's handle is gone.
    ASSERT_EQ(host->SendQueue(heroId, 0, &left, &bytes), NET_OK);
    // One is allowed because a frame cut off in the middle of a TCP stream would leave the
    // receiver unable to find the next one.
    EXPECT_LE(left, 1u);
    close(fd);
    host->Close();
}

TEST(NetService, MessageLargerThanTheBufferIsDroppedNotStuck) {
    Pair s;
    // The host's player gets a buffer of 64 bytes, too small for the 100 sent below but large
    // enough for the message that announces the guard.
    ASSERT_TRUE(s.Start(3, 0, 64));
    Player *hero = s.hero.get(), *guard = s.guard.get();
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP));
    const std::string big(100, 'x');
    // The sender gets NET_OK: the limit is the receiver's buffer, which the sending side does not
    // check.
    ASSERT_EQ(NetPlayer_Send(guard->handle, big.data(), uint32_t(big.size()),
                             NetPlayer_Id(hero->handle), 0),
              NET_OK);
    // Sent second, so its arrival as the first recorded message shows that the large one was taken
    // out of the queue instead of blocking it.
    ASSERT_EQ(NetPlayer_Send(guard->handle, "small", 5, NetPlayer_Id(hero->handle), 0), NET_OK);
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.data, "small");
    EXPECT_EQ(hero->Count(NET_EV_MESSAGE), 1u);
    s.Close();
}

TEST(NetService, SystemTextsAreBoundedByTheBuffer) {
    Pair s;
    // The message (its record and the name) fits; the text made from it does not.
    ASSERT_TRUE(s.Start(3, 0, 64, "Guardian-of-the-gate"));
    Player *hero = s.hero.get();
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    // The text is cut to fill the buffer exactly: 63 characters up to "are" plus the terminating
    // zero make 64. The whole text would need 76.
    EXPECT_EQ(r.data,
              std::string("Player 'Guardian-of-the-gate' joined the session, now there are") +
                  '\0');
    s.Close();
}

TEST(NetService, GroupsAndTheirEvents) {
    Pair s;
    ASSERT_TRUE(s.Start(3, 0));
    Player *hero = s.hero.get(), *guard = s.guard.get();
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP));
    // Both groups are made on the peer and therefore belong to its machine, while hero follows the
    // events from the host.
    NetGroup *team = s.peer->CreateGroup("Team", 0);
    NetGroup *squad = s.peer->CreateGroup("Squad", 0);
    ASSERT_NE(team, nullptr);
    ASSERT_NE(squad, nullptr);
    EXPECT_EQ(NetGroup_AddPlayer(team, guard->handle), NET_OK);
    // A player of another machine has no handle here, so it is added by its id.
    EXPECT_EQ(NetGroup_AddPlayer(team, NetPlayer_Id(hero->handle)), NET_OK);
    EXPECT_EQ(NetGroup_AddGroup(team, squad), NET_OK);
    EXPECT_EQ(NetGroup_AddGroup(squad, team), NET_INVALIDPLAYER); // no group inside itself
    uint32_t parent = 0;
    EXPECT_EQ(NetGroup_Parent(squad, &parent), NET_OK);
    EXPECT_EQ(parent, team->id);

    // Names are looked up when a message is handled: the renaming waits for these.
    Received r;
    // The guard was added first, so one event is skipped to reach hero's own.
    ASSERT_TRUE(hero->WaitFor(NET_EV_ADDPLAYERTOGROUP, &r, 1));
    EXPECT_EQ(r.data, std::string("Player 'HeroA' added to group 'Team'!") + '\0');
    ASSERT_TRUE(hero->WaitFor(NET_EV_ADDGROUPTOGROUP, &r));
    EXPECT_EQ(r.data, std::string("Group 'Squad' added to group 'Team'!") + '\0');
    EXPECT_EQ(NetGroup_SetName(team, "Crew"), NET_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_SETPLAYERORGROUPNAME, &r));
    // This event carries both names, the one replaced and the new one.
    EXPECT_EQ(r.data, std::string("Group 'Team' name has changed in 'Crew'!") + '\0');

    // A message to the group reaches its members but the sender.
    ASSERT_EQ(NetPlayer_Send(guard->handle, "team", 4, team->id, 0), NET_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_MESSAGE, &r));
    EXPECT_EQ(r.data, "team");
    EXPECT_EQ(NetGroup_DeletePlayer(team, NetPlayer_Id(hero->handle)), NET_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_DELETEPLAYERFROMGROUP, &r));
    // The renaming has been handled by now, so the group goes by "Crew" in later texts.
    EXPECT_EQ(r.data, std::string("Player 'HeroA' deleted from group 'Crew'!") + '\0');
    uint32_t flags = 0;
    EXPECT_EQ(NetGroup_Flags(team, &flags), NET_OK);
    // The flag is local because the peer, whose handle is asked, made the group.
    EXPECT_EQ(flags, NET_GROUP_LOCAL);
    NetGroup_Destroy(squad);
    // Groups and players share this event; only the first word of the text tells them apart.
    ASSERT_TRUE(hero->WaitFor(NET_EV_DESTROYPLAYERORGROUP, &r));
    EXPECT_EQ(r.data, std::string("Group 'Squad' quit the session!") + '\0');
    s.Close();
}

TEST(NetService, CapsQueuesAndTheSessionsOtherEvents) {
    Pair s;
    ASSERT_TRUE(s.Start(3, 0));
    Player *hero = s.hero.get(), *guard = s.guard.get();
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP));
    NetCaps caps{};
    ASSERT_EQ(s.host->GetCaps(&caps), NET_OK);
    // Host, guaranteed messages, asynchronous sends and their cancelling, in service bits.
    EXPECT_EQ(caps.flags, 0x080u | 0x020u | 0x040u | 0x004u | 0x002u | 0x001u);
    // Guaranteed messages have the same capabilities as ordinary ones.
    EXPECT_EQ(caps.guaranteedFlags, caps.flags);
    EXPECT_EQ(caps.maxBufferSize, net::MaxMessageSize);
    ASSERT_EQ(NetPlayer_GetCaps(guard->handle, &caps), NET_OK);
    EXPECT_EQ(caps.flags & 0x080u, 0u); // the peer's player is not the host's

    // A player without a buffer keeps what it is sent.
    auto quiet = std::make_unique<Player>();
    // Made directly and not with MakePlayer, which would attach a buffer and a handler; without
    // them messages stay queued and can be counted.
    quiet->handle = s.host->CreateLocalPlayer("Quiet", 0);
    ASSERT_NE(quiet->handle, nullptr);
    ASSERT_TRUE(guard->WaitFor(NET_EV_CREATEPLAYERORGROUP)); // the peer knows of Quiet
    for (const char *m : {"one", "three"})
        ASSERT_EQ(NetPlayer_Send(guard->handle, m, uint32_t(std::strlen(m)),
                                 NetPlayer_Id(quiet->handle), 0),
                  NET_OK);
    uint32_t messages = 0, bytes = 0;
    // No handler will signal an arrival, so the count is polled, for at most 500 rounds of 10 ms
    // or about 5 seconds.
    for (int i = 0; i < 500 && NetPlayer_MessageCount(quiet->handle) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Nobody joined after Quiet was made: it holds the two messages only.
    EXPECT_EQ(NetPlayer_MessageCount(quiet->handle), 2u);
    ASSERT_EQ(NetPlayer_ReceiveQueue(quiet->handle, NetPlayer_Id(guard->handle), &messages, &bytes),
              NET_OK);
    EXPECT_EQ(messages, 2u);
    // The payloads alone are counted: 3 bytes of "one" and 5 of "three".
    EXPECT_EQ(bytes, 8u);
    // One byte less than the first message, "one", needs.
    char buf[2];
    uint32_t size = sizeof buf, from = 0;
    // A null buffer gives the general error, not "buffer too small", although a size is passed
    // with it.
    EXPECT_EQ(NetPlayer_Receive(quiet->handle, nullptr, &size, &from, 0), NET_GENERIC);
    EXPECT_EQ(NetPlayer_Receive(quiet->handle, buf, &size, &from, 0), NET_BUFFERTOOSMALL);
    // The failed call reports the length needed, so a caller can come back with a buffer of that
    // size.
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(s.peer->SendQueue(0, 0, &messages, &bytes), NET_OK);

    // The session's description, a player's data, a group's owner.
    ASSERT_EQ(s.host->SetSessionDesc("Renamed", 3, 0), NET_OK);
    Received r;
    ASSERT_TRUE(guard->WaitFor(NET_EV_SETSESSIONDESC, &r));
    EXPECT_EQ(r.data, std::string("Session description has changed!") + '\0');
    EXPECT_EQ(s.peer->SetSessionDesc("Mine", 3, 0), NET_CANTSETSESSION); // only the host
    // Done through Play(), the layer under the service, as is the change of owner below; the
    // service still has to report both as events.
    ASSERT_EQ(s.peer->Play()->SetPlayerData(NetPlayer_Id(guard->handle), "d", 1, 0), net::DP_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_SETPLAYERORGROUPDATA, &r));
    EXPECT_EQ(r.data, std::string("Player 'Guard' data has changed!") + '\0');
    NetGroup *team = s.host->CreateGroup("Team", 0);
    ASSERT_NE(team, nullptr);
    ASSERT_EQ(s.host->Play()->SetGroupOwner(team->id, NetPlayer_Id(guard->handle)), net::DP_OK);
    ASSERT_TRUE(guard->WaitFor(NET_EV_GROUPOWNERCHANGED, &r));
    EXPECT_EQ(r.data, std::string("The owner of the group 'Team' has changed!") + '\0');
    ASSERT_EQ(NetPlayer_SetName(guard->handle, "Warden", 0), NET_OK);
    ASSERT_TRUE(hero->WaitFor(NET_EV_SETPLAYERORGROUPNAME, &r));
    // The change was made by the guard's own machine, and hero learns both the old and the new
    // name.
    EXPECT_EQ(r.data, std::string("Player 'Guard' name has changed in 'Warden'!") + '\0');
    // Only a player's own machine may rename it.
    EXPECT_EQ(s.host->Play()->SetPlayerName(NetPlayer_Id(guard->handle), "X", 0),
              net::DPERR_ACCESSDENIED);
    s.Close();
}

TEST(NetService, ANinthPlayerCannotBeMade) {
    const uint16_t port = FreeUdpPort();
    auto host = OpenService(port);
    // A maximum of 0 does not keep players out: eight are let in below, all with the same name.
    ASSERT_EQ(host->HostSession("Big", 0, 0), NET_OK);
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 8; ++i) {
        players.push_back(MakePlayer(*host, "P"));
        ASSERT_NE(players.back()->handle, nullptr);
    }
    EXPECT_EQ(host->CreateLocalPlayer("Ninth", 0), nullptr);
    // Not the "access denied" of a full session: the ninth player meets a limit other than the one
    // given when hosting.
    EXPECT_EQ(NetService_LastResult(), net::DPERR_OUTOFMEMORY);
    host->Close();
}

TEST(NetService, CloseEndsAWaitingReceiveThread) {
    // A long receive time-out: the thread waits on its players' events and its stop event.
    auto s = OpenService(FreeUdpPort(), 4000);
    ASSERT_EQ(s->HostSession("Idle", 3, 0), NET_OK);
    auto hero = MakePlayer(*s, "HeroA");
    // No time is measured. The test passes once both services have closed; a thread deaf to its
    // stop event would hold up the call.
    s->Close();
    // A time-out of 0 does not spin: the thread still answers its stop event.
    auto t = OpenService(FreeUdpPort(), 0);
    t->Close();
}

TEST(NetService, ConnectionsAndAddresses) {
    NetService s;
    int32_t count = 0;
    ASSERT_EQ(s.EnumConnections(&count, &kTestApp, 0), NET_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(s.ConnectionKind(0), NET_KIND_TCPIP);
    EXPECT_NE(s.ConnectionName(0), nullptr);
    // TCP/IP at index 0 is the only connection, so index 1 is already past the end and gives null.
    EXPECT_EQ(s.ConnectionName(1), nullptr);
    // Modem, IPX and serial connections are not offered: listing fails with a count of 0, and the
    // functions that build their addresses return null.
    EXPECT_EQ(s.EnumModems(&count), NET_ENUMFAILED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.ModemAddress(0, "555"), nullptr);
    EXPECT_EQ(s.IpxAddress(), nullptr);
    EXPECT_EQ(s.SerialAddress(1, 11, 1, 1, 1), nullptr);

    // The number of elements depends on the port: 0 adds none and leaves two elements, while 2300
    // is stored as a third.
    struct Case {
        uint16_t port;
        uint32_t elements;
    } cases[] = {{0, 2}, {2300, 3}};
    for (const Case &c : cases) {
        void *address = s.TcpIpAddress("127.0.0.1", c.port);
        ASSERT_NE(address, nullptr);
        uint32_t elements = 0;
        net::DirectPlayLobby lobby;
        EXPECT_EQ(lobby.EnumAddress(
                      [](const net::GUID &, uint32_t, const void *, void *n) {
                          // The lambda captures nothing, so it can serve as a plain callback; the
                          // counter reaches it through the user pointer. Returning true asks for
                          // the next element.
                          ++*static_cast<uint32_t *>(n);
                          return true;
                      },
                      address, net::AddressSize(address), &elements),
                  net::DP_OK);
        EXPECT_EQ(elements, c.elements) << c.port;
        std::free(address);
    }
    // Without listed connections nothing opens.
    NetService fresh;
    void *address = fresh.TcpIpAddress("", 0);
    // InitConnection relies on an earlier EnumConnections on the same service, and this one has
    // made none.
    EXPECT_EQ(fresh.InitConnection(address, 0), NET_ENUMFAILED);
    std::free(address);
}

TEST(NetService, ErrorTexts) {
    // These codes have a fixed text. A code outside the table is printed in hexadecimal as 32
    // unsigned bits: 23 becomes 0x00000017 and -1 becomes 0xFFFFFFFF.
    struct Case {
        int32_t code;
        const char *text;
    } fixed[] = {
        {0, "The request completed successfully."},
        {1, "The session is full (DPERR_ACCESSDENIED)."},
        {2, "The supplied buffer is not large enough to contain the requested data "
            "(DPERR_BUFFERTOOSMALL)."},
        {3, "The service provider connection was reset while data was being sent "
            "(DPERR_CONNECTIONLOST)."},
        {4, "An undefined error condition occurred (DPERR_GENERIC)."},
        {5, "The DirectPlay object pointer is invalid (DPERR_INVALIDOBJECT)."},
        {6, "One or more of the parameters passed to the method are invalid "
            "(DPERR_INVALIDPARAMS)."},
        {7, "The ID is not recognized as a valid ID for this game session "
            "(DPERR_INVALID{GROUP,PLAYER})."},
        {8, "There is insufficient memory to perform the requested operation."},
        {9, "There are no messages in the receive queue (DPERR_NOMESSAGES)."},
        {10, "Not an error, an asynchronous send has reached the point where it is successfully "
             "queued (DPERR_PENDING)."},
        {23, "!!! NETSERVICE UNKNOWN ERROR !!! (0x00000017)"},
        {-1, "!!! NETSERVICE UNKNOWN ERROR !!! (0xFFFFFFFF)"},
    };
    for (const Case &c : fixed)
        EXPECT_STREQ(NetService_ErrorText(c.code), c.text) << c.code;

    // 11 to 22 carry the last result's text: after a failed join, DPERR_NOSESSIONS.
    NetService s;
    int32_t count = 0;
    s.EnumConnections(&count, &kTestApp, 0);
    // A free port without a host, so that the join below has no session to find.
    void *address = s.TcpIpAddress("127.0.0.1", FreeUdpPort());
    ASSERT_EQ(s.InitConnection(address, 0), NET_OK);
    std::free(address);
    net::GUID nowhere = {{1}};
    // This failure sets the last result that all the texts below quote.
    ASSERT_EQ(s.JoinSession(&nowhere, 0), NET_CANTJOIN);
    const char *layer = "DPERR_NOSESSIONS - There are no existing sessions for this game";
    // In the order of the codes, since the loop takes the entry at code - 11: code 11 reads the
    // first and code 22 the last of the twelve.
    const char *prefixes[] = {"Cannot proceed in enumeration",
                              "Cannot initialize communication link",
                              "The message could not be canceled",
                              "A new session cannot be hosted",
                              "Cannot join session",
                              "Cannot create player",
                              "Cannot create group",
                              "The capabilities have not been determined yet",
                              "Cannot check message queue",
                              "Cannot send message",
                              "Can't set player/group name",
                              "Cannot change the properties of the current session"};
    // No other service call may come between the failed join and this loop, as it could replace
    // the last result.
    for (int32_t code = 11; code <= 22; ++code)
        EXPECT_EQ(std::string(NetService_ErrorText(code)),
                  std::string(prefixes[code - 11]) + " (" + layer + ").")
            << code;
    s.Close();
}

TEST(NetService, LayerErrorTexts) {
    EXPECT_STREQ(NetService_DPErrorText(net::DPERR_SESSIONLOST),
                 "DPERR_SESSIONLOST - The connection to the session has been lost");
    EXPECT_STREQ(NetService_DPErrorText(net::DPERR_INVALIDPRIORITY),
                 "DPERR_INVALIDPRIORITY - The specified priority is not within the range of "
                 "allowed priorities, which is inclusively 0-65535");
    // Success is not in the table of errors, so it gets the text for unknown values.
    EXPECT_STREQ(NetService_DPErrorText(net::DP_OK),
                 "!!! DIRECTPLAY UNKNOWN ERROR !!! (0x00000000)");
    // All 57: "NAME - explanation", no full stop, each its own.
    std::set<std::string> seen;
    // The layer's errors are numbered from 1 in the low bits of a common base, so one loop reaches
    // them all.
    for (int32_t n = 1; n <= 57; ++n) {
        const std::string text = NetService_DPErrorText(net::DPERR_ErrorBase | n);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(text.rfind("DPERR_", 0), 0u) << text;
        EXPECT_NE(text.find(" - "), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 57u);
    // The first number past the table, which must fall back to the unknown text and not read
    // beyond the end.
    EXPECT_EQ(std::string(NetService_DPErrorText(net::DPERR_ErrorBase | 58)).rfind("!!!", 0), 0u);
}

TEST(NetService, ResultCodes) {
    // The conversion cannot be reversed: an invalid player and an invalid group both give 7. Layer
    // errors without a code of their own give 23, among them DPERR_OUTOFMEMORY and DPERR_PENDING,
    // although the texts have entries 8 and 10 for such cases.
    struct Case {
        net::HRESULT hr;
        int32_t code;
    } cases[] = {{net::DP_OK, 0},
                 {net::DPERR_ACCESSDENIED, 1},
                 {net::DPERR_BUFFERTOOSMALL, 2},
                 {net::DPERR_CONNECTIONLOST, 3},
                 {net::DPERR_GENERIC, 4},
                 {net::DPERR_INVALIDOBJECT, 5},
                 {net::DPERR_INVALIDPARAMS, 6},
                 {net::DPERR_INVALIDPLAYER, 7},
                 {net::DPERR_INVALIDGROUP, 7},
                 {net::DPERR_NOMESSAGES, 9},
                 {net::DPERR_OUTOFMEMORY, 23},
                 {net::DPERR_PENDING, 23},
                 {net::DPERR_SESSIONLOST, 23}};
    for (const Case &c : cases)
        EXPECT_EQ(NetService_ResultCode(c.hr), c.code) << std::hex << c.hr;
}

TEST(NetService, FlagTables) {
    using Fn = uint32_t (*)(uint32_t);
    // Each mapped bit is tried alone, and some rows test what is dropped. Session 0x10C gives 0,
    // since 0x04 and 0x08 have no counterpart and 0x100 lies above the low 8 bits. Session 0xFF
    // gives the sum of the six single results: 0x0002, 0x0001, 0x1000, 0x0020, 0x0040 and 0x0004
    // make 0x1067. Several player bits share a result, for example 0x0010 and 0x0040 both give
    // 0x100, so the way back cannot restore them.
    struct Case {
        Fn fn;
        uint32_t in, out;
    } cases[] = {
        // Session (low 8 bits).
        {NetService_SessionFlags, 0x01, 0x0002},
        {NetService_SessionFlags, 0x02, 0x0001},
        {NetService_SessionFlags, 0x10, 0x1000},
        {NetService_SessionFlags, 0x20, 0x0020},
        {NetService_SessionFlags, 0x40, 0x0040},
        {NetService_SessionFlags, 0x80, 0x0004},
        {NetService_SessionFlags, 0x10C, 0},
        {NetService_SessionFlags, 0xFF, 0x1067},
        // Players and messages.
        {NetService_PlayerFlags, 0x0002, 0x20},
        {NetService_PlayerFlags, 0x0004, 0x08},
        {NetService_PlayerFlags, 0x0008, 0x10},
        {NetService_PlayerFlags, 0x0010, 0x100},
        {NetService_PlayerFlags, 0x0040, 0x100},
        {NetService_PlayerFlags, 0x0080, 0x01},
        {NetService_PlayerFlags, 0x0100, 0x08},
        {NetService_PlayerFlags, 0x0200, 0x40},
        {NetService_PlayerFlags, 0x0400, 0x01},
        {NetService_PlayerFlags, 0x0800, 0x20},
        {NetService_PlayerFlags, 0x1000, 0x200},
        {NetService_PlayerFlags, 0x2021, 0},
        // Groups (low 8 bits).
        {NetService_GroupFlags, 0x02, 0x08},
        {NetService_GroupFlags, 0x04, 0x10},
        {NetService_GroupFlags, 0x102, 0x08},
        {NetService_GroupFlags, 0x01, 0},
        // Capabilities back.
        {NetService_CapsFromDP, 0x2000, 0x001},
        {NetService_CapsFromDP, 0x1000, 0x002},
        {NetService_CapsFromDP, 0x10000, 0x004},
        {NetService_CapsFromDP, 0x0100, 0x008},
        {NetService_CapsFromDP, 0x0008, 0x010},
        {NetService_CapsFromDP, 0x0020, 0x020},
        {NetService_CapsFromDP, 0x0040, 0x040},
        {NetService_CapsFromDP, 0x0002, 0x080},
        {NetService_CapsFromDP, 0x0010, 0x100},
        {NetService_CapsFromDP, 0x8000, 0x200},
        {NetService_CapsFromDP, 0x4000, 0x400},
        {NetService_CapsFromDP, 0x0080, 0x800},
        {NetService_CapsFromDP, 0x0001, 0},
        // Player and group flags back.
        {NetService_PlayerFlagsFromDP, 0x08, 0x20},
        {NetService_PlayerFlagsFromDP, 0x100, 0},
        {NetService_GroupFlagsFromDP, 0x08, 0x08},
        {NetService_GroupFlagsFromDP, 0x20, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << std::hex << c.in;
}

TEST(NetService, SerialOptions) {
    // Indexes 5 to 19 give line speeds from 110 to 256000, while 1 to 4 and most of 21 to 31 give
    // small values from 1 to 4. The gaps at 20, 23 and 27 and anything outside 1 to 31, negative
    // included, give 0.
    struct Case {
        int32_t index;
        uint32_t value;
    } cases[] = {{1, 1},      {21, 1},      {24, 1},      {31, 1},      {2, 2},      {22, 2},
                 {25, 2},     {30, 2},      {3, 3},       {26, 3},      {28, 3},     {4, 4},
                 {29, 4},     {5, 110},     {6, 300},     {7, 600},     {8, 1200},   {9, 2400},
                 {10, 4800},  {11, 9600},   {12, 14400},  {13, 19200},  {14, 38400}, {15, 56000},
                 {16, 57600}, {17, 115200}, {18, 128000}, {19, 256000}, {0, 0},      {20, 0},
                 {23, 0},     {27, 0},      {32, 0},      {-1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(NetService_SerialOption(c.index), c.value) << c.index;
}

TEST(NetService, SystemEventTable) {
    NetService s; // no session: names come from the messages
    // A player type of 1 makes the text say "Player", 2 makes it say "Group". The name of the
    // containing group comes out empty because there is no session to look it up in. The unknown
    // type 0x7777 gives event 3 and an empty text.
    struct Case {
        uint32_t type, playerType;
        const char *name, *newName;
        int32_t event;
        const char *text;
        // True where the event reports whom it is about: only joining and leaving hand back the
        // message's id.
        bool subject;
    } cases[] = {
        {net::DPSYS_ADDGROUPTOGROUP, 2, "Inner", "", 4, "Group 'Inner' added to group ''!", false},
        {net::DPSYS_ADDPLAYERTOGROUP, 1, "Ann", "", 5, "Player 'Ann' added to group ''!", false},
        {net::DPSYS_CREATEPLAYERORGROUP, 1, "Ann", "", 6,
         "Player 'Ann' joined the session, now there are 2 players!\n", true},
        {net::DPSYS_DELETEGROUPFROMGROUP, 2, "Inner", "", 7, "Group 'Inner' deleted from group ''!",
         false},
        {net::DPSYS_DELETEPLAYERFROMGROUP, 1, "Ann", "", 8, "Player 'Ann' deleted from group ''!",
         false},
        {net::DPSYS_DESTROYPLAYERORGROUP, 1, "Ann", "", 9, "Player 'Ann' quit the session!", true},
        {net::DPSYS_DESTROYPLAYERORGROUP, 2, "Team", "", 9, "Group 'Team' quit the session!", true},
        {net::DPSYS_HOST, 0, "", "", 10, "You become the new host!", false},
        {net::DPSYS_SENDCOMPLETE, 0, "", "", 11, "Asynchronous send complete!", false},
        {net::DPSYS_SESSIONLOST, 0, "", "", 12, "Session lost!", false},
        {net::DPSYS_GROUPOWNERCHANGED, 2, "Team", "", 13,
         "The owner of the group 'Team' has changed!", false},
        {net::DPSYS_SETPLAYERORGROUPDATA, 1, "Ann", "", 14, "Player 'Ann' data has changed!",
         false},
        {net::DPSYS_SETPLAYERORGROUPDATA, 2, "Team", "", 14, "Group 'Team' data has changed!",
         false},
        {net::DPSYS_SETPLAYERORGROUPNAME, 1, "Ann", "Bea", 15,
         "Player 'Ann' name has changed in 'Bea'!", false},
        {net::DPSYS_SETPLAYERORGROUPNAME, 2, "Team", "Crew", 15,
         "Group 'Team' name has changed in 'Crew'!", false},
        {net::DPSYS_SETSESSIONDESC, 0, "", "", 16, "Session description has changed!", false},
        {0x7777, 0, "", "", 3, "", false},
    };
    for (const Case &c : cases) {
        net::DPMSG_SYSTEM m{};
        m.type = c.type;
        m.playerType = c.playerType;
        m.id = 40;
        // This becomes the "2 players" in the text of the joining event.
        m.currentPlayers = 2;
        char text[256];
        // Starts at a value that no case expects, so a 0 shows that the function cleared it.
        uint32_t id = 99;
        EXPECT_EQ(NetService_SystemEvent(&s, m, c.name, c.newName, text, sizeof text, &id), c.event)
            << c.text;
        // Compared as a C string, so the text must be terminated even in the unknown case, where
        // it is empty.
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(id, c.subject ? 40u : 0u) << c.text;
    }
}

} // namespace
