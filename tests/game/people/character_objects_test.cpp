// The Hero's objects in the Track02 rooms: which join his active objects in a room and by
// which rule, their range states and programs as he walks, examining and operating them,
// their collision polygons in the walking step and the head's target.

#include "game/people/character.h"
#include "game/people/object.h"
#include "game/state/scene.h"
#include "game/story/track02_game_fixture.h"
#include "game/world/room.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kFloor = -200.0f;

// More objects of the Hero, after those of the sample (hall_key, hall_s1_2l01, hall_rug,
// kit_table, kit_cup), and a set whose figure turns its head.
const char *const kObjects = R"(
ge_Shape hall_zone { Range A: -100 -200 500 B: -50 -200 500 }
ge_Polygon hall_block 4 { -120 -200 420  -80 -200 420  -80 -200 460  -120 -200 460 }
ge_Character Hero
{
    AnimSet look chr_hero { standby: stand stand walk: walkseq lookat: chr_hero_torso "fovy 180" }
    object hall_table { oprange: 0.3 examine_text: "A plain table." NULL }
    object hall_carpet { polygon: hall_rug }
    object hall_mat { polygon: hall_rug }
    object cellar_box { rangeshape: kit_table_range RoomScope: "cel_ hall_" }
    object kit_drawer { rangeshape: kit_table_range }
    object chr_guard { }
    object hall_zone_obj
    {
        rangeshape: hall_zone
        in: variable entered 1 wait_frames 1 variable entered 2 end
        out: variable left 1 end
        run: variable inside 1 end
        operate: variable operated 1 wait_frames 1 variable operated 2 end
    }
    object hall_block_obj { polygon: hall_block Collision TRUE }
}
)";

class CharacterObjects : public test::Track02 {
protected:
    void SetUp() override {
        Track02::SetUp();
        StartSample(kObjects);
        hero = scene.characters.Find("Hero");
        guard = scene.characters.Find("Guard");
        hall = scene.FindRoom("Hall");
        kitchen = scene.FindRoom("Kitchen");
        ASSERT_TRUE(hero && guard && hall && kitchen && scene.mainCharacter == hero);
        look = hero->animSets.Find("look");
        ASSERT_TRUE(look && look->lookAtSettings);
    }
    void TearDown() override {
        ge_GetGame().developerDump = 0;
        Track02::TearDown();
    }
    std::vector<std::string> Active(const ge_Character *c) {
        std::vector<std::string> names;
        for (const ge_Object *o = c->activeObjects; o; o = o->nextActive)
            names.push_back(o->name);
        return names;
    }
    ge_Object *Obj(const char *name) { return hero->objects.Find(name); }
    // The hero at (x, z), his active objects updated and their programs run.
    void Tick(float x, float z) {
        hero->ResetPosition(x, kFloor, z, 1);
        hero->UpdateActiveObjects(&scene);
        hero->RunActiveObjectPrograms();
    }
    ge_Character *hero = nullptr;
    ge_Character *guard = nullptr;
    ge_Room *hall = nullptr;
    ge_Room *kitchen = nullptr;
    ge_AnimSet *look = nullptr;
};

