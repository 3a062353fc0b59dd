// The menu commands over a world of the real engine: a menu layer "overlay_options" (128 x 96)
// and a generated font "font_base"; drawn lines are compared with lines printed directly.

#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "engine/abi/pixmap_layout.h"
#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/core/text_table.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/menu_interface.h"
#include "game/state/save_fixture.h"
#include "game/story/menu_layer.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs menu commands over a real engine world and compares the menu layer's pixels with the same
// lines printed directly. SetUp builds a world from a text with a font and the overlay pixmaps and
// points the game at a temporary folder for saves. RunWithKeys holds keys down and runs a script
// once, Pixels copies the layer, and Reference draws the expected lines on that same layer. Key
// states, latches, menu layer and game object are global, so the fixture resets them and tests
// with several cases clear the keys between them.
constexpr uint32_t kNormal = 0x00FF00, kSelected = 0xFFFF00;
// Indexes into ge_KeyState for the keys that the scripts call OPERATE, UP and DOWN. In the
// commands below UP stands first and decreases a value, DOWN stands second and increases it.
constexpr int kReturn = 28, kUp = 200, kDown = 208;

class Menu : public test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(test::BindRealEngine());
        const fixture::Bytes font =
            fixture::FontGridTga(fixture::MakeFontGrid(6, 8, 16, 0xFFFFFFFF));
        test::WriteFile(dir.File("font.tga"), std::string(font.begin(), font.end()));
        world = new ge_World("menu_test");
        ASSERT_NE(world->scene, nullptr);
        // The overlays have plain, different colours: overlay_screen is red and overlay_nosave
        // blue, so the snapshot test can tell from one pixel which picture was copied.
        const std::string text =
            "font font_base { load \"" + dir.File("font.tga") +
            "\" colorkey_mc 0 0 0 1 } "
            "Pixmap menu_screen { width 128 height 96 color 0 0 0 1 empty } "
            "Pixmap overlay_options { target menu_screen width 128 height 96 "
            "color 0 0 0 1 empty } "
            "Pixmap overlay_screen { width 16 height 8 color 1 0 0 1 empty } "
            "Pixmap overlay_snapshot { width 16 height 8 color 0 0 0 1 empty } "
            "Pixmap overlay_nosave { width 16 height 8 color 0 0 1 1 empty } "
            "Pixmap Int_Slot_sin.texture { width 16 height 8 color 0 0 0 1 "
            "empty }";
        ASSERT_EQ(world->ParseText(text.c_str()), 1);
        scene.world = world;
        // The layer state is global and may come from an earlier test whose world has been
        // deleted, so it is dropped before its first use here.
        ge_MenuLayer_Reset();
        // A latch left by an earlier test would make a held key read as up.
        ge_KeyLatchReset();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        // Save files are looked up below this path, so the Save folder that a test creates in its
        // temporary directory is the one read and written.
        std::snprintf(ge_GetGame().gamePath, sizeof ge_GetGame().gamePath, "%s",
                      dir.Path().c_str());
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
    }
    void TearDown() override {
        ge_SetSceneReaders(previousReaders);
        ge_TextTables_Clear();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        ge_GetGame().gamePath[0] = 0;
        ge_GetGame().menuLoadRequest = ge_GetGame().menuSaveRequest = 0;
        // The scene points to the world and the surfaces to its pixmaps, so both are let go before
        // the world is deleted.
        scene.Reset();
        ge_FreeSurfaceList();
        delete world;
        ScriptTest::TearDown();
    }
    e3dPixmap *LayerPixmap() {
        ge_Surface *layer = ge_MenuLayer_Get(world);
        return layer ? static_cast<e3dPixmap *>(static_cast<e3dObject *>(layer->object)) : nullptr;
    }
    // Finds each row by the pitch, which may be larger than width times 4, and packs the pixels
    // without gaps so that two pictures compare with a plain ==.
    std::vector<uint32_t> Pixels() {
        e3dPixmap *p = LayerPixmap();
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < p->height; ++y)
            for (uint32_t x = 0; x < p->width; ++x) {
                uint32_t v;
                std::memcpy(&v, p->pixels + size_t(y) * p->pitch + size_t(x) * 4, 4);
                out.push_back(v);
            }
        return out;
    }
    // Takes a colour without alpha and looks for it fully opaque: 0xFFFF00 is counted as
    // 0xFFFFFF00. Blended edge pixels are not counted.
    int Count(uint32_t rgb) {
        int n = 0;
        for (uint32_t v : Pixels())
            n += v == (0xFF000000u | rgb);
        return n;
    }
    // Runs text once as a program (with "end" appended), keys held down as given.
    void RunWithKeys(const std::string &text, std::initializer_list<int> keys) {
        // The keys stay down after the run. Repeated calls therefore act like a held key, and a
        // test that wants a fresh press has to clear the table and the latches itself.
        for (int k : keys)
            ge_KeyState[k] = GE_KEY_DOWN;
        ge_ScriptClear(&program);
        Load(text);
        ge_ScriptRun(&program);
    }
    // The layer cleared and each text printed directly at 10 %, 10 % + i line steps of 20 %.
    std::vector<uint32_t> Reference(const std::vector<std::pair<std::string, uint32_t>> &lines) {
        ge_Surface *layer = ge_MenuLayer_Get(world);
        // Positions are percentages, so this covers the whole layer whatever its size in pixels.
        layer->FillRect(0, 0, 100, 100);
        float y = 10.0f;
        for (const auto &line : lines) {
            layer->PrintAt(10.0f, y, line.second, "%s", line.first.c_str());
            y += 20.0f;
        }
        return Pixels();
    }
    // Starts at 10 %, 10 % with line steps of 20 %, the numbers that Reference uses too. 16777215
    // is 0xFFFFFF, the colour of plain menu_text lines; buttons are drawn in kNormal or kSelected
    // instead.
    static constexpr const char *kBegin = "menu_begin 10 10 20 16777215 0 0\nmenu_clear\n";

    test::TempDir dir;
    ge_World *world = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
};

