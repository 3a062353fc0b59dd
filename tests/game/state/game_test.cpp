// The game object's resets as the scripts see them.

#include "game/state/game.h"

#include "game/script/script.h"

#include <gtest/gtest.h>

namespace {

// Checks the game object's resets, its saves and loads, console, named images and demo keys. For a
// save or load, ConsoleCommand just records a request in fields such as loadState and saveRequest;
// DoPendingSaveLoad later carries it out through the installed ge_GameServices. Fake services log
// the calls made to them, so tests can compare their order as well as the fields. The service
// pointer, ge_KeyState and the object from ge_GetGame outlive a test, so tests set what they need
// first, and those that install services take them out at the end.
TEST(Game, ResetEmptiesTheThreadTablesAndTheScriptLists) {
    ge_Game &game = ge_GetGame();
    // Programs another test compiled and left unlinked are not this test's.
    ge_ScriptClearPendingLinks();
    ge_ScriptInstruction dummy{};
    // The slots differ from table to table (3, 0 and 63), so a reset that cleared just the first
    // slot would be noticed. The entries point to a local variable and must be gone before the
    // test returns.
    ge_ScriptTickThreads.slots[3] = &dummy;
    ge_ScriptFrameThreads.slots[0] = &dummy;
    ge_ScriptSensorThreads.slots[63] = &dummy;
    ge_ScriptProgram p;
    e3dTokenStream s;
    s.OpenString("mov 1 2 end", -1);
    ge_ScriptCompile(&p, s, &game.world, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    // Compiling alone leaves the program waiting to be linked. This count of 1 proves that the 0
    // after Reset comes from Reset, and it holds only because the list was emptied at the start.
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 1);
    game.toolMode = 1;
    game.Reset();
    EXPECT_EQ(ge_ScriptTickThreads.slots[3], nullptr);
    EXPECT_EQ(ge_ScriptFrameThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptSensorThreads.slots[63], nullptr);
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 0);
    EXPECT_EQ(game.toolMode, 0);
    // Reset does not bring every switch to 0: this one and view3d are 1 afterwards.
    EXPECT_EQ(game.speechTracingOnlyCutScene, 1);
    EXPECT_EQ(game.view3d, 1);
    // Reset works on the object in place, so pointers to the game stay valid across it.
    EXPECT_EQ(ge_GameIfBuilt(), &game);
}

} // namespace

#include "base/core/osi_log.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "test_util.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Saved games and images as a test sees them: headers by path, and a log of the calls.
class FakeServices : public ge_GameServices {
public:
    // The reason is copied before the result is decided, so a refused header still carries it. A
    // null headerPlace stands for a header that is not valid; an empty string is a valid header
    // with an empty place, which the game has to refuse itself.
    int32_t ReadSaveHeader(const char *path, ge_SaveHeader *header) override {
        calls.push_back(std::string("header ") + path);
        snprintf(header->why, sizeof header->why, "%s", headerWhy);
        if (!headerPlace)
            return 0;
        header->valid = 1;
        snprintf(header->place, sizeof header->place, "%s", headerPlace);
        return 1;
    }
    int32_t LoadGame(const char *path) override {
        calls.push_back(std::string("load ") + path);
        return clean;
    }
    // Shares the clean flag with LoadGame. A test can set it once and see the refusal on both
    // ways: loading in the present place and checking before a restart.
    int32_t CheckSaveGame(const char *path) override {
        calls.push_back(std::string("check ") + path);
        return clean;
    }
    int32_t SaveGame(const char *path) override {
        calls.push_back(std::string("save ") + path);
        return 1;
    }
    void PlaceMainCharacter() override { calls.push_back("place"); }
    ge_NamedRecord *NewOverlayImage(const char *name) override { return new ge_NamedRecord(name); }
    int32_t LoadOverlayImage(ge_NamedRecord *image, const char *path) override {
        calls.push_back(std::string("image ") + path);
        return 1;
    }
    // Reads the name from the record, so the game has to call this while the record still exists.
    void ReleaseOverlayImage(ge_NamedRecord *image) override {
        calls.push_back(std::string("release ") + image->name);
    }
    void BlitOverlayImage(ge_NamedRecord *image, int32_t key) override {
        calls.push_back(std::string("blit ") + image->name);
    }
    void SetMusicVolume(float v) override { calls.push_back("music " + std::to_string(int(v))); }
    // Typing: some key is down while a character arrives.
    void ReadPrivateKeyboard(uint8_t *state) override {
        // The caller's buffer has to hold 256 bytes, one for each key.
        memset(state, 0, 256);
        state[30] = GE_KEY_DOWN;
    }

