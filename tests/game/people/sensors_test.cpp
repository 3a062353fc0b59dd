// Sensor definitions and events, the sensor callback's rules, the hit and energy arithmetic and
// the energy tick, over the sensor bodies Puncher (set "hit") and Bag (set "body").

#include "game/people/sensors.h"

#include "game/audio/audio.h"
#include "game/core/units.h"
#include "game/script/random.h"
#include "game/story/story_fixture.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/ge_display.h"

#include <cmath>
#include <string>

namespace {

// Counts the occupied slots of the global sensor thread table. The tests read the result as the
// number of In programs started since Fighters last cleared that table.
int32_t SensorThreads() {
    int32_t n = 0;
    for (ge_ScriptInstruction *slot : ge_ScriptSensorThreads.slots)
        n += slot ? 1 : 0;
    return n;
}

// The fixture plays one blow in several ways. Fighters reads the two characters and finds their
// definitions, then Touch hands a contact straight to the callback, and the tests look at the
// flags on the definitions, the hit record on bag and the sensor thread table. Touch needs a
// Fighters call before it, since it reads both bindings through fist and torso.
class Sensors : public test::StoryTest {
protected:
    // Puncher and Bag as characters, each with one definition of the given type on its set.
    void Fighters(const char *puncherType, const char *bagType) {
        // The game frees the world, and the bindings with it, before the characters; here the
        // world stays, so the old bindings are let go first: a later record at a freed
        // record's address must not be taken for their user.
        for (ge_SensorDef *d : {fist, torso})
            if (d && d->binding)
                d->binding->value = 0;
        // Cleared before the scene goes, so that a failed Read below leaves null pointers here
        // instead of pointers into the previous scene.
        fist = torso = nullptr;
        ResetScene();
        // The thread table is global. Emptying it here lets each case of a loop expect a count of
        // 0 or 1, whatever the case before it started.
        ge_ScriptClearThreadTables();
        // Only the two type words vary. The programs trace different words, "punched" for the fist
        // and "hit" for the torso, so a trace shows whose program ran.
        const std::string text =
            std::string("ge_Character Puncher { AnimSet a Puncher { SensorDef fist { Type: ") +
            puncherType +
            " SensorSet: hit In: trace punched end } } InitialAnimSet: a }\n"
            "ge_Character Bag { AnimSet a Bag { SensorDef torso { Type: " +
            bagType +
            " Zone: Mid\n Zone: Up\n Power: 2.5\n SensorSet: body In: trace hit end } } "
            "InitialAnimSet: a }";
        // A fatal assertion leaves only this helper, not the calling test. The test body would
        // carry on with fist and torso still null.
        ASSERT_EQ(Read(text), 1) << osi_LastErrorLine();
        puncher = Char("Puncher");
        bag = Char("Bag");
        fist = puncher->currentAnimSet->sensorDefs.Find("fist");
        torso = bag->currentAnimSet->sensorDefs.Find("torso");
        ASSERT_TRUE(fist && torso && fist->binding && torso->binding);
    }
    // The engine's report to the bag's set of a contact with the puncher's.
    void Touch(int32_t kind) {
        // The Bag comes first as the owner of the reported set and the Puncher second as the other
        // party. The binding values carry the user records from which the callback gets back to
        // the two definitions.
        ge_SensorCallback(Entity("Bag"), torso->binding->value, Entity("Puncher"),
                          fist->binding->value, kind);
    }
    // These point at objects of the current scene and are found afresh by each Fighters call. A
    // copy kept across such a call would refer to the previous scene.
    ge_Character *puncher = nullptr, *bag = nullptr;
    ge_SensorDef *fist = nullptr, *torso = nullptr;
};

TEST_F(Sensors, ADefinitionReadsItsWordsAndBindsItsSet) {
    Fighters("Attack", "Hitted");
    EXPECT_EQ(torso->type, GE_SENSOR_HITTED);
    // The script gives Zone twice. The words add up as bits, so the second one does not replace
    // the first.
    EXPECT_EQ(torso->zones, GE_ZONE_MID | GE_ZONE_UP);
    EXPECT_FLOAT_EQ(torso->power, 2.5f);
    EXPECT_EQ(torso->binding->function, ge_SensorCallback);
    // The definition holds the very binding that the entity finds by the set's name, not one of
    // its own.
    EXPECT_EQ(Entity("Bag")->FindSensor("body"), torso->binding);
    EXPECT_NE(torso->inProgram.first, nullptr);
}

TEST_F(Sensors, BadDefinitionWordsFailWithTheirLine) {
    struct Case {
        const char *words;
        const char *error;
    } cases[] = {
        {"Type: Kick", "Type not recognized in sensordef for sensor d"},
        {"Zone: Left", "Zone not recognized in sensordef for sensor d"},
        {"SensorSet: nothing", "Can't enumerate sensorset nothing"},
        {"SensorSet:", "Errore nel parsing -9"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.words);
        ResetScene();
        // One bad word fails the whole read: the result is 0 and no half-read character is left in
        // the scene.
        EXPECT_EQ(Read(std::string("ge_Character A { AnimSet a Bag { SensorDef d { ") + k.words +
                       "\n} } }"),
                  0);
        EXPECT_EQ(scene.characters.count, 0);
    }
    ResetScene();
    EXPECT_EQ(Read("ge_Character A { AnimSet a Bag { SensorDef d { Type: Kick\n} } }"), 0);
    // The last error line names the place, that is the definition, character and animation set,
    // rather than the bad word.
    EXPECT_STREQ(osi_LastErrorLine(), "Error reading SensorDef d for character A in animset a");
}

// A sensor set has one binding with one value, so it can lead to one definition only. The first
// definition read gets the user record, and the second shares the binding but has a null user.
TEST_F(Sensors, TwoDefinitionsOfOneSetShareItsBindingAndTheFirstIsReported) {
    ASSERT_EQ(Read("ge_Character Bag { AnimSet a Bag { SensorDef one { SensorSet: body } "
                   "SensorDef two { SensorSet: body } } }"),
              1);
    ge_AnimSet *set = Char("Bag")->animSets.Find("a");
    ge_SensorDef *one = set->sensorDefs.Find("one"), *two = set->sensorDefs.Find("two");
    EXPECT_EQ(one->binding, two->binding);
    EXPECT_NE(one->user, nullptr);
    EXPECT_EQ(two->user, nullptr);
    EXPECT_EQ(e3dWord_Ptr<ge_SensorUser>(one->binding->value)->definition, one);
}

// The cases change one condition at a time. Attack and Block both strike a Hitted set, with the
// main character on either side of the fight. A Hitted puncher, an Attack set on the bag or no
// main character at all gives no thread.
TEST_F(Sensors, OnlyAStrikeOnAHittedSetOfAFightOfTheMainCharacterCounts) {
    struct Case {
        const char *puncherType, *bagType;
        const char *main; // "Puncher", "Bag" or "" (none)
        int32_t threads;
    } cases[] = {
        {"Attack", "Hitted", "Puncher", 1}, {"Block", "Hitted", "Bag", 1},
        {"Hitted", "Hitted", "Puncher", 0}, {"Attack", "Attack", "Puncher", 0},
        {"Attack", "Hitted", "", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.puncherType) + " on " + k.bagType + ", main " + k.main);
        Fighters(k.puncherType, k.bagType);
        // An empty name stands for no main character. The lookup must come after Fighters, which
        // replaces both characters.
        scene.mainCharacter = *k.main ? Char(k.main) : nullptr;
        Touch(GE_SENSOR_ENTERED);
        EXPECT_EQ(SensorThreads(), k.threads);
        if (k.threads) {
            ASSERT_NE(ge_ScriptSensorThreads.slots[0], nullptr);
            // The thread runs the In program of the struck set. The rest of the hit is recorded on
            // the struck character: both definitions, the hitter and the state it was in when hit.
            EXPECT_EQ(ge_ScriptSensorThreads.slots[0]->program, &torso->inProgram);
            EXPECT_EQ(bag->lastHitOwn, torso);
            EXPECT_EQ(bag->lastHitOther, fist);
            EXPECT_EQ(bag->hitState, bag->state);
            EXPECT_EQ(bag->lastHitter, puncher);
            EXPECT_EQ(torso->hitFlags & GE_HIT_STRUCK, GE_HIT_STRUCK);
        }
        // Dropped before the next Fighters call replaces the character it points to.
        scene.mainCharacter = nullptr;
    }
    // A fight between two others: a third character is the main one.
    Fighters("Attack", "Hitted");
    // This Read adds to the scene without a reset, so Puncher, Bag and their bindings stay valid
    // for Touch.
    ASSERT_EQ(Read("ge_Character Third { }"), 1);
    scene.mainCharacter = Char("Third");
    Touch(GE_SENSOR_ENTERED);
    EXPECT_EQ(SensorThreads(), 0);
    scene.mainCharacter = nullptr;
}

