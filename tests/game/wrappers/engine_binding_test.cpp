/*
 * Checks the road from the settings text to a bound engine: reading the keywords, turning the
 * library name into candidate paths, then loading candidates and fallbacks in order until one has
 * the needed exports and interface. The bound library, its function table and the settings are
 * shared by the whole process, so the binding cases unload before and after themselves. Cases that
 * end the program run through EXPECT_EXIT in a child process.
 */
#include "game/wrappers/engine_binding.h"

#include "base/core/osi_clock.h"
#include "base/core/osi_log.h"
#include "engine/abi/device_layout.h"
#include "game/core/engine_settings.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string InBin(const char *file) { return test::BinDir() + "/" + file; }

// The 1 makes the reader take the string as the settings themselves; without it the string is a
// file name. The defaults go in first because reading changes only the fields the text names.
ge_EngineCfg ReadText(const std::string &text) {
    ge_EngineCfg cfg;
    cfg.SetDefaults();
    cfg.ge_ReadEngineCfg(text.c_str(), 1);
    return cfg;
}

struct CfgCase {
    const char *text;
    const char *rundll;
    const char *script;
    int logs, extralogs;
    float fps;
};

TEST(EngineSettings, KeywordsInAnyCaseAndEndStopsReading) {
    // The script's default is a single blank. Reading stops at "end.", so in the third row both
    // log switches stay on and late.dll is not taken. In the fourth a later nologs undoes the
    // earlier logs. An fps of 0 is a valid value and does not fall back to 70.
    const CfgCase cases[] = {
        {"", "renkor3d.dll", " ", 0, 0, 70.0f},
        {"RUNDLL: other.dll Fps: 30 logs", "other.dll", " ", 1, 0, 30.0f},
        {"logs extralogs end. nologs noextralogs rundll: late.dll", "renkor3d.dll", " ", 1, 1,
         70.0f},
        {"logs nologs extralogs", "renkor3d.dll", " ", 0, 1, 70.0f},
        {"script: \"SpecialClipFront 10.0\" fps: 0", "renkor3d.dll", "SpecialClipFront 10.0", 0, 0,
         0.0f},
        {"// a comment\nrundll: /opt/e/librenkor3d.so\n", "/opt/e/librenkor3d.so", " ", 0, 0,
         70.0f},
    };
    for (const CfgCase &c : cases) {
        SCOPED_TRACE(c.text);
        ge_EngineCfg cfg = ReadText(c.text);
        EXPECT_STREQ(cfg.rundll, c.rundll);
        EXPECT_STREQ(cfg.script, c.script);
        EXPECT_EQ(cfg.logs, c.logs);
        EXPECT_EQ(cfg.extralogs, c.extralogs);
        EXPECT_FLOAT_EQ(cfg.fps, c.fps);
    }
}