TEST_F(Menu, TheLayerIsTheCanvasOverlayOptionsPlacedOnTheScreen) {
    e3dPixmap *p = LayerPixmap();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pipeline.copy.kind, e3dAUTOCOPY_FIT_INTO_LINK);
    EXPECT_FLOAT_EQ(p->pipeline.copy.rect[0], 0.27f);
    EXPECT_FLOAT_EQ(p->pipeline.copy.rect[1], 0.165f);
    EXPECT_FLOAT_EQ(p->pipeline.copy.rect[2], 0.72f);
    EXPECT_FLOAT_EQ(p->pipeline.copy.rect[3], 0.615f);
    // A second call must hand back the same surface and not make another for the same world.
    EXPECT_EQ(ge_MenuLayer_Get(world), ge_MenuLayer_Get(world));
}

TEST_F(Menu, ButtonsLatchTheirKeyOnlyWhenSelected) {
    // Selection 2, line 2, Return held: true once, then the latch reads it as up.
    const std::string button = std::string(kBegin) +
                               "Menu_Button sel 2 \"Go\" OPERATE\n inc hits\nendif\n";
    MakeVar("sel", 2);
    MakeVar("hits", 0);
    // The key is held over three ticks; without the latch hits would reach 3.
    for (int tick = 0; tick < 3; ++tick)
        RunWithKeys(button, {kReturn});
    EXPECT_EQ(Var("hits"), 1.0f);
    EXPECT_GT(Count(kSelected), 0);
    EXPECT_EQ(Count(kNormal), 0);
    EXPECT_EQ(ge_MenuLayer.colour, kSelected);

    // Selection 1, line 2: false, no latch (a selected line after it still sees the key),
    // drawn in the normal colour.
    ge_KeyLatchReset();
    std::memset(ge_KeyState, 0, sizeof ge_KeyState);
    MakeVar("sel", 1);
    RunWithKeys(std::string(kBegin) + "Menu_Button sel 2 \"No\" OPERATE\n variable hits 10\nendif\n"
                                      "Menu_Button sel 1 \"Yes\" OPERATE\n add hits 100\nendif\n",
                {kReturn});
    // hits was 1 and the second button adds 100. Had the first one fired too, it would have set
    // hits to 10 and the sum would be 110.
    EXPECT_EQ(Var("hits"), 101.0f);
    EXPECT_GT(Count(kNormal), 0);
    EXPECT_EQ(Pixels(), Reference({{"No", kNormal}, {"Yes", kSelected}}));
}

