// veskar itself on the sample data: headless and under SDL's dummy video driver, one tick per
// frame, a close event after frame N; the dumped frame N is compared with its golden picture.

#include "base/files/mapped_file.h"
#include "game/state/game.h"
#include "game/state/save_fixture.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrame = 10;

// Runs veskar with the given environment words and arguments in a copy of data/; its exit code.
// A sanitizer build's report in its output fails the test, whatever the exit code.
int RunVeskar(const test::TempDir &dir, const std::string &env, const std::string &args) {
    namespace fs = std::filesystem;
    if (!fs::exists(dir.File("data")))
        fs::copy(test::SourceDir() + "/data", dir.File("data"), fs::copy_options::recursive);
    std::string command = "cd '" + dir.File("data") + "' && env -u VESKAR_HEADLESS -u DISPLAY " +
                          "-u WAYLAND_DISPLAY " + env + " '" + test::BinDir() + "/veskar' " + args +
                          " > '" + dir.File("out.txt") + "' 2>&1";
    int status = std::system(command.c_str());
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FrameEnv(const test::TempDir &dir, int closeAfter) {
    std::filesystem::create_directories(dir.File("frames"));
    return "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(closeAfter) +
           " VESKAR_DUMP_DIR='" + dir.File("frames") +
           "' VESKAR_DUMP_FRAMES=" + std::to_string(kFrame);
}

// Console: 1 in the copy's Config.gsc.
void EnableConsole(const test::TempDir &dir) {
    std::string config = test::ReadFile(dir.File("data/Config.gsc"));
    config.replace(config.find("Console: 0"), 10, "Console: 1");
    test::WriteFile(dir.File("data/Config.gsc"), config);
}

// Compares the dumped picture (number `picture`, counted from 1) with
// tests/data/frames/<name>.tga (VESKAR_UPDATE_FRAMES=1 writes the picture instead).
void ExpectFrame(const test::TempDir &dir, const std::string &name, int picture = kFrame) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame_%05d.tga", picture);
    raster::Frame actual;
    ASSERT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &actual))
        << test::ReadFile(dir.File("out.txt"));
    std::string golden = test::SourceDir() + "/tests/data/frames/" + name + ".tga";
    if (std::getenv("VESKAR_UPDATE_FRAMES")) {
        ASSERT_TRUE(raster::Tga_WriteFrame(golden.c_str(), actual, false));
        return;
    }
    raster::Frame expected;
    ASSERT_TRUE(raster::Tga_Read(golden.c_str(), &expected)) << golden;
    std::string out = dir.File(name);
    raster::FrameDiff diff =
        raster::Frame_Compare(expected, actual, 0, (out + ".diff.tga").c_str());
    ASSERT_TRUE(diff.sameSize) << name;
    if (diff.differing) {
        std::string kept = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/" + name + ".actual.tga";
        raster::Tga_WriteFrame(kept.c_str(), actual, false);
        ADD_FAILURE() << name << ": " << diff.differing << " pixels differ; see " << kept;
    }
}

TEST(VeskarRun, HeadlessSamplePlaceUntilACloseEvent) {
    test::TempDir dir;
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame), "-w"), 0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track01");
    // System.gsc holds the choices of a run with an argument.
    std::string system = test::ReadFile(dir.File("data/System.gsc"));
    EXPECT_NE(system.find("VideoResolution: -1"), std::string::npos) << system;
}

TEST(VeskarRun, SdlDummyDriverSaysSoAndShowsTheSameFramesHeadless) {
    test::TempDir dir;
    EXPECT_EQ(RunVeskar(dir,
                        "DISPLAY=:veskar-dummy SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            test::SdlLeakEnv(dir) + " " + FrameEnv(dir, kFrame),
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(test::ReadFile(dir.File("out.txt"))
                  .find("SDL's video driver \"dummy\" has no screen: running headless"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track01");
}

// The car on the circuit: frame `frames` of a run with the scripted keys against its golden
// picture; 16-bit runs have their own.
struct CarFrameCase {
    const char *name;
    int frames;
    const char *keys;
    const char *extraEnv;
};

void ExpectCarFrame(const CarFrameCase &c, const std::string &driver) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("frames"));
    // The display's opening presents two pictures before the first frame; the frames after
    // the close event, which the window takes in its own time, are not looked at.
    const int picture = c.frames + 2;
    const std::string env = driver + " VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" +
                            std::to_string(c.frames) + " VESKAR_DUMP_DIR='" + dir.File("frames") +
                            "' VESKAR_DUMP_FRAMES=" + std::to_string(picture) + " VESKAR_KEYS='" +
                            c.keys + "' " + c.extraEnv;
    ASSERT_EQ(RunVeskar(dir, env, "-w"), 0) << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, c.name, picture);
}

// At rest on the grid, after 3 s of GAS (Up, 200) and in the car-fixed camera (C, 46, pressed
// once); each 32- and 16-bit.
const CarFrameCase kCarFrames[] = {
    {"veskar_car_rest32", 60, "", ""},
    {"veskar_car_gas32", 211, "0:200+", ""},
    {"veskar_car_fixed32", 60, "5:46+ 6:46-", ""},
    {"veskar_car_rest16", 60, "", "VESKAR_DESKTOP_DEPTH=16"},
    {"veskar_car_gas16", 211, "0:200+", "VESKAR_DESKTOP_DEPTH=16"},
    {"veskar_car_fixed16", 60, "5:46+ 6:46-", "VESKAR_DESKTOP_DEPTH=16"},
};

TEST(VeskarRun, TheCarAtRestAfterGasAndInTheFixedCameraHeadless) {
    for (const CarFrameCase &c : kCarFrames)
        ExpectCarFrame(c, "VESKAR_HEADLESS=1");
}

TEST(VeskarRun, TheCarFramesUnderSdlsDummyDriverAreTheSame) {
    test::TempDir dir;
    test::WriteFile(dir.File("lsan.supp"), "leak:libdbus-1.so\n");
    const std::string driver = "DISPLAY=:veskar-dummy SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                               "LSAN_OPTIONS=suppressions='" +
                               dir.File("lsan.supp") + "'";
    for (const CarFrameCase &c : kCarFrames)
        ExpectCarFrame(c, driver);
}

// Band-parallel drawing: a driving run's every frame, 32- and 16-bit, is the same drawn by one
// thread and by eight.
TEST(VeskarRun, OneRasterThreadAndEightDrawTheSameFrames) {
    namespace fs = std::filesystem;
    for (const char *depth : {"", "VESKAR_DESKTOP_DEPTH=16"}) {
        SCOPED_TRACE(*depth ? depth : "32 bits");
        std::vector<std::string> runs[2];
        int run = 0;
        for (const char *threads : {"1", "8"}) {
            test::TempDir dir;
            fs::create_directories(dir.File("frames"));
            const std::string env =
                std::string(
                    "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=40 ") +
                "VESKAR_DUMP_DIR='" + dir.File("frames") +
                "' VESKAR_DUMP_FRAMES=all VESKAR_KEYS='0:200+ 10:51+ 30:51-' "
                "VESKAR_RASTER_THREADS=" +
                threads + " " + depth;
            ASSERT_EQ(RunVeskar(dir, env, "-w"), 0) << test::ReadFile(dir.File("out.txt"));
            std::vector<std::string> names;
            for (const auto &f : fs::directory_iterator(dir.File("frames")))
                names.push_back(f.path().string());
            std::sort(names.begin(), names.end());
            for (const std::string &name : names)
                runs[run].push_back(test::ReadFile(name));
            ++run;
        }
        ASSERT_GE(runs[0].size(), 40u);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); ++i)
            EXPECT_TRUE(runs[0][i] == runs[1][i]) << "frame " << i + 1;
    }
}

TEST(VeskarRun, TheTrackVariantsEachRunThirtyFrames) {
    // Track03 to Track06 reuse Track01's models and cars; the start-up dialog offers them.
    for (const char *place : {"Track03", "Track04", "Track05", "Track06"}) {
        SCOPED_TRACE(place);
        test::TempDir dir;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        std::string config = test::ReadFile(dir.File("data/Config.gsc"));
        config.replace(config.find("Track01"), 7, place);
        test::WriteFile(dir.File("data/Config.gsc"), config);
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                            "VESKAR_CLOSE_AFTER_FRAME=30 VESKAR_KEYS='0:200+'",
                            "-w"),
                  0)
            << test::ReadFile(dir.File("out.txt"));
    }
}

