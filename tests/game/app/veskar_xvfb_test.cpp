// veskar in a real X11 window: each case starts its own Xvfb (a free display number, which
// Xvfb picks itself), runs the game on the sample data, pauses it once a frame was shown,
// captures the screen with xwd and stops the game with SIGTERM and then the server. The
// screen is compared with the frames the same run dumped: windowed exactly, full screen as the
// scaled picture within a small tolerance. Skipped where Xvfb, xwd or xdotool is missing or
// Xvfb does not start.

#include "platform/raster/frame_tga.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kFrameW = 640, kFrameH = 480;
// The frames dumped: every one the game shows after the display's two opening pictures. Once
// the one the capture waits for is shown the P key pauses the game, which then shows no other;
// the pause comes with the next tick, and a frame may pass without one, so a few more are
// dumped. The car settles and its camera follows in the first seconds, so every frame differs.
// On a loaded machine the window may show a frame well before the newest one; it catches up
// once the game is paused.
constexpr int kFirstDump = 3, kWaitFrame = 30, kLastDump = kWaitFrame + 10;
// P down after the game frame that shows the picture waited for (pictures are counted with the
// two opening ones), held for a few frames: keys are read by the ticks, and a frame may pass
// without one, so a key down for one frame only may be up again before any tick sees it.
constexpr const char *kPauseKeys = "28:25+ 34:25-";

// One run: start Xvfb (and with WM a window manager), start veskar, (with the dialog: Enter on it),
// wait for the dumped frame, run ACT (xdotool on the window, say), capture until the screen stays
// the same, SIGTERM, stop Xvfb. With END=destroy another client destroys the game's window instead
// of the capture and the signal, with END=lose the server is killed, and the run waits for veskar
// to end (a minute at most: after that it counts as hanging and is killed). Exit 77 when Xvfb does
// not start.
const char kRunScript[] = R"(set -u
out=$1; depth=$2; dialog=$3; shift 3
Xvfb -displayfd 3 -screen 0 1024x768x$depth -nolisten tcp $NORESET 3>"$out/displayfd" \
    >"$out/xvfb.log" 2>&1 &
xp=$!
wp=
stop_x() { [ -n "$wp" ] && kill $wp 2>/dev/null; kill $xp 2>/dev/null; wait $xp 2>/dev/null; }
for i in $(seq 200); do [ -s "$out/displayfd" ] && break; kill -0 $xp 2>/dev/null || break; sleep 0.05; done
[ -s "$out/displayfd" ] || { stop_x; exit 77; }
export DISPLAY=:$(head -n 1 "$out/displayfd")
# With WM set, a window manager (openbox, with the key bindings of $out/rc.xml) manages the
# windows; its start is waited for.
if [ -n "$WM" ]; then
    openbox --config-file "$out/rc.xml" >"$out/wm.log" 2>&1 &
    wp=$!
    sleep 0.5
fi
cd "$out/data" || { stop_x; exit 9; }
env -u VESKAR_HEADLESS -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    VESKAR_DUMP_DIR="$out/frames" VESKAR_DUMP_FRAMES=$DUMPS VESKAR_KEYS="$PAUSE" "$@" \
    >"$out/veskar.txt" 2>&1 &
vp=$!
# Should this script be killed (a test time-out), the game and the server go with it.
(while kill -0 $$ 2>/dev/null; do sleep 0.5; done; kill -9 $vp $xp) >/dev/null 2>&1 &
if [ "$dialog" = 1 ]; then
    # The key goes to the dialog's window again and again until the game's window shows or
    # veskar ends: a press before the dialog takes keys is lost.
    pressed=0
    for i in $(seq 100); do
        sleep 0.2
        kill -0 $vp 2>/dev/null || break
        xdotool search --name "3D Application" >/dev/null 2>&1 && break
        for w in $(xdotool search --onlyvisible --name "Velunder v1.0" 2>/dev/null); do
            xdotool windowfocus --sync "$w" 2>/dev/null && xdotool key "$KEY" && pressed=1
        done
    done
    [ $pressed = 1 ] || echo "the dialog never showed" >>"$out/veskar.txt"
