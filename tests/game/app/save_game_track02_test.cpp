// Saved games of the adventure sample Track02 over the real engine: the entities' state and
// pose, the render sets, the rooms' sets and the characters come back as they were saved.

#include "base/core/osi_log.h"
#include "base/files/mapped_file.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/app/save_game.h"
#include "game/app/scene_engine.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/story/story_text.h"
#include "game/world/room.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Each test loads the whole sample scene again into the one global game, with the real engine and
// the game's readers swapped in. The engine, readers and world scale found before are kept in
// members, so that TearDown can put them back for whatever test runs next.
class SavedTrack02 : public testing::Test {
protected:
    void SetUp() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        ASSERT_TRUE(test::BindRealEngineOnce());
        previousEngine = ge_SetSceneEngine(ge_GetGameSceneEngine());
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        savedScale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        ge_Game &game = ge_GetGame();
        scene.Reset();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", test::SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        const std::string file = std::string(game.gamePath) + "/Track02/gameplay/Scene.isc";
        ASSERT_EQ(scene.Load(file.c_str()), 1) << osi_LastErrorLine();
        ASSERT_NE(scene.world, nullptr);
        // The working directory belongs to the whole process. From here on a relative path
        // resolves in the test's own temporary folder, wherever the load or an earlier test left
        // the process.
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        hall = scene.FindRoom("Hall");
        ASSERT_NE(hall, nullptr);
        hero = scene.characters.Find("Hero");
        ASSERT_NE(hero, nullptr);
        // The tests lean on this starting point: the hero is the main character and the Hall is
        // the current place, which a restored game has to show again.
        scene.mainCharacter = hero;
        scene.SetPlace(hall);
    }
    void TearDown() override {
        // As the game thread does: the world first, then what points into it.
        ge_FreeSceneWorld(scene);
        scene.Reset();
        // The loads compiled programs for a link that the test never runs.
        ge_ScriptClearPendingLinks();
        ge_Story_ClearStoryLists();
        test::CloseDisplay();
        test::RestoreTrack02Swaps(previousEngine, previousReaders, savedScale);
    }
    // gtest's ASSERT macros only work in functions that return void, so a missing name is recorded
    // with EXPECT and null is still returned. A caller must check the handle when a wrong name
    // should not end in a null dereference.
    ge_NodeHandle *Entity(const char *name) {
        ge_NodeHandle *h = scene.world->entities.Find(name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }

    test::TempDir dir;
    // Bound to the global game's scene and not a copy, so what one test leaves in it would be seen
    // by the next; that is why both SetUp and TearDown reset it.
    ge_Scene &scene = ge_GetGame().world;
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    float savedScale = 1.0f;
    ge_Room *hall = nullptr;
    ge_Character *hero = nullptr;
};