TEST(VeskarRun, ADisplayThatDoesNotOpenMeansHeadless) {
    test::TempDir dir;
    EXPECT_EQ(RunVeskar(dir,
                        "DISPLAY=:veskar-none SDL_VIDEODRIVER=x11 " + test::SdlLeakEnv(dir) + " " +
                            FrameEnv(dir, kFrame),
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("cannot open display :veskar-none"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track01");
}

TEST(VeskarRun, ADisplayThatDoesNotOpenIsNamedWhateverDriverSdlFallsBackTo) {
    // No driver asked for: SDL may fall back to its offscreen driver, which has no screen.
    test::TempDir dir;
    EXPECT_EQ(RunVeskar(dir,
                        "-u SDL_VIDEODRIVER DISPLAY=:veskar-none " + test::SdlLeakEnv(dir) +
                            " VESKAR_CLOSE_AFTER_FRAME=3",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("cannot open display :veskar-none"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

// The console line's pure green pixels at the bottom left of the last dumped frame of a run
// with Console: 1, TAB pressed to open the console and, with text, characters typed while
// Left Shift is held (the typing rule wants a key down).
int ConsoleGreenPixels(const char *text) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    fs::copy(test::SourceDir() + "/data", dir.File("data"), fs::copy_options::recursive);
    EnableConsole(dir);
    fs::create_directories(dir.File("frames"));
    std::string env = "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=20 "
                      "VESKAR_DUMP_DIR='" +
                      dir.File("frames") +
                      "' VESKAR_DUMP_FRAMES=all "
                      "VESKAR_KEYS='3:15+ 5:15- 7:42+ 14:42-'";
    if (text)
        env += std::string(" VESKAR_TEXT='9:") + text + "'";
    if (RunVeskar(dir, env, "-w") != 0) {
        ADD_FAILURE() << test::ReadFile(dir.File("out.txt"));
        return -1;
    }
    std::string last;
    for (const auto &f : fs::directory_iterator(dir.File("frames")))
        last = std::max(last, f.path().string());
    raster::Frame frame;
    if (last.empty() || !raster::Tga_Read(last.c_str(), &frame)) {
        ADD_FAILURE() << "no frame dumped";
        return -1;
    }
    int green = 0;
    for (int y = frame.height * 85 / 100; y < frame.height * 97 / 100; ++y)
        for (int x = 0; x < frame.width / 3; ++x)
            if ((frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] & 0xFFFFFF) == 0x00FF00)
                ++green;
    return green;
}

TEST(VeskarRun, ConsoleLineShowsTypedCharacters) {
    const int cursorOnly = ConsoleGreenPixels(nullptr);
    const int typed = ConsoleGreenPixels("hello");
    // The open console shows its cursor; five letters add several times its pixels.
    EXPECT_GT(cursorOnly, 0);
    EXPECT_GT(typed, 4 * cursorOnly);
}

TEST(VeskarRun, QuitScriptEndsFromTheGameThreadWithZero) {
    test::TempDir dir;
    // A tick thread of the place quits: inside the engine update, on the game thread, which
    // then runs the shutdown.
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Track01/gameplay/Vehicle.isc"),
                    "Begin runtime: begin_thread wait_frames 3 quit_game end_thread end End.");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "-w"), 0) << test::ReadFile(dir.File("out.txt"));
}

// The pictures a run with ESC (DirectInput 1) scripted down after the given frame dumped.
int DumpsWithEscapeAfter(int frame) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("frames"));
    // A bad entry is only logged.
    int code = RunVeskar(dir,
                         "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=60 "
                         "VESKAR_DUMP_FRAMES=all VESKAR_DUMP_DIR='" +
                             dir.File("frames") + "' VESKAR_KEYS='2:bad, " + std::to_string(frame) +
                             ":1+'",
                         "-w");
    EXPECT_EQ(code, 0) << test::ReadFile(dir.File("out.txt"));
    int dumped = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.File("frames")))
        dumped += entry.path().extension() == ".tga";
    return dumped;
}

TEST(VeskarRun, EscapeQuitsOnceTabHasClosedTheConsole) {
    // TAB (15) opens the console after frame 3; ESC (1), held from frame 8 to 10, goes to the
    // console and does not quit; TAB closes it after frame 20; ESC after frame 30 quits at the
    // next tick, long before the close after frame 60 (the pictures dumped count the display's
    // two opening ones too). The last ESC held for two frames, and tapped: down and up within
    // one frame, before any tick has read the keys.
    for (const char *escape : {"30:1+ 32:1-", "30:1+ 30:1-"}) {
        SCOPED_TRACE(escape);
        test::TempDir dir;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        std::string config = test::ReadFile(dir.File("data/Config.gsc"));
        config.replace(config.find("Console: 0"), 10, "Console: 1");
        test::WriteFile(dir.File("data/Config.gsc"), config);
        std::filesystem::create_directories(dir.File("frames"));
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=60 "
                            "VESKAR_DUMP_FRAMES=all VESKAR_DUMP_DIR='" +
                                dir.File("frames") + "' VESKAR_KEYS='3:15+ 5:15- 8:1+ 10:1- " +
                                "20:15+ 22:15- " + escape + "'",
                            "-w"),
                  0)
            << test::ReadFile(dir.File("out.txt"));
        EXPECT_TRUE(test::FileExists(dir.File("frames/frame_00025.tga")));
        EXPECT_FALSE(test::FileExists(dir.File("frames/frame_00035.tga")));
    }
}

TEST(VeskarRun, ScriptedEscapeQuitsAtTheTickAfterItsFrame) {
    // The tick after frame N sees the key and quits before presenting: every frame more
    // before the key adds the same pictures, and the run ends long before frame 60.
    const int after3 = DumpsWithEscapeAfter(3);
    const int after5 = DumpsWithEscapeAfter(5);
    const int after7 = DumpsWithEscapeAfter(7);
    EXPECT_GT(after5, after3);
    EXPECT_EQ(after7 - after5, after5 - after3);
    EXPECT_LT(after7, 60);
}

TEST(VeskarRun, MissingPlaceEndsWithOne) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Config.gsc"), "StartMainplace: Nowhere\nEnd.\n");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "-w"), 1);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(out.find("Error loading script file Scene.isc"), std::string::npos) << out;
    // In plain words on standard error: the setting, its file and the data folder.
    const std::string data = dir.File("data");
    EXPECT_NE(out.find("veskar: No place to start: " + data +
                       "/Nowhere/gameplay/Scene.isc "
                       "cannot be read; StartMainplace: \"Nowhere\" in " +
                       data + "/Config.gsc names no place of the data folder " + data + "\n"),
              std::string::npos)
        << out;
}

TEST(VeskarRun, DataMistakesAreNamedByFileLineAndWord) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/vexalon.cfg"), "logs\nend.\n");
    auto replace = [&](const char *file, const std::string &from, const std::string &to) {
        std::string text = test::ReadFile(dir.File(file));
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        test::WriteFile(dir.File(file), text);
    };
    replace("data/Config.gsc", "GlobalScaling: 1.0", "GlobalScaling: x");
    replace("data/Config.gsc", "MusicVolume: 25", "MusicVolum 25");
    replace("data/Track01/gameplay/Scene.isc", "\nstatic_data", "\nstatic_dta");
    replace("data/Track01/gameplay/Scene.isc", "Fps: 70", "Fps: 7x0");
    replace("data/Track01/gameplay/Scene.isc", "ChangeMainplace Track02", "ChangeMainplac Track02");
    replace("data/Track01/gameplay/Scene.isc", "StartVehicle: Car01", "StartVehicle: Car99");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=3",
                        "-w --bogus"),
              0);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    // An unknown option is named before the start, and the run goes on.
    EXPECT_EQ(out.rfind("veskar: unknown option \"--bogus\", taken as any argument (no start-up "
                        "dialog, a 640 x 480 window); veskar --help lists the arguments\n",
                        0),
              0u)
        << out;
    const std::string warnings = test::ReadFile(dir.File("data/warning.txt"));
    const std::string lines[] = {
        dir.File("data") + "/Config.gsc line 2: GlobalScaling: \"x\" is not a number; 0.55 used",
        dir.File("data") + "/Config.gsc line 4: unknown word \"MusicVolum\" skipped",
        "Track01/gameplay/Scene.isc line 14: unknown word \"static_dta\" skipped",
        "Track01/gameplay/Scene.isc line 23: Fps: \"7x0\" is not a number; 70 used",
        "Track01/gameplay/Scene.isc line 27: unknown word \"ChangeMainplac\" skipped",
        "StartVehicle: Car99 (in Track01/gameplay/Scene.isc) names no vehicle, so the place has "
        "no car; its vehicles: Car01 Car02",
    };
    for (const std::string &line : lines) {
        EXPECT_NE(out.find("veskar: " + line + "\n"), std::string::npos) << line << "\n" << out;
        const size_t first = warnings.find(line + "\n");
        EXPECT_NE(first, std::string::npos) << line << "\n" << warnings;
        EXPECT_EQ(warnings.find(line + "\n", first + 1), std::string::npos) << line;
    }
    // The skipped word's operands get no line of their own.
    EXPECT_EQ(out.find("\"Track02\" skipped"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"track01.p3d\" skipped"), std::string::npos) << out;
}