TEST(EngineSettings, MalformedValuesAreLoggedAndLeaveTheField) {
    struct {
        const char *text;
        const char *logged;
    } cases[] = {
        {"fps: fast", "fps:"},
        {"fps: -5", "fps:"},
        {"rundll:", "rundll:"},
        {"frobnicate", "frobnicate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ge_EngineCfg cfg = ReadText(c.text);
        EXPECT_STREQ(cfg.rundll, "renkor3d.dll");
        EXPECT_FLOAT_EQ(cfg.fps, 70.0f);
        // The message must contain the keyword at fault, so that a user can find it in the
        // settings file.
        EXPECT_NE(std::string(osi_FormatBuffer()).find(c.logged), std::string::npos)
            << osi_FormatBuffer();
    }
    // A name too long for its field is refused whole rather than cut.
    ge_EngineCfg cfg = ReadText("rundll: " + std::string(300, 'x') + ".dll fps: 50");
    EXPECT_STREQ(cfg.rundll, "renkor3d.dll");
    EXPECT_FLOAT_EQ(cfg.fps, 50.0f);
}

TEST(EngineSettings, SecondFileWinsForTheFieldsItNames) {
    test::TempDir dir;
    test::WriteFile(dir.File("first.cfg"), "rundll: a.dll fps: 30 logs");
    test::WriteFile(dir.File("second.cfg"), "fps: 60");
    ge_EngineCfg cfg;
    // Defaults are set once, ahead of all the files; setting them again in between would lose the
    // a.dll and logs of the first file.
    cfg.SetDefaults();
    cfg.ge_ReadEngineCfg(dir.File("first.cfg").c_str());
    cfg.ge_ReadEngineCfg(dir.File("second.cfg").c_str());
    // A file that does not exist changes nothing, so a caller may name optional files.
    cfg.ge_ReadEngineCfg(dir.File("missing.cfg").c_str());
    EXPECT_STREQ(cfg.rundll, "a.dll");
    EXPECT_FLOAT_EQ(cfg.fps, 60.0f);
    EXPECT_EQ(cfg.logs, 1);
}

TEST(EngineBinding, LibraryNameStandsForTheSharedObjectBesideTheProgramThenOnThePath) {
    char buf[1024];
    std::string beside = std::string(os::ProgramDirectory()) + "/librenkor3d.so";
    // The index counts the places to try. A .dll name becomes lib plus name plus .so: 0 gives it
    // beside the program, 1 gives the bare name for the loader's own search, and 2 gives null,
    // which ends the list.
    EXPECT_EQ(beside, ge_EngineLibraryCandidate("renkor3d.dll", 0, buf, sizeof buf));
    // The extension is recognised in any case, but the case of the name itself is kept.
    EXPECT_STREQ(ge_EngineLibraryCandidate("Renkor3D.DLL", 1, buf, sizeof buf), "libRenkor3D.so");
    EXPECT_EQ(ge_EngineLibraryCandidate("renkor3d.dll", 2, buf, sizeof buf), nullptr);
    EXPECT_STREQ(ge_EngineLibraryCandidate("libx.so", 1, buf, sizeof buf), "libx.so");
    EXPECT_STREQ(ge_EngineLibraryCandidate("/opt/e/libx.so", 0, buf, sizeof buf), "/opt/e/libx.so");
    // A name with a folder in it is used as it stands and has no second place to try.
    EXPECT_EQ(ge_EngineLibraryCandidate("/opt/e/libx.so", 1, buf, sizeof buf), nullptr);
    EXPECT_EQ(ge_EngineLibraryCandidate("", 0, buf, sizeof buf), nullptr);
}

class BindingTest : public ::testing::Test {
protected:
    // Each case binds from nothing: an engine that other tests keep bound is let go first.
    void SetUp() override { ge_UnloadEngine(); }
    // An engine left bound here would be taken over by later tests, since the shared fixture does
    // not bind again when it finds one bound.
    void TearDown() override { ge_UnloadEngine(); }
    test::TempDir dir; // the working directory: "vexalon.cfg" is read from here
};

TEST_F(BindingTest, BindsTheRealEngineByNameFromTheSettings) {
    test::WriteFile("vexalon.cfg", "rundll: renkor3d.dll fps: 35");
    // No fallbacks are given, so only the name in the settings file can lead to the engine.
    ASSERT_EQ(ge_BindEngineFrom("vexalon.cfg", nullptr, nullptr, 0), 1);
    EXPECT_TRUE(ge_EngineBound());
    EXPECT_TRUE(e3dVersion_HasInterfaceId(ge_EngineVersion())) << ge_EngineVersion();
    ASSERT_NE(ge_EngineSettings, nullptr);
    EXPECT_FLOAT_EQ(ge_EngineSettings->fps, 35.0f);
    // The counter counts nanoseconds: the clock is calibrated without a measuring wait.
    EXPECT_DOUBLE_EQ(osi_CpuFrequency(), 1e9);
    // Starts at -1 so that a count the call did not write would show.
    int32_t count = -1;
    e3dDeviceRecord *devices = ge_GetDeviceList(&count);
    EXPECT_GT(count, 0);
    EXPECT_NE(devices, nullptr);
    EXPECT_NE(ge_Engine.SetCallBack, nullptr);

    ge_UnloadEngine();
    EXPECT_FALSE(ge_EngineBound());
    // Unloading empties the function table too, so no pointer into the closed library remains. The
    // device list then gives null and writes a count of 0.
    EXPECT_EQ(ge_Engine.Do, nullptr);
    EXPECT_EQ(ge_GetDeviceList(&count), nullptr);
    EXPECT_EQ(count, 0);
    ge_UnloadEngine(); // a second unload does nothing
}

TEST_F(BindingTest, FailsOverWhenTheNamedLibraryLacksAnExportOrHasAnotherInterface) {
    test::WriteFile("vexalon.cfg", "rundll: \"" + InBin("libveskar_fake_engine_partial.so") + "\"");
    std::string missing = dir.File("nowhere/librenkor3d.so");
    std::string otherId = InBin("libveskar_fake_engine_otherid.so");
    std::string real = InBin("librenkor3d.so");
    // Together with the name in the settings there are four attempts: a library that lacks an
    // export, a file that does not exist, one with another interface, and the real one. Each
    // failure must leave the way free for the next.
    const char *fallbacks[] = {missing.c_str(), otherId.c_str(), real.c_str()};
    ASSERT_EQ(ge_BindEngineFrom("vexalon.cfg", nullptr, fallbacks, 3), 1);
    EXPECT_TRUE(e3dVersion_HasInterfaceId(ge_EngineVersion()));
    EXPECT_NE(std::string(osi_FormatBuffer()).find("another interface"), std::string::npos)
        << osi_FormatBuffer();
}

TEST_F(BindingTest, TheLibrariesThatMustNotBindAreRefusedOneByOne) {
    EXPECT_EQ(ge_TryLoadEngine(InBin("libveskar_fake_engine_partial.so").c_str()), 0);
    // The log names the missing export, not just the file.
    EXPECT_NE(std::string(osi_FormatBuffer()).find("e3dProcessCommand_"), std::string::npos)
        << osi_FormatBuffer();
    EXPECT_EQ(ge_TryLoadEngine(InBin("libveskar_fake_engine_otherid.so").c_str()), 0);
    EXPECT_EQ(ge_TryLoadEngine(dir.File("none.so").c_str()), 0);
    // A refused library must leave nothing behind: not bound, and no entry of the table filled,
    // even though some exports may have been found.
    EXPECT_FALSE(ge_EngineBound());
    EXPECT_EQ(ge_Engine.Begin, nullptr);
    EXPECT_STREQ(ge_EngineVersion(), "");
}

TEST_F(BindingTest, NothingBindsEndsWithTheBoxAndExitCodeOne) {
    test::WriteFile("vexalon.cfg", "rundll: absent.dll");
    const char *fallbacks[] = {"/nonexistent/a.so", "/nonexistent/b.so"};
    EXPECT_EQ(ge_BindEngineFrom("vexalon.cfg", nullptr, fallbacks, 2), 0);
    EXPECT_FALSE(ge_EngineBound());
    // Each file tried, with its folder and the loader's reason, for standard error.
    const std::string failures = ge_EngineBindFailures();
    // The settings' name is tried twice, beside the program and through the loader's search, and
    // each attempt has its own entry.
    for (const char *tried : {"/libabsent.so does not load: ", "libabsent.so does not load: ",
                              "/nonexistent/a.so does not load: ", "/nonexistent/b.so"})
        EXPECT_NE(failures.find(tried), std::string::npos) << tried << "\n" << failures;
    EXPECT_NE(failures.find("No such file"), std::string::npos) << failures;
    EXPECT_NE(failures.find("library search path"), std::string::npos) << failures;
    // ge_ReportNoEngine ends the process with code 1, so it runs in a child. Had an engine been
    // bound, the child would leave with 0 and the test would fail.
    EXPECT_EXIT(
        {
            if (!ge_BindEngineFrom("vexalon.cfg", nullptr, fallbacks, 2))
                ge_ReportNoEngine();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "/nonexistent/b.so does not load(.|\n)*Vexalon 3D Interface.*There is an error opening "
        "the 3D Engine 3D!");
}

// The child process leaves with 3 if an engine is bound and the fps has its default of 70, and
// with 4 otherwise. Both differ from the 1 of a start without an engine.
TEST_F(BindingTest, TheStartUpStepBindsWithTheBuildSettingsAndUnloadsAtExit) {
    // No settings file anywhere: the default name resolves beside the program.
    EXPECT_EXIT(
        {
            ge_BindEngineStatic();
            std::exit(ge_EngineBound() && ge_EngineSettings->fps == 70.0f ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(EngineBinding, TheBuildHasFourFallBackLocations) {
    // A fallback is a path to the library file, not just a folder, so the file name must be in it.
    for (const char *location : ge_EngineFallbacks) {
        ASSERT_NE(location, nullptr);
        EXPECT_NE(std::string(location).find("librenkor3d.so"), std::string::npos) << location;
    }
}

} // namespace
