// The multiplayer dialogs as a model: the three templates' procedures, their messages, the
// refresh timer on an injected clock, and the whole flow into a session over 127.0.0.1.

#include "game/session/net_dialogs.h"

#include "net_fixture.h"
#include "platform/os/os.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using namespace nettest;

namespace {

// Nanoseconds, starting at one second. Nothing but Advance moves this clock, so a test decides
// exactly when a timer period has passed. It is not reset between tests and so only grows.
std::atomic<uint64_t> fakeNs{1000000000ull};
uint64_t FakeClock() { return fakeNs.load(); }
// The widening to 64 bits comes before the multiplication: 4295 ms times 1,000,000 already exceeds
// what 32 bits hold.
void Advance(uint32_t ms) { fakeNs += uint64_t(ms) * 1000000ull; }

// Runs the dialogs with an injected clock and a fresh service; answers each template with a
// script of its own.
class NetDialogs : public ::testing::Test {
protected:
    // The dialog state outlives each test, so what an earlier one may have left is overwritten
    // here before the service starts. The fake clock goes in first, so nothing started below runs
    // on real time.
    void SetUp() override {
        os::SetTimeSource(FakeClock);
        ge_NetDialogState &s = ge_NetDialogs();
        // Neither host (0) nor join (1), so a test can tell that a dialog has set the mode.
        s.mode = -1;
        s.connectionIndex = -1;
        s.selectedSession = 0;
        s.host = "127.0.0.1";
        s.port = FreeUdpPort();
        ASSERT_TRUE(ge_NetStart());
        ge_NetSetDialogDriver(Drive, this);
    }
    // The driver is removed first because it holds a pointer to this fixture. Some tests have
    // already stopped the service themselves, so ge_NetStop has to bear a second call.
    void TearDown() override {
        ge_NetSetDialogDriver(nullptr, nullptr);
        ge_NetStop();
        os::SetTimeSource(nullptr);
    }

    // A dialog made and initialised by hand, the way a front end would open it.
    std::unique_ptr<ge_NetDialog> Open(int32_t templateId, ge_NetDialogProc proc) {
        // Make returns null for a template it doesn't know, and that isn't checked here, so pass
        // only 106, 107 or 108. The procedure must be set before the first Send, which is what
        // fills the controls.
        auto d = ge_NetDialog_Make(templateId);
        d->proc = proc;
        d->Send(GE_WM_INITDIALOG);
        return d;
    }
    // Lists the connections and picks the TCP/IP one, as the connection dialog leaves it.
    void PickTcpIp() {
        // A failed ASSERT leaves only this helper, not the test that called it; connectionIndex
        // then stays at -1.
        int32_t count = 0;
        ASSERT_EQ(ge_NetDialogs().service->EnumConnections(&count, &ge_NetApplicationGuid, 0),
                  NET_OK);
        ge_NetDialogs().connectionIndex = 0;
    }

    static void Drive(ge_NetDialog &d, void *self) {
        auto *t = static_cast<NetDialogs *>(self);
        auto it = t->scripts.find(d.templateId);
        // A template without a script is cancelled, so a dialog that opens unexpectedly still
        // ends. It is not recorded in seen.
        if (it == t->scripts.end()) {
            d.Command(GE_NET_CANCEL);
            return;
        }
        it->second(d);
        // Recorded after the script has run, so nested dialogs appear innermost first: the script
        // for 106 is still inside its "Next >" while 107 and 108 open and finish.
        t->seen.push_back(d.templateId);
    }
    // Keyed by template: 106 is the connection dialog, 107 the session dialog, 108 the player
    // dialog.
    std::map<int32_t, std::function<void(ge_NetDialog &)>> scripts;
    std::vector<int32_t> seen;
};

TEST_F(NetDialogs, ConnectDialogWantsAProviderAndCancels) {
    auto d = Open(106, ge_NetConnectDialogProc);
    EXPECT_EQ(d->caption, "Velmora Multiplayer (Init Connection)");
    ASSERT_EQ(d->Control(GE_NET_CONNECTIONS)->items.size(), 1u);
    EXPECT_EQ(d->Selection(GE_NET_CONNECTIONS), 0);
    EXPECT_TRUE(d->Control(GE_NET_HOST_RADIO)->checked);
    EXPECT_EQ(d->Control(GE_NET_JOIN_RADIO)->text, "Join an eisting session");
    EXPECT_FALSE(d->Control(GE_NET_BACK)->enabled);
    // The field starts at 0 although SetUp put a free port in the state, so a script that needs
    // that port has to type it in, as the flow test does.
    EXPECT_EQ(d->Control(GE_NET_TCP_PORT)->text, "0");
    EXPECT_EQ(d->Control(GE_NET_PHONE), nullptr); // no modem fields in the model
    EXPECT_EQ(ge_NetDialogs().mode, 0);

    // Index -1 clears the selection that the initialisation made, which is what brings up the
    // warning.
    d->Choose(GE_NET_CONNECTIONS, -1);
    d->Command(GE_NET_NEXT);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "Select service provider first");
    EXPECT_EQ(d->boxes[0].caption, "Attention");
    EXPECT_EQ(d->boxes[0].icon, uint32_t(GE_MB_ICONINFORMATION));
    EXPECT_FALSE(d->ended);