TEST(VeskarRun, AMistakeInASceneFileIsNamedByItsLineNotAsAMissingFile) {
    struct Case {
        const char *place, *from, *to;
        const char *lines[2];
    } cases[] = {
        // The sound list's "}" missing: the list runs into the next one.
        {"Track01",
         "    skid.wav\n}\n",
         "    skid.wav\n",
         {"Track01/gameplay/Scene.isc line 11: \"{\" inside the list of \"sample_data\": is a "
          "\"}\" missing above it?",
          "Track01/gameplay/Scene.isc line 15: \"track01.p3d\" of the list of \"static_data\" "
          "cannot be loaded; the rest of the file is not read"}},
        // A misspelt section word: the castle's models are not loaded.
        {"Track02",
         "\ndata models\n{\n    castle\n",
         "\ndta models\n{\n    castle\n",
         {"Track02/gameplay/Scene.isc line 6: unknown word \"dta\" skipped",
          "Track02/gameplay/Scene.isc line 68: reading \"initialize\" fails here; the rest of "
          "the file is not read"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        test::TempDir dir;
        ASSERT_TRUE(test::CopyDataStartingAt(dir, c.place));
        const std::string scene = dir.File(std::string("data/") + c.place + "/gameplay/Scene.isc");
        std::string text = test::ReadFile(scene);
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        test::WriteFile(scene, text);
        EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=3", "-w"), 1);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        for (const char *line : c.lines)
            EXPECT_NE(out.find(std::string("veskar: ") + line + "\n"), std::string::npos)
                << line << "\n"
                << out;
        EXPECT_EQ(out.find("cannot be read"), std::string::npos) << out;
    }
}

TEST(VeskarRun, AStartTrackThatNamesNoTrackSaysSo) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    const std::string scene = dir.File("data/Track01/gameplay/Scene.isc");
    std::string text = test::ReadFile(scene);
    const size_t at = text.find("StartTrack: Track01");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 19, "StartTrack: Track99");
    test::WriteFile(scene, text);
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=3",
                        "-w"),
              0);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(out.find("veskar: StartTrack: Track99 (in Track01/gameplay/Scene.isc) names no "
                       "track, so the car has no road; the place's tracks: Track01\n"),
              std::string::npos)
        << out;
}

TEST(VeskarRun, AFailingTrackBlockEndsWithOne) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Track01/gameplay/Track.isc"),
                    "Begin Track Track01 { SurfaceType:");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=5", "-w"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("Error loading script file Track.isc"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

TEST(VeskarRun, SigtermInTheFrameLoopStopsInOrderWithZero) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.File("frames"));
    // Started in the background; once frame 5 is dumped the frame loop runs, and SIGTERM
    // comes then.
    const std::string frame = dir.File("frames/frame_00005.tga");
    const std::string script =
        "cd '" + dir.File("data") +
        "' || exit 9\nenv -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " + "VESKAR_DUMP_DIR='" +
        dir.File("frames") + "' VESKAR_DUMP_FRAMES=5 '" + test::BinDir() + "/veskar' -w > '" +
        dir.File("out.txt") + "' 2>&1 & p=$!; " + "for i in $(seq 400); do [ -f '" + frame +
        "' ] && break; sleep 0.05; done; " + "kill -TERM $p; wait $p; exit $?";
    test::WriteFile(dir.File("stop.sh"), script + "\n");
    int status = std::system(("bash '" + dir.File("stop.sh") + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFile(dir.File("out.txt"));
    EXPECT_TRUE(std::filesystem::exists(frame));
    EXPECT_TRUE(std::filesystem::exists(dir.File("data/System.gsc")));
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("SIGTERM: stopping in order"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

TEST(VeskarRun, BrokenSceneFileIsNamedWithTheLogsOff) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Track01/static/track01.p3d"), "not a scene file");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "-w"), 1);
    // The box with the logs off is its message alone; the file is named beside it.
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(out.find("e3d: FatalError: Error loading script file Scene.isc, , \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("veskar: Error loading scene file track01.p3d\n"), std::string::npos) << out;
}

// A broken file that stops the start is named beside the fatal box, with the logs on (whose
// first line is no cause) and off; a missing pointer file is not a broken one. The box holds
// the last error line only with the error log on.
TEST(VeskarRun, TheFatalMessageNamesWhatIsBroken) {
    struct Case {
        const char *file;
        long keep; // bytes left; -1 removes the file
        bool logs;
        const char *box, *line;
    } cases[] = {
        {"Track01/static/kerb.tga", 100, true,
         "e3d: FatalError: Error Initializing Scripts, Load tga: error reading image ",
         "veskar: Load tga: error reading image "},
        {"Track01/static/kerb.tga", 100, false, "e3d: FatalError: Error Initializing Scripts, , \n",
         "veskar: Load tga: error reading image "},
        {"pointer/puntator.p3d", 40, true,
         "e3d: FatalError: Error loading script file Scene.isc, Error reading the puntator file "
         "in ",
         "veskar: Error reading the puntator file in"},
        {"pointer/puntator.p3d", -1, false,
         "e3d: FatalError: Error loading script file Scene.isc, , \n",
         "veskar: Error cant find puntator file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        test::TempDir dir;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        const std::string file = dir.File("data/" + std::string(c.file));
        if (c.keep < 0)
            std::filesystem::remove(file);
        else
            test::WriteFile(file, test::ReadFile(file).substr(0, size_t(c.keep)));
        if (c.logs)
            test::WriteFile(dir.File("data/vexalon.cfg"), "logs\n");
        EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=5", "-w"), 1)
            << c.file;
        const std::string out = test::ReadFile(dir.File("out.txt"));
        EXPECT_NE(out.find(c.box), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find("veskar: FIRST ERROR LINE"), std::string::npos) << out;
        // The statement is in the error log too, when that log is on.
        if (c.logs) {
            EXPECT_NE(test::ReadFile(dir.File("data/error.txt")).find(c.line), std::string::npos);
        }
    }
}

// The times text stands in out.
size_t CountOf(const std::string &out, const std::string &text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++n;
    return n;
}

// A copy of data/ starting at place, with the first from of one file replaced by to (the
// whole file when from is empty); the line (from 1) the replaced text starts on, 0 when from is
// not there.
int BreakData(const test::TempDir &dir, const char *place, const char *file, const char *from,
              const char *to) {
    if (!test::CopyDataStartingAt(dir, place))
        return 0;
    const std::string path = dir.File("data/" + std::string(file));
    std::string text = test::ReadFile(path);
    size_t at = 0;
    if (from[0]) {
        at = text.find(from);
        if (at == std::string::npos)
            return 0;
        text.replace(at, std::strlen(from), to);
    } else {
        text = to;
    }
    test::WriteFile(path, text);
    return 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
}

// The lines of out that are not the fatal box.
std::string BesideTheBox(const std::string &out) {
    std::string beside;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 17, "e3d: FatalError: ") != 0)
            beside += out.substr(at, end - at);
        at = end;
    }
    return beside;
}

// A fatal stop states its cause once beside the box (a line for the user before it, or the
// fault handler's after it), or the box's message is the cause (the engine's own stops); no
// line beside the box is one that an unbroken run logs too.
TEST(VeskarRun, AFatalStopStatesItsCauseOnce) {
    struct Case {
        const char *place, *file, *from, *to; // from "": the whole file becomes to
        const char *logs;                     // vexalon.cfg, or null
        const char *cause;
        bool inBox; // the box's own message
    } cases[] = {
        // One byte of a material's name: the hero's skin finds no material (the engine's lines).
        {"Track02", "Track02/chars/chr_hero.p3d", "hero_cloth", "hero_clotx", nullptr,
         "veskar: Error nei mat gruppi non trovo hero_cloth nella scena Castle; Error Preparing "
         "Mesh chr_hero_skin\n",
         false},
        {"Track01", "pointer/puntator.p3d", "pointer_red", "pointer_rex", "logs\nextralogs\n",
         "veskar: Error nei mat gruppi non trovo pointer_red nella scena Track01; Error Preparing "
         "Mesh puntator\n",
         false},
        {"Track01", "Config.gsc", "", "", nullptr, "veskar: No place to start: StartMainplace: in ",
         false},
        {"Track01", "Config.gsc", "", "garbage %%% {", "logs\n",
         "veskar: No place to start: StartMainplace: in ", false},
        {"Track01", "Config.gsc", "Track01", "Nowhere", "logs\n", "\"Nowhere\" in ", false},
        // The place is there; its file is not a place that is missing.
        {"Track01", "Track01/gameplay/Track.isc", "", "", nullptr,
         "Track01/gameplay/Track.isc is empty: a gameplay file holds \"Begin\" and \"End.\" at "
         "least",
         false},
        {"Track02", "Track02/videos/intro.isc", "", "Begin\nEnd.\n", nullptr,
         "play_cut intro: no cut-scene file of the place defines \"intro\"", false},
        // The engine's own fatal stop, with its extra lines on.
        {"Track02", "Track02/chars/chr_hero.seq", "        endseq { run }\n",
         "        endseq { run }\n        table { walk runx stand }\n", "logs\nextralogs\n",
         "Error searching ani runx in body chr_hero", true},
    };
    const char *const unrelated[] = {"AUDIO SYSTEM",       "FIRST ERROR LINE", "osi:FatalError",
                                     "PBarStatus",         "Portal ",          "Cant open",
                                     "Parse error in seq", "Scene->Prepare()"};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.to);
        test::TempDir dir;
        ASSERT_NE(BreakData(dir, c.place, c.file, c.from, c.to), 0);
        if (c.logs)
            test::WriteFile(dir.File("data/vexalon.cfg"), std::string(c.logs) + "end.\n");
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                            "VESKAR_CLOSE_AFTER_FRAME=20",
                            "-w"),
                  1);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        const std::string beside = BesideTheBox(out);
        EXPECT_EQ(CountOf(out, "e3d: FatalError: "), 1u) << out;
        EXPECT_EQ(CountOf(beside, c.cause), c.inBox ? 0u : 1u) << out;
        if (c.inBox) {
            EXPECT_NE(out.find(std::string("e3d: FatalError: ") + c.cause), std::string::npos)
                << out;
        }
        for (const char *line : unrelated)
            EXPECT_EQ(beside.find(line), std::string::npos) << line << "\n" << out;
        // With the logs off the box is the message alone.
        if (!c.logs) {
            EXPECT_NE(out.find(", , \n"), std::string::npos) << out;
        }
    }
}