    const char *headerPlace = nullptr;
    const char *headerWhy = ""; // why a header that is not read is not valid
    int32_t clean = 1;          // what the load and the check give
    std::vector<std::string> calls;
};

class GameObject : public testing::Test {
protected:
    void SetUp() override {
        // The test reads the last error line, which the log keeps only while it is on.
        osi_EnableErrorLog(1);
        ge_SetGameServices(&services);
        snprintf(game.gamePath, sizeof game.gamePath, "%s", data.Path().c_str());
        // A load accepts a saved place only if the data has a folder of that name, so the two
        // places the tests travel between must exist on the disk.
        for (const char *place : {"Track02", "Track05"})
            std::filesystem::create_directories(data.File(place));
        // The present place decides how a load goes on: a save of Track02 is restored at once, one
        // of another place needs a restart.
        snprintf(game.place, sizeof game.place, "Track02");
        ge_InitKeyBindings();
        memset(ge_KeyState, 0, sizeof ge_KeyState);
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        // The fake is a member of the fixture and is destroyed after TearDown, so the global
        // pointer must not keep its address.
        ge_SetGameServices(nullptr);
    }

    // "<data folder>/" + name.
    std::string In(const std::string &name) const { return data.File(name); }

    test::TempDir data;
    FakeServices services;
    ge_Game game;
};

TEST_F(GameObject, LoadOfThisPlaceRestoresInPlace) {
    // Spelled in lower case on purpose: it must still count as the present place "Track02" and
    // lead to no restart.
    services.headerPlace = "track02";
    game.ConsoleCommand("load s1.sav");
    // The command has read nothing yet; the header is first asked for in DoPendingSaveLoad.
    EXPECT_EQ(game.loadState, GE_LOAD_NOW);
    game.DoPendingSaveLoad();
    EXPECT_EQ(game.loadState, GE_LOAD_DONE);
    EXPECT_EQ(game.restartRequest, 0);
    // The bare name from the console becomes a path in the folder Save below gamePath. The main
    // character is placed last, after the load has succeeded.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"header " + In("Save/s1.sav"),
                                                        "load " + In("Save/s1.sav"), "place"}));
}

TEST_F(GameObject, LoadOfAnotherPlaceRestartsThere) {
    services.headerPlace = "Track05";
    game.ConsoleCommand("Load s1.sav");
    game.DoPendingSaveLoad();
    EXPECT_EQ(game.loadState, GE_LOAD_AFTER_RESTART);
    EXPECT_EQ(game.restartRequest, 1);
    EXPECT_STREQ(game.restartPlace, "Track05");
    // The name is kept without its folder, together with GE_LOAD_AFTER_RESTART, because the load
    // itself is still to be done once the new place is up.
    EXPECT_STREQ(game.saveLoadFile, "s1.sav");
}

// A save whose header is good but which does not read whole and clean: refused as an invalid
// header, and the game goes on: no place for the main character, no restart.
TEST_F(GameObject, ASaveThatDoesNotReadCleanIsRefusedAsNotValid) {
    services.clean = 0;
    for (const char *place : {"Track02", "Track05"}) {
        SCOPED_TRACE(place);
        services.headerPlace = place;
        services.calls.clear();
        game.message[0] = 0;
        game.ConsoleCommand("load s1.sav");
        game.DoPendingSaveLoad();
        EXPECT_STREQ(game.message, "Not a valid save file!");
        EXPECT_EQ(game.messageTicks, GE_MESSAGE_TICKS);
        EXPECT_EQ(game.restartRequest, 0);
        EXPECT_EQ(game.loadState, GE_LOAD_DONE);
        // For the present place the load itself tells that the save is bad. For another place the
        // save is checked first, since after a restart it would be too late to go on with the
        // running game. In both cases the log ends there, without "place".
        const std::string second = place == std::string("Track02") ? "load " : "check ";
        EXPECT_EQ(services.calls, (std::vector<std::string>{"header " + In("Save/s1.sav"),
                                                            second + In("Save/s1.sav")}));
    }
}