    d->Command(GE_NET_JOIN_RADIO);
    EXPECT_EQ(ge_NetDialogs().mode, 1);
    d->Command(GE_NET_TCP_HOST); // accepted, changes nothing
    EXPECT_FALSE(d->ended);
    d->Command(GE_NET_CANCEL);
    EXPECT_TRUE(d->ended);
    // A cancelled dialog ends with 1; one that was carried through ends with 0.
    EXPECT_EQ(d->result, 1);
    EXPECT_EQ(ge_NetDialogs().connectionIndex, -1);
}

// The service from SetUp is stopped again, and the dialog ends itself during its initialisation:
// the box and the result are there as soon as Open returns.
TEST_F(NetDialogs, ConnectDialogWithoutAServiceSaysNoProvider) {
    ge_NetStop();
    auto d = Open(106, ge_NetConnectDialogProc);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "No service provider installed");
    EXPECT_EQ(d->boxes[0].caption, "Error");
    EXPECT_EQ(d->boxes[0].icon, uint32_t(GE_MB_ICONSTOP));
    EXPECT_TRUE(d->ended);
    EXPECT_EQ(d->result, 1);
}

TEST_F(NetDialogs, SessionDialogWantsASessionAndCancels) {
    PickTcpIp();
    auto d = Open(107, ge_NetJoinDialogProc);
    EXPECT_EQ(d->caption, "Velmora Multiplayer (Join Session)");
    EXPECT_TRUE(d->TimerRunning());
    // No one hosts on this test's free port, so there is nothing to select and "Next >" can only
    // warn.
    EXPECT_TRUE(d->Control(GE_NET_SESSIONS)->items.empty());
    d->Command(GE_NET_NEXT);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "Select game session first");
    EXPECT_EQ(d->boxes[0].caption, "Attention");
    EXPECT_FALSE(d->ended);
    EXPECT_FALSE(d->TimerRunning()); // "Next >" kills the timer first
    d->Command(GE_NET_CANCEL);
    EXPECT_TRUE(d->ended);
    EXPECT_EQ(d->result, 1);
    // SetUp left 0 here, so -1 shows that the dialog itself wrote the value.
    EXPECT_EQ(ge_NetDialogs().selectedSession, -1);
}

TEST_F(NetDialogs, SessionListRefreshesEveryThreeSecondsAndKeepsEight) {
    std::vector<std::unique_ptr<NetService>> hosts;
    hosts.push_back(OpenService(ge_NetDialogs().port, 5, ge_NetApplicationGuid));
    ASSERT_EQ(hosts.back()->HostSession("First", 3, 0), NET_OK);
    PickTcpIp();
    auto d = Open(107, ge_NetJoinDialogProc);
    // The one host that exists at opening is listed without any timer tick; the initialisation
    // fills the list.
    ASSERT_EQ(d->Control(GE_NET_SESSIONS)->items.size(), 1u);
    EXPECT_EQ(d->Control(GE_NET_SESSIONS)->items[0], "First");
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(OpenService(ge_NetDialogs().port, 5, ge_NetApplicationGuid));
        ASSERT_EQ(hosts.back()->HostSession("More", 3, 0), NET_OK);
    }
    // One millisecond short of the period: nine hosts are up by now, but the list must still show
    // one.
    Advance(2999);
    d->Pump();
    EXPECT_EQ(d->Control(GE_NET_SESSIONS)->items.size(), 1u);
    // Each tick asks without waiting and shows the answer that came in since the last one.
    Advance(1);
    d->Pump();
    // The timer runs on the fake clock but the answers need real time. Each round therefore sleeps
    // 10 real milliseconds and then jumps one full period, for at most 500 rounds or about 5
    // seconds.
    for (int i = 0; i < 500 && d->Control(GE_NET_SESSIONS)->items.size() != 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Advance(3000);
        d->Pump();
    }
    EXPECT_EQ(d->Control(GE_NET_SESSIONS)->items.size(), 8u);
    d->Command(GE_NET_CANCEL);
    ge_NetStop();
    for (auto &h : hosts)
        h->Close();
}