// The bar has one mark for each whole number from 0 up that is below the value: 2.5 gives 0, 1 and
// 2, so three marks, 3.0 also gives three, and 0 or less gives none. It shows the value from
// before the key: 1.0 with the increase key draws one mark and ends at 2. At either end of the
// range the value stays, but the result is still true.
TEST_F(Menu, SlidesDrawABarOfTheWholeNumbersBelowTheValue) {
    struct Case {
        float v;
        int keys; // 0 none, 1 decrease, 2 increase
        float after;
        bool result;
        const char *bar;
    } const cases[] = {
        {2.5f, 0, 2.5f, false, "~~~"}, {0.0f, 0, 0.0f, false, ""},   {-2.0f, 0, -2.0f, false, ""},
        {3.0f, 2, 3.0f, true, "~~~"},  {3.0f, 1, 2.0f, true, "~~~"}, {1.0f, 2, 2.0f, true, "~"},
        {0.0f, 1, 0.0f, true, ""},
    };
    for (const Case &c : cases) {
        ge_KeyLatchReset();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        MakeVar("v", c.v);
        MakeVar("hit", 0);
        // The equal numbers 1 1 make the slide the selected line, so it heeds the keys; its range
        // is 0 to 3.
        RunWithKeys(std::string(kBegin) +
                        "Menu_Slide 1 1 \"Vol\" v 0 3 UP DOWN\n variable hit 1\nendif\n",
                    c.keys == 1   ? std::initializer_list<int>{kUp}
                    : c.keys == 2 ? std::initializer_list<int>{kDown}
                                  : std::initializer_list<int>{});
        EXPECT_EQ(Var("v"), c.after) << c.v;
        EXPECT_EQ(Var("hit") != 0.0f, c.result) << c.v;
        // Copied first, because the expected picture is drawn over the same layer.
        const std::vector<uint32_t> drawn = Pixels();
        // The label, then the bar a line step and 4 % lower.
        ge_Surface *layer = ge_MenuLayer_Get(world);
        layer->FillRect(0, 0, 100, 100);
        layer->PrintAt(10, 10, kSelected, "%s", "Vol");
        // The label stands at 10; a line step of 20 and the extra 4 put the bar at 34.
        layer->PrintAt(10, 34, kSelected, "%s", c.bar);
        EXPECT_EQ(drawn, Pixels()) << c.v;
        // The next line starts a further step below the bar, at 54.
        EXPECT_FLOAT_EQ(ge_MenuLayer.y, 10.0f + 20.0f + 4.0f + 20.0f);
    }
}

TEST_F(Menu, HandlersStepWrapAndWriteOnlyIntoVariables) {
    struct Case {
        float v;
        std::initializer_list<int> keys;
        int wrap;
        float after;
        bool result;
    } const cases[] = {
        {3, {kDown}, 1, 0, true},      // wraps to the minimum
        {0, {kUp}, 1, 3, true},        // and to the maximum
        {0, {kUp, kDown}, 1, 0, true}, // the decrease first, then the increase on its result
        {2, {kUp, kDown}, 1, 2, true},
        {3, {kDown}, 0, 3, true}, // without wrap: kept at the
                                  // maximum, still true
        {0, {kUp}, 0, 0, true},
        {1, {kDown}, 0, 2, true},
        {1, {}, 1, 1, false},
    };
    // With both keys down the two steps follow each other: 2 goes to 1 and back to 2, while 0
    // wraps down to 3 and then up to 0 again.
    for (const Case &c : cases) {
        ge_KeyLatchReset();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        MakeVar("v", c.v);
        MakeVar("hit", 0);
        // Run without kBegin: the handler takes no line number, and only the value and the result
        // are checked.
        RunWithKeys("Menu_Handler v 0 3 UP DOWN " + std::to_string(c.wrap) +
                        "\n variable hit 1\nendif\n",
                    c.keys);
        EXPECT_EQ(Var("v"), c.after) << c.v << " wrap " << c.wrap;
        EXPECT_EQ(Var("hit") != 0.0f, c.result) << c.v << " wrap " << c.wrap;
    }
    // A literal value: nothing is written, the result still follows the keys.
    ge_KeyLatchReset();
    std::memset(ge_KeyState, 0, sizeof ge_KeyState);
    MakeVar("hit", 0);
    RunWithKeys("Menu_Handler 2 0 3 UP DOWN 1\n variable hit 1\nendif\n", {kDown});
    EXPECT_EQ(Var("hit"), 1.0f);
}

