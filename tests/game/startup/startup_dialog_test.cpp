#include "game/startup/startup_dialog.h"

#include "engine/abi/device_layout.h"
#include "platform/os/os.h"
#include "platform/text/surface_rig.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Engine device records for a test: names and mode texts kept alive here.
struct Devices {
    std::vector<e3dDeviceRecord> records;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<char *>> pointers;
    void Add(const char *name, std::vector<std::string> modes) {
        texts.push_back(std::move(modes));
        e3dDeviceRecord r = {};
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.index = int32_t(records.size());
        records.push_back(r);
    }
    const e3dDeviceRecord *Get() {
        pointers.clear();
        for (size_t i = 0; i < records.size(); ++i) {
            std::vector<char *> p;
            for (std::string &t : texts[i])
                p.push_back(&t[0]);
            pointers.push_back(p);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].modeCount = int32_t(pointers[i].size());
            records[i].modes = pointers[i].data();
        }
        return records.data();
    }
    int32_t Count() const { return int32_t(records.size()); }
};

const std::vector<std::string> kModes = {"320 240 16", "640 480 16", "800 600 16", "800 600 32",
                                         "1024 768 16"};

ge_StartupChoicesT Configured(int32_t device, int32_t mode) {
    ge_StartupChoicesT c;
    c.videoDevice = device;
    c.requestedMode = mode;
    c.audioDevice = 0;
    c.audioQuality = 1;
    return c;
}

TEST(DialogModel, DevicesWithTnLAreNotListed) {
    Devices d;
    d.Add("dx: Direct3D T&L HAL", kModes);
    d.Add("dx: Direct3D HAL", kModes);
    // A configured device naming the unlisted one leaves the list at position 0.
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"Out"}, c), 0);
    ASSERT_EQ(m.videoDevices.items.size(), 1u);
    EXPECT_EQ(m.videoDevices.items[0], "dx: Direct3D HAL");
    EXPECT_EQ(m.videoDevices.selection, 0);
    EXPECT_TRUE(m.videoDevices.enabled); // two engine devices
    ASSERT_EQ(m.Ok(c), 0);
    EXPECT_EQ(c.videoDevice, 1); // the engine's index, not the list position
}

TEST(DialogModel, ModesWiderThan400AndOfAtMost16Bits) {
    Devices d;
    d.Add("dx: Software", kModes);
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    const std::vector<std::string> listed = {"640 x 480 (16bpp)", "800 x 600 (16bpp)",
                                             "1024 x 768 (16bpp)"};
    EXPECT_EQ(m.resolutions.items, listed);
    EXPECT_EQ(m.modeMap, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(c.requestedMode, 1); // VideoResolution: -1 takes the 800 x 600 position
    EXPECT_EQ(m.resolutions.selection, 1);
    EXPECT_FALSE(m.videoDevices.enabled); // one device: nothing to choose
    ASSERT_EQ(m.Ok(c), 0);
    EXPECT_EQ(c.chosenMode, 1);
    EXPECT_EQ(c.requestedMode, 2);
    EXPECT_EQ(c.windowed, 0);
}

// Configured values out of range select a valid entry, so "OK" always works.
TEST(DialogModel, ConfiguredIndexesOutOfRangeNeverDeadEnd) {
    struct Case {
        int32_t device, mode, audio, quality, track;
        int32_t listedDevice, listedMode, listedAudio, listedQuality;
    };
    const Case cases[] = {
        {0, 2, 0, 1, 0, 0, 2, 0, 1},      // all valid
        {9, 2, 0, 1, 0, 0, 2, 0, 1},      // no such device
        {1, 17, 0, 1, 0, 1, 1, 0, 1},     // no such resolution: the 800 x 600 default
        {0, -5, 3, 7, 99, 0, 1, 0, 0},    // one driver configured as the fourth, bad quality
        {-1, -1, -1, -1, -1, 0, 1, 0, 0}, // nothing configured
    };
    for (const Case &k : cases) {
        Devices d;
        d.Add("dx: One", kModes);
        d.Add("dx: Two", kModes);
        ge_StartupChoicesT c = Configured(k.device, k.mode);
        c.audioDevice = k.audio;
        c.audioQuality = k.quality;
        c.startTrack = k.track;
        ge_DeviceDialogModel m;
        ASSERT_EQ(m.Init(d.Get(), d.Count(), {"Only driver"}, c), 0);
        EXPECT_EQ(m.videoDevices.selection, k.listedDevice) << k.device;
        EXPECT_EQ(m.resolutions.selection, k.listedMode) << k.mode;
        EXPECT_EQ(m.audioDevices.selection, k.listedAudio) << k.audio;
        EXPECT_EQ(m.audioQualities.selection, k.listedQuality) << k.quality;
        EXPECT_FALSE(m.audioDevices.enabled);
        EXPECT_FALSE(m.audioQualities.enabled);
        EXPECT_EQ(m.Ok(c), 0) << m.message;
    }
}

TEST(DialogModel, ChangingTheDeviceSelectsItsFirstResolution) {
    Devices d;
    d.Add("dx: A", kModes);
    d.Add("dx: B", {"1280 1024 16", "1600 1200 16"});
    ge_StartupChoicesT c = Configured(0, 2);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"a", "b"}, c), 0);
    m.SelectDevice(1);
    EXPECT_EQ(m.resolutions.items.size(), 2u);
    EXPECT_EQ(m.resolutions.selection, 0);
    m.resolutions.Select(1);
    m.SelectDevice(1); // the same device again keeps the player's choice
    EXPECT_EQ(m.resolutions.selection, 1);
    m.SelectDevice(5); // not a position: nothing changes
    EXPECT_EQ(m.videoDevices.selection, 1);
    ASSERT_EQ(m.Ok(c), 0);
    EXPECT_EQ(c.videoDevice, 1);
    EXPECT_EQ(c.requestedMode, 1);
}