// Saves a changed state, changes it again the other way, loads, and compares. The handles and the
// room taken before the save are read after the load, so loading has to restore into the world
// that stands, not build another one.
TEST_F(SavedTrack02, EntitiesSetsAndCharactersComeBack) {
    ge_NodeHandle *table = Entity("hall_table");
    ge_NodeHandle *key = Entity("hall_key");
    ge_NodeHandle *jar = Entity("kit_jar01");
    ASSERT_TRUE(table && key && jar);
    table->SetState(GE_STATE_HIDDEN, 1);
    key->SetState(GE_STATE_UNLOCKED, 1);
    key->SetVector(12.0f, 34.0f, 56.0f, GE_VEC_POSITION);
    key->SetScale(2.0f, 2.0f, 2.0f);
    const int32_t background = hall->background->memberCount;
    // The set must not start empty, or clearing it further down would change nothing and the
    // restored count would prove nothing.
    ASSERT_GT(background, 0);
    // The key is rendered and the jar is not, so the pair covers both directions: an entity that
    // must still be in the render set after the load, and one added after the save that must be
    // taken out again.
    ASSERT_EQ(key->TestProperty(GE_HANDLE_RENDERED), 1);
    ASSERT_EQ(jar->TestProperty(GE_HANDLE_RENDERED), 0);
    ASSERT_EQ(hero->place, hall);
    const std::string path = dir.File("Save/Save00.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);

    table->SetState(GE_STATE_HIDDEN, 0);
    key->SetVector(0.0f, 0.0f, 0.0f, GE_VEC_POSITION);
    key->SetScale(1.0f, 1.0f, 1.0f);
    ge_GetSceneEngine()->AddToRender(scene.world, jar);
    hall->background->Clear();
    hero->setplace(scene.FindRoom("Kitchen"));
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1) << osi_LastErrorLine();

    EXPECT_EQ(table->TestState(GE_STATE_HIDDEN), 1);
    EXPECT_EQ(key->TestState(GE_STATE_UNLOCKED), 1);
    float p[3] = {}, s[3] = {};
    key->GetVector(p, GE_VEC_POSITION);
    key->GetScale(s);
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 34.0f);
    EXPECT_FLOAT_EQ(p[2], 56.0f);
    EXPECT_FLOAT_EQ(s[1], 2.0f);
    EXPECT_EQ(key->TestProperty(GE_HANDLE_RENDERED), 1);
    EXPECT_EQ(jar->TestProperty(GE_HANDLE_RENDERED), 0);
    EXPECT_EQ(hall->background->memberCount, background);
    EXPECT_EQ(hero->place, hall);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("normal"));
}

TEST_F(SavedTrack02, ANamedAnimationSetIsSwitchedTo) {
    const std::string path = dir.File("calm.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    // One record is enough for a load: the name, the animation set, the room and then numbers, of
    // which the first, 50, comes back as the hero's energy. The full save made above is loaded
    // last to show that both the set and the energy return to \"normal\" and 100.
    std::string text = "KvreSaveGameFile CharacterState: Hero calm Hall 50 0 20 0 0 End.";
    // With 1 as its second argument ge_LoadGame takes the first as the saved text itself; without
    // it, as the path of a file.
    ASSERT_EQ(ge_LoadGame(text.c_str(), 1), 1);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("calm"));
    EXPECT_EQ(hero->energy, 50.0f);
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("normal"));
    EXPECT_EQ(hero->energy, 100.0f);
}

// The game's scene engine, with the place fix-up's head entity standing for one of the sample's.
class HeadEngine : public ge_GameSceneEngine {
public:
    // Only the one name is replaced; every other goes on to the game's engine as it came. The
    // sample has no such head, so kit_jar01 answers for it and its state can be read.
    ge_NodeHandle *FindEntity(ge_World *world, const char *name) override {
        return ge_GameSceneEngine::FindEntity(
            world, ge_NameEquals(name, "c921_cb00carc") ? "kit_jar01" : name);
    }
};

TEST_F(SavedTrack02, StartPositionPutsTheCharacterInItsRoomAndPose) {
    ge_Room *kitchen = scene.FindRoom("Kitchen");
    // After the room come the position, 120 -200 560, and nine numbers of orientation read row by
    // row: the third, 1, is checked below as m(0, 2), and the seventh, -1, as m(2, 0). Reading
    // them by columns would swap the two.
    ASSERT_EQ(ge_LoadGame("KvreSaveGameFile StartPosition: Hero Kitchen 120 -200 560 "
                          "0 0 1 0 1 0 -1 0 0 End.",
                          1),
              1);
    EXPECT_EQ(hero->place, kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.currentCamera, kitchen->camera);
    float p[3] = {};
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 120.0f);
    EXPECT_FLOAT_EQ(p[2], 560.0f);
    EXPECT_FLOAT_EQ(hero->placed[0], 120.0f);
    EXPECT_FLOAT_EQ(hero->saved[2], 560.0f);
    e3dMatrix m;
    hero->entity->GetOrientation(m);
    EXPECT_FLOAT_EQ(m(0, 2), 1.0f);
    EXPECT_FLOAT_EQ(m(2, 0), -1.0f);
}