TEST_F(Menu, ListsShowTheTablesLineAndStayWithinIt) {
    auto *table = new TextTable("Levels");
    for (const char *line : {"Easy", "Hard"})
        table->Add(line);
    // The test does not delete the table after appending it; TearDown empties the list of tables.
    ge_TextTables().Append(table);
    struct Case {
        const char *table;
        float v;
        std::initializer_list<int> keys;
        float after;
        bool result;
        const char *line;
    } const cases[] = {
        {"Levels", 0, {}, 0, false, "Mode Easy"},     {"Levels", 0, {kDown}, 1, true, "Mode Easy"},
        {"Levels", 1, {kDown}, 1, true, "Mode Hard"}, // the last line stays
        {"Levels", 1, {kUp}, 0, true, "Mode Hard"},   {"Levels", 0, {kUp}, 0, true, "Mode Easy"},
        {"Levels", 5, {}, 5, false, "Mode "},      // outside the table: the label alone
        {"Missing", 0, {kDown}, 0, true, "Mode "}, // no table: the label, no change
    };
    // The line shown is the one from before the key: value 0 with the increase key draws Easy and
    // ends at 1. A list does not wrap, and a key at either end still gives true. A value outside
    // the table, such as 5, is left as it is when no key is down.
    for (const Case &c : cases) {
        ge_KeyLatchReset();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        MakeVar("v", c.v);
        MakeVar("hit", 0);
        RunWithKeys(std::string(kBegin) + "Menu_List 0 0 \"Mode \" " + c.table +
                        " v UP DOWN\n variable hit 1\nendif\n",
                    c.keys);
        EXPECT_EQ(Var("v"), c.after) << c.table << " " << c.v;
        EXPECT_EQ(Var("hit") != 0.0f, c.result) << c.table << " " << c.v;
        const std::vector<uint32_t> drawn = Pixels();
        EXPECT_EQ(drawn, Reference({{c.line, kSelected}})) << c.table << " " << c.v;
    }
}

TEST_F(Menu, DisplayFilesShowsEachSlotsDateOrTheEmptySlotText) {
    std::filesystem::create_directories(dir.File("Save"));
    test::WriteFile(dir.File("Save/Save01.sav"),
                    "KvreSaveGameFile\nImage: \"none\" \nMainPlace: Track02 Date: \"19/12/26 "
                    "11:20 \" \nEnd.\n");
    test::WriteFile(dir.File("Save/Save02.sav"), "not a saved game\n");
    // A count of 3 lists slots 0 to 2: slot 0 has no file, slot 1 a readable header and slot 2 a
    // text that is no saved game.
    RunWithKeys(std::string(kBegin) + "menu_DisplayFiles 16777215 3\n", {});
    const std::vector<uint32_t> drawn = Pixels();
    // The date is drawn as it stands between its quotes, with the space at its end.
    EXPECT_EQ(drawn, Reference({{"Empty slot", 0xFFFFFF},
                                {"19/12/26 11:20 ", 0xFFFFFF},
                                {"Empty slot", 0xFFFFFF}}));
    // The empty-slot text is the menu's own, cut to 31 characters.
    RunWithKeys(std::string(kBegin) + "menu_SetEmptyFiletext \"" + std::string(40, 'e') +
                    "\"\nmenu_DisplayFiles 255 1\n",
                {});
    // 40 letters go in and 31 stay. Slot 0 has no file, so this text is what the page draws, in
    // colour 255, which is 0x0000FF.
    EXPECT_EQ(std::string(ge_MenuLayer.emptySlotText), std::string(31, 'e'));
    EXPECT_EQ(Pixels(), Reference({{std::string(31, 'e'), 0x0000FF}}));
}