// Neither a path nor a place this data has no folder for: the restart would find nothing. The
// log names the save and why.
TEST_F(GameObject, SavedPlacesThatAreNoFolderNameAreRefused) {
    const struct {
        const char *place, *why;
    } cases[] = {
        {"../..", "its place \"../..\" is not one folder name"},
        {"a/b", "its place \"a/b\" is not one folder name"},
        {"..", "its place \"..\" is not one folder name"},
        {"c:\\x", "its place \"c:\\x\" is not one folder name"},
        {"", "its place \"\" is not one folder name"},
        {"Track99", "its place Track99 has no folder in the data"},
    };
    for (const auto &c : cases) {
        const char *place = c.place;
        services.headerPlace = place;
        // Cleared for each case, so that a restart asked for by one case can't be taken for the
        // result of the next.
        game.restartRequest = 0;
        game.ConsoleCommand("load s.sav");
        game.DoPendingSaveLoad();
        EXPECT_EQ(game.restartRequest, 0) << place;
        EXPECT_STREQ(game.message, "Not a valid save file!") << place;
        EXPECT_EQ(game.messageTicks, GE_MESSAGE_TICKS);
        EXPECT_EQ(std::string(osi_LastErrorLine()),
                  "Saved game " + In("Save/s.sav") + " not loaded: " + c.why);
    }
}

// A save whose header is not valid is refused before anything else is asked of it: on the
// screen, and in the log with the reason the header's read gave.
TEST_F(GameObject, ASaveWithoutAValidHeaderIsRefusedWithItsReason) {
    // The empty reason checks the fallback: the log then says "its header is not valid" instead of
    // ending after the colon. The headerPlace is left null here, which makes the fake refuse the
    // header.
    for (const char *why : {"it does not open", "", "its text of 99999999 bytes is more"}) {
        SCOPED_TRACE(why);
        services.headerWhy = why;
        services.calls.clear();
        game.message[0] = 0;
        game.ConsoleCommand("load s1.sav");
        game.DoPendingSaveLoad();
        EXPECT_STREQ(game.message, "Not a valid save file!");
        EXPECT_EQ(game.restartRequest, 0);
        EXPECT_EQ(services.calls, (std::vector<std::string>{"header " + In("Save/s1.sav")}));
        EXPECT_EQ(std::string(osi_LastErrorLine()),
                  "Saved game " + In("Save/s1.sav") +
                      " not loaded: " + (why[0] ? why : "its header is not valid"));
    }
}

TEST_F(GameObject, ConsoleWords) {
    // The word after Load is taken as the file name even if it is a command word itself, so this
    // loads a file called "Save" and requests no save.
    game.ConsoleCommand("Load Save x");
    EXPECT_EQ(game.loadState, GE_LOAD_NOW);
    EXPECT_STREQ(game.saveLoadFile, "Save");
    EXPECT_EQ(game.saveRequest, 0);
    game.loadState = 0;
    // Without a value the word switches collision on; "false" is needed to switch it off.
    game.ConsoleCommand("Collision");
    EXPECT_EQ(game.collision, 1);
    game.ConsoleCommand("COLLISION false");
    EXPECT_EQ(game.collision, 0);
    // What follows a command and its value is not run as a second command: the trailing save
    // leaves saveRequest at 0.
    game.ConsoleCommand("collision true save");
    EXPECT_EQ(game.collision, 1);
    EXPECT_EQ(game.saveRequest, 0);
    EXPECT_EQ(game.loadState, 0);
}

// A console name is a file name inside the folder Save, and none of the saving's own temporary
// files ("<name>.tmp" beside its file, which the start removes); anything else is refused, on
// the screen and with a log line, and nothing is saved or loaded.
TEST_F(GameObject, ConsoleNamesOutsideTheSaveFolderOrOfItsTemporaryFilesAreRefused) {
    const std::string outside = "refused: not a file name inside the folder Save";
    const std::string temporary = "refused: a .tmp name is the saving's own temporary file";
    const std::string longName(200, 'n');
    const struct {
        std::string line;
        // A reference to one of the two strings above, which therefore have to outlive the table.
        const std::string &why;
    } cases[] = {
        {"save ../../x", outside},
        {"Save(../../x)", outside},
        {"load a/b.sav", outside},
        {"load ..\\x", outside},
        {"save c:\\x.sav", outside},
        {"Save ..", outside},
        {"load .", outside},
        {"save x..sav", outside},
        {"load " + longName, outside},
        {"Save(mine.tmp)", temporary},
        {"save Save00.sav.tmp", temporary},
        {"load x.tmp", temporary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        services.calls.clear();
        game.message[0] = 0;
        // A marker line replaces the last log line. Without it the refusal of the case before,
        // which often has the same reason, would satisfy the check below.
        osi_ErrorLog("-");
        game.ConsoleCommand(c.line.c_str());
        EXPECT_EQ(game.saveRequest, 0);
        EXPECT_EQ(game.loadState, 0);
        EXPECT_NE(std::string(osi_LastErrorLine()).find(c.why), std::string::npos)
            << osi_LastErrorLine();
        EXPECT_NE(std::string(game.message).find(c.why), std::string::npos) << game.message;
        // Shows that nothing was left pending: with no request recorded, no service is called.
        game.DoPendingSaveLoad();
        EXPECT_TRUE(services.calls.empty());
    }
    // Only the ending counts: "mine.tmp.sav" has .tmp in the middle and is accepted.
    for (const char *name : {"ok.sav", "mine.tmp.sav"}) {
        game.ConsoleCommand((std::string("save ") + name).c_str());
        EXPECT_EQ(game.saveRequest, 1);
        EXPECT_STREQ(game.saveLoadFile, name);
        game.saveRequest = 0;
    }
}

TEST_F(GameObject, SaveWaitsForNoBusySequence) {
    game.ConsoleCommand("save s2.sav");
    game.busy = 1;
    game.DoPendingSaveLoad();
    EXPECT_STREQ(game.message, "Can't save now!");
    // A save asked for while busy is dropped, not kept for later. The request is already 0 here,
    // so the command has to be given again once busy is 0.
    EXPECT_EQ(game.saveRequest, 0);
    EXPECT_TRUE(services.calls.empty());
    game.busy = 0;
    game.ConsoleCommand("save s2.sav");
    game.DoPendingSaveLoad();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"save " + In("Save/s2.sav")}));
}