// A gameplay file missing from a place that is there is named as that file, not as a place the
// data folder lacks.
TEST(VeskarRun, AMissingGameplayFileOfAPlaceIsNamedAsThatFile) {
    for (const char *name : {"Vehicle.isc", "Track.isc", "Scene.isc"}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        const std::string file = "Track01/gameplay/" + std::string(name);
        ASSERT_TRUE(std::filesystem::remove(dir.File("data/" + file)));
        EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=3", "-w"), 1);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        EXPECT_EQ(CountOf(out, "veskar: " + dir.File("data/" + file) +
                                   " cannot be read: a place's gameplay folder holds Scene.isc, "
                                   "Track.isc and Vehicle.isc\n"),
                  1u)
            << out;
        EXPECT_EQ(out.find("No place to start"), std::string::npos) << out;
        EXPECT_NE(
            out.find("e3d: FatalError: Error loading script file " + std::string(name) + ", , \n"),
            std::string::npos)
            << out;
    }
}

// A GlobalScaling: that is no scale is named by its file, line and key, and the scale stays;
// the other settings of the file are read on.
TEST(VeskarRun, ABadGlobalScalingIsNamedByItsLine) {
    struct Case {
        const char *value, *why;
    } cases[] = {
        {"x", "is not a number"},
        {"0", "is no scale (0.001 to 1000)"},
        {"-2", "is no scale (0.001 to 1000)"},
        {"1e-30", "is no scale (0.001 to 1000)"},
        {"1e39", "is no scale (0.001 to 1000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        test::TempDir dir;
        ASSERT_NE(BreakData(dir, "Track01", "Config.gsc", "GlobalScaling: 1.0",
                            (std::string("GlobalScaling: ") + c.value).c_str()),
                  0);
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                            "VESKAR_CLOSE_AFTER_FRAME=3",
                            "-w"),
                  0);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        EXPECT_EQ(CountOf(out, "veskar: " + dir.File("data/Config.gsc") +
                                   " line 2: GlobalScaling: \"" + c.value + "\" " + c.why +
                                   "; 0.55 used\n"),
                  1u)
            << out;
        EXPECT_EQ(out.find("is no scale; 0.55 stays"), std::string::npos) << out;
    }
}

// The first start, before System.gsc is written: the error log names the file it looked for;
// nothing is said on standard error, as nothing is wrong.
TEST(VeskarRun, AFirstStartNamesTheSettingsFileItDoesNotFind) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(dir.File("data/System.gsc"));
    test::WriteFile(dir.File("data/vexalon.cfg"), "logs\nend.\n");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=2", "-w"), 0);
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    EXPECT_EQ(
        CountOf(errors, "\ne3d: Cant open config file! " + dir.File("data/System.gsc") + "\n"), 1u)
        << errors;
    EXPECT_EQ(CountOf(errors, "Cant open config file"), 1u) << errors;
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(out.find("System.gsc"), std::string::npos) << out;
    EXPECT_TRUE(test::FileExists(dir.File("data/System.gsc")));
}

// A place that does not load names what asked for it: the shortcut's command by its file and
// line, not StartMainplace:.
TEST(VeskarRun, AMissingPlaceOfAShortcutNamesItsLine) {
    test::TempDir dir;
    const int line = BreakData(dir, "Track01", "Track01/gameplay/Scene.isc",
                               "ChangeMainplace Track02", "ChangeMainplace Track99");
    ASSERT_NE(line, 0);
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                        "VESKAR_CLOSE_AFTER_FRAME=12 VESKAR_KEYS='3:45+ 5:45-'",
                        "-w"),
              1);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(CountOf(out, "/Track99/gameplay/Scene.isc cannot be read; ChangeMainplace Track99 "
                           "in Track01/gameplay/Scene.isc line " +
                               std::to_string(line) + " names no place of the data folder "),
              1u)
        << out;
    EXPECT_EQ(out.find("StartMainplace"), std::string::npos) << out;
    EXPECT_NE(out.find("e3d: FatalError: Error loading script file Scene.isc"), std::string::npos)
        << out;
}

// A walk map that is not there and a portal to no room are named by their file and line; the
// map stops the start, as before, and the portal does not.
TEST(VeskarRun, AMissingWalkMapAndAPortalToNoRoomAreNamed) {
    struct Case {
        const char *from, *to;
        int exitCode;
        const char *line; // after "FILE line N: "
    } cases[] = {
        {"    map: hall.map", "    map: hal.map", 1,
         "the walk map \"hal.map\" of room Hall cannot be read ("},
        {"portal: Hall_Kitchen_1 Kitchen open", "portal: Hall_Kitchen_1 Kitchn open", 0,
         "portal Hall_Kitchen_1 of room Hall leads to \"Kitchn\", which names no room, so nobody "
         "passes it; the rooms: Hall Kitchen\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        test::TempDir dir;
        const int line = BreakData(dir, "Track02", "Track02/gameplay/Scene.isc", c.from, c.to);
        ASSERT_NE(line, 0);
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                            "VESKAR_CLOSE_AFTER_FRAME=3",
                            "-w"),
                  c.exitCode);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        EXPECT_EQ(CountOf(out, "veskar: Track02/gameplay/Scene.isc line " + std::to_string(line) +
                                   ": " + c.line),
                  1u)
            << out;
        // The stop has its line: the room's closing line adds none.
        EXPECT_EQ(out.find("reading \"room\" fails here"), std::string::npos) << out;
    }
}