TEST_F(CharacterObjects, TheFiveRulesInOrderWithTheirDumpLines) {
    ge_GetGame().developerDump = 1;
    const size_t before = test::ReadFile(logs.File("debug.txt")).size();
    hero->setplace(hall);
    const std::string dump = test::ReadFile(logs.File("debug.txt")).substr(before);
    // Pushed at the front: the list runs backwards.
    EXPECT_EQ(Active(hero),
              (std::vector<std::string>{"hall_block_obj", "hall_zone_obj", "cellar_box", "hall_mat",
                                        "hall_carpet", "hall_table", "hall_rug", "hall_s1_2l01",
                                        "hall_key"}));
    const char *const lines[] = {
        "Lista oggetti interessanti per Hero in Hall :",
        "Added hall_key in lista ActiveObjects (",
        ") (Objects)",
        "Added hall_rug in lista ActiveObjects (Polygon)",
        "Added hall_table in lista ActiveObjects (",
        "Added hall_carpet in lista ActiveObjects (Background)",
        "Added hall_mat in lista ActiveObjects (Polygon)",
        "Added cellar_box in lista ActiveObjects (RangeShape)",
        "Added hall_zone_obj in lista ActiveObjects (RangeShape)",
        "Added hall_block_obj in lista ActiveObjects (Polygon)",
        "Dopo assegna oggetti",
        "Play music!!!",
        "Lista oggetti interessanti per Guard in Kitchen :",
        "End char->setplace",
    };
    size_t at = 0;
    for (const char *line : lines) {
        const size_t found = dump.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << dump;
        at = found;
    }
    // In the Kitchen: by the prefix, the room scope and the guard's figure.
    hero->setplace(kitchen);
    EXPECT_EQ(Active(hero),
              (std::vector<std::string>{"chr_guard", "kit_drawer", "kit_table", "kit_s1_2r01"}));
    // No room: no objects, and no dump line without the switch.
    ge_GetGame().developerDump = 0;
    const size_t quiet = test::ReadFile(logs.File("debug.txt")).size();
    hero->setplace(nullptr);
    EXPECT_TRUE(Active(hero).empty());
    EXPECT_EQ(test::ReadFile(logs.File("debug.txt")).size(), quiet);
}

// A new character block with the dump switch on writes the animation table of its set: a
// heading, then per sequence its line and its start position and rotation.
TEST_F(CharacterObjects, ANewCharacterDumpsItsAnimationTableWhileTheSwitchIsOn) {
    const char *const block = "ge_Character %s { CPUPlayer entity: chr_guard AnimSet normal "
                              "chr_guard { standby: stand stand } InitialAnimSet: normal }";
    char text[256];
    const int32_t sequences = guard->entity->SequenceCount();
    ASSERT_GT(sequences, 1);
    for (int32_t on : {1, 0}) {
        SCOPED_TRACE(on);
        ge_GetGame().developerDump = on;
        const size_t before = test::ReadFile(logs.File("debug.txt")).size();
        std::snprintf(text, sizeof text, block, on ? "Probe" : "Quiet");
        ASSERT_EQ(scene.Load(text, 1), 1) << osi_LastErrorLine();
        const std::string dump = test::ReadFile(logs.File("debug.txt")).substr(before);
        EXPECT_EQ(dump.find("ANIM TABLE") != std::string::npos, on == 1) << dump;
        if (!on)
            continue;
        size_t at = dump.find("CHARACTER Probe ANIM TABLE");
        ASSERT_NE(at, std::string::npos) << dump;
        for (int32_t k = 0; k < sequences; ++k) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "[%d] ", k);
            for (const char *part : {static_cast<const char *>(entry), " frames ", " len ", " / ",
                                     "\topos: ", "\torot: "}) {
                at = dump.find(part, at);
                ASSERT_NE(at, std::string::npos) << part << " of sequence " << k << " in\n" << dump;
            }
        }
        EXPECT_EQ(dump.find("[" + std::to_string(sequences) + "] "), std::string::npos);
    }
}

TEST_F(CharacterObjects, TheMainCharactersSetplacePutsTheOthersThroughTheirs) {
    ASSERT_EQ(
        scene.Load("ge_Character Guard { object kit_drawer { rangeshape: kit_table_range } }", 1),
        1);
    guard->activeObjects = nullptr;
    hero->setplace(hall);
    EXPECT_EQ(Active(guard), (std::vector<std::string>{"kit_drawer"}));
    // The main character's positions follow his entity, the Collision flag goes.
    hero->flags |= GE_CHAR_COLLISION;
    hero->ResetPosition(-90, kFloor, 400, 1);
    hero->placed[0] = 0.0f;
    hero->setplace(hall);
    EXPECT_FLOAT_EQ(hero->placed[0], -90.0f);
    EXPECT_FLOAT_EQ(hero->last[2], 400.0f);
    EXPECT_FALSE(hero->flags & GE_CHAR_COLLISION);
    // Another character's does not.
    hero->activeObjects = nullptr;
    guard->setplace(kitchen);
    EXPECT_TRUE(Active(hero).empty());
}