TEST(DialogModel, NoDeviceOrNoUsableModeEndsWithTheError) {
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    EXPECT_EQ(m.Init(nullptr, 0, {}, c), 1);
    EXPECT_EQ(m.message, "No 3D device installed");
    EXPECT_EQ(m.messageCaption, "Error");
    Devices only32;
    only32.Add("dx: Deep", {"640 480 32"});
    EXPECT_EQ(m.Init(only32.Get(), only32.Count(), {}, c), 1);
    // A configured device without modes gives way to one that has them.
    Devices mixed;
    mixed.Add("dx: Deep", {"640 480 32"});
    mixed.Add("dx: Shallow", {"640 480 16"});
    ASSERT_EQ(m.Init(mixed.Get(), mixed.Count(), {}, c), 0);
    EXPECT_EQ(m.videoDevices.selection, 1);
}

TEST(DialogModel, AudioDriversQualitiesAndDisable) {
    Devices d;
    d.Add("dx: A", kModes);
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    EXPECT_EQ(m.audioDevices.items, std::vector<std::string>{"No audio device detected"});
    EXPECT_TRUE(m.audioDisabled);
    EXPECT_FALSE(m.audioDisableEnabled);
    EXPECT_EQ(m.audioQualities.items.size(), 3u);
    EXPECT_EQ(m.audioQualities.items[2], "Low mixing quality (22050Hz 8bit)");
    ASSERT_EQ(m.Ok(c), 0);
    EXPECT_EQ(c.audioDevice, 0);
    EXPECT_EQ(c.audioDisabled, 1);

    c = Configured(0, -1);
    c.audioOn = 0;
    c.audioDevice = 1;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"one", "two"}, c), 0);
    EXPECT_TRUE(m.audioDisabled);
    EXPECT_TRUE(m.audioDisableEnabled && m.audioDevices.enabled);
    EXPECT_EQ(m.audioDevices.selection, 1);
    // A list without a selection keeps the dialog open.
    m.audioQualities.selection = -1;
    EXPECT_EQ(m.Ok(c), -1);
    EXPECT_EQ(m.message, "Select audio and 3D devices");
    EXPECT_EQ(m.Quit(c), 1);
    EXPECT_EQ(c.audioDevice, -1);
    EXPECT_EQ(c.videoDevice, -1);
    EXPECT_EQ(c.requestedMode, -1);
    EXPECT_EQ(c.audioQuality, -1);
}

// Runs the terminal front end on the given answers.
int32_t Terminal(ge_DeviceDialogModel &m, ge_StartupChoicesT &c, const std::string &answers,
                 std::string *shown) {
    FILE *in = fmemopen(const_cast<char *>(answers.data()), answers.size(), "r");
    char *outText = nullptr;
    size_t outSize = 0;
    FILE *out = open_memstream(&outText, &outSize);
    const int32_t r = ge_DeviceDialog_Terminal(m, c, in, out);
    std::fclose(in);
    std::fclose(out);
    *shown = std::string(outText, outSize);
    free(outText);
    return r;
}

TEST(DialogTerminal, PicksDeviceAndResolutionThenPlays) {
    Devices d;
    d.Add("dx: A", kModes);
    d.Add("dx: B", {"1280 1024 16", "1600 1200 16"});
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"one", "two"}, c), 0);
    std::string shown;
    EXPECT_EQ(Terminal(m, c, "4\n2\n5\n9\n5\n2\n3\nx\np\n", &shown), 0);
    EXPECT_EQ(c.videoDevice, 1);
    EXPECT_EQ(c.requestedMode, 1);
    EXPECT_EQ(c.audioDisabled, 1);
    EXPECT_NE(shown.find("1600 x 1200 (16bpp)"), std::string::npos);
    EXPECT_NE(shown.find("Answer 1 to 5, p or q."), std::string::npos);
    // The end of the input quits.
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"one"}, c), 0);
    EXPECT_EQ(Terminal(m, c, "1\n", &shown), 1);
    EXPECT_NE(shown.find("This choice is fixed."), std::string::npos);
    EXPECT_EQ(c.videoDevice, -1);
}