// The Load page, drawn each frame, with a big save in a slot (8 MB of text), one announcing a
// text longer than any saved game's, and an empty one: its first frame unpacks the headers alone,
// the next ones nothing while the files stay as they are; the slot saved again is read again.
// The refused slot shows as empty and is logged once.
TEST_F(Menu, TheLoadPageOfABigSaveUnpacksItsHeaderOnce) {
    const std::string logs = osi_GetLogDirectory();
    // The error log goes to the temporary folder, so the test can read it back as error.txt; the
    // former folder is set again at the end.
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    std::filesystem::create_directories(dir.File("Save"));
    test::WriteFile(dir.File("Save/Save00.sav"),
                    test::PackedSave(test::SaveText(8000, "01/01/26 10:00 Track 2")));
    test::WriteFile(dir.File("Save/Save01.sav"),
                    test::PackedSave(test::SaveText(8 << 20, "02/02/26 10:00 Track 2")));
    test::WriteFile(
        dir.File("Save/Save02.sav"),
        test::AnnouncingSave(test::SaveText(10, "03/03/26 10:00 Track 2"), GE_SAVE_TEXT_MAX + 1));
    // Runs the loaded program once more and returns how many bytes were unpacked meanwhile, as the
    // difference of a running total.
    auto Frame = [&] {
        const int64_t before = e3dLzhuf_DecodedBytes();
        ge_ScriptRun(&program);
        return e3dLzhuf_DecodedBytes() - before;
    };
    Load(std::string(kBegin) + "menu_DisplayFiles 16777215 4\n");
    // The limit of 4096 is below even the 8000 asked for in slot 0, so it holds only if the texts
    // are not unpacked in full.
    EXPECT_LT(Frame(), 4 * 1024);
    const std::vector<uint32_t> page = Pixels();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Frame(), 0) << frame;
        EXPECT_EQ(Pixels(), page);
    }
    // Slot 2 is empty because its announced length is one above GE_SAVE_TEXT_MAX, slot 3 because
    // it has no file.
    EXPECT_EQ(page, Reference({{"01/01/26 10:00 Track 2", 0xFFFFFF},
                               {"02/02/26 10:00 Track 2", 0xFFFFFF},
                               {"Empty slot", 0xFFFFFF},
                               {"Empty slot", 0xFFFFFF}}));
    const std::string again = test::PackedSave(test::SaveText(8 << 20, "04/04/26 10:00 Track 2"));
    ASSERT_TRUE(
        os::ReplaceFileContents(dir.File("Save/Save01.sav").c_str(), again.data(), again.size()));
    // Only slot 1 has changed, so the limit allows for a single header; the other rows must come
    // from what was read before.
    EXPECT_LT(Frame(), 1024);
    const std::vector<uint32_t> saved = Pixels();
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(saved, Reference({{"01/01/26 10:00 Track 2", 0xFFFFFF},
                                {"04/04/26 10:00 Track 2", 0xFFFFFF},
                                {"Empty slot", 0xFFFFFF},
                                {"Empty slot", 0xFFFFFF}}));
    osi_EnableErrorLog(0);
    const std::string errors = test::ReadFile(dir.File("error.txt"));
    const std::string refused = "Saved game " + dir.File("Save/Save02.sav") +
                                " not read: its text of";
    EXPECT_NE(errors.find(refused), std::string::npos) << errors;
    // The first and the last place of the message are the same, so it was logged once although the
    // page was drawn six times.
    EXPECT_EQ(errors.find(refused), errors.rfind(refused)) << errors;
    osi_SetLogDirectory(logs.c_str());
}

TEST_F(Menu, EmptyFilesAndTheSlotRequests) {
    std::filesystem::create_directories(dir.File("Save"));
    test::WriteFile(dir.File("Save/Save03.sav"), "KvreSaveGameFile End.");
    MakeVar("e", 0);
    // Slot 3 has a file and is not empty, however short the file is. Slot 0 has none, and -1 and
    // 100, which have no two-digit file name, count as empty too.
    for (int slot : {0, 3, -1, 100}) {
        Var("e");
        RunWithKeys(
            "variable e 0\nif_EmptyFile " + std::to_string(slot) + "\n variable e 1\nendif\n", {});
        EXPECT_EQ(Var("e"), slot == 3 ? 0.0f : 1.0f) << slot;
    }
    ge_Game &game = ge_GetGame();
    // The slot number is cut and not rounded: 3.7 means slot 3.
    RunWithKeys("SetLoadFile 3.7\n", {});
    EXPECT_EQ(game.menuLoadRequest, 1);
    EXPECT_EQ(game.menuSlot, 3);
    RunWithKeys("SetSaveFile 12\n", {});
    EXPECT_EQ(game.menuSaveRequest, 1);
    EXPECT_EQ(game.menuSlot, 12);
    // A slot without a two-digit file name is refused.
    game.menuSaveRequest = 0;
    RunWithKeys("SetSaveFile 100\n", {});
    EXPECT_EQ(game.menuSaveRequest, 0);
    // Still the 12 of the command before: a refused slot changes neither the request nor the
    // number.
    EXPECT_EQ(game.menuSlot, 12);
}