fi
for i in $(seq 600); do [ -f "$out/frames/$WAIT" ] && break; kill -0 $vp 2>/dev/null || break; sleep 0.05; done
# What another program or the user does to the window once the frame was shown.
[ -n "$ACT" ] && { eval "$ACT"; } >>"$out/act.txt" 2>&1
if [ "$END" = destroy ] || [ "$END" = lose ]; then
    if [ "$END" = destroy ]; then
        xdotool search --name "3D Application" windowclose >"$out/destroy.txt" 2>&1
    else
        disown $xp; kill -9 $xp
    fi
    for i in $(seq 600); do kill -0 $vp 2>/dev/null || break; sleep 0.1; done
    if kill -0 $vp 2>/dev/null; then
        echo "veskar still runs a minute after its window or display went" >>"$out/veskar.txt"
        kill -9 $vp
    fi
    wait $vp; echo $? >"$out/rc"
    stop_x
    exit 0
fi
# The game shows nothing after that frame, but the window may still be behind it: captures
# repeat until three in a row are the same (or the game has ended).
same=0
for i in $(seq 100); do
    xwd -root -silent >"$out/next.xwd"
    if cmp -s "$out/next.xwd" "$out/screen.xwd"; then same=$((same + 1)); else same=0; fi
    mv "$out/next.xwd" "$out/screen.xwd"
    [ $same -ge 2 ] && break
    kill -0 $vp 2>/dev/null || break
    sleep 0.2
done
xdotool search --name "3D Application" getwindowgeometry --shell >"$out/geometry" 2>/dev/null
kill -TERM $vp; wait $vp; echo $? >"$out/rc"
stop_x
exit 0
)";

// The window manager's own key bindings: Super+F asks for full screen, Super+M maximises.
const char kWindowManagerKeys[] = R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="W-f"><action name="ToggleFullscreen"/></keybind>
    <keybind key="W-m"><action name="ToggleMaximize"/></keybind>
  </keyboard>
</openbox_config>
)";

// Whether the X server shows a pointer where the pointer is: its cursor image (XFixes) has
// a pixel that is not wholly transparent. With WANT ("shown" or "hidden") it looks every 50 ms
// until the pointer is so, for up to SECONDS; it prints what it saw last.
const char kPointerScript[] = R"(import ctypes, sys, time
from ctypes import c_short, c_ushort, c_ulong, c_char_p, c_void_p, c_int, POINTER, Structure
class Image(Structure):
    _fields_ = [('x', c_short), ('y', c_short), ('width', c_ushort), ('height', c_ushort),
                ('xhot', c_ushort), ('yhot', c_ushort), ('serial', c_ulong),
                ('pixels', POINTER(c_ulong)), ('atom', c_ulong), ('name', c_char_p)]
x11 = ctypes.CDLL('libX11.so.6')
fixes = ctypes.CDLL('libXfixes.so.3')
x11.XOpenDisplay.restype = c_void_p
x11.XOpenDisplay.argtypes = [c_char_p]
fixes.XFixesQueryExtension.argtypes = [c_void_p, POINTER(c_int), POINTER(c_int)]
fixes.XFixesGetCursorImage.restype = POINTER(Image)
fixes.XFixesGetCursorImage.argtypes = [c_void_p]
display = x11.XOpenDisplay(None)
event, error = c_int(), c_int()
if not display or not fixes.XFixesQueryExtension(display, ctypes.byref(event), ctypes.byref(error)):
    print('no XFixes')
    sys.exit(2)
def state():
    image = fixes.XFixesGetCursorImage(display)
    if not image:
        return 'no image'
    i = image.contents
    seen = any((i.pixels[k] >> 24) & 0xFF for k in range(i.width * i.height))
    x11.XFree(image)
    return 'shown' if seen else 'hidden'