TEST_F(CharacterObjects, RangeStatesRunTheInRunAndOutPrograms) {
    hero->currentAnimSet = look;
    hero->setplace(hall);
    ge_Object *zone = Obj("hall_zone_obj");
    Tick(-30, 650);
    EXPECT_EQ(zone->rangeState, GE_RANGE_NONE);
    EXPECT_EQ(hero->flags & GE_CHAR_LOOKAT, GE_CHAR_LOOKAT);
    // Entered: the in: program runs and waits a frame, the character is busy acting.
    Tick(-90, 500);
    EXPECT_FLOAT_EQ(Var("entered"), 1.0f);
    EXPECT_EQ(hero->busy, 1);
    EXPECT_EQ(hero->state, GE_STATE_ACTING);
    EXPECT_FLOAT_EQ(hero->placed[0], -90.0f);
    EXPECT_TRUE(zone->flags & GE_OBJ_OPERATED);
    // While busy the states stand; the program goes on and ends.
    Tick(-90, 500);
    EXPECT_FLOAT_EQ(Var("entered"), 2.0f);
    EXPECT_EQ(hero->state, GE_STATE_ACTING_DONE);
    EXPECT_EQ(zone->rangeState, GE_RANGE_NONE);
    // Inside: a step of run:.
    Tick(-90, 500);
    EXPECT_EQ(zone->rangeState, GE_RANGE_INSIDE);
    EXPECT_FLOAT_EQ(Var("inside"), 1.0f);
    EXPECT_EQ(hero->busy, 0);
    // Left: out:.
    Tick(-30, 650);
    EXPECT_FLOAT_EQ(Var("left"), 1.0f);
    // A disabled object gets no range state.
    zone->flags &= ~GE_OBJ_ENABLED;
    Tick(-90, 500);
    EXPECT_EQ(zone->rangeState, GE_RANGE_NONE);
}

TEST_F(CharacterObjects, WithoutLookAtOrWhileInADialogNothingIsUpdated) {
    hero->setplace(hall);
    ge_Object *zone = Obj("hall_zone_obj");
    // A set without look-at turns no head.
    hero->currentAnimSet = hero->animSets.Find("calm");
    ASSERT_FALSE(hero->currentAnimSet->lookAtSettings);
    Tick(-30, 650);
    Tick(-90, 500);
    EXPECT_EQ(zone->rangeState, GE_RANGE_NONE);
    hero->currentAnimSet = look;
    int dialog = 0;
    hero->currentDialog = &dialog;
    Tick(-90, 500);
    EXPECT_EQ(zone->rangeState, GE_RANGE_NONE);
    EXPECT_FALSE(look->lookAtSettings->flags & GE_AIM_ON);
    hero->currentDialog = nullptr;
    Tick(-90, 500);
    EXPECT_EQ(zone->rangeState, GE_RANGE_ENTERED);
    EXPECT_TRUE(look->lookAtSettings->flags & GE_AIM_ON);
}