TEST_F(NetDialogs, TakenCharacterIsNotOffered) {
    auto host = OpenService(ge_NetDialogs().port, 5, ge_NetApplicationGuid);
    ASSERT_EQ(host->HostSession("Corvath On-line", 3, 0), NET_OK);
    // "HeroB" is the name of the first character with Type B. The taken name removes that
    // character whatever the type, which leaves "Guard" and "Rider".
    auto hero = MakePlayer(*host, "HeroB");
    PickTcpIp();
    // The session list as the session dialog leaves it, then the player dialog joins.
    void *address = ge_NetDialogs().service->TcpIpAddress("127.0.0.1", ge_NetDialogs().port);
    ASSERT_EQ(ge_NetDialogs().service->InitConnection(address, 0), NET_OK);
    // The address comes from malloc and belongs to the caller; it is no longer needed once
    // InitConnection has returned.
    std::free(address);
    // The list is handed over to the dialogs' state, so this test does not delete it as others do
    // with theirs.
    ge_NetDialogs().sessionList =
        ge_NetDialogs().service->EnumSessions(&ge_NetDialogs().sessionCount, 2000, 0);
    ASSERT_EQ(ge_NetDialogs().sessionCount, 1);
    ge_NetDialogs().mode = 1;
    ge_NetDialogs().selectedSession = 0;
    auto d = Open(108, ge_NetPlayerDialogProc);
    EXPECT_EQ(d->Control(GE_NET_CHARACTER)->items, (std::vector<std::string>{"Guard", "Rider"}));
    EXPECT_EQ(d->Control(GE_NET_TYPE)->items,
              (std::vector<std::string>{"Type A", "Type B", "Default"}));
    // The second character of the table goes by its name alone.
    d->Command(GE_NET_NEXT);
    ASSERT_TRUE(d->ended);
    EXPECT_EQ(d->result, 0);
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    // The length given to the handler counts the text's terminating zero, so the expected string
    // needs one too.
    EXPECT_EQ(r.data,
              std::string("Player 'Guard' joined the session, now there are 2 players!\n") + '\0');
    ge_NetStop();
    // hero is declared after host and so destroyed before it. Closing here ends the receive thread
    // while the Player it records into still exists.
    host->Close();
}

TEST_F(NetDialogs, FirstCharacterWithTypeBHostsAsHeroB) {
    PickTcpIp();
    ge_NetDialogs().mode = 0;
    auto d = Open(108, ge_NetPlayerDialogProc);
    ASSERT_EQ(d->Control(GE_NET_CHARACTER)->items.size(), 3u);
    d->Choose(GE_NET_TYPE, 1);
    EXPECT_EQ(ge_NetDialogs().typeIndex, 1);
    EXPECT_TRUE(d->Control(1036)->visible); // the first character's Type B picture
    EXPECT_FALSE(d->Control(GE_NET_PICTURE)->visible);
    d->Choose(GE_NET_CHARACTER, 1);
    EXPECT_TRUE(d->Control(1028)->visible);
    EXPECT_FALSE(d->Control(1036)->visible);
    // The type is not chosen again, so hosting as "HeroB" below shows that Type B survives a
    // change of character and back.
    d->Choose(GE_NET_CHARACTER, 0);
    d->Command(GE_NET_NEXT);
    ASSERT_TRUE(d->ended);
    EXPECT_EQ(d->result, 0);
    NetService *s = ge_NetDialogs().service;
    int32_t count = 0;
    NetNameEntry *players = s->EnumPlayers(&count, NET_ENUM_LOCAL);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(players[0].name, "HeroB");
    char *name = ge_NetPlayerName(players[0].id);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "HeroB");
    std::free(name);
    delete[] players;
    // The dialogs set a receive time-out of their own; the fixture's services use 5 by default.
    EXPECT_EQ(s->ReceiveTimeout(), 14u);
    // Hosted as the dialogs host: "Corvath On-line", at most 3 players.
    net::DPSESSIONDESC2 desc{};
    // DirectPlay structures carry their own size, which the caller fills in before the call.
    desc.size = sizeof desc;
    ASSERT_EQ(s->Play()->GetSessionDesc(&desc), net::DP_OK);
    EXPECT_STREQ(desc.sessionName, "Corvath On-line");
    EXPECT_EQ(desc.maxPlayers, 3u);
    EXPECT_TRUE(desc.flags & net::DPSESSION_MIGRATEHOST);
}