TEST_F(SavedTrack02, TheHeadOfPlaceMp9ShowsWhenTheHeroCarriesIt) {
    HeadEngine engine;
    ge_SetSceneEngine(&engine);
    ge_NodeHandle *head = Entity("kit_jar01");
    ASSERT_NE(head, nullptr);
    hero->objects.Append(new ge_Object("obj_testa"));
    // The same text is loaded in both places and the state is cleared before each load, so only
    // the place can make the difference: 0 in Track02, 1 in MP9. The place is written in capitals
    // and compared with \"mp9\", as ge_NameEquals ignores case.
    for (const char *place : {"Track02", "MP9"}) {
        std::snprintf(ge_GetGame().place, GE_PATH_MAX, "%s", place);
        head->SetState(GE_STATE_FAKE, 0);
        ASSERT_EQ(ge_LoadGame("KvreSaveGameFile ObjInInv: Hero obj_testa End.", 1), 1);
        EXPECT_EQ(head->TestState(GE_STATE_FAKE), ge_NameEquals(place, "mp9") ? 1 : 0) << place;
    }
    // The engine is a local object, while TearDown still frees the world after this function has
    // returned, so the global pointer must leave it here.
    ge_SetSceneEngine(ge_GetGameSceneEngine());
}

// The game's scene engine, with the scene texts it is sent noted.
class NotingEngine : public ge_GameSceneEngine {
public:
    // The text is noted and then passed on, so a load works as in the game and an empty list
    // afterwards means that no scene text was sent at all.
    void ParseText(ge_World *world, const char *text) override {
        texts.push_back(text);
        ge_GameSceneEngine::ParseText(world, text);
    }
    std::vector<std::string> texts;
};

// The buffer comes from the unpacker and is released with free once its bytes are copied. A block
// that cannot be expanded gives null, which becomes an empty string; free accepts null.
std::string Unpacked(const std::string &bytes) {
    int32_t size = 0;
    uint8_t *text = e3dPackedFile_Expand(reinterpret_cast<const uint8_t *>(bytes.data()),
                                         int64_t(bytes.size()), &size, "test");
    std::string out = text ? std::string(reinterpret_cast<char *>(text), size_t(size)) : "";
    std::free(text);
    return out;
}

std::string Packed(const std::string &text) {
    int32_t size = 0;
    uint8_t *block = e3dPackedFile_Pack(text.data(), int32_t(text.size()), &size);
    std::string out(reinterpret_cast<char *>(block), size_t(size));
    std::free(block);
    return out;
}

// The saved text without what changes from one save to the next: its date and check lines.
std::string StateOf(const std::string &text) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        // A last line without a newline is taken up to the end of the text. For \"a\\nb\" the
        // lines are 0 to 2 and 2 to 3, so from reaches the size and the loop ends.
        size_t to = text.find('\n', from);
        to = to == std::string::npos ? text.size() : to + 1;
        const std::string line = text.substr(from, to - from);
        // rfind with position 0 can only match at the start of the line, so the same words further
        // along a line do not drop it.
        if (line.rfind("MainPlace:", 0) != 0 && line.rfind("Check:", 0) != 0)
            out += line;
        from = to;
    }
    return out;
}

