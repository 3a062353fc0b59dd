// Saved games on the game object's world without an engine: the text, the round trip, the
// thread lines, the bounds on what a file controls, the safe write.

#include "game/app/save_game.h"

#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "base/files/mapped_file.h"
#include "game/app/save_game_local.h"
#include "game/app/scene_engine.h"
#include "game/app/script_driver.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/save_fixture.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/dialog.h"
#include "game/world/room.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// The engine as the loader sees it: the scene texts it is sent.
class TextEngine : public ge_SceneEngine {
public:
    // Each text is copied into a string in the order it arrives, so a test can compare the whole
    // sequence a load sends. A list still empty after a load shows that the load never reached the
    // engine.
    void ParseText(ge_World *, const char *text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The fixture fills the process-wide game object's world with little: one room, one character with
// two objects, and a dialog with two answers. Because scene refers into ge_GetGame(), whatever a
// test changes there would reach the next test, so TearDown has to clear it.
class SavedGame : public testing::Test {
protected:
    void SetUp() override {
        // The test reads the last error line, which the log keeps only while it is on.
        osi_EnableErrorLog(1);
        // The call hands back the engine that was installed. It is kept because this fixture's
        // engine is a member and dies with it, so TearDown must put the earlier one back.
        previousEngine = ge_SetSceneEngine(&engine);
        driver.NewPass();
        ge_Game &game = ge_GetGame();
        snprintf(game.place, sizeof game.place, "Track02");
        // The message and its ticks live in the game object and outlast a test. Tests that read
        // messageTicks as a sign of failure need them to start at zero.
        game.message[0] = 0;
        game.messageTicks = 0;
        hall = new ge_Room("Hall");
        scene.rooms.Append(hall);
        hero = new ge_Character("Hero");
        hero->scene = &scene;
        hero->interface = new ge_Interface("ring");
        scene.characters.Append(hero);
        // The order counts: the saved text lists objects in list order, and
        // TextHoldsEachItemInOrder expects the Obj line of the key before that of the lamp. The
        // same holds for the answers yes and no below.
        for (const char *name : {"key", "lamp"})
            hero->objects.Append(new ge_Object(name));
        auto *greet = new ge_Dialog("Greet");
        for (const char *name : {"yes", "no"}) {
            auto *answer = new ge_DialogAnswer;
            ge_CopyName(answer->name, name);
            greet->answers.Append(answer);
        }
        hero->dialogs.Append(greet);
    }
    // The thread tables hold pointers to instructions, and in SavedThreads the programs are
    // members of the fixture. They are emptied here so that no slot outlives the program it points
    // into.
    void TearDown() override {
        osi_EnableErrorLog(0);
        ge_ScriptClearThreadTables();
        scene.Reset();
        ge_SetSceneEngine(previousEngine);
        ge_GetGame().place[0] = 0;
    }
    ge_Object *Object(const char *name) { return hero->objects.Find(name); }
    // The answer is looked up again on each call, through the hero's own dialog list, so that an
    // assertion reads what the load left in the world. The pointer is used at once and not kept.
    ge_DialogAnswer *Answer(const char *name) {
        return ge_Character_FindDialog(hero, "Greet")->answers.Find(name);
    }
    // The saved game of path, unpacked.
    std::string Text(const std::string &path) {
        // The file must be packed, which is checked before expanding it. The expanded buffer
        // belongs to the caller and is freed here; its length comes back through size. If
        // expanding fails the result is an empty string, so the searches in the tests then fail
        // instead of reading a null pointer.
        std::string bytes = test::ReadFile(path);
        EXPECT_TRUE(e3dPackedFile_IsPacked((const uint8_t *)bytes.data(), (int64_t)bytes.size()))
            << path;
        int32_t size = 0;
        uint8_t *text = e3dPackedFile_Expand((const uint8_t *)bytes.data(), (int64_t)bytes.size(),
                                             &size, "test");
        std::string out = text ? std::string((const char *)text, (size_t)size) : "";
        free(text);
        return out;
    }
    // The second argument 1 makes ge_LoadGame take its first argument as the saved text itself.
    // Calls without it pass a path.
    int32_t LoadText(const std::string &text) { return ge_LoadGame(text.c_str(), 1); }

    // Members are initialised in the order they are declared, and driver takes the address of
    // scene, so this reference has to stay above it.
    ge_Scene &scene = ge_GetGame().world;
    ge_ScriptDriver driver{&scene};
    TextEngine engine;
    ge_SceneEngine *previousEngine = nullptr;
    ge_Room *hall = nullptr;
    ge_Character *hero = nullptr;
    test::TempDir dir;
};

TEST_F(SavedGame, TextHoldsEachItemInOrder) {
    // Values are chosen to show up in the text: one variable, an array of two zeros, and only the
    // lamp in the inventory, so that ObjInInv names it and not the key.
    scene.SetVariable("score", 2.5f);
    scene.arrays.Append(new ge_ScriptArray("marks", 2));
    hero->inventory.Insert(Object("lamp"), 0);
    hero->place = hall;
    const std::string path = dir.File("Save/Save00.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string text = Text(path);
    // These are pieces of the text, not all of it; other lines may stand between them. In the
    // Interface line the numbers are the ring's state, step left, angle and current entry, then
    // the selection, where -2 means that nothing is selected.
    const char *const lines[] = {
        "KvreSaveGameFile \n",
        "Image: \"none\" \n",
        "NttTable: 0 \n",
        "CharacterState: Hero none Hall 100.000000 0 20 2 0 \n",
        "Obj: Hero key 258 0 \nObj: Hero lamp 258 0 \n",
        "Dial: Hero Greet yes 0 \nDial: Hero Greet no 0 \n",
        "ObjInInv: Hero lamp \n",
        "Interface: Hero 0 0.000000 0.000000 0 -2 \n",
        "BackgroundSet: Hall 0 none \n",
        "Disabled: 0 0 Disabled1: 0 \n",
        ("SetCurrentCameraMode: -1 -1 none 0.000000 0.000000 0.000000 0.000000 0.000000 "
         "0.000000 \n"),
        "Var: score 2.500000 \n",
        "Array: marks 2 0.000000 0.000000 \n",
        "\nInithCharacters \nCharacterY: Hero 0.000000 0.000000 \n",
        "Music:  cur_esndset: none\n",
        "music_end.\n\nEnd. \n",
    };
    // Each search starts where the last match ended. A piece that stands only earlier in the text
    // is therefore not found, which is how the order is checked as well as the presence.
    size_t at = 0;
    for (const char *line : lines) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << text;
        at = found + strlen(line);
    }
    // After "End.", where readers stop, the check line closes the text.
    EXPECT_TRUE(std::regex_match(text.substr(at), std::regex("Check: [0-9A-F]{8} \n")))
        << text.substr(at);
    // The time of the save changes from run to run, so the date is matched by its shape alone. The
    // title Track 2 comes from the place Track02 that SetUp stored.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex("\nMainPlace: Track02 Date: \"\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d Track 2\" \n")))
        << text;
    // A save goes through a file named path plus .tmp; after a successful save none may be left
    // beside the slot.
    EXPECT_FALSE(test::FileExists(path + ".tmp"));
    ge_SaveHeader header;
    ASSERT_EQ(ge_ReadSaveHeader(path.c_str(), &header), 1);
    EXPECT_EQ(header.valid, 1);
    EXPECT_STREQ(header.place, "Track02");
    EXPECT_STREQ(header.image, "none");
    EXPECT_TRUE(std::regex_match(std::string(header.date),
                                 std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d Track 2")))
        << header.date;
}

// The console's Save and Load through the game object and the installed services: the file
// under the data root's Save folder, the load in place, a place that is no folder name.
TEST_F(SavedGame, PendingSaveAndLoadOfTheGameObject) {
    ge_Game &game = ge_GetGame();
    // The installed services are process-wide, so the earlier ones are remembered here and put
    // back at the end of the test.
    ge_GameServices *previous = ge_GetGameServices();
    ge_InstallGameServices();
    snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
    scene.SetVariable("score", 1.0f);
    hero->place = hall;
    scene.mainCharacter = hero;
    // The console command only has to accept the request, which it reports with 0. The result is
    // looked for after DoPendingSaveLoad, so the two calls belong together in this order. The
    // commands are given as Save, load and Load, so the case of the word does not matter.
    ASSERT_EQ(game.ConsoleCommand("Save Save00.sav"), 0);
    game.DoPendingSaveLoad();
    EXPECT_TRUE(test::FileExists(dir.File("Save/Save00.sav")));
    // The variable and the current room are changed after the save, so the expected 1 and the hall
    // can only come from the load.
    scene.FindVariable("score")->value = 2.0f;
    scene.currentRoom = nullptr;
    ASSERT_EQ(game.ConsoleCommand("load Save00.sav"), 0);
    game.DoPendingSaveLoad();
    EXPECT_EQ(game.loadState, GE_LOAD_DONE);
    EXPECT_EQ(scene.FindVariable("score")->value, 1.0f);
    EXPECT_EQ(scene.currentRoom, hall);

    // The place ../x would lead out of the folder of places. The load must end with the message
    // and ask for no restart, and score must stay 1 although the text gives it 5.
    test::WriteFile(dir.File("Save/Save01.sav"),
                    "KvreSaveGameFile MainPlace: ../x Var: score 5 End.");
    // The load before this left the state at GE_LOAD_DONE, so it is set back before the next
    // request is made.
    game.loadState = GE_LOAD_NONE;
    ASSERT_EQ(game.ConsoleCommand("Load Save01.sav"), 0);
    game.DoPendingSaveLoad();
    EXPECT_STREQ(game.message, "Not a valid save file!");
    EXPECT_EQ(game.restartRequest, 0);
    EXPECT_EQ(scene.FindVariable("score")->value, 1.0f);
    game.loadState = GE_LOAD_NONE;
    game.gamePath[0] = 0;
    ge_SetGameServices(previous);
}

TEST_F(SavedGame, DateEndsInTheStartTracksTitle) {
    // A place with a title ends in that title, whatever the case of its letters: track03 gives
    // Track 3. A place without one, such as mp9 or the empty name, ends in the blank after the
    // minutes, hence the expected ending of two zeros and a blank.
    struct Case {
        const char *place;
        const char *ending;
    } const cases[] = {{"Track01", " Intro"},   {"track03", " Track 3"}, {"Track06", " Track 6"},
                       {"Track02", " Track 2"}, {"mp9", ":00 "},         {"", ":00 "}};
    // 1 March 2021, 12:00 UTC: a whole hour in any time zone of whole hours.
    const time_t when = 1614600000;
    for (const Case &c : cases) {
        char date[64];
        ge_SaveGame_DateText(date, sizeof date, c.place, when);
        const std::string text = date;
        EXPECT_TRUE(std::regex_match(text, std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d .*")))
            << text;
        // The length is checked first because the next line subtracts from it: with a shorter text
        // the unsigned difference would wrap. Only the ending is compared, since the day and hour
        // depend on the time zone.
        ASSERT_GE(text.size(), strlen(c.ending));
        EXPECT_EQ(text.substr(text.size() - strlen(c.ending)), c.ending) << c.place;
    }
    // In the file, the title and then the quote.
    snprintf(ge_GetGame().place, GE_PATH_MAX, "Track01");
    const std::string path = dir.File("a.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    EXPECT_NE(Text(path).find(" Intro\" \n"), std::string::npos) << Text(path);
}

TEST_F(SavedGame, RoundTripRestoresVariablesInventoryDialogsAndCharacters) {
    scene.SetVariable("score", 3.0f);
    // This name starts with if_, so the save leaves it out. Below, it is set to 5 before the load
    // and must still be 5 afterwards, while score returns from 9 to 3.
    scene.SetVariable("if_Esc", 1.0f);
    auto *marks = new ge_ScriptArray("marks", 3);
    marks->elements[2].value = 7.0f;
    scene.arrays.Append(marks);
    hero->inventory.Insert(Object("key"), 0);
    hero->inventory.Insert(Object("lamp"), 1);
    Answer("no")->flags = GE_ANSWER_OFF;
    Object("lamp")->flags = GE_OBJ_PICKABLE | GE_OBJ_ASSIGNED;
    Object("lamp")->rangeState = GE_RANGE_INSIDE;
    hero->energy = 42.5f;
    hero->flags = GE_CHAR_ALIVE | GE_CHAR_LOOKAT;
    hero->state = GE_STATE_WALK_TO;
    hero->place = hall;
    const std::string path = dir.File("Save/Save00.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);

    // Between save and load the saved values are moved away from what was written, so a field that
    // the load forgets keeps its wrong value and fails.
    scene.SetVariable("score", 9.0f);
    scene.SetVariable("if_Esc", 5.0f);
    marks->elements[2].value = 0.0f;
    // One of the two entries is removed, leaving the lamp alone. The load must empty the list
    // before filling it: adding key and lamp to what is left would give three entries, and the
    // test expects two.
    hero->inventory.Remove(0);
    Answer("no")->flags = 0;
    Object("lamp")->flags = GE_OBJ_DEFAULT_FLAGS;
    Object("lamp")->rangeState = GE_RANGE_NONE;
    hero->energy = 1.0f;
    hero->flags = 0;
    hero->place = nullptr;
    engine.texts.clear();
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);

    EXPECT_EQ(scene.FindVariable("score")->value, 3.0f);
    EXPECT_EQ(scene.FindVariable("if_Esc")->value, 5.0f);
    EXPECT_EQ(marks->elements[2].value, 7.0f);
    ASSERT_EQ(hero->inventory.count, 2);
    EXPECT_EQ(hero->inventory.Get(0), Object("key"));
    EXPECT_EQ(hero->inventory.Get(1), Object("lamp"));
    EXPECT_EQ(Answer("no")->flags, GE_ANSWER_OFF);
    EXPECT_EQ(Object("lamp")->flags, GE_OBJ_PICKABLE | GE_OBJ_ASSIGNED);
    EXPECT_EQ(Object("lamp")->rangeState, GE_RANGE_INSIDE);
    EXPECT_EQ(Object("key")->flags, GE_OBJ_DEFAULT_FLAGS);
    EXPECT_EQ(hero->energy, 42.5f);
    EXPECT_EQ(hero->flags, GE_CHAR_ALIVE | GE_CHAR_LOOKAT);
    EXPECT_EQ(hero->state, GE_STATE_STANDING); // walking to a point is not resumed
    EXPECT_EQ(hero->place, hall);
    // The whole list is compared, so an additional text or another order fails. The colour is set
    // to black before the fade-in starts, and the particles are reset last.
    EXPECT_EQ(engine.texts,
              (std::vector<std::string>{"Master_Color 0 0 0 255", "Master_Color_Fade_In 100",
                                        "ResetParticles"}));
}

TEST_F(SavedGame, TheScenesFrameRateComesBackAfterSavingAndLoading) {
    const float fps = ge_SceneFps;
    // The scene's rate is 50 and the display is then set to 25, so the two differ when the save
    // begins. Afterwards the display must be back at 50 with no fixed step, and the same is tried
    // for the load.
    ge_SceneFps = 50.0f;
    ge_SetFrameRate(25.0f);
    const std::string path = dir.File("rate.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    EXPECT_EQ(ge_Display.lastFrameRate, 50.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    ge_SetFrameRate(25.0f);
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    EXPECT_EQ(ge_Display.lastFrameRate, 50.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    // Both rates are global and the fixture does not restore them, so the test does it itself.
    ge_SceneFps = fps;
    ge_SetFrameRate(fps);
}

TEST_F(SavedGame, VariablesWithTheIfPrefixAreNeitherWrittenNorRestored) {
    struct Case {
        const char *name;
        bool kept;
    } const cases[] = {{"if_Esc", false}, {"IF_Menu", false}, {"if_", false},  {"iffy", true},
                       {"hero_if", true}, {"plain", true},    {"len_x", true}, {"i_f", true}};
    for (const Case &c : cases)
        scene.SetVariable(c.name, 1.0f);
    const std::string path = dir.File("vars.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string text = Text(path);
    for (const Case &c : cases) {
        // The blank after the name ends the match. Without it the search for the short name if_
        // would also find a line for if_Esc.
        EXPECT_EQ(text.find(std::string("Var: ") + c.name + " ") != std::string::npos, c.kept)
            << c.name;
        // Set to 2 so that the text below, which gives 1 to each name, tells the two groups apart:
        // kept names become 1, the others stay 2.
        scene.FindVariable(c.name)->value = 2.0f;
    }
    // Even a file that names them restores only the others.
    std::string all = "KvreSaveGameFile ";
    for (const Case &c : cases)
        all += std::string("Var: ") + c.name + " 1.0 ";
    ASSERT_EQ(LoadText(all + "End."), 1);
    for (const Case &c : cases)
        EXPECT_EQ(scene.FindVariable(c.name)->value, c.kept ? 1.0f : 2.0f) << c.name;
}

TEST(SavedGamePrefix, TheNameUpToItsFirstUnderscoreWithoutRegardToCase) {
    // The prefix includes its underscore and must be all of the name up to the first one. So lens
    // fails for want of an underscore, lenx_ because its own prefix is longer, and door_len_
    // because its first underscore ends door_.
    struct Case {
        const char *name, *prefix;
        bool has;
    } const cases[] = {
        {"len_door", "len_", true},   {"LEN_door", "len_", true}, {"Dur_x", "dur_", true},
        {"len_", "len_", true},       {"lens", "len_", false},    {"lenx_", "len_", false},
        {"door_len_", "len_", false}, {"le_n", "len_", false},    {"", "len_", false},
        {"if_", "if_", true},         {"if", "if_", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ge_SaveGame_HasPrefix(c.name, c.prefix), c.has) << c.name << " " << c.prefix;
}

// Program 12, whose line 5 is wait_time inside a begin_rthread thread.
class SavedThreads : public SavedGame {
protected:
    void SetUp() override {
        SavedGame::SetUp();
        for (ge_ScriptProgram &p : filler)
            driver.Compile(&p, "mov 1 2\nend\n");
        driver.Compile(&program, "begin_rthread\nmov 1 2\nmov 1 2\nmov 1 2\nvariable step 1\n"
                                 "wait_time 1000\nvariable step 2\nend_thread\nend\n");
        driver.Link();
        ASSERT_EQ(program.programNumber, 12);
        ge_ScriptRun(&program);
        // One frame runs the thread up to wait_time, where it stays waiting. The assertion after
        // it fixes this starting point, which the thread tests below rely on.
        driver.Frame(nullptr);
        ASSERT_EQ(ge_ScriptInstructionPosition(ge_ScriptFrameThreads.slots[0]), 5);
    }
    ge_ScriptProgram filler[12];
    ge_ScriptProgram program;
};

TEST_F(SavedThreads, ThreadLineNamesTableProgramLineAndCommand) {
    const std::string path = dir.File("threads.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    // The numbers are the table, the program and the line, followed by the command standing there.
    // Music comes directly after it in the searched text, so no second thread line follows.
    EXPECT_NE(Text(path).find("Thread: 1 12 5 wait_time Music: "), std::string::npos) << Text(path);

    // With the tables emptied, the instruction found in slot 0 after the load can only have been
    // put there from the text. The other table must stay empty, and zero ticks show that no error
    // message was raised.
    ge_ScriptClearThreadTables();
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    ASSERT_NE(ge_ScriptFrameThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptFrameThreads.slots[0], ge_ScriptInstructionAt(&program, 5));
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
    EXPECT_EQ(ge_GetGame().messageTicks, 0);
}

TEST_F(SavedThreads, ThreadIsRestoredOnlyWhereItsCommandStillStands) {
    struct Case {
        const char *line;
        bool restored;
    } const cases[] = {
        {"Thread: 1 12 5 wait_time", true},   {"Thread: 1 12 5 WAIT_TIME", true},
        {"Thread: 1 12 4 wait_time", false},  {"Thread: 1 13 5 wait_time", false},
        {"Thread: 1 -1 0 mov", false},        {"Thread: 1 12 99 wait_time", false},
        {"Thread: 1 12 -1 wait_time", false},
    };
    for (const Case &c : cases) {
        ge_ScriptClearThreadTables();
        ge_GetGame().messageTicks = 0;
        ASSERT_EQ(LoadText(std::string("KvreSaveGameFile ") + c.line + " End."), 1);
        EXPECT_EQ(ge_ScriptFrameThreads.slots[0] != nullptr, c.restored) << c.line;
        EXPECT_EQ(ge_GetGame().messageTicks, c.restored ? 0 : GE_MESSAGE_TICKS) << c.line;
        if (!c.restored) {
            EXPECT_STREQ(ge_GetGame().message,
                         "Error restoring ge_Script code: you load an old version of saving file");
        }
    }
    // Table 0 is the begin_thread table.
    ge_ScriptClearThreadTables();
    // This text leaves out the word KvreSaveGameFile and still loads, so ge_LoadGame does not ask
    // for it.
    ASSERT_EQ(LoadText("Thread: 0 12 5 wait_time End."), 1);
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], ge_ScriptInstructionAt(&program, 5));
    // A program compiled otherwise since the save: the line no longer holds wait_time.
    driver.Compile(&program, "mov 1 2\nend\n");
    driver.Link();
    EXPECT_EQ(ge_RestoreThreadLine(&ge_ScriptFrameThreads, 12, 5, "wait_time"), 0);
}

// Slot 0 decides whether the table counts as in use: while it is empty, the call leaves an entry
// in slot 3 alone, and once it is filled, both are cleared. The instruction is a local variable,
// so clearing may only forget pointers and must not free them.
TEST(SavedGameThreads, ClearingATableNeedsItsFirstSlot) {
    ge_ScriptThreadTable table = {};
    ge_ScriptInstruction dummy = {};
    table.slots[3] = &dummy;
    ge_ClearThreadTable(&table);
    EXPECT_EQ(table.slots[3], &dummy);
    table.slots[0] = &dummy;
    ge_ClearThreadTable(&table);
    EXPECT_EQ(table.slots[0], nullptr);
    EXPECT_EQ(table.slots[3], nullptr);
}

TEST_F(SavedGame, MagicAndEndAloneEmptyInventoriesFadeInAndRunBegintime) {
    // The inventory, the selection and the ring's current entry are filled first, because the text
    // names none of them and the load must still reset them.
    hero->inventory.Insert(Object("key"), 0);
    hero->inventory.Select(0);
    hero->interface->current = 3;
    driver.Compile(&scene.begintimeProgram, "variable began 1\nend\n");
    driver.Link();
    ASSERT_EQ(LoadText("KvreSaveGameFile End."), 1);
    EXPECT_EQ(hero->inventory.count, 0);
    EXPECT_EQ(hero->inventory.Selected(), -2);
    EXPECT_EQ(hero->interface->current, 0);
    // Only the begintime program creates this variable, so its presence shows that the load ran
    // it. The assertion also guards the pointer used on the next line.
    ASSERT_NE(scene.FindVariable("began"), nullptr);
    EXPECT_EQ(scene.FindVariable("began")->value, 1.0f);
    ASSERT_GE(engine.texts.size(), 2u);
    EXPECT_EQ(engine.texts[0], "Master_Color 0 0 0 255");
    EXPECT_EQ(engine.texts[1], "Master_Color_Fade_In 100");
}

TEST_F(SavedGame, KeysInAnyOrderAndUnknownWordsSkipped) {
    scene.SetVariable("a", 0.0f);
    scene.SetVariable("b", 0.0f);
    // The magic word stands near the end, and frobnicate with its number is passed over without
    // harming what follows. Disabled1 is a key of its own and must not be mistaken for Disabled,
    // which takes two values.
    ASSERT_EQ(LoadText("Var: b 2 frobnicate 17 Var: a 1 Disabled1: 1 Music: music_end. "
                       "Disabled: 1 1 KvreSaveGameFile End.\n"),
              1);
    EXPECT_EQ(scene.FindVariable("a")->value, 1.0f);
    EXPECT_EQ(scene.FindVariable("b")->value, 2.0f);
    EXPECT_EQ(scene.weaponChangeDisabled, 1);
    EXPECT_EQ(ge_GetGame().interfaceDisabled, 1);
    EXPECT_EQ(ge_GetGame().combatMusicDisabled, 1);
    // These flags belong to the game object and not to the scene, and the fixture does not set
    // them itself, so they are cleared for the tests that follow.
    ge_GetGame().interfaceDisabled = 0;
    ge_GetGame().combatMusicDisabled = 0;
}

TEST_F(SavedGame, WhatTheFileControlsIsBounded) {
    scene.SetVariable("kept", 4.0f);
    // The array has two elements while the texts claim other counts. With a count of 5, all five
    // values are read, the first two are stored and the rest dropped, and the Var after them is
    // still understood. A count of 2000000000 with two values behind it runs out of text and is
    // refused.
    auto *marks = new ge_ScriptArray("marks", 2);
    scene.arrays.Append(marks);
    // After each text: the variable kept (4 before), the array's two elements (0 before),
    // whether the text loads. A text that does not read whole and clean up to "End." is
    // refused and changes nothing, not even what came before the fault.
    struct Case {
        const char *text;
        float kept, mark0, mark1;
        bool loads;
    } const cases[] = {
        {"Var: ghost 3 End.", 4, 0, 0, true},
        {"Array: marks 5 1 2 3 4 5 Var: kept 6 End.", 6, 1, 2, true},
        {"Array: marks 2000000000 1 2", 4, 0, 0, false},
        {"Array: marks -3 Var: kept 5 End.", 5, 0, 0, true},
        {"Var: kept", 4, 0, 0, false},
        {"Var: kept 6", 4, 0, 0, false},
        {"Var: kept x End.", 4, 0, 0, false},
        {"Var: kept 6 Array: marks 2 1 2x End.", 4, 0, 0, false},
        {"SetMap: Hall 8 SetMap: Hall -1 SetMap: Nowhere 0 End.", 4, 0, 0, true},
        {"SetMap: Hall 0x End.", 4, 0, 0, false},
        {"NttTable: 1000000000 a b", 4, 0, 0, false},
        {"BackgroundSet: Nowhere 2 0 1 cam\nVar: kept 7 End.", 7, 0, 0, true},
        {"BackgroundSet: Nowhere 2 0 one cam\nVar: kept 7 End.", 4, 0, 0, false},
        {"PortalSet: Hall Nowhere 1 2 0 1\nVar: kept 8 End.", 8, 0, 0, true},
        {"CharacterState: Nobody none none 1 2 3 4 5 Var: kept 9 End.", 9, 0, 0, true},
        {"CharacterState: Hero none Nowhere 50 0 20 7 0 Var: kept 5 End.", 5, 0, 0, true},
        {"CharacterState: Hero none Hall 50 0 20 7 0 Var: kept 5 Obj: Hero key 1 End.", 4, 0, 0,
         false},
        {"ObjInInv: Hero", 4, 0, 0, false},
        {"ObjInInv: Hero ghost ObjInInv: Nobody key End.", 4, 0, 0, true},
        {"ObjInInv: Hero key Var: kept 5 Music: cur_music: \"long", 4, 0, 0, false},
        {"Obj: Hero ghost 1 1 Obj: Nobody key 1 1 Var: kept 5 End.", 5, 0, 0, true},
        {"Obj: Hero key 1", 4, 0, 0, false},
        {"Dial: Hero Greet maybe 3 Dial: Hero Farewell yes 1 End.", 4, 0, 0, true},
        {"Dial: Hero Greet yes 1 Var: kept 5 /* End.", 4, 0, 0, false},
        {"Ntt: 5 0 0 16 4 1 2 3 End.", 4, 0, 0, true},
        {"Thread: 1", 4, 0, 0, false},
        {"\"unterminated", 4, 0, 0, false},
    };
    for (const Case &c : cases) {
        // Each case starts from the same state, since one that loads changes it for the next.
        scene.FindVariable("kept")->value = 4.0f;
        marks->elements[0].value = marks->elements[1].value = 0.0f;
        hero->inventory = ge_ObjList64{};
        hall->currentGraph = nullptr;
        engine.texts.clear();
        // A known line is logged first. Without it the refusal logged for an earlier case could
        // still be the last line and be taken for this one's.
        osi_ErrorLog("before");
        EXPECT_EQ(LoadText(c.text), c.loads ? 1 : 0) << c.text;
        EXPECT_EQ(scene.FindVariable("kept")->value, c.kept) << c.text;
        EXPECT_EQ(marks->elements[0].value, c.mark0) << c.text;
        EXPECT_EQ(marks->elements[1].value, c.mark1) << c.text;
        // The message must begin the line when the text is refused and must not when it loads; the
        // comparison covers both directions.
        EXPECT_EQ(std::string(osi_LastErrorLine()).find("Saved game text not loaded: ") == 0,
                  !c.loads)
            << c.text << ": " << osi_LastErrorLine();
        EXPECT_EQ(engine.texts.empty(), !c.loads) << c.text;
        // A variable the world does not have is skipped, not created. The checks after it hold for
        // refused and loaded texts alike: unknown rooms, objects, answers and graph numbers leave
        // the world's own items untouched.
        EXPECT_EQ(scene.FindVariable("ghost"), nullptr) << c.text;
        EXPECT_EQ(hall->currentGraph, nullptr) << c.text;
        EXPECT_EQ(hero->inventory.count, 0) << c.text;
        EXPECT_EQ(Answer("yes")->flags, 0) << c.text;
        EXPECT_EQ(Object("key")->flags, GE_OBJ_DEFAULT_FLAGS) << c.text;
        EXPECT_EQ(hero->controlMode, GE_CONTROL_CPU_PLAYER) << c.text;
        EXPECT_EQ(hero->place, nullptr) << c.text;
    }
}

// The check line after "End." holds the CRC-32 of the text before it: a text that no longer
// matches it is refused; a text without one (an older build's) is read as before. Nothing else
// may follow "End.", so that a check line damaged past recognition still refuses the text.
TEST_F(SavedGame, TheCheckLineFindsAnEditedText) {
    scene.SetVariable("score", 2.5f);
    const std::string path = dir.File("check.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string text = Text(path);
    const size_t line = text.rfind("Check: ");
    ASSERT_NE(line, std::string::npos);
    const std::string body = text.substr(0, line), check = text.substr(line);
    std::string lower = check;
    // The digits start at index 7, after the word, the colon and the blank. Only the letters A to
    // F are made small.
    for (size_t i = 7; i < lower.size(); ++i)
        lower[i] = lower[i] >= 'A' && lower[i] <= 'F' ? char(lower[i] - 'A' + 'a') : lower[i];
    std::string wrong = check;
    // The first digit is swapped for another whatever it was, so the value is sure to differ from
    // the right one.
    wrong[7] = wrong[7] == '0' ? '1' : '0';
    const size_t score = body.find("Var: score 2.500000");
    ASSERT_NE(score, std::string::npos);
    std::string edited = body;
    // "Var: score " is 11 characters long, so this hits the 2 of 2.500000 and makes it 3.500000.
    // The length stays the same, and only the check value can tell.
    edited[score + 11] = '3';
    struct Case {
        const char *what;
        std::string text;
        bool loads;
    } const cases[] = {
        {"as written", text, true},
        {"hex in small letters", body + lower, true},
        {"no blank or line feed after the value", body + check.substr(0, 16), true},
        {"no check line", body, true},
        {"no check line, a value edited", edited, true},
        {"a value edited", edited + check, false},
        {"the check edited", body + wrong, false},
        {"nine digits", body + "Check: 0" + check.substr(7), false},
        {"no digits", body + "Check: \n", false},
        {"a word after the check", body + check + "x\n", false},
        {"the check line's word damaged", body + "Cheek" + check.substr(5), false},
        {"words after End. and no check line", body + "Var: score 7\n", false},
    };
    for (const Case &c : cases) {
        scene.FindVariable("score")->value = 9.0f;
        EXPECT_EQ(LoadText(c.text), c.loads ? 1 : 0) << c.what;
        // Three outcomes are possible: a refused text leaves the 9 set above, the edited text
        // without a check line loads as 3.5, and the remaining ones load as 2.5.
        EXPECT_EQ(scene.FindVariable("score")->value, !c.loads           ? 9.0f
                                                      : c.text == edited ? 3.5f
                                                                         : 2.5f)
            << c.what;
    }
}

// Before a restart into another place, whose world is not there yet: the same checks without
// the world, and nothing changes; the entities' poses go unread.
TEST_F(SavedGame, ASaveOfAnotherPlaceIsCheckedWithoutItsWorld) {
    scene.SetVariable("score", 2.5f);
    const std::string path = dir.File("other.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string bytes = test::ReadFile(path);
    // One byte less at the end of the packed file is enough for the check to report it as damaged.
    test::WriteFile(dir.File("cut.sav"), bytes.substr(0, bytes.size() - 1));
    scene.FindVariable("score")->value = 9.0f;
    // A load empties the inventory first, so this entry, still counted after each check, shows
    // that no load took place.
    hero->inventory.Insert(Object("key"), 0);
    engine.texts.clear();
    struct Case {
        std::string path;
        int32_t isText, clean;
    } const cases[] = {
        {path, 0, 1},
        {dir.File("cut.sav"), 0, 0},
        {dir.File("missing.sav"), 0, 0},
        {"KvreSaveGameFile NttTable: 1 hall_cam Ntt: 0 0 0 16 2 1 2 3 4 5 6 0 1 2 End.", 1, 1},
        {"KvreSaveGameFile Var: score 1 Array: marks 2 1 x End.", 1, 0},
        {"KvreSaveGameFile Var: score 1", 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ge_CheckSavedGame(c.path.c_str(), c.isText), c.clean) << c.path;
        EXPECT_EQ(scene.FindVariable("score")->value, 9.0f) << c.path;
        EXPECT_EQ(hero->inventory.count, 1) << c.path;
        EXPECT_TRUE(engine.texts.empty()) << c.path;
    }
}

TEST_F(SavedGame, InterfaceValuesComeBackWithinTheInventory) {
    // Two entries make 0 and 1 the valid indexes, which the cases further down depend on.
    hero->inventory.Insert(Object("key"), 0);
    hero->inventory.Insert(Object("lamp"), 1);
    hero->inventory.Select(1);
    ge_Interface &ring = *hero->interface;
    ring.state = GE_RING_EXAMINE;
    ring.stepLeft = 0.25f;
    ring.angle = 1.5f;
    ring.current = 1;
    const std::string path = dir.File("ring.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    EXPECT_NE(Text(path).find("Interface: Hero 3 0.250000 1.500000 1 1 \n"), std::string::npos);
    ring.state = GE_RING_CLOSING;
    ring.stepLeft = ring.angle = 0.0f;
    ring.current = 0;
    hero->inventory.Deselect(1);
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    EXPECT_EQ(ring.state, GE_RING_EXAMINE);
    EXPECT_EQ(ring.stepLeft, 0.25f);
    EXPECT_EQ(ring.angle, 1.5f);
    EXPECT_EQ(ring.current, 1);
    EXPECT_EQ(hero->inventory.Selected(), 1);

    // Values the inventory cannot hold: its last entry, no selection, a state of the ring.
    struct Case {
        // The current entry is moved to the nearest valid index: 7 becomes 1 and -3 becomes 0. The
        // selection is not moved but dropped, so 40, 99 and -1 all give -2. A state out of range
        // takes the nearer end, 9 giving GE_RING_CLOSING and -4 GE_RING_OPENING.
        const char *line;
        int32_t state, current, selected;
    } const cases[] = {
        {"Interface: Hero 9 0 0 7 40", GE_RING_CLOSING, 1, -2},
        {"Interface: Hero -4 0 0 -3 -1", GE_RING_OPENING, 0, -2},
        {"Interface: Hero 2 0 0 0 0", GE_RING_BROWSING, 0, 0},
        {"Interface: Hero 1 0 0 1 99", GE_RING_MENU, 1, -2},
    };
    for (const Case &c : cases) {
        // The ObjInInv entries stand before the Interface line, as in a file the game writes, so
        // the inventory already holds two objects when the values are fitted to it.
        hero->inventory = ge_ObjList64{};
        ASSERT_EQ(
            LoadText(std::string("ObjInInv: Hero key ObjInInv: Hero lamp ") + c.line + " End."), 1);
        EXPECT_EQ(ring.state, c.state) << c.line;
        EXPECT_EQ(ring.current, c.current) << c.line;
        EXPECT_EQ(hero->inventory.Selected(), c.selected) << c.line;
    }
}

TEST_F(SavedGame, MacroDirectivesOfASavedGameAreNotCarriedOut) {
    scene.SetVariable("score", 1.0f);
    // The file really exists, so an include that was carried out would show: score would become 9
    // and the header's place would be evil.
    test::WriteFile(dir.File("evil.txt"), "MainPlace: evil Var: score 9 ");
    const std::string text = "KvreSaveGameFile %include " + dir.File("evil.txt") + " End.";
    ASSERT_EQ(LoadText(text), 1);
    EXPECT_EQ(scene.FindVariable("score")->value, 1.0f);
    ge_SaveHeader header;
    ASSERT_EQ(ge_ReadSaveHeader(text.c_str(), &header, 1), 1);
    EXPECT_EQ(header.valid, 1);
    EXPECT_STREQ(header.place, "");
}

TEST_F(SavedGame, InventoryFromTheFileStopsAtSixtyThree) {
    std::string text = "KvreSaveGameFile ";
    // The same object is named 70 times. Repeats count as separate entries, and those past the
    // limit are dropped without failing the load.
    for (int i = 0; i < 70; ++i)
        text += "ObjInInv: Hero key ";
    ASSERT_EQ(LoadText(text + "End."), 1);
    EXPECT_EQ(hero->inventory.count, GE_OBJLIST_SLOTS - 1);
}

TEST_F(SavedGame, AFileThatCannotBeWrittenKeepsTheEarlierSave) {
    const std::string path = dir.File("Save/Save01.sav");
    scene.SetVariable("score", 1.0f);
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string earlier = test::ReadFile(path);
    // The temporary file's place is taken by a folder: the new text cannot be written.
    ASSERT_TRUE(os::MakeDirectory((path + ".tmp").c_str()));
    scene.SetVariable("score", 2.0f);
    EXPECT_EQ(ge_SaveGame(path.c_str()), 0);
    EXPECT_EQ(test::ReadFile(path), earlier);
    EXPECT_STREQ(ge_GetGame().message, "Can't open file to save game");
    EXPECT_EQ(ge_GetGame().messageTicks, GE_MESSAGE_TICKS);
    EXPECT_STREQ(osi_LastErrorLine(), "Can't open file to save game");
    rmdir((path + ".tmp").c_str());
}

// A save whose write stops after n bytes, in a child process: with the file-size limit's
// signal the child dies in the middle of the write; with it ignored the write fails.
TEST_F(SavedGame, ASaveThatStopsPartWayLeavesThePreviousSlotLoading) {
    const std::string path = dir.File("Save/Save00.sav");
    scene.SetVariable("score", 1.0f);
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    const std::string earlier = test::ReadFile(path);
    // The size is checked so that the limits 0, 10 and size minus 5 are three different stopping
    // points, and the subtraction cannot wrap.
    ASSERT_GT(earlier.size(), 40u);
    for (const bool killed : {true, false})
        for (const rlim_t limit : {rlim_t(0), rlim_t(10), rlim_t(earlier.size() - 5)}) {
            scene.SetVariable("score", 2.0f);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // By default SIGXFSZ ends the process at the write that passes the limit. When it
                // is ignored, that write returns an error and ge_SaveGame can go on to report it.
                // The limit is set in the child alone, so the parent can still write files.
                signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
                struct rlimit r = {limit, limit};
                setrlimit(RLIMIT_FSIZE, &r);
                const int32_t result = ge_SaveGame(path.c_str());
                // Past the failed write: killed as a crash would.
                raise(SIGKILL);
                _exit(result);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            // The signal tells which way the child ended: SIGXFSZ means it died inside the save,
            // SIGKILL that the save returned after its failed write.
            EXPECT_EQ(WTERMSIG(status), killed ? SIGXFSZ : SIGKILL) << limit;
            EXPECT_EQ(test::ReadFile(path), earlier) << limit;
            scene.FindVariable("score")->value = 2.0f;
            ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
            EXPECT_EQ(scene.FindVariable("score")->value, 1.0f) << limit;
        }
}

TEST_F(SavedGame, SaveFolderIsMadeWhenMissing) {
    const std::string path = dir.File("Save/Save05.sav");
    ASSERT_FALSE(test::FileExists(dir.File("Save")));
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    EXPECT_TRUE(test::FileExists(path));
    EXPECT_FALSE(test::FileExists(path + ".tmp"));
}

TEST_F(SavedGame, APlainTextSaveLoadsAsWellAsAPackedOne) {
    scene.SetVariable("score", 0.0f);
    const std::string path = dir.File("plain.sav");
    test::WriteFile(path, "KvreSaveGameFile\nVar: score 6.5\nEnd.\n");
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    EXPECT_EQ(scene.FindVariable("score")->value, 6.5f);
    EXPECT_EQ(ge_LoadGame(dir.File("missing.sav").c_str()), 0);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("e3d: Cant open "), std::string::npos);
}

// A save announcing a text longer than any saved game's is refused, loaded in place or checked
// for another place, before anything of it is unpacked; the log names the file and why.
TEST_F(SavedGame, ATextLongerThanAnySavedGameIsRefusedBeforeItIsUnpacked) {
    // The world keeps 1 while the text says 5, so a load that went through in spite of the
    // announced length would show.
    scene.SetVariable("score", 1.0f);
    const std::string path = dir.File("long.sav");
    const std::string text = test::SaveHeaderLines("Track02", "01/01/26 10:00 Track 2") +
                             "Var: score 5 \nEnd. \n";
    test::WriteFile(path, test::AnnouncingSave(text, GE_SAVE_TEXT_MAX + 1));
    // Both functions must have the same signature for this list to compile. A default argument
    // does not carry over to a function pointer, so the 0 for a path is passed explicitly.
    for (auto read : {ge_LoadGame, ge_CheckSavedGame}) {
        // The counter of decoded bytes is read before the call and must not move, which shows that
        // the refusal rests on the announced length alone.
        const int64_t before = e3dLzhuf_DecodedBytes();
        EXPECT_EQ(read(path.c_str(), 0), 0);
        EXPECT_EQ(e3dLzhuf_DecodedBytes(), before);
        EXPECT_EQ(std::string(osi_LastErrorLine()),
                  "Saved game " + path +
                      " not loaded: its text of 16777217 bytes is more than a "
                      "saved game holds (16777216 at most)");
        EXPECT_EQ(scene.FindVariable("score")->value, 1.0f);
    }
}

// The header of a slot the game saves into is the new one at once.
TEST_F(SavedGame, ASlotsHeaderFollowsTheGamesOwnSaves) {
    const std::string path = dir.File("Save/Save02.sav");
    ge_SaveHeader header;
    // The third round returns to the first place, so a header remembered from either earlier save
    // would be noticed. The saves follow one another at once, so their file times may be too close
    // to tell them apart.
    for (const char *place : {"Track02", "Track03", "Track02"}) {
        snprintf(ge_GetGame().place, sizeof ge_GetGame().place, "%s", place);
        ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
        ASSERT_EQ(ge_ReadSaveHeader(path.c_str(), &header), 1);
        EXPECT_STREQ(header.place, place);
    }
}

} // namespace