TEST_F(NetDialogs, PlayerDialogAfterACancelledSessionAndCancel) {
    PickTcpIp();
    ge_NetDialogs().mode = 1;
    // This is what a cancelled session dialog leaves. In join mode there is then no session to
    // enter, so "Next >" warns and the dialog stays open.
    ge_NetDialogs().selectedSession = -1;
    auto d = Open(108, ge_NetPlayerDialogProc);
    d->Command(GE_NET_NEXT);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text, "Select a valid player first");
    EXPECT_EQ(d->boxes[0].caption, "Attention");
    EXPECT_FALSE(d->ended);
    d->Choose(GE_NET_CHARACTER, 2);
    d->Command(GE_NET_CANCEL);
    EXPECT_TRUE(d->ended);
    EXPECT_EQ(d->result, 1);
    // The choice of 2 above is undone by the cancel, not kept for the next opening.
    EXPECT_EQ(ge_NetDialogs().characterIndex, 0);
}

TEST_F(NetDialogs, TheFlowJoinsASession) {
    auto host = OpenService(ge_NetDialogs().port, 5, ge_NetApplicationGuid);
    ASSERT_EQ(host->HostSession("Corvath On-line", 3, 0), NET_OK);
    auto hero = MakePlayer(*host, "HeroA");
    const std::string port = std::to_string(ge_NetDialogs().port);
    // Capturing locals by reference holds because the scripts run only inside the ge_NetDialogBox
    // call below, while those locals are alive.
    scripts[106] = [&](ge_NetDialog &d) {
        d.SetText(GE_NET_TCP_HOST, "127.0.0.1");
        d.SetText(GE_NET_TCP_PORT, port);
        d.Command(GE_NET_JOIN_RADIO);
        d.Command(GE_NET_NEXT);
    };
    scripts[107] = [&](ge_NetDialog &d) {
        d.Choose(GE_NET_SESSIONS, 0);
        d.Command(GE_NET_NEXT);
    };
    scripts[108] = [&](ge_NetDialog &d) { d.Command(GE_NET_NEXT); };
    // The 0 is the player dialog's success, carried back through the session and connection
    // dialogs that opened it.
    EXPECT_EQ(ge_NetDialogBox(106, ge_NetConnectDialogProc), 0);
    // Each dialog opens the next one from inside its own command.
    EXPECT_EQ(seen, (std::vector<int32_t>{108, 107, 106}));
    Received r;
    ASSERT_TRUE(hero->WaitFor(NET_EV_CREATEPLAYERORGROUP, &r));
    EXPECT_EQ(r.data,
              std::string("Player 'Guard' joined the session, now there are 2 players!\n") + '\0');
    ge_NetStop();
    host->Close();
}

TEST_F(NetDialogs, NoDriverNoDialog) {
    ge_NetSetDialogDriver(nullptr, nullptr);
    // Without a driver nobody could answer, so the call returns at once with -1, distinct from
    // success (0) and cancel (1).
    EXPECT_EQ(ge_NetDialogBox(106, ge_NetConnectDialogProc), -1);
    EXPECT_EQ(ge_NetDialog_Make(105), nullptr);
}

} // namespace