// Saved games of Track02 made broken every way the disk, a copy or an editor can break them:
// each is refused with "Not a valid save file!" through the console's Load, as an invalid
// header is, and the game is left exactly as it was; the whole save loads, and so does one
// without its check line (an older build's).
TEST_F(SavedTrack02, ABrokenSaveIsRefusedAndChangesNothing) {
    NotingEngine engine;
    ge_SetSceneEngine(&engine);
    ge_Game &game = ge_GetGame();
    ge_GameServices *previousServices = ge_GetGameServices();
    ge_InstallGameServices();
    const std::string previousPath = game.gamePath;
    // The console's Load is given a bare name and finds it in the Save folder below gamePath, so
    // gamePath has to be the temporary folder where the test writes its files.
    std::snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
    const float fps = ge_SceneFps;
    ge_SceneFps = 50.0f;
    // The state to come back, then another one.
    const std::string goodPath = dir.File("Save/good.sav");
    ASSERT_EQ(ge_SaveGame(goodPath.c_str()), 1);
    const std::string good = test::ReadFile(goodPath), text = Unpacked(good);
    // These sizes keep the damage below inside the data: with 101 bytes the widest block runs from
    // 25 to 89, and the unpacked size can be lowered by 10 without wrapping.
    ASSERT_GT(text.size(), 1000u);
    ASSERT_GT(good.size(), 100u);
    // The check line comes last, after \"End.\", so cutting the text at its start leaves a
    // complete save that merely has no check.
    const size_t checkAt = text.rfind("Check: ");
    ASSERT_NE(checkAt, std::string::npos);
    const std::string unchecked = text.substr(0, checkAt);
    // Saves the running game and returns the text without its date and check. Comparing two such
    // texts compares everything a save holds, not just a few chosen fields.
    auto State = [&] {
        const std::string path = dir.File("state.sav");
        EXPECT_EQ(ge_SaveGame(path.c_str()), 1);
        return StateOf(Unpacked(test::ReadFile(path)));
    };
    Entity("hall_table")->SetState(GE_STATE_HIDDEN, 1);
    Entity("hall_key")->SetVector(12.0f, 34.0f, 56.0f, GE_VEC_POSITION);
    ge_GetSceneEngine()->AddToRender(scene.world, Entity("kit_jar01"));
    hall->background->Clear();
    hero->setplace(scene.FindRoom("Kitchen"));
    hero->energy = 7.0f;
    const std::string changed = State();
    // If the saved text did not show the changes, comparing against it after each refused load
    // would pass whatever the load had done.
    ASSERT_NE(changed, StateOf(text));

    const size_t n = good.size();
    auto Flip = [&](size_t at, int bit) { return test::FlipBit(good, at, bit); };
    auto Sized = [&](size_t field, uint32_t v) { return test::WithU32(good, field, v); };
    // The generator is seeded, and the standard fixes the output of mt19937, so a case damages the
    // same bytes with the same values on each run.
    auto Block = [&](size_t at, size_t length, uint32_t seed) {
        std::string b = good;
        std::mt19937 rng(seed);
        for (size_t i = 0; i < length; ++i)
            b[at + i] = char(rng());
        return b;
    };
    // Replaces the first occurrence only. A text that lacks the searched words fails the test by
    // name, so a case cannot pass for an edit that was not made.
    auto Edited = [](std::string s, const std::string &from, const std::string &to) {
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    // The header is 12 bytes: the unpacked size stands at offset 4, the packed size at offset 8,
    // and the packed data fills the rest of the file.
    const uint32_t length = uint32_t(text.size()), packed = uint32_t(n - 12);
    // The first cases damage the file itself. The edited texts are packed again with a right
    // header, so the refusal has to come from the check line; those without a check line can be
    // refused only for what the text says.
    struct Case {
        std::string name, bytes;
    } const cases[] = {
        {"cut to 8 bytes", good.substr(0, 8)},
        {"cut to its header", good.substr(0, 12)},
        {"cut in half", good.substr(0, n / 2)},
        {"its last byte cut", good.substr(0, n - 1)},
        {"a byte more", good + '\0'},
        {"bit 0 of the first packed byte", Flip(12, 0)},
        {"bit 3 a third in", Flip(12 + n / 3, 3)},
        {"bit 7 half way", Flip(n / 2, 7)},
        {"bit 6 of the last byte", Flip(n - 1, 6)},
        {"bit 0 of the last byte", Flip(n - 1, 0)},
        {"the unpacked size 1 larger", Sized(4, length + 1)},
        {"the unpacked size 1000 larger", Sized(4, length + 1000)},
        {"the unpacked size 10 smaller", Sized(4, length - 10)},
        {"the packed size 1 larger", Sized(8, packed + 1)},
        {"the packed size 1 smaller", Sized(8, packed - 1)},
        {"16 random bytes half way", Block(n / 2, 16, 1)},
        {"64 random bytes a quarter in", Block(n / 4, 64, 2)},
        {"the magic's first letter", Flip(0, 1)},
        {"text with a changed name", Packed(Edited(text, "hall_key", "hall_kez"))},
        {"text with a number made a word", Packed(Edited(text, "Ntt: 0 ", "Ntt: O "))},
        {"text with a damaged check", Packed(Edited(text, "Check: ", "Check: Z"))},
        {"plain text with a changed name", Edited(text, "hall_table", "hall_tabel")},
        {"unchecked text with a number made a word",
         Packed(Edited(unchecked, "Ntt: 0 ", "Ntt: O "))},
        {"unchecked text cut before End.", Packed(unchecked.substr(0, unchecked.rfind("End.")))},
        {"unchecked text cut half way", Packed(unchecked.substr(0, unchecked.size() / 2))},
        {"unchecked text with an open quote",
         Packed(Edited(unchecked, "CharacterY:", "\"CharacterY:"))},
        {"unchecked text with an open comment", Packed(Edited(unchecked, "InithCharacters", "/*"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir.File("Save/bad.sav"), c.bytes);
        // The display's rate is set to 25 while the scene's is 50, so a load that set the rate
        // from the scene before refusing would be seen below.
        ge_SetFrameRate(25.0f);
        engine.texts.clear();
        game.message[0] = 0;
        game.messageTicks = 0;
        game.loadState = GE_LOAD_NONE;
        // The command returns 0 for a broken file too. The refusal shows only after
        // DoPendingSaveLoad, as the message on the screen.
        ASSERT_EQ(game.ConsoleCommand("Load bad.sav"), 0);
        game.DoPendingSaveLoad();
        EXPECT_STREQ(game.message, "Not a valid save file!");
        EXPECT_EQ(game.messageTicks, GE_MESSAGE_TICKS);
        EXPECT_EQ(game.restartRequest, 0);
        EXPECT_TRUE(engine.texts.empty());
        EXPECT_EQ(ge_Display.lastFrameRate, 25.0f);
        EXPECT_EQ(ge_LoadGame(dir.File("Save/bad.sav").c_str()), 0);
        EXPECT_EQ(State(), changed);
    }

    // The whole save, and the same text without its check line, packed or plain, restore the
    // saved state, each the same.
    std::string restored;
    for (const std::string &bytes : {good, Packed(unchecked), unchecked}) {
        test::WriteFile(dir.File("Save/again.sav"), bytes);
        // The state is spoiled before each load; otherwise the second and third forms could pass
        // on what the first had restored.
        Entity("hall_table")->SetState(GE_STATE_HIDDEN, 1);
        hero->energy = 7.0f;
        game.message[0] = 0;
        game.loadState = GE_LOAD_NONE;
        ASSERT_EQ(game.ConsoleCommand("Load again.sav"), 0);
        game.DoPendingSaveLoad();
        EXPECT_STREQ(game.message, "");
        EXPECT_EQ(Entity("hall_table")->TestState(GE_STATE_HIDDEN), 0);
        EXPECT_EQ(hero->energy, 100.0f);
        EXPECT_EQ(hero->place, hall);
        EXPECT_EQ(engine.texts.empty(), false);
        // The first form gives the state that the other two are compared with.
        if (restored.empty())
            restored = State();
        EXPECT_EQ(State(), restored);
    }
    EXPECT_NE(restored, changed);

    // The path, services, rates and engine are global and outlive the test. The engine matters
    // most, as the noting one is a local object that is gone when TearDown frees the world.
    game.loadState = GE_LOAD_NONE;
    std::snprintf(game.gamePath, sizeof game.gamePath, "%s", previousPath.c_str());
    ge_SetGameServices(previousServices);
    ge_SceneFps = fps;
    ge_SetFrameRate(fps);
    ge_SetSceneEngine(ge_GetGameSceneEngine());
}

} // namespace
