// Character blocks of the scene file, the flag test and the seams' answers.

#include "game/app/game_seams.h"
#include "game/audio/audio.h"
#include "game/people/character_seams.h"
#include "game/people/sensors.h"
#include "game/state/game.h"
#include "game/story/story_fixture.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Character = test::StoryTest;

TEST_F(Character, AnEmptyBlockListsALiveVisibleCpuPlayerWithNoEntity) {
    ASSERT_EQ(Read("ge_Character Hero { }"), 1);
    ge_Character *c = Char("Hero");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(scene.characters.count, 1);
    EXPECT_EQ(c->controlMode, GE_CONTROL_CPU_PLAYER);
    // The whole flag word is compared, so an empty block sets no other flag than these two.
    EXPECT_EQ(c->flags, GE_CHAR_ALIVE | GE_CHAR_VISIBLE);
    EXPECT_FLOAT_EQ(c->energy, 100.0f);
    EXPECT_EQ(c->entity, nullptr);
    EXPECT_EQ(c->place, nullptr);
    EXPECT_STREQ(c->nick, "Hero");
    EXPECT_FLOAT_EQ(c->speakingRate, GE_DEFAULT_SPEAKING_RATE);
}

TEST_F(Character, MainAndCpuPlayersStartAliveANetPlayerKeepsItsFlag) {
    struct Case {
        const char *mode;
        bool alive;
    } cases[] = {{"MainPlayer", true}, {"CPUPlayer", true}, {"NetPlayer", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        ResetScene();
        // Each block clears Alive itself. The end of a new block sets it again for main and CPU
        // players, so their FALSE has no effect, whereas a net player keeps what was read. The
        // table of flag words further down needs NetPlayer for the same reason.
        ASSERT_EQ(Read(std::string("ge_Character A { ") + k.mode + " Alive FALSE }"), 1);
        EXPECT_EQ((Char("A")->flags & GE_CHAR_ALIVE) != 0, k.alive);
    }
}

TEST_F(Character, ASpeakerMustBeListedAlready) {
    // The speaker's name is looked up while the line is read, so the order of the blocks counts:
    // here Guard comes later and the reading fails, with the blocks swapped it succeeds. The
    // speaker line changes the named character, Guard, and not Hero, in whose block it stands.
    EXPECT_EQ(Read("ge_Character Hero { speaker Guard Guard 255 0 0 0.08 }\n"
                   "ge_Character Guard { }"),
              0);
    EXPECT_STREQ(osi_LastErrorLine(), "Can't find character Guard to assign nick name");
    EXPECT_EQ(Char("Hero"), nullptr); // the failed new character is not listed

    ResetScene();
    ASSERT_EQ(Read("ge_Character Guard { }\n"
                   "ge_Character Hero { speaker Guard Guard 255 0 0 0.08 }"),
              1);
    ge_Character *guard = Char("Guard");
    EXPECT_STREQ(guard->nick, "Guard");
    EXPECT_EQ(guard->speakerColour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(guard->speakingRate, 0.08f);
}

TEST_F(Character, TimesInSecondsBecomeTicksAndDegreesRadians) {
    // At 70 ticks a second, 2 seconds become 140 ticks and 1 becomes 70. StandbyTicks takes a base
    // and a range; with the range 0 the countdown starts at exactly the base. Energy sets the
    // initial energy along with the current one.
    ASSERT_EQ(Read("ge_Character A { TakeABreathStart: 2 StandbyTicks: 1 0 "
                   "RunPathIncAngle: 90 Energy: 40 PowerMul: 2.5 }"),
              1);
    ge_Character *c = Char("A");
    EXPECT_FLOAT_EQ(c->breathStart, 140.0f);
    EXPECT_EQ(c->standbyBase, 70);
    EXPECT_EQ(c->standbyCountdown, 70);
    EXPECT_FLOAT_EQ(c->runPathIncAngle, 1.5707964f);
    EXPECT_FLOAT_EQ(c->energy, 40.0f);
    EXPECT_FLOAT_EQ(c->initialEnergy, 40.0f);
    EXPECT_FLOAT_EQ(c->powerMul, 2.5f);
}

TEST_F(Character, AFlagWordIsClearedByFalseOrZeroAndSetByAnyOtherWord) {
    // The word after the flag name is compared with false without regard to case, and 0 clears as
    // well. The words yes, 1 and TRUE are alike in setting the flag.
    struct Case {
        const char *line;
        int32_t flag;
        bool set;
    } cases[] = {
        {"Visible 0", GE_CHAR_VISIBLE, false},          {"Visible false", GE_CHAR_VISIBLE, false},
        {"CastShadows yes", GE_CHAR_CASTSHADOWS, true}, {"Fixed 1", GE_CHAR_FIXED, true},
        {"StayCombat TRUE", GE_CHAR_STAYCOMBAT, true},  {"LookAt FALSE", GE_CHAR_LOOKAT, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        ResetScene();
        ASSERT_EQ(Read(std::string("ge_Character A { NetPlayer ") + k.line + " }"), 1);
        EXPECT_EQ((Char("A")->flags & k.flag) != 0, k.set);
    }
}

TEST_F(Character, IfcharstateHoldsWhenAnyWordHolds) {
    ASSERT_EQ(Read("ge_Character A { }"), 1);
    ge_Character *c = Char("A");
    // The words are joined by or, and ! turns one round. With both flags set, Alive holds; with
    // Alive cleared, neither word holds; with Visible cleared too, !Visible holds. An unknown word
    // counts as not holding.
    EXPECT_NE(c->TestFlags("Alive !Visible"), 0);
    c->SetFlags(GE_CHAR_ALIVE, 0);
    EXPECT_EQ(c->TestFlags("Alive !Visible"), 0);
    c->SetFlags(GE_CHAR_VISIBLE, 0);
    EXPECT_EQ(c->TestFlags("Alive !Visible"), 1);
    EXPECT_EQ(c->TestFlags("Die Fixed nonsense"), 0);
}

TEST_F(Character, CloneEntityFromTakesThePrefixOfTheNewName) {
    // The prefix runs up to and including the underscore of the new name, so dbl_guard gives dbl_.
    // The name twin has no underscore and gets a single blank as its prefix.
    ASSERT_EQ(Read("ge_Character A { CloneEntityFrom: chr_guard twin "
                   "CloneEntityFrom: chr_guard dbl_guard CloneEntityFrom: chr_guard chr_hero }"),
              1);
    // chr_hero exists already: nothing is cloned for it.
    EXPECT_EQ(engine.clones, (std::vector<std::string>{" |twin", "dbl_|dbl_guard"}));
    EXPECT_EQ(Read("ge_Character B { CloneEntityFrom: nobody x }"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Can't find source entity to clone in character B");
}

TEST_F(Character, ASecondBlockChangesTheListedCharacterAndSkipsTheEnd) {
    ASSERT_EQ(Read("ge_Character A { Energy: 50 place: in Nowhere }\n"
                   "ge_Character A { Energy: 70 NetPlayer Alive FALSE }"),
              1);
    EXPECT_EQ(scene.characters.count, 1);
    ge_Character *c = Char("A");
    EXPECT_FLOAT_EQ(c->energy, 70.0f);
    EXPECT_EQ(c->flags & GE_CHAR_ALIVE, 0); // the end-of-block steps did not run again
}

TEST_F(Character, EntitySetsAndTheStartSequence) {
    ASSERT_EQ(Read("ge_Character Hero {\n"
                   "  MainPlayer\n"
                   "  entity: chr_hero\n"
                   "  AnimSet normal chr_hero { standby: stand stand walk: walkseq }\n"
                   "  AnimSet other chr_guard { }\n"
                   "  InitialAnimSet: normal\n"
                   "  start: walk\n"
                   "}"),
              1)
        << osi_LastErrorLine();
    ge_Character *c = Char("Hero");
    ge_AnimSet *normal = c->animSets.Find("normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(c->currentAnimSet, normal);
    EXPECT_EQ(c->entity, Entity("chr_hero"));
    // slots points to the table inside the current set and is not a copy, so the two pointers have
    // to change together.
    EXPECT_EQ(c->slots, normal->slots);
    // start: names a sequence of the entity, here walk, and not the slot walk:, which the set
    // fills with walkseq.
    EXPECT_EQ(c->startSequence, Entity("chr_hero")->FindSequence("walk"));
    // lastReadAnimSet follows the order of the blocks and not InitialAnimSet, so it is other
    // although normal is in use.
    EXPECT_EQ(c->lastReadAnimSet, c->animSets.Find("other"));
    EXPECT_STREQ(normal->prefix, "chr_");
}

TEST_F(Character, FailingKeywordsWriteTheirLineAndFailTheBlock) {
    // start: is looked up in the character's entity, so stand fails without an entity line before
    // it and fly fails with one. Both give the same message.
    struct Case {
        const char *block;
        const char *error;
    } cases[] = {
        {"entity: nobody", "Can't find Entity nobody"},
        {"InitialAnimSet: none", "Can't find AnimSet none"},
        {"start: stand", "Cant enum anim stand in character A"},
        {"entity: chr_hero start: fly", "Cant enum anim fly in character A"},
        {"LightOnTop", "Can't find Shadow on top entity ge_LightOnTop"},
        {"AnimSet s nobody { }", "Can't find Entity nobody for character A in animset s"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.block);
        ResetScene();
        EXPECT_EQ(Read(std::string("ge_Character A { ") + k.block + " }"), 0);
        EXPECT_EQ(scene.characters.count, 0);
        EXPECT_STREQ(osi_LastErrorLine(), k.error);
    }
}

TEST_F(Character, IndexesOutsideTheirTablesAreDroppedWithAWarning) {
    // A wrong index costs just its own entry: the word or file name is still read past, the block
    // goes on and the reading succeeds. Most values lie just outside, such as 16 and -1 for a
    // table of 0 to 15.
    struct Case {
        const char *line;
        const char *warning;
    } cases[] = {
        {"sample: 16 step.wav", "character A: sample slot 16 outside 0-15, step.wav dropped"},
        {"sample: -1 step.wav", "character A: sample slot -1 outside 0-15, step.wav dropped"},
        {"LabialSequence: 16 x", "character A: LabialSequence: 16 outside 0-15, x dropped"},
        {"MorphSequence: 99 x", "character A: MorphSequence: 99 outside 0-15, x dropped"},
        {"TextureFILM: 8 f.flc 2", "character A: TextureFILM 8 outside 0-7, f.flc dropped"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        ResetScene();
        EXPECT_EQ(Read(std::string("ge_Character A { ") + k.line + " }"), 1);
        EXPECT_STREQ(osi_LastWarningLine(), k.warning);
    }
    ResetScene();
    // The levels run from 0.0 to 0.8, one more than the table's eight, so the first eight are kept
    // and the ninth, 0.8, is the one named in the warning.
    std::string levels;
    for (int i = 0; i < 9; ++i)
        levels += "EnergyLevel 0." + std::to_string(i) + " none 100 200\n";
    ASSERT_EQ(Read("ge_Character A { " + levels + " }"), 1);
    EXPECT_EQ(Char("A")->energyLevels->count, GE_ENERGY_LEVELS);
    EXPECT_STREQ(osi_LastWarningLine(), "character A: EnergyLevel 0.8 dropped, at most 8");
}

TEST_F(Character, SubBlocksWithoutTheirReadersAreSkippedWhole) {
    // The blocks hold words and braces of their own, such as NULL, end and #exit. Energy is read
    // as 30 only if each block was passed up to its own closing brace, so it stands last.
    ASSERT_EQ(Read("ge_Character A {\n"
                   "  object chr_hero { pickable TRUE examine_text: \"A key.\" NULL }\n"
                   "  dialog Greet { A \"Hello\" Begin \"Bye\" #exit end }\n"
                   "  interface inv { turn_speed: 4 }\n"
                   "  Energy: 30\n"
                   "}"),
              1);
    EXPECT_FLOAT_EQ(Char("A")->energy, 30.0f);
}

// These helpers let the table's checks stay short. sample: and PathPoly: cannot find what they
// name here, and they leave an error line while the block is still read to its end, so the line is
// what the check looks at.
bool LastError(const char *line) { return std::strcmp(osi_LastErrorLine(), line) == 0; }
bool LastWarning(const char *line) { return std::strcmp(osi_LastWarningLine(), line) == 0; }
bool ThreeFour(const int32_t (&pair)[2]) { return pair[0] == 3 && pair[1] == 4; }

TEST_F(Character, EachKeywordInAnyCaseReadsItsValuesAndLookAlikesArePassedOver) {
    // Each keyword of a net player's block after what it needs, in its case, in capitals and in
    // small letters, with its values and then NoJump: its check holds and NoJump is read after
    // the values. Values that end in AutoWalk show that the keyword took that word.
    using C = const ge_Character &;
    const struct {
        const char *before, *keyword, *values;
        // Each lambda captures nothing and so converts to this plain function pointer. The written
        // return type bool matters: several return a pointer, such as a.entity, and without it the
        // lambda would return that pointer type and no longer convert.
        bool (*holds)(C a);
    } keywords[] = {
        {"", "speaker", "Guard Gu 1 2 3 0.5",
         [](C a) -> bool { return a.scene->characters.Find("Guard")->speakingRate == 0.5f; }},
        {"", "sample:", "2 step.wav",
         [](C) -> bool { return LastError("Can't find sample step.wav in scene"); }},
        {"", "MainPlayer", "", [](C a) -> bool { return a.controlMode == GE_CONTROL_MAIN_PLAYER; }},
        {"", "CPUPlayer", "", [](C a) -> bool { return a.controlMode == GE_CONTROL_CPU_PLAYER; }},
        {"MainPlayer", "NetPlayer", "",
         [](C a) -> bool { return a.controlMode == GE_CONTROL_NET_PLAYER; }},
        {"", "AutoWalk", "", [](C a) -> bool { return a.autoWalk == 1; }},
        {"", "ge_Character", "AutoWalk", [](C a) -> bool { return a.autoWalk == 0; }},
        {"", "dialog", "Greet { A \"Hello\" Begin \"Bye\" #exit end }",
         [](C a) -> bool { return a.dialogs.First(); }},
        {"", "object", "chr_hero { pickable TRUE }", [](C a) -> bool { return a.objects.First(); }},
        {"", "interface", "inv { turn_speed: 4 }", [](C a) -> bool { return a.interface; }},
        {"", "entity:", "chr_hero", [](C a) -> bool { return a.entity; }},
        {"", "AnimSet", "normal chr_hero { }",
         [](C a) -> bool { return a.animSets.Find("normal"); }},
        {"AnimSet normal chr_hero { }", "InitialAnimSet:", "normal",
         [](C a) -> bool { return a.currentAnimSet == a.animSets.Find("normal"); }},
        {"entity: chr_hero", "start:", "walk", [](C a) -> bool { return a.startSequence >= 0; }},
        {"", "LabialSequence:", "16 x",
         [](C) -> bool {
             return LastWarning("character A: LabialSequence: 16 outside 0-15, x dropped");
         }},
        {"", "MorphSequence:", "16 x",
         [](C) -> bool {
             return LastWarning("character A: MorphSequence: 16 outside 0-15, x dropped");
         }},
        {"", "TextureFILM:", "8 f.flc 2",
         [](C) -> bool {
             return LastWarning("character A: TextureFILM 8 outside 0-7, f.flc dropped");
         }},
        {"", "TextureFace:", "AutoWalk", [](C a) -> bool { return a.autoWalk == 0; }},
        {"", "TextureBody:", "AutoWalk", [](C a) -> bool { return a.autoWalk == 0; }},
        {"", "place:", "in AutoWalk", [](C a) -> bool { return a.autoWalk == 0; }},
        {"", "initialize:", "inc n end", [](C a) -> bool { return a.initProgram.first; }},
        {"", "ControlCode:", "inc n end", [](C a) -> bool { return a.controlProgram.first; }},
        {"", "Energy:", "40",
         [](C a) -> bool { return a.energy == 40.0f && a.initialEnergy == 40.0f; }},
        {"", "PathPoly:", "poly",
         [](C) -> bool { return LastError("Can't enum path polygon poly for character A"); }},
        {"", "CloneEntityFrom:", "chr_guard AutoWalk", [](C a) -> bool { return a.autoWalk == 0; }},
        {"", "AttackDelay:", "3 4", [](C a) -> bool { return ThreeFour(a.attackDelay); }},
        {"", "AttackJump:", "3 4", [](C a) -> bool { return ThreeFour(a.attackJump); }},
        {"", "AttackPause:", "3 4", [](C a) -> bool { return ThreeFour(a.attackPause); }},
        {"", "AttackPauseLength:", "3 4",
         [](C a) -> bool { return ThreeFour(a.attackPauseLength); }},
        {"", "JumpDelay:", "3 4", [](C a) -> bool { return ThreeFour(a.jumpDelay); }},
        {"", "EnergyLevel", "0.5 none 100 200",
         [](C a) -> bool { return a.energyLevels && a.energyLevels->count == 1; }},
        {"", "NoJump", "", [](C a) -> bool { return a.noJump == 1; }},
        {"", "StandbyTicks:", "1 2",
         [](C a) -> bool { return a.standbyBase == 70 && a.standbyRange == 140; }},
    };
    // The numbers: 2 read into the field as it is, as ticks of the frame rate or as radians.
    using G = ge_Character;
    // The number read is 2 in each row: 2 seconds at 70 ticks make 140, and 2 degrees make about
    // 0.0349. The check compares without a tolerance, so the expected values are floats like the
    // fields.
    const float ticks = 140, radians = 2 * 3.14159265f / 180;
    const struct {
        const char *keyword;
        float G::*field;
        float value;
    } numbers[] = {{"TakeABreathStart:", &G::breathStart, ticks},
                   {"TakeABreathMax:", &G::breathMax, ticks},
                   {"TakeABreathIncRun:", &G::breathIncRun, ticks},
                   {"TakeABreathIncRest:", &G::breathIncRest, ticks},
                   {"HealthCriticalLevel:", &G::criticalLevel, 2},
                   {"AddJumpRange:", &G::addJumpRange, 2},
                   {"JumpLength:", &G::jumpLength, 2},
                   {"BaseJumpLength:", &G::baseJumpLength, 2},
                   {"PowerMul:", &G::powerMul, 2},
                   {"CollisionRange:", &G::collisionRange, 2},
                   {"AttackRange:", &G::attackRange, 2},
                   {"PathRange:", &G::pathRange, 2},
                   {"RunPathIncAngle:", &G::runPathIncAngle, radians},
                   {"AddEnergy:", &G::addEnergy, 2},
                   {"SkipHitSample:", &G::skipHitSample, 2},
                   {"SkipHitJump:", &G::skipHitJump, 2}};
    // The flag words: set by TRUE, cleared by FALSE (Alive and Visible are set at first).
    const struct {
        const char *word;
        int32_t flag;
    } flags[] = {{"LookAt", GE_CHAR_LOOKAT},   {"Collision", GE_CHAR_COLLISION},
                 {"Alive", GE_CHAR_ALIVE},     {"CastShadows", GE_CHAR_CASTSHADOWS},
                 {"Visible", GE_CHAR_VISIBLE}, {"Die", GE_CHAR_DIE},
                 {"Fixed", GE_CHAR_FIXED},     {"StayCombat", GE_CHAR_STAYCOMBAT}};

    // The character A read from before, the keyword in the given form and its values, with
    // NoJump read after them.
    auto read = [this](const std::string &before, const std::string &word,
                       const std::string &values) -> const ge_Character * {
        // A fresh scene for each reading keeps values of the previous one out. Guard is listed
        // first because the speaker keyword needs a listed character, and A is a NetPlayer so that
        // Alive FALSE lasts beyond the end of the block.
        ResetScene();
        EXPECT_EQ(Read("ge_Character Guard { }\nge_Character A { NetPlayer " + before + " " + word +
                       " " + values + " NoJump }"),
                  1);
        const ge_Character *a = Char("A");
        // EXPECT is used because ASSERT returns without a value, which a lambda with a return type
        // cannot do. The pointer may therefore be null, and the callers test it before they use
        // it.
        EXPECT_TRUE(a && a->noJump == 1);
        return a;
    };
    // For Energy: this gives Energy:, ENERGY: and energy:. The cast to unsigned char is required,
    // since toupper and tolower are undefined for negative char values other than EOF.
    auto forms = [](const char *keyword) {
        std::string upper = keyword, lower = keyword;
        for (char &ch : upper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        for (char &ch : lower)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        return std::vector<std::string>{keyword, upper, lower};
    };
    for (const auto &k : keywords)
        for (const std::string &word : forms(k.keyword)) {
            SCOPED_TRACE(word);
            const ge_Character *a = read(k.before, word, k.values);
            EXPECT_TRUE(a && k.holds(*a));
        }
    for (const auto &k : numbers)
        for (const std::string &word : forms(k.keyword)) {
            SCOPED_TRACE(word);
            const ge_Character *a = read("", word, "2");
            EXPECT_TRUE(a && a->*k.field == k.value);
        }
    for (const auto &k : flags)
        for (const std::string &word : forms(k.word)) {
            SCOPED_TRACE(word);
            // Both words are needed. Alive and Visible are set from the start, so TRUE alone would
            // pass even if the keyword were not recognized; for the other flags the same goes for
            // FALSE. The second reading resets the scene, so the first pointer must not be used
            // after it.
            const ge_Character *a = read("", word, "TRUE");
            EXPECT_TRUE(a && (a->flags & k.flag));
            a = read("", word, "FALSE");
            EXPECT_TRUE(a && !(a->flags & k.flag));
        }
    // A keyword whose reader fails stops the block in any case.
    for (const std::string &word : forms("LightOnTop")) {
        SCOPED_TRACE(word);
        ResetScene();
        // No such entity exists here, so each spelling reaches the reader and stops with its
        // message. A spelling that was not recognized would be passed over and the reading would
        // succeed.
        EXPECT_EQ(Read("ge_Character A { " + word + " }"), 0);
        EXPECT_STREQ(osi_LastErrorLine(), "Can't find Shadow on top entity ge_LightOnTop");
    }

    // Words that only look like one are passed over, and the next word is a keyword again.
    const char *others[] = {"Energy",   "sample",  "entity",  "speaker:", "Collision:",
                            "LookAt:",  "NoJumps", "Players", "ge_Char",  "EnergyLevel:",
                            "AnimSets", "Fixed:",  "start",   "Energy:5", "TextureFILM"};
    for (const char *other : others) {
        SCOPED_TRACE(other);
        ResetScene();
        // The colon belongs to the keyword: Energy without it and LookAt: with it are both
        // unknown, and so is Energy:5, which is one word. AutoWalk after it must take effect, and
        // the checks below show that the values they cover kept their defaults.
        ASSERT_EQ(Read(std::string("ge_Character A { ") + other + " AutoWalk }"), 1);
        const ge_Character *a = Char("A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->autoWalk, 1);
        EXPECT_EQ(a->noJump, 0);
        EXPECT_EQ(a->flags, GE_CHAR_ALIVE | GE_CHAR_VISIBLE);
        EXPECT_EQ(a->controlMode, GE_CONTROL_CPU_PLAYER);
        EXPECT_FLOAT_EQ(a->energy, 100.0f);
        EXPECT_EQ(a->entity, nullptr);
        EXPECT_EQ(a->animSets.First(), nullptr);
    }
}

TEST_F(Character, TheSeamsAnswerForTheCharacters) {
    MakeVar("hero_started", 0);
    ASSERT_EQ(Read("ge_Character Hero { MainPlayer entity: chr_hero "
                   "AnimSet normal chr_hero { standby: stand stand } InitialAnimSet: normal "
                   "initialize: inc hero_started end }"),
              1);
    ge_Character *hero = Char("Hero");
    ge_GameReaders &readers = ge_GetGameReaders();
    ge_GameScriptWorld &sw = ge_GetGameScriptWorld();
    EXPECT_EQ(readers.CharacterStartProgram(hero), &hero->initProgram);
    int32_t numbers[4] = {};
    // standby: fills the first two slots with the two sequences given, and a slot the set does not
    // fill holds -1.
    EXPECT_EQ(readers.CharacterSlots(hero, numbers, 4), 4);
    EXPECT_EQ(numbers[0], Entity("chr_hero")->FindSequence("stand"));
    EXPECT_EQ(numbers[2], -1);
    EXPECT_EQ(sw.FindCharacter(&scene, "hero"), hero);
    EXPECT_EQ(sw.CharacterEntity(hero), Entity("chr_hero"));
    EXPECT_EQ(sw.FindAnimSet(hero, "NORMAL"), hero->currentAnimSet);
    int32_t index = -1;
    // The sequence is looked up in the entity of the set read last, chr_hero. A name it does not
    // have gives false and an error line with both names.
    EXPECT_TRUE(sw.LastAnimSetSequence(hero, "talk", &index));
    EXPECT_EQ(index, Entity("chr_hero")->FindSequence("talk"));
    EXPECT_FALSE(sw.LastAnimSetSequence(hero, "fly", &index));
    EXPECT_STREQ(osi_LastErrorLine(), "non trovo l' animazione fly per chr_hero");

    // The programs are linked before they run. The variable starts at 0, so the 1 shows that
    // initialize: ran exactly once.
    driver.Link();
    scene.mainCharacter = hero;
    scene.RunCharacterScripts();
    EXPECT_FLOAT_EQ(Var("hero_started"), 1.0f);
    EXPECT_FLOAT_EQ(hero->placed[1], 206.1889f);
    EXPECT_EQ(sw.MainEntity(&scene), hero->entity);
    scene.mainCharacter = nullptr;
}

TEST_F(Character, ReleaseClosesNothingItDoesNotOwnAndFreesTheEnergyTable) {
    ASSERT_EQ(Read("ge_Character A { EnergyLevel 0.5 none 1000 200 }"), 1);
    ge_Character *c = Char("A");
    ASSERT_NE(c->energyLevels, nullptr);
    // The character is still in the scene's list after this, so Release must leave a null pointer
    // and an empty list behind and not the address of freed memory.
    c->Release();
    EXPECT_EQ(c->energyLevels, nullptr);
    EXPECT_EQ(c->animSets.count, 0);
}

} // namespace

namespace {

TEST_F(Character, StepSoundsFollowTheEntitysSequenceOnlyWhileItIsDrawn) {
    ASSERT_EQ(Read("ge_Character Hero { AnimSet a chr_hero { step_events { stand { } } } "
                   "InitialAnimSet: a }"),
              1);
    ge_Character *hero = Char("Hero");
    ge_NodeHandle *e = hero->entity;
    e->PlaySequence(e->FindSequence("stand"), 1);
    // The sequence is already playing, so the flag alone decides: 0 while the entity is not drawn,
    // 1 once it is.
    e->flags &= ~GE_HANDLE_RENDERED;
    EXPECT_EQ(hero->PlayAnimSounds(), 0);
    e->flags |= GE_HANDLE_RENDERED;
    EXPECT_EQ(hero->PlayAnimSounds(), 1);
    EXPECT_EQ(hero->lastStepSequence, e->FindSequence("stand"));
    // stand lasts its frame count; the end of the list starts it over at the next call.
    const int32_t frames = hero->animTable[e->FindSequence("stand")].frames;
    // One call was made above, so these bring the total to frames + 1. At the end lastStepSequence
    // is back at -1, so that the next call begins the sequence anew.
    for (int32_t i = 0; i < frames; ++i)
        hero->PlayAnimSounds();
    EXPECT_EQ(hero->lastStepSequence, -1);
    ge_GetGame().view3d = 0;
    e->flags &= ~GE_HANDLE_RENDERED;
    EXPECT_EQ(hero->PlayAnimSounds(), 1); // no 3D view: nothing to do
    ge_GetGame().view3d = 1;
}

TEST_F(Character, TheServicesAndTheAudioLayerReachTheMainCharacter) {
    // These services read the global game's world and not the fixture's scene. The character lives
    // on the stack, so mainCharacter has to be null again before the test ends.
    ge_Scene &world = ge_GetGame().world;
    ge_Character c("Main");
    EXPECT_EQ(ge_Character_MainCharacterState(), -1);
    world.mainCharacter = &c;
    c.state = GE_STATE_ACTING;
    EXPECT_EQ(ge_Character_MainCharacterState(), GE_STATE_ACTING);
    c.entity = Entity("chr_guard");
    // The restoring does two things: placed takes the entity's present position, and the Collision
    // flag, set here beforehand, is cleared.
    c.flags |= GE_CHAR_COLLISION;
    ge_Character_RestoreMainCharacterCollision();
    e3dVector p = {};
    ASSERT_TRUE(ge_NodeHandle_Position(c.entity, &p));
    EXPECT_FLOAT_EQ(c.placed[0], p.x);
    EXPECT_FLOAT_EQ(c.placed[2], p.z);
    EXPECT_EQ(c.flags & GE_CHAR_COLLISION, 0);
    world.mainCharacter = nullptr;

    // The hooks are global and outlive this test, so the old set is put back at the end.
    ge_AudioHooksT saved = ge_AudioHooks;
    ge_Character_InstallAudioHooks();
    EXPECT_EQ(ge_AudioHooks.characterSounds(&c), c.samples);
    EXPECT_EQ(ge_AudioHooks.asCharacter(&c), &c);
    ge_AudioHooks = saved;
}

} // namespace
