// The place commands, on rooms read without an engine world and stand-in characters.

#include "base/core/osi_log.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/world/camera_place.h"
#include "game/world/place.h"
#include "game/world/room.h"
#include "test_util.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the place commands as small compiled scripts and checks what they leave in the game state,
// the scene and the saved index files. The fixture installs its own scene readers, script world
// and error handler, which record room moves and count fatal errors, and puts the previous ones
// back at the end. Run compiles, links and executes one text, and the tests then look at the
// shared game and scene objects. The characters and the text table are invented addresses that
// serve only as identities, so nothing may dereference them.
ge_Character *const kHero = reinterpret_cast<ge_Character *>(0x1000);
ge_Character *const kGuard = reinterpret_cast<ge_Character *>(0x2000);
TextTable *const kPlaces = reinterpret_cast<TextTable *>(0x3000);

// Characters' rooms and a text table of two place names.
class Readers : public ge_GameReaders {
public:
    // Keeps the latest room of each character and also the order of all moves by room name; a null
    // room is logged as an empty name.
    void CharacterSetPlace(ge_Character *c, ge_Room *room) override {
        rooms[c] = room;
        moves.push_back(room ? room->name : "");
    }
    // The count test keeps operator[] from adding an entry for a character that was never placed;
    // such a character has no room.
    ge_Room *CharacterRoom(ge_Character *c) override { return rooms.count(c) ? rooms[c] : nullptr; }
    TextTable *FindTextTable(const char *name) override {
        return ge_NameEquals(name, "Places") ? kPlaces : nullptr;
    }
    bool TextTableLine(TextTable *table, int32_t line, char *out, int32_t size) override {
        if (table != kPlaces || line < 0 || line >= 2)
            return false;
        std::snprintf(out, size_t(size), "%s", line ? "Track03" : "Track02");
        return true;
    }
    std::map<ge_Character *, ge_Room *> rooms;
    std::vector<std::string> moves;
};

class World : public ge_GameScriptWorld {
public:
    // Any other name gives null, which is how the tests get a character that does not exist.
    ge_Character *FindCharacter(ge_Scene *, const char *name) override {
        return ge_NameEquals(name, "Hero")    ? kHero
               : ge_NameEquals(name, "Guard") ? kGuard
                                              : nullptr;
    }
};

int fatalCount;
// Counts the call and drops the message; the tests read the text through osi_FatalText instead.
int CountFatal(const char *, va_list) { return ++fatalCount, 0; }

class PlaceCommands : public test::ScriptTest {
protected:
    void SetUp() override {
        test::ScriptTest::SetUp();
        // The replacements go in before the scene text is loaded, and each previous pointer is
        // kept because these hooks are global and outlive the test.
        previousReaders = ge_SetSceneReaders(&readers);
        previousWorld = ge_ScriptSetWorld(&world);
        previousHandler = osi_ErrorHandler;
        osi_ErrorHandler = CountFatal;
        fatalCount = 0;
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", test::SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        // Index files go to a temporary folder, while the rooms' map files come from the data
        // folder of the source tree.
        std::snprintf(game.configFolder, sizeof game.configFolder, "%s", config.Path().c_str());
        game.allInRoot = 0;
        game.portalViews = 1;
        game.restartRequest = 0;
        game.restartPlace[0] = 0;
        game.oneOffText[0] = 0;
        ge_ReservedExecution = 0;
        ge_RememberedCameraMode = 0;
        // The order of Hall's maps matters: hall.map becomes graph 0 and kitchen.map graph 1,
        // which the setmap test relies on.
        ASSERT_EQ(scene.Load("room Hall { map: hall.map map: kitchen.map } room Kitchen { }", 1),
                  1);
        hall = scene.FindRoom("Hall");
        kitchen = scene.FindRoom("Kitchen");
    }
    void TearDown() override {
        // The scene is emptied while this fixture's readers are still installed. The global
        // pointers must then go back, since readers and world are members that die with the
        // fixture.
        scene.Reset();
        osi_ErrorHandler = previousHandler;
        osi_SetQuitFlag(0);
        ge_SetSceneReaders(previousReaders);
        ge_ScriptSetWorld(previousWorld);
        ge_Game &game = ge_GetGame();
        game.gamePath[0] = game.place[0] = game.configFolder[0] = 0;
        game.restartRequest = 0;
        game.portalViews = 1;
        game.oneOffText[0] = 0;
        ge_ReservedExecution = 0;
        test::ScriptTest::TearDown();
    }
    // Clearing the program first means that each run executes only its own text. The closing end
    // is added here, so callers leave it out, and a null owner stands for a script that belongs to
    // no character.
    void Run(const std::string &text, ge_Character *owner = nullptr) {
        ge_ScriptClear(&program);
        driver.Compile(&program, text + "\nend\n", owner);
        driver.Link();
        ge_ScriptRun(&program);
    }
    // Writes raw bytes, so a test can make index files that the save command would not produce.
    void WriteIndexFile(const char *name, const std::string &bytes) {
        test::WriteFile(config.File(name), bytes);
    }