// Follows one contact through its reports. The first entry strikes and starts the program. Later
// reports of the same pair only change the flags and hitState, and the thread count stays at 1 to
// the end.
TEST_F(Sensors, ALastingContactCountsOnce) {
    Fighters("Attack", "Hitted");
    scene.mainCharacter = bag;
    Touch(GE_SENSOR_ENTERED);
    EXPECT_EQ(SensorThreads(), 1);
    // The puncher is not the main character: its blow is disarmed.
    EXPECT_EQ(fist->armedFlags & GE_SENSOR_ARMED, 0);
    Touch(GE_SENSOR_INSIDE);
    // While hitState still equals the state, a lasting contact keeps the struck flag alone. After
    // the reset to -1 below, the same report leaves the contact flag instead.
    EXPECT_EQ(torso->hitFlags & (GE_HIT_CONTACT | GE_HIT_STRUCK), GE_HIT_STRUCK);
    bag->hitState = -1; // the control modes' reset
    Touch(GE_SENSOR_INSIDE);
    EXPECT_EQ(torso->hitFlags & (GE_HIT_CONTACT | GE_HIT_STRUCK), GE_HIT_CONTACT);
    Touch(GE_SENSOR_ENTERED); // the same pair again
    EXPECT_EQ(SensorThreads(), 1);
    EXPECT_EQ(bag->hitState, bag->state);
    // A dead hitter or a character already playing its hit starts nothing.
    bag->hitState = -1;
    // Forgetting the remembered pair takes the repeat rule out of play, so the two reports below
    // are not turned down merely as repeats.
    bag->lastHitOwn = nullptr;
    puncher->state = GE_STATE_DEAD;
    Touch(GE_SENSOR_ENTERED);
    puncher->state = GE_STATE_STANDING;
    bag->state = GE_STATE_HIT;
    Touch(GE_SENSOR_ENTERED);
    EXPECT_EQ(SensorThreads(), 1);
    scene.mainCharacter = nullptr;
}