// An unknown animation in a character's step events: its file and line, then the fatal stop
// (which leaves nothing unfreed).
TEST(VeskarRun, AnUnknownStepEventAnimationIsNamedByItsLine) {
    test::TempDir dir;
    const int line = BreakData(dir, "Track02", "Track02/gameplay/Scene.isc", "walk { 6#0 18#0 }",
                               "walkx { 6#0 18#0 }");
    ASSERT_NE(line, 0);
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                        "VESKAR_CLOSE_AFTER_FRAME=3",
                        "-w"),
              1);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(CountOf(out, "veskar: Track02/gameplay/Scene.isc line " + std::to_string(line) +
                               ": step_events: \"walkx\" names no animation of chr_hero\n"),
              1u)
        << out;
    EXPECT_EQ(CountOf(out, "e3d: FatalError: Cant enum anim walkx, , \n"), 1u) << out;
}

// A save killed before its rename left its temporary file: the next start removes it.
TEST(VeskarRun, TheStartRemovesAnUnfinishedSave) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.File("data/Save"));
    test::WriteFile(dir.File("data/Save/Save00.sav"), "slot");
    test::WriteFile(dir.File("data/Save/Save00.sav.tmp"), "half a save");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=2", "-w"), 0);
    EXPECT_FALSE(test::FileExists(dir.File("data/Save/Save00.sav.tmp")));
    EXPECT_EQ(test::ReadFile(dir.File("data/Save/Save00.sav")), "slot");
}

TEST(VeskarRun, NoDialogFrontEndEndsWithOne) {
    test::TempDir dir;
    // No argument: the dialog; headless with no terminal it cannot be shown.
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "< /dev/null"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt"))
                  .find("Dialog Error: the start-up dialog has "
                        "neither a display nor a terminal"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

// The configured place is one folder name: anything else ends with a fatal message naming the
// value (and nothing after it touches freed memory: the sanitizer build checks every run).
// A place to start that is no place: one line for the user names the value and its file, and
// the box says only that there is no place to start.
TEST(VeskarRun, ConfiguredPlaceIsOneFolderName) {
    struct Case {
        std::string config; // Config.gsc
        int exitCode;
        std::string why; // after "StartMainplace: "; empty: no stop
    } cases[] = {
        {"StartMainplace: Track01\nEnd.\n", 0, ""},
        {"StartMainplace: ..\nEnd.\n", 1,
         "\"..\" in DATA/Config.gsc is not one folder name of at most 31 characters"},
        {"StartMainplace: ../x\nEnd.\n", 1,
         "\"../x\" in DATA/Config.gsc is not one folder name of at most 31 characters"},
        {"StartMainplace: /tmp\nEnd.\n", 1,
         "\"/tmp\" in DATA/Config.gsc is not one folder name of at most 31 characters"},
        {"StartMainplace: " + std::string(300, 'a') + "\nEnd.\n", 1,
         "in DATA/Config.gsc is too long (more than 255 characters)"},
        {"End.\n", 1, "in DATA/Config.gsc is missing or empty"},
        {"", 1, "in DATA/Config.gsc is missing or empty"},
        {"garbage %%% {", 1, "in DATA/Config.gsc is missing or empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config.substr(0, 40));
        test::TempDir dir;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        test::WriteFile(dir.File("data/Config.gsc"), c.config);
        EXPECT_EQ(RunVeskar(dir,
                            "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                            "VESKAR_CLOSE_AFTER_FRAME=3",
                            "-w"),
                  c.exitCode);
        const std::string out = test::ReadFile(dir.File("out.txt"));
        if (c.why.empty()) {
            EXPECT_EQ(out.find("FatalError"), std::string::npos) << out;
            continue;
        }
        std::string why = c.why;
        const std::string data = dir.File("data");
        why.replace(why.find("DATA"), 4, data);
        EXPECT_EQ(CountOf(out, "veskar: No place to start: StartMainplace: " + why +
                                   " (the data folder is " + data + ")\n"),
                  1u)
            << out;
        EXPECT_EQ(CountOf(out, "StartMainplace"), 1u) << out;
        EXPECT_EQ(CountOf(out, "e3d: FatalError: No place to start, , \n"), 1u) << out;
    }
}

} // namespace

namespace {

// A copy of data/ that starts at place, with the logs switched on; without intro Track02's
// first frame plays no cut-scene.
void AdventureData(const test::TempDir &dir, const char *place, bool intro = false) {
    ASSERT_TRUE(test::CopyDataStartingAt(dir, place));
    test::WriteFile(dir.File("data/vexalon.cfg"), "logs\nend.\n");
    if (intro)
        return;
    const std::string scene = dir.File("data/Track02/gameplay/Scene.isc");
    std::string text = test::ReadFile(scene);
    const std::string thread =
        "    // The intro; reserve_execut holds the portal views, which would redraw "
        "the room over the\n    // intro's bodies.\n"
        "    begin_thread\n        reserve_execut\n        play_cut intro\n"
        "        wait_cut intro\n        free_execut\n"
        "        SetCameraMode 1\n    end_thread\n";
    const size_t from = text.find(thread);
    ASSERT_NE(from, std::string::npos);
    text.erase(from, thread.size());
    test::WriteFile(scene, text);
}

TEST(VeskarRun, AdventureSampleReadsItsRoomsAndShowsItsFrame) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame), "-w"), 0)
        << test::ReadFile(dir.File("out.txt"));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    EXPECT_NE(errors.find("Portal Hall_Kitchen_1\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Portal Kitchen_Hall_1\n"), std::string::npos) << errors;
    const std::string debug = test::ReadFile(dir.File("data/debug.txt"));
    EXPECT_EQ(debug.find("skipped, no reader"), std::string::npos) << debug;
    ExpectFrame(dir, "veskar_track02");
}

// Adds lines to the end of the copied Track02 scene's first-frame program; false when the
// program's end is not found.
bool AddToFirstFrame(const test::TempDir &dir, const std::string &lines) {
    const std::string scene = dir.File("data/Track02/gameplay/Scene.isc");
    std::string text = test::ReadFile(scene);
    const size_t at = text.find("    SetCameraMode 1\nend");
    if (at == std::string::npos)
        return false;
    text.insert(at, lines);
    test::WriteFile(scene, text);
    return true;
}

TEST(VeskarRun, AdventureCharacterCommandsLogTheirMissingNames) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    ASSERT_TRUE(AddToFirstFrame(
        dir, "    SetCharPos_Vector Hero NoShape\n    SetCharPos_Entity Hero NoEntity\n"
             "    start_work Nobody 1\n"));
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame), "-w"), 0)
        << test::ReadFile(dir.File("out.txt"));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    for (const char *line : {"ge_Shape NoShape non trovato!!!\n", "SetCharPos_Entity non fatta\n",
                             "non trovo il character "})
        EXPECT_NE(errors.find(line), std::string::npos) << line << " in\n" << errors;
}

// Track02 with the scripted keys until frame kFrame, which is compared with its golden picture.
void ExpectKeyedAdventureFrame(const char *keys, const char *frame) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EXPECT_EQ(
        RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame) + " VESKAR_KEYS='" + keys + "'",
                  "-w"),
        0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, frame);
}

TEST(VeskarRun, AdventureSampleKeysCAndVLeaveTheRoomCamera) {
    // C (46) and V (47) show no other room's camera, which would show that room bare: the
    // Hall's camera stays, the starting picture.
    for (const char *keys : {"3:46+ 4:46-", "3:46+ 4:46- 6:47+ 7:47-"})
        ExpectKeyedAdventureFrame(keys, "veskar_track02");
}

TEST(VeskarRun, AdventureMenuOpensWithMAndGivesTheFrameBack) {
    // M (50) opens the menu over a hidden world, its first line selected; Down (208) selects
    // the next; Return (28) on Start closes it: the frame is the one without the menu, also
    // after M twice.
    struct Case {
        const char *keys;
        const char *frame;
    } const cases[] = {{"3:50+ 4:50-", "veskar_track02_menu"},
                       {"3:50+ 4:50- 6:208+ 7:208-", "veskar_track02_menu_down"},
                       {"3:50+ 4:50- 5:28+ 6:28-", "veskar_track02"},
                       {"2:50+ 3:50- 4:50+ 5:50- 6:28+ 7:28-", "veskar_track02"}};
    for (const Case &c : cases)
        ExpectKeyedAdventureFrame(c.keys, c.frame);
}