    test::TempDir cwd;
    test::TempDir config;
    Readers readers;
    World world;
    ge_SceneReaders *previousReaders = nullptr;
    ge_ScriptWorld *previousWorld = nullptr;
    osi_ErrorHandlerFn previousHandler = nullptr;
    ge_Room *hall = nullptr;
    ge_Room *kitchen = nullptr;
};

// Each pair saves the view switch and restores it. After portals_off twice the saved value is 0,
// so portals_on gives 0. reserve_execut also turns the views off and free_execut restores what it
// found, hence portals_off reserve_execut free_execut ends at 0.
TEST_F(PlaceCommands, ThePortalSwitchAndTheReservedExecution) {
    struct Case {
        const char *script;
        int32_t views, reserved;
    } cases[] = {
        {"portals_off", 0, 0},
        {"portals_off portals_on", 1, 0},
        {"portals_off portals_off portals_on", 0, 0}, // the second saved the 0
        {"reserve_execut", 0, 1},
        {"reserve_execut free_execut", 1, 0},
        {"portals_off reserve_execut free_execut", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        ge_GetGame().portalViews = 1;
        ge_ReservedExecution = 0;
        // Both saved copies start as 1.
        Run("portals_off portals_on reserve_execut free_execut " + std::string(c.script));
        EXPECT_EQ(ge_GetGame().portalViews, c.views);
        EXPECT_EQ(ge_ReservedExecution, c.reserved);
    }
}

TEST_F(PlaceCommands, MainPlaceIndexFiles) {
    // The index is the track number less one, in any letter case: track03 gives 2. A name that is
    // not one of the tracks, such as Castle, gives 1.
    struct Case {
        const char *place;
        int32_t index;
    } cases[] = {{"Track01", 0}, {"track03", 2}, {"TRACK06", 5}, {"Castle", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place);
        Run(std::string("SaveMainplace saved.dat ") + c.place);
        const std::string bytes = test::ReadFile(config.File("saved.dat"));
        ASSERT_EQ(bytes.size(), 4u);
        // The file is a four-byte integer with the lowest byte first, so these small indexes are
        // one byte and three zeros.
        EXPECT_EQ(bytes, std::string(1, char(c.index)) + std::string(3, '\0'));
        // 9 is none of the expected indexes, so a command that left the variable alone would show.
        MakeVar("got", 9);
        Run("GetSavedMainplace got saved.dat");
        EXPECT_EQ(Var("got"), float(c.index));
    }
    // The file still holds the last case's index, 1 from Castle, which turns back into Track02.
    Run("RestoreMainplace saved.dat");
    EXPECT_EQ(ge_GetGame().restartRequest, 1);
    EXPECT_STREQ(ge_GetGame().restartPlace, "Track02");
}

TEST_F(PlaceCommands, UnreadableOrForeignIndexFilesAreUnused) {
    // The explicit length is needed because the text contains zero bytes, which would otherwise
    // end it after the first byte.
    WriteIndexFile("seven.dat", std::string("\x07\0\0\0", 4));
    WriteIndexFile("negative.dat", "\xff\xff\xff\xff");
    WriteIndexFile("short.dat", std::string("\x02\0\0", 3));
    for (const char *file :
         {"missing.dat", "seven.dat", "negative.dat", "short.dat", "../saved.dat"}) {
        SCOPED_TRACE(file);
        MakeVar("got", 9);
        Run(std::string("GetSavedMainplace got ") + file);
        // The variable goes from 9 to 0, so a file that cannot be used yields index 0 and does not
        // leave the old value.
        EXPECT_EQ(Var("got"), 0.0f);
        Run(std::string("RestoreMainplace ") + file);
        EXPECT_EQ(ge_GetGame().restartRequest, 0);
    }
    // A name with a folder is not written.
    Run("SaveMainplace ../out.dat Track02");
    EXPECT_FALSE(test::FileExists(config.Path() + "/../out.dat"));
}

TEST_F(PlaceCommands, ChangingTheMainPlace) {
    // Track02 is already the current place, yet naming it still requests a restart.
    Run("ChangeMainplace Track02");
    EXPECT_EQ(ge_GetGame().restartRequest, 1);
    EXPECT_STREQ(ge_GetGame().restartPlace, "Track02");
    // A table line; a line number at the table's count or a table that is missing: nothing.
    struct Case {
        const char *script;
        int32_t restart;
        const char *place;
    } cases[] = {
        {"ChangeMainplaceTTable Places 1", 1, "Track03"},
        {"ChangeMainplaceTTable Places 0.9", 1, "Track02"},
        {"ChangeMainplaceTTable Places 2", 0, ""},
        {"ChangeMainplaceTTable Places -1", 0, ""},
        {"ChangeMainplaceTTable Nowhere 0", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Cleared for each case, or a request left by the one before would pass for this one's.
        ge_GetGame().restartRequest = 0;
        ge_GetGame().restartPlace[0] = 0;
        Run(c.script);
        EXPECT_EQ(ge_GetGame().restartRequest, c.restart);
        EXPECT_STREQ(ge_GetGame().restartPlace, c.place);
    }
    // A name that is no folder name of the data folder is refused.
    for (const std::string &place :
         {std::string(32, 'x'), std::string("../Track01"), std::string("a/b"), std::string("..")}) {
        SCOPED_TRACE(place);
        ge_GetGame().restartRequest = 0;
        // The names with .. would lead out of the data folder and a/b would name a nested one;
        // none of them may set the request.
        Run("ChangeMainplace " + place);
        EXPECT_EQ(ge_GetGame().restartRequest, 0);
    }
}

TEST_F(PlaceCommands, SetNextMpCodeKeepsTheTextForTheNextStart) {
    Run("SetNextMpCode \"trace next\"");
    EXPECT_STREQ(ge_GetGame().oneOffText, "trace next");
    const std::string longText(3000, 'a');
    Run("SetNextMpCode \"" + longText.substr(0, 1024) + "\"");
    EXPECT_EQ(std::string(ge_GetGame().oneOffText), longText.substr(0, 1024));
    // The handler is called directly with an instruction built by hand, so that a text of 3000
    // characters reaches it without passing through the compiler.
    ge_ScriptProgram p;
    ge_ScriptInstruction ins = {};
    ins.command = ge_ScriptFindCommand("SetNextMpCode");
    ASSERT_NE(ins.command, nullptr);
    ins.args[0].text = const_cast<char *>(longText.c_str());
    ins.command->handler(&p, &ins);
    // longText owns the characters, so the instruction gives up the borrowed pointer before it
    // goes out of scope.
    ins.args[0].text = nullptr;
    // The text is cut to the buffer, with one byte kept for the closing zero.
    EXPECT_EQ(std::string(ge_GetGame().oneOffText).size(), sizeof ge_GetGame().oneOffText - 1);
}

TEST_F(PlaceCommands, SetmapChoosesTheRoomsGraph) {
    Run("setmap Hall KITCHEN.MAP");
    // Map names match in any letter case, and the chosen graph is a pointer into the room's own
    // array at the same index as the map.
    EXPECT_EQ(hall->currentGraph, &hall->graphs[1]);
    Run("setmap Hall hall.map");
    EXPECT_EQ(hall->currentGraph, &hall->graphs[0]);
    Run("setmap Hall cellar.map");
    // An unknown map keeps the graph that was set before and reports itself in a message box.
    EXPECT_EQ(hall->currentGraph, &hall->graphs[0]);
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0],
              "E3D: Map cellar.map is not present in MapList of room Hall(Map not set in room)!");
}