TEST_F(Sensors, TheHitAngleIsFiniteForParallelBodies) {
    Fighters("Attack", "Hitted");
    // Both bodies face -z: exactly parallel, a blow from behind.
    Touch(GE_SENSOR_ENTERED);
    EXPECT_TRUE(std::isfinite(bag->hitAngle));
    // The angle is measured between the facings, so a blow from behind gives about 0 and bodies
    // face to face give about pi. That is why 3.0 below counts as in front.
    EXPECT_NEAR(bag->hitAngle, 0.0f, 1e-3f);
    EXPECT_FALSE(ge_LastHitInFront(bag));
    bag->hitAngle = 3.0f;
    EXPECT_TRUE(ge_LastHitInFront(bag));
}

// Here the contact comes from the engine's own physics step instead of Touch. Four steps report
// it, yet one thread must result, as in the lasting contact above.
TEST_F(Sensors, TheRealPhysicsStepStartsTheInProgramOnce) {
    Fighters("Attack", "Hitted");
    scene.mainCharacter = puncher;
    ge_SetFrameRate(0);
    for (int i = 0; i < 4; ++i) {
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_World::StepPhysics(world.get());
    }
    // The frame rate is global, so it is set back to 70 before the checks.
    ge_SetFrameRate(70.0f);
    EXPECT_EQ(SensorThreads(), 1);
    ASSERT_NE(ge_ScriptSensorThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptSensorThreads.slots[0]->program, &torso->inProgram);
    // With the trace emptied first, the "hit" below can come only from this run of the threads.
    // The absence of "punched" shows that the fist's program did not run in it.
    test::ClearTrace();
    ge_ScriptRunOtherThreads();
    EXPECT_EQ(test::Trace(), "hit");
    scene.mainCharacter = nullptr;
}

