// The multiplayer dialogs in real X11 windows: the test starts its own Xvfb and runs itself
// again as a child on that display, which opens the connection dialog; xdotool picks TCP/IP in
// it, types 127.0.0.1 and a port, keeps "Host a new session" and presses "Next >", then
// "Next >" on the player dialog. The child checks the session is hosted there and can be found.
// Skipped where Xvfb or xdotool is missing or Xvfb does not start.

#include "game/session/net_dialogs.h"
#include "game/startup/startup_dialog.h"
#include "net_fixture.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace nettest;

namespace {

constexpr const char *kChild = "VESKAR_NET_XVFB_CHILD";

bool HaveTool(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Start Xvfb, run the child on it, drive the two dialogs, wait for the child (a minute at
// most), stop Xvfb. Exit 77 when Xvfb does not start, else the child's exit code (124 when it
// hung, 3 when a window never showed).
const char kScript[] = R"(set -u
out=$1; port=$2; shift 2
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$out/displayfd" \
    >"$out/xvfb.log" 2>&1 &
xp=$!
stop_x() { kill $xp 2>/dev/null; wait $xp 2>/dev/null; }
for i in $(seq 200); do [ -s "$out/displayfd" ] && break; kill -0 $xp 2>/dev/null || break; sleep 0.05; done
[ -s "$out/displayfd" ] || { stop_x; exit 77; }
export DISPLAY=:$(head -n 1 "$out/displayfd")
env -u WAYLAND_DISPLAY VESKAR_HEADLESS=0 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    VESKAR_NET_XVFB_CHILD=$port "$@" >"$out/child.txt" 2>&1 &
cp=$!
trap 'kill $cp 2>/dev/null; stop_x' EXIT
window() {
    for i in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
w=$(window "Init Connection") || exit 3
xdotool windowfocus --sync "$w"
# Dialog units are two pixels. The connections box (7, 18); its list opens below it with
# TCP/IP, the only connection, in its first row.
click "$w" 100 46
click "$w" 100 68
# The host field (168, 47), then the port field (168, 61) holding "0".
click "$w" 400 106
xdotool type --delay 20 "127.0.0.1"
click "$w" 400 134
xdotool key BackSpace
xdotool type --delay 20 "$port"
# "Host a new session" (14, 48) stays picked; "Next >" (127, 85).
click "$w" 34 104
click "$w" 300 184
p=$(window "Select Player") || exit 3
xdotool windowfocus --sync "$p"
xdotool key Return
for i in $(seq 600); do kill -0 $cp 2>/dev/null || break; sleep 0.1; done
kill -0 $cp 2>/dev/null && { kill $cp; exit 124; }
wait $cp
)";

// The child: the dialogs on the display, then what they left.
void RunChild(uint16_t port) {
    ASSERT_TRUE(ge_DialogHasDisplay()) << "the child has no display";
    ASSERT_TRUE(ge_NetStart());
    EXPECT_EQ(ge_NetDialogBox(106, ge_NetConnectDialogProc), 0);
    const ge_NetDialogState &s = ge_NetDialogs();
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, port);
    ASSERT_NE(s.service, nullptr);
    ASSERT_NE(s.service->Play(), nullptr);
    EXPECT_NE(s.service->Play()->SessionPort(), 0);
    // Another machine on 127.0.0.1 finds the session with the dialog's player in it.
    auto peer = OpenService(port, 5, ge_NetApplicationGuid);
    int32_t count = 0;
    NetSessionEntry *list = peer->EnumSessions(&count, 2000, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].name, ge_NetSessionName);
    net::GUID instance = list[0].instance;
    delete[] list;
    ASSERT_EQ(peer->JoinSession(&instance, 0), NET_OK);
    int32_t players = 0;
    NetNameEntry *names = peer->EnumPlayers(&players, 0);
    ASSERT_EQ(players, 1);
    EXPECT_EQ(names[0].name, "HeroA");
    delete[] names;
    peer->Close();
    ge_NetStop();
}

TEST(NetDialogXvfb, TheConnectionDialogHostsASessionOnThisMachine) {
    if (const char *child = std::getenv(kChild)) {
        RunChild(uint16_t(std::atoi(child)));
        return;
    }
    if (!HaveTool("Xvfb") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is missing: scripts/deps.sh installs them";
    test::TempDir dir;
    test::WriteFile(dir.File("run.sh"), kScript);
    const uint16_t port = FreeUdpPort();
    char self[4096] = "";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string command =
        "bash '" + dir.File("run.sh") + "' '" + dir.Path() + "' " + std::to_string(port) + " " +
        test::SdlLeakEnv(dir) + " '" + self +
        "' --gtest_filter=NetDialogXvfb.TheConnectionDialogHostsASessionOnThisMachine";
    const int status = std::system(command.c_str());
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rc == 77)
        GTEST_SKIP() << "Xvfb cannot start here: " << test::ReadFile(dir.File("xvfb.log"));
    const std::string log = test::ReadFile(dir.File("child.txt"));
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer:"), std::string::npos) << log;
}

} // namespace
