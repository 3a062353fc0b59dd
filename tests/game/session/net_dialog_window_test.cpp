// The multiplayer dialogs' window front end on the headless window back end, driven by
// scripted keys, text and clicks; the service runs over 127.0.0.1.

#include "game/session/net_dialogs.h"
#include "net_fixture.h"
#include "platform/text/surface_rig.h"
#include "platform/window/window.h"

#include <functional>

using namespace nettest;

namespace {

constexpr uint8_t kTab = 0x0F, kEnter = 0x1C, kEsc = 0x01, kBack = 0x0E;

// Dialog units to the window's pixels, a few pixels inside the place.
int X(int dlu) { return dlu * 2 + 5; }

void Click(window::HWND hwnd, int x, int y) {
    window::Script_MouseMove(hwnd, x, y);
    window::Script_MouseButton(hwnd, 0, true);
    window::Script_MouseButton(hwnd, 0, false);
}
void Press(window::HWND hwnd, uint8_t dik) {
    window::Script_Key(hwnd, dik, true);
    window::Script_Key(hwnd, dik, false);
}

// What the test does once the window is open.
std::function<void(window::HWND, ge_NetDialog &, surface::DirectDrawSurface *)> script;

class NetDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ge_NetDialogState &s = ge_NetDialogs();
        s.mode = -1;
        s.connectionIndex = -1;
        s.selectedSession = 0;
        s.host.clear();
        s.port = 0;
        ASSERT_TRUE(ge_NetStart());
        ge_NetDialogOpenedHook = [](window::HWND hwnd, ge_NetDialog &d,
                                    surface::DirectDrawSurface *picture) {
            script(hwnd, d, picture);
        };
    }
    void TearDown() override {
        ge_NetDialogOpenedHook = nullptr;
        script = nullptr;
        ge_NetStop();
    }
    static intptr_t Run(int32_t templateId, ge_NetDialogProc proc) {
        auto d = ge_NetDialog_Make(templateId);
        d->proc = proc;
        return ge_NetDialog_Window(*d);
    }
};

TEST_F(NetDialogWindow, TheConnectionDialogTakesTheAddressAndTheChoice) {
    script = [](window::HWND hwnd, ge_NetDialog &d, surface::DirectDrawSurface *picture) {
        EXPECT_EQ(d.caption, "Velmora Multiplayer (Init Connection)");
        textrig::ExpectPicture(picture, "net_connect_dialog");
        // Focus starts on the connections; three tabs reach the host field past the radio
        // buttons.
        for (int i = 0; i < 3; ++i)
            Press(hwnd, kTab);
        window::Script_Text(hwnd, "127.0.0.1");
        Press(hwnd, kTab);
        Press(hwnd, kBack); // the port's "0"
        window::Script_Text(hwnd, "4242");
        Click(hwnd, X(14), X(60)); // "Join an eisting session"
        Press(hwnd, kEnter);
        window::Script_Close(hwnd); // ends a dialog that stayed open: the checks below fail
    };
    // "Next >" ends it with 0 and opens the session list, which has no window here.
    EXPECT_EQ(Run(106, ge_NetConnectDialogProc), 0);
    const ge_NetDialogState &s = ge_NetDialogs();
    EXPECT_EQ(s.connectionIndex, 0);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 4242);
    EXPECT_EQ(s.mode, 1);
}

TEST_F(NetDialogWindow, EscapeTheCloseBoxAndCancelEndWithOne) {
    const std::function<void(window::HWND)> ways[] = {
        [](window::HWND hwnd) { Press(hwnd, kEsc); },
        [](window::HWND hwnd) { window::Script_Close(hwnd); },
        [](window::HWND hwnd) { Click(hwnd, X(185), X(85)); },
    };
    for (const auto &way : ways) {
        ge_NetDialogs().connectionIndex = 5;
        script = [&](window::HWND hwnd, ge_NetDialog &, surface::DirectDrawSurface *) {
            way(hwnd);
        };
        EXPECT_EQ(Run(106, ge_NetConnectDialogProc), 1);
        EXPECT_EQ(ge_NetDialogs().connectionIndex, -1);
    }
}

TEST_F(NetDialogWindow, ADropDownListOpensAndAClickPicksItsEntry) {
    script = [](window::HWND hwnd, ge_NetDialog &d, surface::DirectDrawSurface *) {
        // The list under the connections box (18 dialog units, 22 pixels high) opens below it.
        d.Select(GE_NET_CONNECTIONS, -1);
        Click(hwnd, X(7), X(18));
        Click(hwnd, X(7), 18 * 2 + 22 + 5);
        Press(hwnd, kEnter);
        window::Script_Close(hwnd);
    };
    EXPECT_EQ(Run(106, ge_NetConnectDialogProc), 0);
    EXPECT_EQ(ge_NetDialogs().connectionIndex, 0);
    EXPECT_EQ(ge_NetDialogs().mode, 0);
}

TEST_F(NetDialogWindow, TheSessionListShowsTheHostedSessionAndAClickPicksIt) {
    const uint16_t port = FreeUdpPort();
    auto host = OpenService(port, 5, ge_NetApplicationGuid);
    ASSERT_EQ(host->HostSession(ge_NetSessionName, 3, 0), NET_OK);
    ge_NetDialogState &s = ge_NetDialogs();
    int32_t count = 0;
    ASSERT_EQ(s.service->EnumConnections(&count, &ge_NetApplicationGuid, 0), NET_OK);
    s.connectionIndex = 0;
    s.host = "127.0.0.1";
    s.port = port;
    s.mode = 1;
    s.selectedSession = -1;
    script = [](window::HWND hwnd, ge_NetDialog &d, surface::DirectDrawSurface *) {
        EXPECT_EQ(d.caption, "Velmora Multiplayer (Join Session)");
        ASSERT_NE(d.Control(GE_NET_SESSIONS), nullptr);
        EXPECT_EQ(d.Control(GE_NET_SESSIONS)->items, std::vector<std::string>{ge_NetSessionName});
        Click(hwnd, X(7), X(18));
        Press(hwnd, kEnter);
        window::Script_Close(hwnd);
    };
    // The player dialog it opens has no window here, so the list ends with 1.
    EXPECT_EQ(Run(107, ge_NetJoinDialogProc), 1);
    EXPECT_EQ(s.selectedSession, 0);
    ge_NetStop();
    host->Close();
}

} // namespace