TEST(VeskarRun, AdventureMenuSavesIntoTheChosenSlotOnceClosed) {
    // M, Down twice and Return: the Save page; Down and Return: slot 2, Save/Save01.sav, written
    // once the menu has closed. An empty slot chosen on the Load page loads nothing.
    test::TempDir dir;
    AdventureData(dir, "Track02");
    std::filesystem::create_directories(dir.File("data/Save"));
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=30 "
                        "VESKAR_KEYS='3:50+ 4:50- 5:208+ 6:208- 7:208+ 8:208- 9:28+ 10:28- "
                        "11:208+ 12:208- 13:28+ 14:28- 18:50+ 19:50- 20:208+ 21:208- 22:28+ "
                        "23:28- 24:28+ 25:28-'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    ge_SaveHeader header;
    ASSERT_EQ(ge_ReadSaveHeader(dir.File("data/Save/Save01.sav").c_str(), &header), 1);
    EXPECT_EQ(header.valid, 1);
    EXPECT_STREQ(header.place, "Track02");
    EXPECT_NE(header.date[0], 0);
    for (const char *other : {"Save00.sav", "Save02.sav", "Save03.sav"})
        EXPECT_FALSE(test::FileExists(dir.File(std::string("data/Save/") + other))) << other;
}

// M, Down and Return: the Load page lists the four slots, each saved one by its date beside
// its number. The widest dates stand whole inside the menu's layer (27 to 72 % across, 16.5 to
// 61.5 % down): its last columns hold none of their pixels.
TEST(VeskarRun, AdventureLoadPageShowsEachSlotsWholeDate) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    std::filesystem::create_directories(dir.File("data/Save"));
    const char *const dates[] = {"44/44/44 44:44 Track 4", "25/12/26 22:28 Track 2", nullptr,
                                 "00/00/00 00:00 Track 6"};
    for (int slot = 0; slot < 4; ++slot)
        if (dates[slot])
            test::WriteFile(dir.File("data/Save/Save0" + std::to_string(slot) + ".sav"),
                            std::string("KvreSaveGameFile\nImage: \"none\" \nMainPlace: Track02 "
                                        "Date: \"") +
                                dates[slot] + "\" \nEnd.");
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=14 "
                        "VESKAR_DUMP_DIR='" +
                            dir.File("frames") +
                            "' VESKAR_DUMP_FRAMES=12 VESKAR_KEYS='3:50+ 4:50- 5:208+ 6:208- "
                            "7:28+ 8:28-'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track02_load_page", 12);
    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00012.tga").c_str(), &frame));
    const int right = frame.width * 72 / 100, top = frame.height * 165 / 1000 + 1,
              bottom = frame.height * 615 / 1000;
    int lit = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = right - 6; x < right; ++x)
            lit += (frame.pixels[size_t(y * frame.width + x)] & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0);
}

// A console save named as the saving's own temporary files, which the next start removes, is
// refused on the screen and in error.txt, and nothing is written.
TEST(VeskarRun, AConsoleSaveNamedAsATemporaryFileIsRefused) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EnableConsole(dir);
    // TAB opens the console, the name is typed with Left Shift down, Enter runs it.
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=14 "
                        "VESKAR_KEYS='2:42+ 3:15+ 4:15- 6:42+ 7:42+ 8:28+ 9:28- 11:15+ 12:15-' "
                        "VESKAR_TEXT='5:Save(mine.tmp)'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    EXPECT_FALSE(test::FileExists(dir.File("data/Save/mine.tmp")));
    EXPECT_FALSE(test::FileExists(dir.File("data/Save/mine.tmp.tmp")));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    EXPECT_NE(errors.find("Console: Save mine.tmp refused: a .tmp name is the saving's own "
                          "temporary file"),
              std::string::npos)
        << errors;
}

TEST(VeskarRun, AdventureMenuQuitEndsTheGame) {
    // Down three times to Quit, then Return: the game ends with 0 before frame 20.
    test::TempDir dir;
    AdventureData(dir, "Track02");
    std::filesystem::create_directories(dir.File("frames"));
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=40 "
                        "VESKAR_DUMP_DIR='" +
                            dir.File("frames") +
                            "' VESKAR_DUMP_FRAMES=20 VESKAR_KEYS='3:50+ 4:50- 6:208+ 7:208- "
                            "8:208+ 9:208- 10:208+ 11:208- 14:28+ 15:28-'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    EXPECT_FALSE(test::FileExists(dir.File("frames/frame_00020.tga")));
}

// Runs veskar -w on the data folder at one tick per frame, closing after frame close, with
// the frames listed in dump dumped into dir/frames and the key script keys.
int RunDumping(const test::TempDir &dir, int close, const std::string &dump,
               const std::string &keys) {
    std::filesystem::create_directories(dir.File("frames"));
    return RunVeskar(dir,
                     "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" +
                         std::to_string(close) + " VESKAR_DUMP_DIR='" + dir.File("frames") +
                         "' VESKAR_DUMP_FRAMES=" + dump + " VESKAR_KEYS='" + keys + "'",
                     "-w");
}

// Doors: Enter (28, OPERATE) at frame 3 opens the Hall's door; frame 28 shows the opening's
// own camera over the hero at the doorway, frame 100 the hero and the cup in the Kitchen.
TEST(VeskarRun, AdventureSampleDoorWalksTheHeroIntoTheKitchen) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EXPECT_EQ(RunDumping(dir, 100, "28,100", "3:28+ 5:28-"), 0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track02_door", 28);
    // In the Kitchen the figures' soles lie on the floor, whose pixels there come out one way
    // or the other from run to run: a few hundred pixels may differ, not the picture.
    const std::string golden = test::SourceDir() +
                               "/tests/data/frames/veskar_track02_door_kitchen.tga";
    raster::Frame actual, expected;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00100.tga").c_str(), &actual));
    if (std::getenv("VESKAR_UPDATE_FRAMES")) {
        ASSERT_TRUE(raster::Tga_WriteFrame(golden.c_str(), actual, false));
        return;
    }
    ASSERT_TRUE(raster::Tga_Read(golden.c_str(), &expected));
    const raster::FrameDiff diff = raster::Frame_Compare(expected, actual, 0, nullptr);
    ASSERT_TRUE(diff.sameSize);
    EXPECT_LT(diff.differing, 2000);
}

// Through the door into the Kitchen (Enter at frame 10) and back (Enter at frame 200): frame
// 300 shows the Hall lit as at the start (frame 10), its lamp on, and the Kitchen through the
// doorway beside the shut door. Only the hero stands elsewhere, nearer the door: both times
// within columns 420 to 540 of the picture.
TEST(VeskarRun, AdventureSampleHallAfterTheKitchenIsAsAtTheStart) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    const int run = RunDumping(dir, 300, "10,300", "10:28+ 12:28- 200:28+ 202:28-");
    ASSERT_EQ(run, 0) << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track02_hall_again", 300);
    raster::Frame start, again;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00010.tga").c_str(), &start));
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00300.tga").c_str(), &again));
    ASSERT_EQ(start.pixels.size(), again.pixels.size());
    int differing = 0;
    for (size_t i = 0; i < start.pixels.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(start.width));
        if ((x < 420 || x >= 540) && (start.pixels[i] & 0xFFFFFF) != (again.pixels[i] & 0xFFFFFF))
            ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// A door into a room that has no back door for it: the message, and the game goes on in the
// Hall just as when the key opens no door at all.
TEST(VeskarRun, AdventureSampleDoorWithoutItsBackDoorStaysInTheHall) {
    raster::Frame pictures[2];
    const char *const commands[2] = {"opendoor hall_s1_2l01 Hall true", "variable no_door 1"};
    for (int k = 0; k < 2; ++k) {
        test::TempDir dir;
        AdventureData(dir, "Track02");
        const std::string scene = dir.File("data/Track02/gameplay/Scene.isc");
        std::string text = test::ReadFile(scene);
        const char *door = "opendoor hall_s1_2l01 Kitchen true";
        const size_t at = text.find(door);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(door), commands[k]);
        test::WriteFile(scene, text);
        EXPECT_EQ(
            RunVeskar(dir,
                      "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame) + " VESKAR_KEYS='3:28+ 5:28-'",
                      "-w"),
            0)
            << test::ReadFile(dir.File("out.txt"));
        const std::string warnings = test::ReadFile(dir.File("data/warning.txt"));
        EXPECT_EQ(warnings.find("OPENDOOR: Singola, Manca la backdoor hall_s1_2r01 per la porta "
                                "hall_s1_2l01") != std::string::npos,
                  k == 0)
            << warnings;
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%05d.tga", kFrame);
        ASSERT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &pictures[k]));
    }
    const raster::FrameDiff diff = raster::Frame_Compare(pictures[0], pictures[1], 0, nullptr);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differing, 0);
}