TEST_F(Sensors, EventsSwitchTheSetsAndDefaultEventsApplyToEverySequence) {
    ASSERT_EQ(Read("ge_Character Bag { AnimSet a Bag { SensorDef torso { SensorSet: body } "
                   "Anim Default { torso 2 On torso 5 Off } } }"),
              1)
        << osi_LastErrorLine();
    ge_AnimSet *set = Char("Bag")->animSets.Find("a");
    // This local hides the fixture's torso, which stays null in this test because Fighters is not
    // called.
    ge_SensorDef *torso = set->sensorDefs.Find("torso");
    ASSERT_EQ(set->defaultEvents.count, 2);
    // Position 3 lies between the On at 2 and the Off at 5, so the set is on. Position 6 is past
    // both, so it is off.
    ge_SensorEvents_Update(&set->defaultEvents, 3);
    EXPECT_EQ(torso->hitFlags & GE_HIT_ON, GE_HIT_ON);
    ge_SensorEvents_Update(&set->defaultEvents, 6);
    EXPECT_EQ(torso->hitFlags & GE_HIT_ON, 0);
    torso->armedFlags = 0;
    ge_SensorEvents_Update(&set->defaultEvents, 3); // disarmed: off
    EXPECT_EQ(torso->hitFlags & GE_HIT_ON, 0);
    // Switching everything off also arms the set again, so a blow disarmed in one sequence can
    // count in the next.
    ge_SensorEvents_AllOff(&set->defaultEvents);
    EXPECT_EQ(torso->armedFlags, GE_SENSOR_ARMED);

    ResetScene();
    EXPECT_EQ(Read("ge_Character Bag { AnimSet a Bag { SensorDef torso { SensorSet: body } "
                   "Anim Default { torso 2 Up } } }"),
              0);
    EXPECT_STREQ(osi_LastErrorLine(),
                 "Error reading SensorEvent torso for character Bag in animset a");
}

// The loss is the given energy times the hitter's PowerMul: 10 * 2 = 20, which takes 100 down to
// 80. The knock spreads 0.2 * 2 * 100 = 40 units evenly over the frames of the sequence being
// played.
TEST_F(Sensors, SubEnergyTakesTheHittersStrengthAndKnocksBack) {
    ASSERT_EQ(Read("ge_Character X { AnimSet a chr_hero { } InitialAnimSet: a }\n"
                   "ge_Character Y { PowerMul: 2 AnimSet a chr_guard { } InitialAnimSet: a }"),
              1);
    ge_Character *x = Char("X"), *y = Char("Y");
    x->lastHitter = y;
    const float scale = ge_WorldScale;
    // World scale is global. At 1 the expected knock step needs no scale factor, and the old value
    // is put back at the end.
    ge_WorldScale = 1.0f;
    x->entity->PlaySequence(x->entity->FindSequence("turn_l"), 0); // 16 frames: 0..16
    const int32_t frames = x->animTable[x->entity->FindSequence("turn_l")].frames;
    ge_SubEnergy(x, 10, -1.0f);
    EXPECT_FLOAT_EQ(x->energy, 80.0f);
    EXPECT_EQ(x->knockFrames, frames);
    EXPECT_FLOAT_EQ(x->knockStep, 0.2f * 2.0f * 100.0f / static_cast<float>(frames));
    EXPECT_FLOAT_EQ(x->knockDirection[1], 0.0f);
    ge_ResetEnergy(x);
    EXPECT_FLOAT_EQ(x->energy, 100.0f);
    // Without a hitter: the energy only.
    x->lastHitter = nullptr;
    // Zeroed so that frames left from the first knock are not taken for a new one.
    x->knockFrames = 0;
    ge_SubEnergy(x, 5, 1.0f);
    EXPECT_FLOAT_EQ(x->energy, 95.0f);
    EXPECT_EQ(x->knockFrames, 0);
    ge_WorldScale = scale;
}