TEST_F(Menu, StateHidesTheLayerWithoutClearingIt) {
    RunWithKeys(std::string(kBegin) + "menu_text \"Kept\"\nmenu_state 0\n", {});
    e3dPixmap *p = LayerPixmap();
    // Counted while the layer is switched off, which shows that its pixels are still there.
    const int lit = Count(0xFFFFFF);
    EXPECT_GT(lit, 0);
    EXPECT_NE(p->flags & e3dPIXMAP_OFF, 0u);
    // Run without kBegin, whose menu_clear would wipe the text that has to come back.
    RunWithKeys("menu_state 1\n", {});
    EXPECT_EQ(p->flags & e3dPIXMAP_OFF, 0u);
    EXPECT_EQ(Count(0xFFFFFF), lit);
    // Texts are drawn as they stand, never as formats.
    RunWithKeys(std::string(kBegin) + "menu_ctext 65280 \"100% %s %d\"\n", {});
    EXPECT_EQ(ge_MenuLayer.colour, 0x00FF00u);
    EXPECT_EQ(Pixels(), Reference({{"100% %s %d", 0x00FF00}}));
}

// The first pixel of a preview surface, 0xAARRGGBB.
uint32_t FirstPixel(ge_World *world, int32_t which) {
    ge_Surface *s = ge_MenuPreview_Get(world, which);
    // Without a surface the result is 0, which matches neither kRed nor kBlue because both have
    // full alpha, so the comparison fails.
    if (!s)
        return 0;
    auto *p = static_cast<e3dPixmap *>(static_cast<e3dObject *>(s->object));
    uint32_t v;
    std::memcpy(&v, p->pixels, 4);
    return v;
}

TEST_F(Menu, SnapshotsAreSavedPerSlotAndLoadedOrReplacedByTheNoSavePicture) {
    constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;
    std::filesystem::create_directories(dir.File("Save"));
    EXPECT_EQ(ge_CopyOverlayScreen(world), 1); // the screen's picture into the snapshot
    EXPECT_EQ(FirstPixel(world, GE_PREVIEW_SNAPSHOT), kRed);
    // The picture goes to the slot's file and comes back from it, so red in the preview shows that
    // both ways work.
    RunWithKeys("menu_save_snapshot 1\nmenu_load_snapshot 1\n", {});
    EXPECT_TRUE(test::FileExists(dir.File("Save/SaveSnap01.tga")));
    EXPECT_EQ(FirstPixel(world, GE_PREVIEW_SLOT), kRed);
    // A slot without a picture, and the picture for a new game: "overlay_nosave".
    RunWithKeys("menu_load_snapshot 2\n", {});
    EXPECT_EQ(FirstPixel(world, GE_PREVIEW_SLOT), kBlue);
    // Slot 1 is loaded first to turn the preview red; otherwise the blue left by the check above
    // would hide a menu_get_snapshot that did nothing.
    RunWithKeys("menu_save_snapshot 1\nmenu_load_snapshot 1\nmenu_get_snapshot\n", {});
    EXPECT_EQ(FirstPixel(world, GE_PREVIEW_SLOT), kBlue);
    // Slots without a two-digit file name write nothing.
    RunWithKeys("menu_save_snapshot 100\nmenu_save_snapshot -1\n", {});
    EXPECT_FALSE(test::FileExists(dir.File("Save/SaveSnap100.tga")));
    EXPECT_FALSE(test::FileExists(dir.File("Save/SaveSnap-1.tga")));
}

TEST_F(Menu, TheOptionSettings) {
    ge_Game &game = ge_GetGame();
    // These settings lie in the global game object and Menu's TearDown does not restore them, so
    // the test keeps them and puts them back at its end.
    const int32_t shadows[2] = {game.shadowsType, game.shadowsQuality};
    const int32_t music = game.musicVolume, antialiasing = game.antialiasing;
    // Values are cut to whole numbers: 3.9 gives shadow type 3, 12.5 gives volume 12, and the
    // antialiasing of 0.5 further down gives 0. The shadow quality is the third argument. The
    // material name is not in the world's text, and the run only has to get past it.
    RunWithKeys("Menu_SetShadows 3.9 0 2\nMenu_SetMusicVolume 12.5 0\ne3d_antialias 1\n"
                "ResetMaterialFilm no_such_material\n",
                {});
    EXPECT_EQ(game.shadowsType, 3);
    EXPECT_EQ(game.shadowsQuality, 2);
    EXPECT_EQ(game.musicVolume, 12);
    EXPECT_EQ(game.antialiasing, 1);
    RunWithKeys("Menu_SetShadows 0 1 0\ne3d_antialias 0.5\n", {});
    EXPECT_EQ(game.shadowsType, 0);
    EXPECT_EQ(game.antialiasing, 0);
    game.shadowsType = shadows[0];
    game.shadowsQuality = shadows[1];
    game.musicVolume = music;
    game.antialiasing = antialiasing;
}

} // namespace