TEST(VeskarRun, TheIntroEndsByItselfOrEarlierByTheSkipKey) {
    // Delete (211, SKIP) down after frame 30: the intro ends there and fades in from black on
    // the Hall's camera; without it frame 40 still shows the intro's own camera, and the
    // intro ends with its camera's sequence.
    std::string pictures[2];
    for (int keys = 0; keys < 2; ++keys) {
        test::TempDir dir;
        AdventureData(dir, "Track02", true);
        std::filesystem::create_directories(dir.File("frames"));
        const std::string env = "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                                "VESKAR_CLOSE_AFTER_FRAME=" +
                                std::string(keys ? "41" : "320") + " VESKAR_DUMP_DIR='" +
                                dir.File("frames") + "' VESKAR_DUMP_FRAMES=40" +
                                (keys ? " VESKAR_KEYS='30:211+ 31:211-'" : "");
        EXPECT_EQ(RunVeskar(dir, env, "-w"), 0) << test::ReadFile(dir.File("out.txt"));
        pictures[keys] = test::ReadFile(dir.File("frames/frame_00040.tga"));
        EXPECT_FALSE(pictures[keys].empty());
        const std::string debug = test::ReadFile(dir.File("data/debug.txt"));
        EXPECT_NE(debug.find("Cut: intro Lenght: 301"), std::string::npos) << debug;
        const size_t ended = debug.find("Cut Scene intro ended at frame ");
        ASSERT_NE(ended, std::string::npos) << debug;
        EXPECT_EQ(debug.find("skipped", ended) != std::string::npos, keys == 1) << debug;
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

// F1, which the driving display offers, shows the sample's help screen (info.bmp) while held.
TEST(VeskarRun, F1ShowsTheHelpScreenWhileHeld) {
    test::TempDir dir;
    AdventureData(dir, "Track01");
    EXPECT_EQ(RunDumping(dir, 30, "15,29", "10:59+ 20:59-"), 0)
        << test::ReadFile(dir.File("out.txt"));
    for (int f : {15, 29}) {
        raster::Frame frame;
        ASSERT_TRUE(raster::Tga_Read(
            dir.File("frames/frame_000" + std::to_string(f) + ".tga").c_str(), &frame));
        size_t ground = 0;
        for (uint32_t p : frame.pixels)
            ground += (p & 0xFFFFFF) == 0xE8ECF2;
        // The help's pale ground fills most of the picture while F1 is down, none after.
        if (f == 15)
            EXPECT_GT(ground, frame.pixels.size() / 2);
        else
            EXPECT_EQ(ground, 0u);
    }
}

TEST(VeskarRun, ShortcutXChangesTheMainPlace) {
    test::TempDir dir;
    AdventureData(dir, "Track01");
    // X (DirectInput 45) down after frame 3: the world restarts in Track02.
    EXPECT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 "
                        "VESKAR_CLOSE_AFTER_FRAME=12 VESKAR_KEYS='3:45+ 5:45-'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    EXPECT_NE(errors.find("Portal Hall_Kitchen_1\n"), std::string::npos) << errors;
    // The sample ships the engine's system font.
    EXPECT_EQ(errors.find("sysfont"), std::string::npos) << errors;
    // Track02's files name no vehicle: Track01's StartVehicle: is no mistake there.
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(out.find("names no vehicle"), std::string::npos) << out;
}

TEST(VeskarRun, TheHerosInventoryConditionsHoldAsTheFirstFrameDrivesThem) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    // Each condition that holds names a shape that does not exist: its error line is the mark.
    ASSERT_TRUE(AddToFirstFrame(
        dir, "    ifobjininv Hero inv_key\n        SetCharPos_Vector Hero Held_KeyIn\n"
             "    endif\n"
             "    ifobjininv Hero hall_key\n        SetCharPos_Vector Hero Wrong_HallKeyIn\n"
             "    endif\n"
             "    SelectObjInInv Hero inv_cup\n"
             "    ifobjselected Hero inv_cup\n        SetCharPos_Vector Hero Held_CupSelected\n"
             "    endif\n"
             "    ifCobjstate Hero inv_key \"assigned\"\n"
             "        SetCharPos_Vector Hero Held_KeyAssigned\n    endif\n"
             "    ifHeHasMoney Hero 5\n        SetCharPos_Vector Hero Held_Money5\n    endif\n"
             "    subobjininv Hero inv_cup\n"
             "    ifallobjnoselected Hero\n        SetCharPos_Vector Hero Held_NoneSelected\n"
             "    endif\n"
             "    addobjininv Hero hall_key\n"
             "    ifobjininv Hero hall_key\n        SetCharPos_Vector Hero Held_HallKeyIn\n"
             "    endif\n"));
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame), "-w"), 0)
        << test::ReadFile(dir.File("out.txt"));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    for (const char *held :
         {"KeyIn", "CupSelected", "KeyAssigned", "Money5", "NoneSelected", "HallKeyIn"})
        EXPECT_NE(errors.find(std::string("ge_Shape Held_") + held + " non trovato"),
                  std::string::npos)
            << held << " in\n"
            << errors;
    EXPECT_EQ(errors.find("Wrong_"), std::string::npos) << errors;
    // The panel and icon rows are read, none dropped.
    EXPECT_EQ(errors.find("dropped"), std::string::npos) << errors;
    const std::string debug = test::ReadFile(dir.File("data/debug.txt"));
    EXPECT_EQ(debug.find("SpeechPanel"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("SpeechIcon"), std::string::npos) << debug;
}

// Track02 for the saved-game runs: a variable, an "if_" variable, the key in the hero's
// inventory besides the sample's own two objects (he has his ring), a tick thread waiting
// where it was saved, and the key D ("Special") changing the variable and the inventory.
void SavedGameData(const test::TempDir &dir) {
    AdventureData(dir, "Track02");
    const std::string scene = dir.File("data/Track02/gameplay/Scene.isc");
    std::string text = test::ReadFile(scene);
    const size_t runtime = text.find("runtime:\n");
    ASSERT_NE(runtime, std::string::npos);
    text.insert(runtime + 9, "    variable score 1\n    variable if_Flag 1\n"
                             "    addobjininv Hero hall_key\n"
                             "    begin_thread\n        wait_time 100000\n"
                             "        variable resumed 1\n    end_thread\n"
                             "    begin_thread\n        label change\n        if_key Special\n"
                             "            variable score 7\n            subobjininv Hero hall_key\n"
                             "            ifobjininv Hero kit_cup\n            else\n"
                             "                addobjininv Hero kit_cup\n            endif\n"
                             "        endif\n        wjmp change\n    end_thread\n");
    test::WriteFile(scene, text);
}

// The unpacked text of a saved game (empty, with a failure, when it is not a packed file).
std::string SavedText(const test::TempDir &dir, const std::string &slot) {
    const std::string bytes = test::ReadFile(dir.File("data/Save/" + slot));
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    EXPECT_TRUE(e3dPackedFile_IsPacked(data, int64_t(bytes.size()))) << slot;
    int32_t size = 0;
    uint8_t *block = e3dPackedFile_Expand(data, int64_t(bytes.size()), &size, slot.c_str());
    std::string out = block ? std::string(reinterpret_cast<char *>(block), size_t(size)) : "";
    std::free(block);
    return out;
}