TEST_F(PlaceCommands, SetplaceMovesTheCharacterAndTheScene) {
    // No owner and no main character: the fatal path.
    Run("setplace Hall");
    EXPECT_EQ(fatalCount, 1);
    EXPECT_STREQ(osi_FatalText(), "FatalError: Cant execute SetPlace, don't find the main char");
    EXPECT_EQ(scene.currentRoom, nullptr);
    osi_SetQuitFlag(0);
    // The owner moves; so does the scene, even for a character that is not the main one.
    scene.mainCharacter = kHero;
    // 3 differs from the remembered mode 1, so the change to 1 shows that the scene took up the
    // remembered mode on its move.
    scene.cameraMode = 3;
    ge_RememberedCameraMode = 1;
    Run("setplace Kitchen", kGuard);
    EXPECT_EQ(readers.rooms[kGuard], kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.cameraMode, 1);
    // Without an owner the main character moves.
    Run("setplace Hall");
    EXPECT_EQ(readers.rooms[kHero], hall);
    EXPECT_EQ(scene.currentRoom, hall);
    // csetplace moves the scene only for the main character.
    scene.cameraMode = 3;
    Run("csetplace Guard Hall");
    EXPECT_EQ(readers.rooms[kGuard], hall);
    // Hall was already the current room, so the room could not show whether the scene moved. The
    // untouched camera mode does.
    EXPECT_EQ(scene.cameraMode, 3);
    Run("csetplace Hero Kitchen");
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.cameraMode, 1);
    Run("csetplace Nobody Hall");
    EXPECT_EQ(scene.currentRoom, kitchen);
    // Four moves in order: Guard, Hero, Guard, Hero. Neither the failed first setplace nor the one
    // for Nobody adds an entry.
    EXPECT_EQ(readers.moves, (std::vector<std::string>{"Kitchen", "Hall", "Hall", "Kitchen"}));
}