TEST_F(CharacterObjects, TheHeadTurnsToTheNearestExaminableObject) {
    hero->currentAnimSet = look;
    hero->setplace(hall);
    ge_Object *zone = Obj("hall_zone_obj");
    // The key on the table and the door in the doorway stay out of it.
    Obj("hall_key")->flags &= ~GE_OBJ_EXAMINABLE;
    Obj("hall_s1_2l01")->flags &= ~GE_OBJ_EXAMINABLE;
    // Before the zone (he faces +x); once an engine step has turned the head, he looks at it.
    hero->ResetPosition(-120, kFloor, 500, 1);
    hero->UpdateActiveObjects(&scene);
    EXPECT_FLOAT_EQ(look->lookAtSettings->target.x, -100.0f);
    EXPECT_FLOAT_EQ(look->lookAtSettings->target.z, 500.0f);
    hero->entity->Animate(1);
    hero->UpdateActiveObjects(&scene);
    EXPECT_EQ(hero->lookedAt, zone);
    // Its program is due once however it was chosen.
    int32_t listed = 0;
    for (int32_t k = 0; k < hero->activeProgramCount; ++k)
        listed += hero->activePrograms[k] == zone;
    EXPECT_EQ(listed, 1);
    // Not examinable: passed over, the point ahead of him is the target.
    zone->flags &= ~GE_OBJ_EXAMINABLE;
    hero->UpdateActiveObjects(&scene);
    EXPECT_EQ(hero->lookedAt, nullptr);
    float f[3];
    hero->entity->GetForward(f);
    EXPECT_FLOAT_EQ(look->lookAtSettings->target.x, -120.0f - 200.0f * f[0]);
    // Behind him: the head cannot turn so far.
    zone->flags |= GE_OBJ_EXAMINABLE;
    hero->ResetPosition(-80, kFloor, 500, 1);
    hero->UpdateActiveObjects(&scene);
    hero->entity->Animate(1);
    hero->UpdateActiveObjects(&scene);
    EXPECT_EQ(hero->lookedAt, nullptr);
}

TEST_F(CharacterObjects, ExamineSaysTheTextsOrANullExamineLine) {
    hero->setplace(hall);
    EXPECT_EQ(hero->ObjectAction(nullptr, 1), 0);
    ASSERT_EQ(hero->ObjectAction(Obj("hall_table"), 1), 1);
    ASSERT_NE(hero->sentence, nullptr);
    EXPECT_NE(std::strstr(hero->sentence, "A plain table."), nullptr) << hero->sentence;
    EXPECT_EQ(hero->state, GE_STATE_ACTING_DONE);
    EXPECT_EQ(hero->interaction, nullptr);
    EXPECT_TRUE(Obj("hall_table")->flags & GE_OBJ_EXAMINATED);
    // Nothing to say about the mat: a NULLEXAMINEDO line once he is silent.
    hero->ObjectAction(Obj("hall_mat"), 1);
    EXPECT_NE(std::strstr(hero->sentence, "A plain table."), nullptr);
    hero->StopTalking();
    hero->ObjectAction(Obj("hall_mat"), 1);
    ASSERT_NE(hero->sentence, nullptr);
    EXPECT_NE(std::strstr(hero->sentence, "Nothing to do with that."), nullptr) << hero->sentence;
}

TEST_F(CharacterObjects, OperateRunsTheProgramAgainUntilItEnds) {
    hero->setplace(hall);
    ge_Object *zone = Obj("hall_zone_obj");
    ASSERT_EQ(hero->ObjectAction(zone, 0), 1);
    EXPECT_FLOAT_EQ(Var("operated"), 1.0f);
    EXPECT_EQ(hero->state, GE_STATE_ACTING);
    EXPECT_EQ(hero->acting, 1);
    EXPECT_EQ(hero->interaction, zone);
    EXPECT_TRUE(zone->flags & GE_OBJ_OPERATED);
    // Called again without object: the interaction object's program goes on.
    ASSERT_EQ(hero->ObjectAction(nullptr, 0), 1);
    EXPECT_FLOAT_EQ(Var("operated"), 2.0f);
    EXPECT_EQ(hero->state, GE_STATE_ACTING_DONE);
    EXPECT_EQ(hero->acting, 0);
    EXPECT_EQ(hero->interaction, nullptr);
    // Without operate: the examine text, operated.
    hero->StopTalking();
    ASSERT_EQ(hero->ObjectAction(Obj("hall_table"), 0), 1);
    EXPECT_NE(std::strstr(hero->sentence, "A plain table."), nullptr);
    EXPECT_TRUE(Obj("hall_table")->flags & GE_OBJ_OPERATED);
    // The command does the same.
    Obj("hall_zone_obj")->operate.current = nullptr;
    Load("OperateOnObject Hero hall_zone_obj");
    Frames(1);
    EXPECT_EQ(hero->interaction, zone);
    EXPECT_FALSE(hero->flags & GE_CHAR_COLLISION);
}