TEST_F(Sensors, HitPlayAndHitSample) {
    EXPECT_FALSE(ge_HitPlay(nullptr, nullptr, 0, 1));
    EXPECT_STREQ(osi_LastErrorLine(), "Character for hitplay non trovato");
    ASSERT_EQ(Read("ge_Character X { AnimSet a chr_hero { } InitialAnimSet: a }"), 1);
    ge_Character *x = Char("X");
    ge_ScriptProgram p;
    // 0.5 and 2.5 lie on either side of a quarter turn, about 1.57. The small angle picks the
    // first sequence and the large one the second.
    x->hitAngle = 0.5f;
    x->controlRequests[2] = 5;
    x->nextStateRequest = 31;
    ASSERT_TRUE(
        ge_HitPlay(x, &p, x->entity->FindSequence("turn_l"), x->entity->FindSequence("turn_r")));
    EXPECT_EQ(x->entity->CurrentSequenceNumber(), x->entity->FindSequence("turn_l"));
    EXPECT_EQ(x->state, GE_STATE_HIT);
    // The control request is reset, as every command that starts over does; a pending
    // next state stays.
    EXPECT_EQ(x->controlRequests[2], -1);
    EXPECT_EQ(x->nextStateRequest, 31);
    EXPECT_EQ(p.lastEntity, x->entity);
    x->hitAngle = 2.5f;
    x->state = GE_STATE_DEAD;
    ge_HitPlay(x, &p, x->entity->FindSequence("turn_l"), x->entity->FindSequence("turn_r"));
    EXPECT_EQ(x->entity->CurrentSequenceNumber(), x->entity->FindSequence("turn_r"));
    // A dead character still plays the sequence, but its state is not overwritten with the hit
    // state.
    EXPECT_EQ(x->state, GE_STATE_DEAD);

    ge_Sound sound;
    x->skipHitSample = -1.0f;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(ge_HitSample(x, &p, &sound, 0));
    x->skipHitSample = 2.0f;
    // A fixed seed makes the draws repeatable. The bounds are centred on 100 of 200, which allows
    // for a chance of about one in two.
    ge_RandomSeed(123456);
    int played = 0;
    for (int i = 0; i < 200; ++i)
        played += ge_HitSample(x, &p, &sound, 0) ? 1 : 0;
    EXPECT_GT(played, 60);
    EXPECT_LT(played, 140);
}

TEST_F(Sensors, TheEnergyTickSetsTheHeartbeatPeriodAndRegenerates) {
    ge_Character c("C");
    ge_Sound beat;
    c.energyLevels = new ge_EnergyLevelTable;
    c.energyLevels->Add(0.5f, &beat, 1000.0f, 200.0f);
    c.energy = 50.0f;
    c.EnergyTick();
    // At exactly half energy the level's first period applies: 1000 becomes 70 ticks. At 25,
    // halfway down to zero, the period is 200 + 800 * 0.5 = 600, which gives 42 ticks.
    EXPECT_EQ(c.energyLevels->period, 70);
    EXPECT_EQ(c.energyLevels->current, &beat);
    c.energy = 25.0f;
    c.EnergyTick();
    EXPECT_EQ(c.energyLevels->period, 42);
    // Regeneration once a second, up to the initial energy.
    c.addEnergy = 30.0f;
    // Starting the beat count at 0 makes the remainder below exact: it starts again after 42
    // ticks, so 71 ticks leave 29.
    c.energyLevels->ticks = 0;
    for (int i = 0; i < 71; ++i)
        c.EnergyTick();
    EXPECT_FLOAT_EQ(c.energy, 55.0f);
    EXPECT_EQ(c.energyLevels->ticks, 71 - 42);
    c.energy = 90.0f;
    for (int i = 0; i < 71; ++i)
        c.EnergyTick();
    // 90 + 30 would be 120, and the initial energy of 100 caps it.
    EXPECT_FLOAT_EQ(c.energy, 100.0f);
    // A dead character does nothing.
    c.state = GE_STATE_DEAD;
    c.energy = 10.0f;
    // 80 ticks are longer than the second after which a living character would have gained energy.
    for (int i = 0; i < 80; ++i)
        c.EnergyTick();
    EXPECT_FLOAT_EQ(c.energy, 10.0f);
}

} // namespace