// Slots a and b hold the state before the change, slot changed the state after it; the tick
// thread goes on from the line it was saved at; no temporary file is left.
void ExpectSavedRoundTrip(const test::TempDir &dir, const char *a, const char *b,
                          const char *changed) {
    auto Threads = [](const std::string &t) {
        const size_t from = t.find("Thread: ");
        return from == std::string::npos ? "" : t.substr(from, t.find("Music: ") - from);
    };
    const std::string before = SavedText(dir, a), again = SavedText(dir, b),
                      after = SavedText(dir, changed);
    for (const std::string *t : {&before, &again}) {
        EXPECT_NE(t->find("Var: score 1.000000 \n"), std::string::npos) << *t;
        EXPECT_NE(t->find("ObjInInv: Hero hall_key \n"), std::string::npos) << *t;
        EXPECT_EQ(t->find("ObjInInv: Hero kit_cup"), std::string::npos) << *t;
        EXPECT_EQ(t->find("if_Flag"), std::string::npos) << *t;
    }
    EXPECT_NE(after.find("Var: score 7.000000 \n"), std::string::npos) << after;
    EXPECT_NE(after.find("ObjInInv: Hero kit_cup \n"), std::string::npos) << after;
    EXPECT_EQ(after.find("ObjInInv: Hero hall_key"), std::string::npos) << after;
    EXPECT_NE(Threads(before).find(" wait_time "), std::string::npos) << before;
    EXPECT_EQ(Threads(again), Threads(before));
    for (const auto &entry : std::filesystem::directory_iterator(dir.File("data/Save")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Through the console, one tick per frame: save slot 0, the change (D), save slot 3, load slot
// 0 in place, save slot 1; then a slot whose place is no folder name. Console words are typed
// as "Save(NAME)" (the console reads the parenthesis as a break between words).
TEST(VeskarRun, SavedGamesOfTheAdventureRoundTripThroughTheConsole) {
    test::TempDir dir;
    SavedGameData(dir);
    EnableConsole(dir);
    std::filesystem::create_directories(dir.File("data/Save"));
    test::WriteFile(dir.File("data/Save/Save02.sav"),
                    "KvreSaveGameFile MainPlace: ../x Var: score 5 End.");
    std::filesystem::create_directories(dir.File("frames"));
    // TAB (15) opens and closes the console, Enter (28) runs its line. Typed characters need a
    // key down when they arrive: Left Shift (42) stays down (pressed again on the frames
    // between a text and its Enter, which changes nothing). The characters of a frame are in
    // the line before the next tick, however late the main thread takes them.
    const std::string env =
        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=45 VESKAR_DUMP_DIR='" +
        dir.File("frames") +
        "' VESKAR_DUMP_FRAMES=42 VESKAR_KEYS='2:42+ 3:15+ 4:15- 6:42+ 7:42+ 8:28+ 9:28- 11:15+ "
        "12:15- 14:32+ 15:32- 17:15+ 18:15- 20:42+ 21:42+ 22:28+ 23:28- 25:42+ 26:42+ 27:28+ "
        "28:28- 30:42+ 31:42+ 32:28+ 33:28- 35:42+ 36:42+ 37:28+ 38:28-' "
        "VESKAR_TEXT='5:Save(Save00.sav) 19:Save(Save03.sav) 24:Load(Save00.sav) "
        "29:Save(Save01.sav) 34:Load(Save02.sav)'";
    ASSERT_EQ(RunVeskar(dir, env, "-w"), 0) << test::ReadFile(dir.File("out.txt"));
    ExpectSavedRoundTrip(dir, "Save00.sav", "Save01.sav", "Save03.sav");
    // "Not a valid save file!" in yellow over the frame, and the run went on to its end.
    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00042.tga").c_str(), &frame));
    int yellow = 0;
    for (uint32_t p : frame.pixels)
        yellow += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60;
    EXPECT_GT(yellow, 100);
}

// A slot saved through the console, then one bit of its packed data flipped: loading it shows
// "Not a valid save file!" and the game goes on exactly as after the load of a file that is not
// there, to the last pixel of the frame after it.
TEST(VeskarRun, ABrokenSaveLeavesTheGameAsAMissingOneDoes) {
    test::TempDir dir;
    SavedGameData(dir);
    EnableConsole(dir);
    std::filesystem::create_directories(dir.File("frames"));
    auto Run = [&](const std::string &line) {
        return RunVeskar(dir,
                         "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=30 "
                         "VESKAR_DUMP_DIR='" +
                             dir.File("frames") +
                             "' VESKAR_DUMP_FRAMES=28 VESKAR_KEYS='2:42+ 3:15+ 4:15- 6:42+ 7:42+ "
                             "8:28+ 9:28- 11:15+ 12:15-' VESKAR_TEXT='5:" +
                             line + "'",
                         "-w");
    };
    ASSERT_EQ(Run("Save(Save00.sav)"), 0) << test::ReadFile(dir.File("out.txt"));
    std::string bytes = test::ReadFile(dir.File("data/Save/Save00.sav"));
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
    test::WriteFile(dir.File("data/Save/Save00.sav"), bytes);
    std::string frames[2], errors;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Run(i == 0 ? "Load(Save00.sav)" : "Load(Nothing.sav)"), 0)
            << test::ReadFile(dir.File("out.txt"));
        frames[i] = test::ReadFile(dir.File("frames/frame_00028.tga"));
        if (i == 0)
            errors = test::ReadFile(dir.File("data/error.txt"));
    }
    EXPECT_FALSE(frames[0].empty());
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_NE(errors.find("/Save/Save00.sav not loaded: its packed data is damaged"),
              std::string::npos)
        << errors;
    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00028.tga").c_str(), &frame));
    int yellow = 0;
    for (uint32_t p : frame.pixels)
        yellow += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60;
    EXPECT_GT(yellow, 100);
}

// Through the console: a save announcing a text longer than any saved game's and a text that is
// no saved game are refused on the screen, and error.txt names each and why.
TEST(VeskarRun, SavesWithoutAValidHeaderAreRefusedWithTheirReasons) {
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EnableConsole(dir);
    std::filesystem::create_directories(dir.File("data/Save"));
    test::WriteFile(
        dir.File("data/Save/Save01.sav"),
        test::AnnouncingSave(test::SaveText(10, "01/01/26 10:00 Track 2"), GE_SAVE_TEXT_MAX + 1));
    test::WriteFile(dir.File("data/Save/Save02.sav"), "Var: score 5 End.");
    ASSERT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=30 "
                        "VESKAR_DUMP_DIR='" +
                            dir.File("frames") +
                            "' VESKAR_DUMP_FRAMES=28 VESKAR_KEYS='2:42+ 3:15+ 4:15- 6:42+ 7:42+ "
                            "8:28+ 9:28- 11:15+ 12:15- 17:15+ 18:15- 20:42+ 21:42+ 22:28+ 23:28- "
                            "25:15+ 26:15-' VESKAR_TEXT='5:Load(Save01.sav) 19:Load(Save02.sav)'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    const std::string errors = test::ReadFile(dir.File("data/error.txt"));
    for (const std::string line :
         {"/Save/Save01.sav not loaded: its text of 16777217 bytes is more than a saved game "
          "holds (16777216 at most)",
          "/Save/Save02.sav not loaded: it has no \"KvreSaveGameFile\" word before \"End.\""})
        EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(dir.File("frames/frame_00028.tga").c_str(), &frame));
    int yellow = 0;
    for (uint32_t p : frame.pixels)
        yellow += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60;
    EXPECT_GT(yellow, 100);
}

// Through the sample's menu (M; Up and Down choose a line, Return takes it; Load and Save list
// the slots): save slot 0, the change (D), save slot 2, load slot 0, save slot 1. Each save and
// load waits for the menu to close; the data folder has no Save folder at first.
TEST(VeskarRun, SavedGamesOfTheAdventureRoundTripThroughItsMenu) {
    test::TempDir dir;
    SavedGameData(dir);
    std::string keys;
    int frame = 3;
    auto Press = [&](int code) {
        keys += std::to_string(frame) + ":" + std::to_string(code) + "+ " +
                std::to_string(frame + 1) + ":" + std::to_string(code) + "- ";
        frame += 3;
    };
    // Down (208) to the line, Return (28); on the slot page Down to the slot, Return.
    auto Menu = [&](int line, int slot) {
        Press(50);
        for (int i = 0; i < line; ++i)
            Press(208);
        Press(28);
        for (int i = 0; i < slot; ++i)
            Press(208);
        Press(28);
        frame += 2;
    };
    const int kLoad = 1, kSave = 2;
    Menu(kSave, 0);
    Press(32);
    Menu(kSave, 2);
    Menu(kLoad, 0);
    Menu(kSave, 1);
    ASSERT_EQ(RunVeskar(dir,
                        "VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" +
                            std::to_string(frame + 5) + " VESKAR_KEYS='" + keys + "'",
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectSavedRoundTrip(dir, "Save00.sav", "Save01.sav", "Save02.sav");
}

TEST(VeskarRun, KeyIOpensTheHerosInventoryRing) {
    // I (23, "ShowHide inventory") down after frame 8: the ring opens over the world's last
    // picture; by frame 30 its open sequence has ended with the cup in front and the key beside.
    test::TempDir dir;
    AdventureData(dir, "Track02");
    EXPECT_EQ(RunDumping(dir, 31, "30", "8:23+ 9:23-"), 0) << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track02_ring", 30);
}

} // namespace