// The window front end on the headless window back end, driven by scripted keys and clicks.
struct Script {
    std::vector<std::pair<uint8_t, int>> keys; // DirectInput code; -1 for a click at clickAt
    int clickX = 0, clickY = 0;
    std::string picture; // golden frame of the first picture, or empty
};
Script *current = nullptr;

void Opened(window::HWND hwnd, surface::DirectDrawSurface *picture) {
    if (!current->picture.empty())
        textrig::ExpectPicture(picture, current->picture);
    for (auto &k : current->keys) {
        if (k.second < 0) {
            window::Script_MouseMove(hwnd, current->clickX, current->clickY);
            window::Script_MouseButton(hwnd, 0, true);
            window::Script_MouseButton(hwnd, 0, false);
            continue;
        }
        window::Script_Key(hwnd, k.first, true);
        window::Script_Key(hwnd, k.first, false);
    }
}

int32_t RunWindow(ge_DeviceDialogModel &m, ge_StartupChoicesT &c, Script s) {
    current = &s;
    ge_DeviceDialogOpenedHook = &Opened;
    const int32_t r = ge_DeviceDialog_Window(m, c);
    ge_DeviceDialogOpenedHook = nullptr;
    current = nullptr;
    return r;
}

constexpr uint8_t kDown = 0xD0, kTab = 0x0F, kEnter = 0x1C, kEsc = 0x01, kSpace = 0x39;

TEST(DialogWindow, KeysChooseAndPlay) {
    Devices d;
    d.Add("dx: Direct3D HAL", kModes);
    d.Add("dx: Software", {"1280 1024 16", "1600 1200 16"});
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"Speakers", "Headphones"}, c), 0);
    // Device down one, resolution down one, audio device down one, Disable ticked, Play.
    Script s;
    s.keys = {{kDown, 0}, {kTab, 0}, {kDown, 0},  {kTab, 0},
              {kDown, 0}, {kTab, 0}, {kSpace, 0}, {kEnter, 0}};
    s.picture = "startup_dialog";
    ASSERT_EQ(RunWindow(m, c, s), 0);
    EXPECT_EQ(c.videoDevice, 1);
    EXPECT_EQ(c.requestedMode, 1);
    EXPECT_EQ(c.audioDevice, 1);
    EXPECT_EQ(c.audioDisabled, 1);
}

TEST(DialogWindow, EscapeAndTheCloseBoxQuit) {
    Devices d;
    d.Add("dx: A", kModes);
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    Script s;
    s.keys = {{kEsc, 0}};
    EXPECT_EQ(RunWindow(m, c, s), 1);
    EXPECT_EQ(c.videoDevice, -1);
    // A click on "Quit" (219, 225 dialog units).
    c = Configured(0, -1);
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    Script click;
    click.keys = {{0, -1}};
    click.clickX = 219 * 2 + 20;
    click.clickY = 225 * 2 + 10;
    EXPECT_EQ(RunWindow(m, c, click), 1);
}

// The "Disable" box sits on the top line of the "Audio device" group (242 dialog units, the
// line 6 pixels lower): the line runs up to the box and not through its text.
TEST(DialogWindow, TheDisableBoxCoversTheGroupLineItSitsOn) {
    Devices d;
    d.Add("dx: A", kModes);
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {"Speakers", "Headphones"}, c), 0);
    ge_DeviceDialogOpenedHook = [](window::HWND hwnd, surface::DirectDrawSurface *picture) {
        const int32_t line = 242 * 2 + 6;
        const auto *row = reinterpret_cast<const uint32_t *>(
            static_cast<const uint8_t *>(picture->Pixels()) + line * picture->Pitch());
        EXPECT_EQ(row[150] & 0xFFFFFF, 0x808080u); // the line left of the box
        // Past the box: the ground or the black text, never the grey line.
        for (int32_t x = 162 * 2 + 14; x < (162 + 40) * 2; ++x)
            EXPECT_NE(row[x] & 0xFFFFFF, 0x808080u) << "x " << x;
        window::Script_Key(hwnd, kEsc, true);
    };
    EXPECT_EQ(ge_DeviceDialog_Window(m, c), 1);
    ge_DeviceDialogOpenedHook = nullptr;
}