want = sys.argv[1] if len(sys.argv) > 1 else ''
until = time.time() + (float(sys.argv[2]) if len(sys.argv) > 2 else 0)
now = state()
while want and now != want and time.time() < until:
    time.sleep(0.05)
    now = state()
print(now)
)";

bool HaveTool(const char *name) {
    return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

// An X window dump (ZPixmap, 16, 24 or 32 bits a pixel) as 0xRRGGBB pixels; false when it is not
// one.
bool ReadXwd(const std::string &path, raster::Frame *out) {
    const std::string bytes = test::ReadFile(path);
    auto word = [&](size_t i) -> uint32_t {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (bytes.size() < 100)
        return false;
    const uint32_t headerSize = word(0), format = word(2), width = word(4), height = word(5);
    const uint32_t byteOrder = word(7), bitsPerPixel = word(11), bytesPerLine = word(12);
    const uint32_t masks[3] = {word(14), word(15), word(16)}, colours = word(19);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (format != 2 || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
        width > 16384 || height > 16384 || start + size_t(bytesPerLine) * height > bytes.size())
        return false;
    out->width = int(width);
    out->height = int(height);
    out->pixels.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + start +
                               size_t(y) * bytesPerLine + x * (bitsPerPixel / 8);
            uint32_t v = 0;
            for (uint32_t b = 0; b < bitsPerPixel / 8; ++b)
                v |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bitsPerPixel / 8 - 1 - b));
            uint32_t rgb = 0;
            for (uint32_t mask : masks) {
                uint32_t c = 0;
                if (mask) {
                    const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
                    c = (v & mask) >> shift;
                    // Widened as the blitters do: the channel's bits repeated.
                    c = bits >= 8 ? c >> (bits - 8) : (c << (8 - bits)) | (c >> (2 * bits - 8));
                }
                rgb = rgb << 8 | (c & 0xFF);
            }
            out->pixels[size_t(y) * width + x] = rgb;
        }
    return true;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

// Pixels of the screen where the frame, scaled into FitRect with its aspect kept, does not
// match within tolerance (any source pixel next to the one a screen pixel maps to counts);
// bars must be black.
int ScaledMismatches(const raster::Frame &screen, const raster::Frame &frame, int tolerance) {
    const window::RECT fit =
        window::FitRect(frame.width, frame.height, screen.width, screen.height);
    const int fw = fit.right - fit.left, fh = fit.bottom - fit.top;
    int bad = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const uint32_t s = screen.pixels[size_t(y) * screen.width + x] & 0xFFFFFF;
            if (x < fit.left || x >= fit.right || y < fit.top || y >= fit.bottom) {
                bad += s != 0;
                continue;
            }
            const int sx = (x - fit.left) * frame.width / fw,
                      sy = (y - fit.top) * frame.height / fh;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int px = std::clamp(sx + dx, 0, frame.width - 1);
                    const int py = std::clamp(sy + dy, 0, frame.height - 1);
                    found = Near(s, frame.pixels[size_t(py) * frame.width + px], tolerance);
                }
            bad += !found;
        }
    return bad;
}

// The window's client area out of the screen.
raster::Frame Crop(const raster::Frame &screen, int x0, int y0, int w, int h) {
    raster::Frame out;
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x0 + x < screen.width && y0 + y < screen.height)
                out.pixels[size_t(y) * w + x] =
                    screen.pixels[size_t(y0 + y) * screen.width + x0 + x];
    return out;
}

int GeometryValue(const std::string &geometry, const char *key) {
    const size_t at = geometry.find(std::string(key) + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key) + 1);
}

struct XRun {
    test::TempDir dir;
    int status = -1;   // the script's exit code
    int exitCode = -1; // veskar's, after SIGTERM
    raster::Frame screen;
    std::vector<raster::Frame> frames; // the dumped ones, in order
    std::string Log() { return test::ReadFile(dir.File("veskar.txt")); }
};