TEST_F(GameObject, ConsoleKeysOpenRunAndSwallowTheKeys) {
    game.ConsoleKeys();
    EXPECT_EQ(game.consoleOpen, 0);
    ge_KeyState[15] = GE_KEY_DOWN; // TAB
    game.ConsoleKeys();
    EXPECT_EQ(game.consoleOpen, 1);
    // TAB is let go, so that pressing it again further down is a new press.
    ge_KeyState[15] = 0;
    for (const char *c = "load a.sav"; *c; ++c)
        game.ConsoleChar(c);
    EXPECT_EQ(ge_LastCharacter.load(), 'v');
    ge_KeyState[200] = GE_KEY_DOWN; // a key held while typing
    ge_KeyState[1] = GE_KEY_DOWN;   // ESC, the Abort binding's key, waits for the console
    game.ConsoleKeys();
    // The typed text survives a call without Enter. That call just takes the held keys away from
    // the game, ESC among them, so typing neither moves anything nor quits.
    EXPECT_STREQ(game.consoleLine.text, "load a.sav");
    EXPECT_EQ(ge_KeyState[200], 0);
    EXPECT_EQ(ge_KeyState[1], 0);
    ge_KeyState[1] = GE_KEY_DOWN;
    ge_KeyState[28] = GE_KEY_DOWN; // Enter, kept with TAB
    game.ConsoleKeys();
    // Enter runs the line as a console command and empties it, but leaves the console open. Its
    // key state stays down, unlike that of ESC in the same call.
    EXPECT_EQ(game.loadState, GE_LOAD_NOW);
    EXPECT_STREQ(game.consoleLine.text, "");
    EXPECT_EQ(ge_KeyState[28], GE_KEY_DOWN);
    EXPECT_EQ(ge_KeyState[1], 0);
    ge_KeyState[15] = GE_KEY_DOWN;
    game.ConsoleKeys();
    EXPECT_EQ(game.consoleOpen, 0);
    EXPECT_EQ(ge_KeyState[15], GE_KEY_DOWN);
    // Closed, the console leaves the keys alone: ESC quits again.
    ge_KeyState[1] = GE_KEY_DOWN;
    // TAB is still held from the step before. If a held TAB toggled the console on every call, it
    // would open again here and swallow ESC.
    game.ConsoleKeys();
    EXPECT_EQ(ge_KeyState[1], GE_KEY_DOWN);
}

TEST_F(GameObject, NamedImagesLoadOnceAndReload) {
    // An image can't be shown before it was loaded; the result is 0 and no call reaches the
    // services.
    EXPECT_EQ(game.ShowNamedImage("info.bmp"), 0);
    ge_NamedRecord *a = game.LoadNamedImage("info.bmp");
    // The name is matched without regard to case. The record stays the same and keeps its first
    // spelling, while its image is released and loaded again from the path as given now. That is
    // why the log shows "image INFO.BMP" but then "blit info.bmp".
    EXPECT_EQ(game.LoadNamedImage("INFO.BMP"), a);
    EXPECT_EQ(game.images.count, 1);
    EXPECT_EQ(game.ShowNamedImage("Info.bmp"), 1);
    game.musicVolume = 30;
    // The reset releases the images first and then sets the music volume again, which reaches the
    // services as 120 for the setting 30.
    game.ResetForRestart();
    EXPECT_EQ(game.images.count, 0);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"image info.bmp", "release info.bmp", "image INFO.BMP",
                                        "blit info.bmp", "release info.bmp", "music 120"}));
}