TEST_F(PlaceCommands, PlaceConditionsTestTheCharactersRoom) {
    // The rooms are set directly, so the conditions are tested without any place command having
    // run.
    readers.rooms[kHero] = hall;
    readers.rooms[kGuard] = kitchen;
    struct Case {
        const char *script;
        ge_Character *owner;
        const char *trace;
    } cases[] = {
        {"ifplace Hall trace yes endif trace end", kHero, "yes end"},
        {"ifplace Kitchen trace yes endif trace end", kHero, "end"},
        {"ifplace Hall trace yes endif trace end", nullptr, "end"}, // no owner: false
        {"ifcplace Guard Kitchen trace yes endif trace end", nullptr, "yes end"},
        {"ifcplace Guard Hall trace yes endif trace end", kHero, "end"},
        {"ifcplace Nobody Hall trace yes endif trace end", nullptr, "end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        test::ClearTrace();
        Run(c.script, c.owner);
        EXPECT_EQ(test::Trace(), c.trace);
    }
}

TEST_F(PlaceCommands, LoadScriptFileReadsAFurtherSceneFile) {
    test::TempDir root;
    // The data folder is moved to a temporary one so that the test can write scene files there;
    // the place stays Track02, which gives the first folder below it.
    std::snprintf(ge_GetGame().gamePath, sizeof ge_GetGame().gamePath, "%s", root.Path().c_str());
    ASSERT_TRUE(std::system(("mkdir -p '" + root.File("Track02/extra") + "'").c_str()) == 0);
    test::WriteFile(root.File("Track02/extra/more.isc"), "Begin GenericArray more { 4 5 } End.");
    Run("LoadScriptFile extra more");
    EXPECT_EQ(fatalCount, 0);
    ASSERT_NE(scene.FindGenericArray("more"), nullptr);
    // The two numbers in the array show that the file was read as scene text and added to the
    // scene already loaded.
    EXPECT_EQ(scene.FindGenericArray("more")->count, 2);
    Run("LoadScriptFile extra missing");
    EXPECT_EQ(fatalCount, 1);
    EXPECT_STREQ(osi_FatalText(), "FatalError: Error loading script file missing.isc");
}

} // namespace