// Runs veskar under a new Xvfb of that depth; env and args go to veskar. False (with the
// test skipped) where Xvfb cannot start.
// serverResets: the server resets when its last client leaves, as one without -noreset does.
bool RunUnderXvfb(XRun &run, int depth, bool dialog, const std::string &env,
                  const std::string &args, const char *key = "Return", bool serverResets = false,
                  const char *ending = "term", const std::string &act = "",
                  bool windowManager = false) {
    fs::copy(test::SourceDir() + "/data", run.dir.File("data"), fs::copy_options::recursive);
    fs::create_directories(run.dir.File("frames"));
    if (dialog)
        test::WriteFile(run.dir.File("data/System.gsc"), "VideoResolution: 0\nEnd.\n");
    test::WriteFile(run.dir.File("run.sh"), kRunScript);
    if (windowManager)
        test::WriteFile(run.dir.File("rc.xml"), kWindowManagerKeys);
    char wait[32];
    std::snprintf(wait, sizeof wait, "frame_%05d.tga", kWaitFrame);
    const std::string command =
        std::string(serverResets ? "NORESET= " : "NORESET=-noreset ") + "KEY=" + key +
        " END=" + ending + " ACT='" + act + "' WM=" + (windowManager ? "1" : "") + " PAUSE='" +
        kPauseKeys + "' DUMPS=" + std::to_string(kFirstDump) + "-" + std::to_string(kLastDump) +
        " WAIT=" + wait + " bash '" + run.dir.File("run.sh") + "' '" + run.dir.Path() + "' " +
        std::to_string(depth) + (dialog ? " 1 " : " 0 ") + test::SdlLeakEnv(run.dir) + " " + env +
        " '" + test::BinDir() + "/veskar' " + args;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.status == 77)
        return false;
    run.exitCode = std::atoi(test::ReadFile(run.dir.File("rc")).c_str());
    EXPECT_EQ(run.Log().find("Sanitizer:"), std::string::npos) << run.Log();
    EXPECT_EQ(run.Log().find("runtime error:"), std::string::npos) << run.Log();
    if (std::string(ending) == "term") {
        EXPECT_TRUE(ReadXwd(run.dir.File("screen.xwd"), &run.screen)) << run.Log();
    }
    for (int n = kFirstDump; n <= kLastDump; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.tga", n);
        raster::Frame f;
        if (raster::Tga_Read((run.dir.File("frames") + name).c_str(), &f))
            run.frames.push_back(f);
    }
    return true;
}

#define RUN_OR_SKIP(run, ...)                                                                      \
    do {                                                                                           \
        if (!RunUnderXvfb(run, __VA_ARGS__))                                                       \
            GTEST_SKIP() << "Xvfb cannot start here: "                                             \
                         << test::ReadFile(run.dir.File("xvfb.log"));                              \
    } while (0)

TEST(VeskarXvfb, WindowedShowsTheDumpedFrameExactly) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    struct Case {
        const char *what;
        const char *env;
    } cases[] = {{"32-bit desktop", ""},
                 {"16-bit desktop", "VESKAR_DESKTOP_DEPTH=16"},
                 // SDL would make the window anew for GL under another X id: the old one's
                 // end must not look like the window destroyed.
                 {"GL surface asked for", "SDL_FRAMEBUFFER_ACCELERATION=1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XRun run;
        RUN_OR_SKIP(run, 24, false, c.env, "-w");
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        ASSERT_FALSE(run.frames.empty()) << run.Log();
        const std::string geometry = test::ReadFile(run.dir.File("geometry"));
        const int x = GeometryValue(geometry, "X"), y = GeometryValue(geometry, "Y");
        ASSERT_GE(x, 0) << geometry;
        ASSERT_GE(y, 0) << geometry;
        EXPECT_EQ(GeometryValue(geometry, "WIDTH"), kFrameW) << geometry;
        const raster::Frame shown = Crop(run.screen, x, y, kFrameW, kFrameH);
        int best = kFrameW * kFrameH;
        for (const raster::Frame &f : run.frames)
            best = std::min(best, raster::Frame_Compare(f, shown, 0, nullptr).differing);
        EXPECT_EQ(best, 0) << "the window shows none of the dumped frames; " << run.Log();
    }
}