TEST_F(GameObject, RestartResetClearsTheDeveloperSwitches) {
    game.toolMode = 1;
    game.allInRoot = 1;
    game.portalViews = 0;
    game.progressTotal = 9;
    game.ResetForRestart();
    EXPECT_EQ(game.toolMode, 0);
    EXPECT_EQ(game.allInRoot, 0);
    // This switch is on by default, so the reset brings it back to 1 while the two developer
    // switches go to 0.
    EXPECT_EQ(game.portalViews, 1);
    EXPECT_EQ(game.progressTotal, 0);
    // The place that SetUp had put in, "Track02", is emptied too, so a caller that needs it after
    // the reset must keep its own copy.
    EXPECT_STREQ(game.place, "");
}

} // namespace

namespace {

// Notes the modes the recorder is started with and the last file loaded. LoadGame reports success,
// so the demo start can go on without a real save.
class Recorder : public ge_GameServices {
public:
    void RunKeyRecorder(int32_t mode) override { modes.push_back(mode); }
    int32_t LoadGame(const char *path) override {
        loaded = path;
        return 1;
    }
    std::vector<int32_t> modes;
    std::string loaded;
};

TEST(DemoKeys, HotKeysDriveTheRecorder) {
    Recorder recorder;
    ge_SetGameServices(&recorder);
    ge_Game &game = ge_GetGame();
    // This test works on the shared game object, so the recorder mode and the remembered key
    // states are cleared first; an earlier test may have left them set.
    game.keyRecorderMode = 0;
    game.demoPrevF7 = game.demoPrevF10 = 0;
    memset(ge_KeyState, 0, sizeof ge_KeyState);
    struct {
        int key;
        int32_t mode;
    } steps[] = {{64, 1}, {66, 0}, {65, 1}, {65, 1}, {66, 0}, {67, 2}, {68, 2}};
    for (auto &s : steps) {
        memset(ge_KeyState, 0, sizeof ge_KeyState);
        // Without this call the second press of key 65 in a row would look like the first one
        // still being held.
        ge_DemoKeys(); // every key up between the steps
        ge_KeyState[s.key] = GE_KEY_DOWN;
        ge_DemoKeys();
        EXPECT_EQ(game.keyRecorderMode, s.mode) << s.key;
    }
    // Seven presses give five calls, so a press does not always reach the recorder. The mode held
    // by the game and the mode passed to the recorder are separate numbers: the game's goes no
    // higher than 2 here.
    EXPECT_EQ(recorder.modes, (std::vector<int32_t>{7, 5, 3, 4, 6}));
    game.keyRecorderMode = 0;
    ge_SetGameServices(nullptr);
}

TEST(DemoKeys, IdleDemoStartsAfterTheAutoDemoTime) {
    Recorder recorder;
    ge_SetGameServices(&recorder);
    ge_Game &game = ge_GetGame();
    game.keyRecorderMode = 0;
    game.idleCounter = 0;
    // With a time of 3, three idle calls are not enough and the fourth starts the demo.
    game.world.autoDemoTime = 3;
    memset(ge_KeyState, 0, sizeof ge_KeyState);
    for (int frame = 0; frame < 3; ++frame)
        ge_IdleDemo();
    EXPECT_EQ(game.keyRecorderMode, 0);
    // This is the fourth call in a row. If a held key did not set the idle counter back to 0, the
    // demo would start here.
    ge_KeyState[30] = GE_KEY_DOWN;
    ge_IdleDemo();
    EXPECT_EQ(game.idleCounter, 0);
    ge_KeyState[30] = 0;
    for (int frame = 0; frame < 4; ++frame)
        ge_IdleDemo();
    EXPECT_EQ(game.keyRecorderMode, 2);
    // The demo's save is loaded by its bare name, without the folder Save that console names get.
    EXPECT_EQ(recorder.loaded, "initdemo.sav");
    EXPECT_EQ(recorder.modes, (std::vector<int32_t>{4}));
    // The game object is shared with other tests: a recorder mode or demo time left behind would
    // change what they see. The recorder is local, so the services must let go of it before it is
    // destroyed.
    game.keyRecorderMode = 0;
    game.world.autoDemoTime = 0;
    ge_SetGameServices(nullptr);
}

} // namespace