TEST_F(CharacterObjects, CollisionPolygonsAndObjectsInTheWalkingStep) {
    hero->setplace(hall);
    hero->state = GE_STATE_WALK;
    hero->entity->PlaySequence(hero->entity->FindSequence("walk"), 1);
    ge_GetGame().portalViews = 0;
    // Inside the block: refused.
    hero->ResetPosition(-100, kFloor, 440, 1);
    EXPECT_EQ(hero->Walk(), 1);
    // Towards its west edge at 60 degrees: slides 5 degrees as along a wall.
    hero->ResetPosition(-140, kFloor, 440, 1);
    const float s60 = std::sin(60 * 3.14159265f / 180), c60 = std::cos(60 * 3.14159265f / 180);
    hero->entity->Rotate(3, 0.0f, std::atan2(-s60, -c60), 0.0f, 0.0f);
    float before[3], after[3];
    hero->entity->GetForward(before);
    EXPECT_EQ(hero->Walk(), 1);
    hero->entity->GetForward(after);
    EXPECT_NEAR(std::acos(std::fmin(1.0f, before[0] * after[0] + before[2] * after[2])),
                5 * 3.14159265f / 180, 1e-3f);
    // Without its Collision flag the block is no wall.
    Obj("hall_block_obj")->flags &= ~GE_OBJ_COLLISION;
    EXPECT_EQ(hero->Walk(), 0);
    // The table's operation range: touching it refuses the step and says so.
    float k[3];
    Obj("hall_table")->entity->GetVector(k, GE_VEC_POSITION);
    hero->ResetPosition(k[0] + 10.0f, kFloor, k[2], 1);
    EXPECT_EQ(hero->ObjectCollision(), 1);
    int32_t touched = 0;
    hero->state = GE_STATE_STANDING;
    EXPECT_EQ(hero->Walk(&touched), 1);
    EXPECT_EQ(touched, 1);
    Obj("hall_table")->flags |= GE_OBJ_PICKABLE;
    EXPECT_EQ(hero->ObjectCollision(), 0);
    ge_GetGame().portalViews = 1;
}

TEST_F(CharacterObjects, SwitchingTheSetKeepsPlaceAndHeadingAndRebuildsTheObjects) {
    hero->ResetPosition(-90, kFloor, 400, 1);
    hero->entity->Rotate(3, 0.0f, 0.7f, 0.0f, 0.0f);
    hero->activeObjects = nullptr;
    ge_Portal *portal = hall->portals.First();
    ASSERT_NE(portal, nullptr);
    portal->visibility = 1;
    ge_GetGame().portalViews = 0;
    ASSERT_EQ(hero->SwitchEntityByName("calm"), 1);
    ge_GetGame().portalViews = 1;
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("calm"));
    float p[3], f[3];
    hero->entity->GetVector(p, GE_VEC_POSITION);
    hero->entity->GetForward(f);
    EXPECT_FLOAT_EQ(p[0], -90.0f);
    EXPECT_FLOAT_EQ(p[2], 400.0f);
    EXPECT_NEAR(f[0], -std::sin(0.7f), 1e-5f);
    EXPECT_NEAR(f[2], -std::cos(0.7f), 1e-5f);
    EXPECT_FALSE(Active(hero).empty());
    EXPECT_EQ(portal->visibility, 0);
    EXPECT_EQ(hero->SwitchEntityByName("nothing"), 0);
}

} // namespace