// The game's first look at the display is the server's only client: a server that resets when
// it leaves must still get the game's window (a few runs, since the reset races the next
// connection).
TEST(VeskarXvfb, AServerThatResetsWithoutClientsStillShowsTheWindow) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        XRun run;
        RUN_OR_SKIP(run, 24, false, "", "-w", "Return", true);
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        const std::string geometry = test::ReadFile(run.dir.File("geometry"));
        EXPECT_EQ(GeometryValue(geometry, "WIDTH"), kFrameW) << geometry << run.Log();
        EXPECT_EQ(run.Log().find("running headless"), std::string::npos) << run.Log();
    }
}

TEST(VeskarXvfb, FullScreenThroughTheDialogFillsTheScreenWithTheScaledFrame) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    // The dialog lists 16-bit modes; the screen shows them at 24 and at 16 bits.
    struct Case {
        const char *what;
        int depth, tolerance;
    } cases[] = {{"24-bit screen", 24, 0}, {"16-bit screen", 16, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XRun run;
        RUN_OR_SKIP(run, c.depth, true, "", "");
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        EXPECT_NE(test::ReadFile(run.dir.File("data/System.gsc")).find("VideoResolution: 0"),
                  std::string::npos);
        ASSERT_FALSE(run.frames.empty()) << run.Log();
        EXPECT_EQ(run.frames[0].width, kFrameW);
        ASSERT_EQ(run.screen.width, kScreenW);
        ASSERT_EQ(run.screen.height, kScreenH);
        const std::string geometry = test::ReadFile(run.dir.File("geometry"));
        EXPECT_EQ(GeometryValue(geometry, "WIDTH"), kScreenW) << geometry;
        EXPECT_EQ(GeometryValue(geometry, "HEIGHT"), kScreenH) << geometry;
        int best = kScreenW * kScreenH;
        for (const raster::Frame &f : run.frames)
            best = std::min(best, ScaledMismatches(run.screen, f, c.tolerance));
        EXPECT_LE(best, kScreenW * kScreenH / 500) << run.Log();
    }
}

TEST(VeskarXvfb, EscapeInTheDialogQuitsWithOneAndSaysSo) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    XRun run;
    RUN_OR_SKIP(run, 24, true, "", "", "Escape");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(run.exitCode, 1) << run.Log();
    EXPECT_NE(run.Log().find("Dialog Error: the dialog was quit"), std::string::npos) << run.Log();
    // System.gsc is left as it was.
    EXPECT_EQ(test::ReadFile(run.dir.File("data/System.gsc")), "VideoResolution: 0\nEnd.\n");
}

// A display that goes away while the game runs (the X server killed) stops the game in order,
// as closing its window does, instead of Xlib ending the process; in a window and in full
// screen.
TEST(VeskarXvfb, ADisplayThatGoesAwayStopsTheGameInOrder) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    struct Case {
        const char *what;
        bool dialog; // through the start-up dialog: full screen
    } cases[] = {{"window", false}, {"full screen", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XRun run;
        RUN_OR_SKIP(run, 24, c.dialog, "", c.dialog ? "" : "-w", "Return", false, "lose");
        ASSERT_EQ(run.status, 0) << run.Log();
        ASSERT_FALSE(run.frames.empty()) << "the game never showed a frame; " << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        EXPECT_NE(run.Log().find("the display went away: closing the windows"), std::string::npos)
            << run.Log();
        EXPECT_EQ(run.Log().find("still runs"), std::string::npos) << run.Log();
    }
}