TEST(DialogWindow, AClickOpensAListAndAnotherPicksAnEntry) {
    Devices d;
    d.Add("dx: A", kModes);
    ge_StartupChoicesT c = Configured(0, -1);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    // The resolution list (82, 224) opens below itself; its third entry is two rows lower.
    Script open;
    open.keys = {{0, -1}};
    current = &open;
    ge_DeviceDialogOpenedHook = [](window::HWND hwnd, surface::DirectDrawSurface *) {
        const int x = 82 * 2 + 10, y = 224 * 2 + 5, row = 22;
        for (int yy : {y, y + row * 3}) {
            window::Script_MouseMove(hwnd, x, yy);
            window::Script_MouseButton(hwnd, 0, true);
            window::Script_MouseButton(hwnd, 0, false);
        }
        window::Script_Key(hwnd, kEnter, true);
    };
    EXPECT_EQ(ge_DeviceDialog_Window(m, c), 0);
    ge_DeviceDialogOpenedHook = nullptr;
    current = nullptr;
    EXPECT_EQ(c.chosenMode, 2);
    EXPECT_EQ(c.requestedMode, 4);
}

// Modes of one size each, widths 640 + 8 i, all listed.
std::vector<std::string> ManyModes(int n) {
    std::vector<std::string> modes;
    for (int i = 0; i < n; ++i)
        modes.push_back(std::to_string(640 + 8 * i) + " 480 16");
    return modes;
}

// The resolution box lies at 448 of the 574-pixel window, rows 22 pixels: 4 rows fit below
// it, 20 above it.
TEST(DialogPlacement, BelowAboveOrScrolledShowingTheSelection) {
    struct Case {
        const char *what;
        int32_t boxTop, count, selection, first;
        ge_OpenListPlace expected;
    } cases[] = {
        {"fits below", 100, 5, 2, 0, {122, 5, 0}},
        {"exactly fits below", 448, 4, 0, 0, {470, 4, 0}},
        {"opens upward", 448, 14, 13, 0, {448 - 310, 14, 0}},
        {"scrolls on the side with more room", 448, 25, 0, 0, {6, 20, 0}},
        {"scrolled to show the selection", 448, 25, 24, 0, {6, 20, 5}},
        {"a selection above the first row", 448, 25, 2, 4, {6, 20, 2}},
        {"first kept in range without a selection", 448, 25, -1, 9, {6, 20, 5}},
        {"scrolls below when there is more room there", 20, 40, 30, 0, {42, 24, 7}},
        {"no entries", 448, 0, -1, 3, {470, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ge_OpenListPlace p =
            ge_PlaceOpenList(c.boxTop, 22, c.count, c.selection, c.first, 574);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.rows, c.expected.rows);
        EXPECT_EQ(p.first, c.expected.first);
        if (c.count > 0) {
            EXPECT_GE(p.top, 0);
            EXPECT_LE(p.top + p.rows * 22 + 2, 574);
        }
    }
}

TEST(DialogWindow, ALongListOpensUpwardScrollsWithTheWheelAndPicks) {
    Devices d;
    d.Add("dx: A", ManyModes(25));
    ge_StartupChoicesT c = Configured(0, 0);
    ge_DeviceDialogModel m;
    ASSERT_EQ(m.Init(d.Get(), d.Count(), {}, c), 0);
    Script none;
    current = &none;
    // Opened above the box, 20 rows from the first; three notches down show from the fourth;
    // a click on the top row picks it.
    ge_DeviceDialogOpenedHook = [](window::HWND hwnd, surface::DirectDrawSurface *) {
        const int x = 82 * 2 + 10;
        window::Script_MouseMove(hwnd, x, 224 * 2 + 5);
        window::Script_MouseButton(hwnd, 0, true);
        window::Script_MouseButton(hwnd, 0, false);
        window::Script_MouseWheel(hwnd, -3);
        window::Script_MouseMove(hwnd, x, 6 + 1 + 5);
        window::Script_MouseButton(hwnd, 0, true);
        window::Script_MouseButton(hwnd, 0, false);
        // Closed and focused, the wheel picks the entry before.
        window::Script_MouseWheel(hwnd, 1);
        window::Script_Key(hwnd, kEnter, true);
    };
    EXPECT_EQ(ge_DeviceDialog_Window(m, c), 0);
    ge_DeviceDialogOpenedHook = nullptr;
    current = nullptr;
    EXPECT_EQ(c.chosenMode, 2);
}

} // namespace

namespace {

TEST(DialogRun, WithoutDisplayOrTerminalItEndsAsAnError) {
    // The tests run headless with standard input not a terminal (ctest), or with the engine's
    // device list empty: either way the dialog cannot end with "OK" on its own.
    EXPECT_FALSE(ge_DialogHasDisplay());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_FALSE(ge_DialogHasDisplay());
    unsetenv("SDL_VIDEODRIVER");
    if (!isatty(STDIN_FILENO)) {
        ge_StartupChoicesT c;
        EXPECT_FALSE(ge_RunStartupDialog(c));
    }
}

} // namespace