// Another client destroying the game's window (no window manager asks first) ends the game as
// closing it does: an ordered shutdown and exit code 0, not an X error that ends the process
// from inside Xlib while the game's threads run. Paused, nothing draws into the dead window and
// only the server's notice tells; running, the next pictures meet it first. In full screen
// (through the dialog) SDL leaves full screen on the way out and asks about the dead window.
TEST(VeskarXvfb, AWindowDestroyedFromOutsideEndsTheGameAsACloseDoes) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    struct Case {
        const char *what;
        bool dialog;
        const char *env, *args;
    } cases[] = {{"paused", false, "", "-w"},
                 {"running", false, "VESKAR_KEYS=", "-w"},
                 {"full screen, running", true, "VESKAR_KEYS=", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XRun run;
        RUN_OR_SKIP(run, 24, c.dialog, c.env, c.args, "Return", false, "destroy");
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(test::ReadFile(run.dir.File("destroy.txt")), "");
        ASSERT_FALSE(run.frames.empty()) << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        for (const char *bad : {"X Error", "corrupted", "still runs"})
            EXPECT_EQ(run.Log().find(bad), std::string::npos) << bad << ": " << run.Log();
    }
}

// The -w window as a user changes it: resized, maximised or made full screen by the window
// manager, it shows the picture scaled with its aspect kept; Alt+Enter makes it full screen,
// and again a 640 x 480 window showing the frame exactly, where it was before (moved there
// first; under the window manager its title bar stays on the screen). The window manager's
// cases are skipped without openbox (scripts/deps.sh installs it).
TEST(VeskarXvfb, TheWindowResizesAndAltEnterSwitchesFullScreen) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    const std::string window = "xdotool search --name \"3D Application\" ";
    const std::string altEnter = window + "windowfocus --sync key alt+Return";
    // The client area's corner on the screen: the pointer put there.
    auto corner = [&](const char *file) {
        return window +
               "| head -n 1 | xargs -I{} xdotool mousemove --window {} 0 0 "
               "getmouselocation --shell >\"$out/" +
               file + "\"";
    };
    const std::string twice = window + "windowmove 100 60; sleep 0.5; " + corner("before") + "; " +
                              altEnter + "; sleep 1; " + altEnter + "; sleep 1; " + corner("after");
    // height 0: any height from the picture's up to the screen's (a maximised window keeps
    // the window manager's title bar).
    struct Case {
        const char *what;
        std::string act;
        int width, height, tolerance;
        bool windowManager;
        bool placeKept; // back where it was: the corner before and after the act
    } const cases[] = {
        {"resized", window + "windowsize 800 400", 800, 400, 0, false, false},
        {"Alt+Enter", altEnter, kScreenW, kScreenH, 0, false, false},
        {"Alt+Enter twice", twice, kFrameW, kFrameH, -1, false, true},
        {"the window manager's full screen", window + "windowfocus --sync key super+f", kScreenW,
         kScreenH, 0, true, false},
        {"maximised", window + "windowfocus --sync key super+m", kScreenW, 0, 0, true, false},
        {"Alt+Enter under the window manager", altEnter, kScreenW, kScreenH, 0, true, false},
        {"Alt+Enter twice under the window manager", twice, kFrameW, kFrameH, -1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.windowManager && !HaveTool("openbox")) {
            std::printf("%s: skipped, openbox is missing\n", c.what);
            continue;
        }
        XRun run;
        RUN_OR_SKIP(run, 24, false, "", "-w", "Return", false, "term", c.act, c.windowManager);
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(run.exitCode, 0) << run.Log();
        ASSERT_FALSE(run.frames.empty()) << run.Log();
        const std::string geometry = test::ReadFile(run.dir.File("geometry"));
        const int width = GeometryValue(geometry, "WIDTH"),
                  height = GeometryValue(geometry, "HEIGHT");
        EXPECT_EQ(width, c.width) << geometry;
        if (c.height)
            EXPECT_EQ(height, c.height) << geometry;
        else
            EXPECT_TRUE(height > kFrameH && height <= kScreenH) << geometry;
        ASSERT_GT(width, 0);
        ASSERT_GT(height, 0);
        // Under the window manager xdotool counts the frame's title bar twice in Y; the
        // window manager's windows reach the screen's foot.
        int x = c.windowManager ? 0 : std::max(0, GeometryValue(geometry, "X"));
        int y = c.windowManager ? kScreenH - height : std::max(0, GeometryValue(geometry, "Y"));
        if (c.placeKept) {
            const std::string before = test::ReadFile(run.dir.File("before"));
            const std::string after = test::ReadFile(run.dir.File("after"));
            x = GeometryValue(after, "X");
            y = GeometryValue(after, "Y");
            EXPECT_EQ(x, GeometryValue(before, "X")) << before << after;
            EXPECT_EQ(y, GeometryValue(before, "Y")) << before << after;
            // The window manager's title bar above the client stays on the screen.
            EXPECT_GT(y, c.windowManager ? 1 : 0) << after;
        }
        const raster::Frame shown = Crop(run.screen, x, y, width, height);
        int best = width * height;
        for (const raster::Frame &f : run.frames)
            best = std::min(best, c.tolerance < 0
                                      ? raster::Frame_Compare(f, shown, 0, nullptr).differing
                                      : ScaledMismatches(shown, f, c.tolerance));
        EXPECT_LE(best, c.tolerance < 0 ? 0 : width * height / 500)
            << test::ReadFile(run.dir.File("act.txt")) << run.Log();
    }
}

// The pointer over the -w window hides after five seconds without a movement (the idle
// time-out of 350 ticks at 70 a second) and the next movement shows it again: click-to-walk
// needs it. The game runs unpaused, so its ticks count; another client closes the window after.
TEST(VeskarXvfb, APointerMovementShowsThePointerTheIdleTimeOutHid) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool") || !HaveTool("python3"))
        GTEST_SKIP() << "Xvfb, xwd, xdotool or python3 is missing: scripts/deps.sh installs them";
    XRun run;
    test::WriteFile(run.dir.File("pointer.py"), kPointerScript);
    const std::string pointer = "python3 \"$out/pointer.py\" ";
    const std::string act =
        "w=$(xdotool search --name \"3D Application\" | head -n 1); "
        "xdotool mousemove --window $w 100 100; " +
        pointer + ">>\"$out/pointer.txt\"; " + pointer + "hidden 10 >>\"$out/pointer.txt\"; " +
        "xdotool mousemove --window $w 150 120; " + pointer + "shown 3 >>\"$out/pointer.txt\"";
    RUN_OR_SKIP(run, 24, false, "VESKAR_KEYS=", "-w", "Return", false, "destroy", act);
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(run.exitCode, 0) << run.Log();
    EXPECT_EQ(test::ReadFile(run.dir.File("pointer.txt")), "shown\nhidden\nshown\n")
        << test::ReadFile(run.dir.File("act.txt")) << run.Log();
}

// One tick a frame: frame 10 of the 640 x 480 x 16 full screen is frame 10 of a 16-bit window.
TEST(VeskarXvfb, FullScreenFramesAreTheWindowedFrames) {
    if (!HaveTool("Xvfb") || !HaveTool("xwd") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb, xwd or xdotool is missing: scripts/deps.sh installs them";
    const std::string once =
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=10 VESKAR_DUMP_FRAMES=10";
    XRun windowed, full;
    RUN_OR_SKIP(windowed, 24, false, once + " VESKAR_DESKTOP_DEPTH=16", "-w");
    RUN_OR_SKIP(full, 24, true, once, "");
    EXPECT_EQ(windowed.exitCode, 0) << windowed.Log();
    EXPECT_EQ(full.exitCode, 0) << full.Log();
    raster::Frame a, b;
    ASSERT_TRUE(raster::Tga_Read(windowed.dir.File("frames/frame_00010.tga").c_str(), &a))
        << windowed.Log();
    ASSERT_TRUE(raster::Tga_Read(full.dir.File("frames/frame_00010.tga").c_str(), &b))
        << full.Log();
    const raster::FrameDiff diff = raster::Frame_Compare(a, b, 0, nullptr);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differing, 0);
}

} // namespace
