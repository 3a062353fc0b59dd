// The entity and world script commands, compiled and run on the adventure sample Track02 over
// the real engine, headless: the Kitchen's jars kit_jar01 to kit_jar03 (kit_jar01 has a lift
// sequence starting 5 10 15 off its rest place), the room camera kit_cam and a stand-in
// character on the jar kit_jar02.

#include "game/app/game_seams.h"
#include "game/core/units.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay_fixture.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/world/shape.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

ge_Character *const kHero = reinterpret_cast<ge_Character *>(0x1000);

// Replaces just the character lookup; the other readers stay those of ge_GameReaders, so the scene
// still loads as in the game.
class Readers : public ge_GameReaders {
public:
    ge_NodeHandle *CharacterEntity(ge_Character *c) override {
        return c == kHero ? entity : nullptr;
    }
    // Null until SetUp has loaded the world and found the jar, so a lookup of kHero during loading
    // gives null.
    ge_NodeHandle *entity = nullptr;
};

// Any name other than Hero gives null, which is how the tests get a missing character.
class World : public ge_GameScriptWorld {
public:
    ge_Character *FindCharacter(ge_Scene *, const char *name) override {
        return ge_NameEquals(name, "Hero") ? kHero : nullptr;
    }
};

e3dVector Position(ge_NodeHandle *e) {
    e3dVector p{0, 0, 0};
    ge_NodeHandle_Position(e, &p);
    return p;
}

class WorldCommands : public test::Track02Fixture {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which installs the readers and then loads the scene
        // through them.
        Track02Fixture::readers = &stand;
        Track02Fixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // lines below could use a null world or kitchen.
        if (HasFatalFailure())
            return;
        previousWorld = ge_ScriptSetWorld(&scriptWorld);
        for (const char *name : {"kit_jar01", "kit_jar02", "kit_jar03"})
            ASSERT_NE(world->entities.Find(name), nullptr) << name;
        stand.entity = Entity("kit_jar02");
        scene.SetPlace(kitchen);
    }
    void TearDown() override {
        // The script world is a member of this fixture, so the earlier one goes back before the
        // fixture is destroyed and before the base takes the scene down.
        ge_ScriptSetWorld(previousWorld);
        Track02Fixture::TearDown();
    }
    // Compiles and runs text once; 1 when it waits.
    int32_t Run(const std::string &text) { return RunScript(text); }
    bool Hidden(const char *name) { return Entity(name)->TestState(GE_STATE_FAKE) != 0; }
    // Lists the shape in the scene under its name, which is how SetEntityPos_Vector refers to it.
    // Point a is where the entity goes and b is what it turns towards.
    void AddShape(const char *name, ge_ShapePoint a, ge_ShapePoint b) {
        auto *shape = new ge_Shape(name);
        shape->a = a;
        shape->b = b;
        scene.shapes.Append(shape);
    }

    Readers stand;
    World scriptWorld;
    ge_ScriptWorld *previousWorld = nullptr;
};

TEST_F(WorldCommands, PlayThenWaitLastPlayWaitsUntilTheSequenceEnds) {
    MakeVar("done", 0);
    // The variable line stands behind the wait, so done stays 0 for as long as the program is held
    // there.
    EXPECT_EQ(Run("play kit_jar01 lift\nwait_last_play\nvariable done 1"), 1);
    EXPECT_EQ(Var("done"), 0.0f);
    // Moves the jar's sequence past its end by hand, as no engine frame runs in this test. The
    // next ge_ScriptRun then continues from the wait instead of playing lift again.
    Entity("kit_jar01")->Animate(40);
    EXPECT_EQ(ge_ScriptRun(&program), 0);
    EXPECT_EQ(Var("done"), 1.0f);
}

// The program has just been cleared and has played nothing, so there is no entity to wait for and
// the wait must not block.
TEST_F(WorldCommands, WaitLastPlayWithoutALastEntityGoesOn) {
    MakeVar("done", 0);
    EXPECT_EQ(Run("wait_last_play\nvariable done 1"), 0);
    EXPECT_EQ(Var("done"), 1.0f);
}

TEST_F(WorldCommands, SetpScalesTheStartPositionByTheXScale) {
    ge_NodeHandle *jar = Entity("kit_jar01");
    Run("setp kit_jar01 lift");
    EXPECT_FLOAT_EQ(Position(jar).y, 10.0f);
    // Only the x scale is 2, yet all three coordinates double: a start height of 10 puts the jar
    // at y 20 although its y scale is 1.
    Run("scale kit_jar01 2 1 1\nsetp kit_jar01 lift");
    const int32_t lift = jar->FindSequence("lift");
    const e3dVector start = jar->GetAnimTable(nullptr, nullptr, 0, 0)[lift].startPosition;
    const e3dVector p = Position(jar);
    EXPECT_FLOAT_EQ(p.x, 2 * start.x);
    EXPECT_FLOAT_EQ(p.y, 2 * start.y);
    EXPECT_FLOAT_EQ(p.z, 2 * start.z);
    // Positioning by a sequence also leaves the jar as the program's last entity.
    EXPECT_EQ(program.lastEntity, jar);
}

TEST_F(WorldCommands, SetEntityPosVectorTurnsTowardsTheShapesSecondPoint) {
    // Heading 0 faces -z, and the angle is negative towards +x. When both points are equal there
    // is no direction, and the expected heading is a quarter turn, the same as for -x.
    const struct {
        const char *shape;
        ge_ShapePoint b;
        float heading;
    } cases[] = {
        {"v_px", {1, 0, 0}, -float(M_PI) / 2},
        {"v_nx", {-1, 0, 0}, float(M_PI) / 2},
        {"v_nz", {0, 0, -1}, 0.0f},
        {"v_pz", {0, 0, 1}, float(M_PI)},
        {"v_eq", {0, 0, 0}, float(M_PI) / 2},
    };
    for (const auto &c : cases) {
        AddShape(c.shape, {0, 0, 0}, c.b);
        Run(std::string("SetEntityPos_Vector kit_jar03 ") + c.shape);
        // Whole matrices are compared because one rotation can be written with different angles,
        // such as pi and -pi.
        e3dMatrix got, want;
        Entity("kit_jar03")->GetOrientation(got);
        ge_Mat3_FromEuler(want, 0.0f, c.heading, 0.0f);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(got.m[k], want.m[k], 1e-5f) << c.shape << " element " << k;
        const e3dVector p = Position(Entity("kit_jar03"));
        EXPECT_FLOAT_EQ(p.x + p.y + p.z, 0.0f) << c.shape;
    }
}

// Both lookups are made even when the first one fails, so one command gives two boxes, the shape's
// before the entity's.
TEST_F(WorldCommands, SetEntityPosVectorNamesWhatIsMissing) {
    Run("SetEntityPos_Vector nobody noshape");
    ASSERT_EQ(test::Boxes().size(), 2u);
    EXPECT_NE(test::Boxes()[0].find("ge_Shape noshape non trovato!!!"), std::string::npos);
    EXPECT_NE(test::Boxes()[1].find("Entita' nobody non trovata!!!"), std::string::npos);
}

TEST_F(WorldCommands, ShowDataRendersTheSelectionAndLeavesTheRateAt70) {
    // Starts from another rate, so that the 70 below has to come from the command. The second call
    // shows that the rate is set even when the pattern selects nothing.
    ge_SetFrameRate(25.0f);
    Run("ShowData kit_jar*");
    EXPECT_EQ(ge_Display.lastFrameRate, 70.0f);
    EXPECT_TRUE(Entity("kit_jar02")->flags & GE_HANDLE_RENDERED);
    Run("ShowData nothing_matches*");
    EXPECT_EQ(ge_Display.lastFrameRate, 70.0f);
}

// The numbers after the prefix are the first index, the last index and the mode: 1 hides and 0
// shows. With -1 the hidden jars 2 and 3 come out shown, and the named variable goes from 7 to 0.
TEST_F(WorldCommands, SetHidingByRange) {
    Run("SetHiding_byRange kit_jar 1 3 1");
    EXPECT_TRUE(Hidden("kit_jar01") && Hidden("kit_jar02") && Hidden("kit_jar03"));
    MakeVar("last", 7.0f);
    Run("SetHiding_byRange kit_jar 2 3 -1 last");
    EXPECT_TRUE(Hidden("kit_jar01"));
    EXPECT_FALSE(Hidden("kit_jar02") || Hidden("kit_jar03"));
    EXPECT_EQ(Var("last"), 0.0f);
    // A range whose first index is above its last covers nothing, so kit_jar01 stays hidden
    // although the mode is 0.
    Run("SetHiding_byRange kit_jar 3 1 0");
    EXPECT_TRUE(Hidden("kit_jar01"));
    // The existing jars are still shown before the range is given up, and the call has to return
    // without walking two thousand million names.
    Run("SetHiding_byRange kit_jar 1 2000000000 0");
    EXPECT_FALSE(Hidden("kit_jar01") || Hidden("kit_jar03")) << "a huge range stops, logged";
}

TEST_F(WorldCommands, PositionsGoOnlyIntoVariables) {
    Run("set_entity_pos kit_jar01 10 -20 30\nget_entity_pos kit_jar01 1 2 3");
    // first->next is the get command, and its arguments 1 to 3 are the places for x, y and z. They
    // are literals here, so their values must survive the call instead of becoming 10 and 30.
    EXPECT_EQ(program.first->next->args[1].literal, 1.0f);
    EXPECT_EQ(program.first->next->args[3].literal, 3.0f);
    MakeVar("x", 0);
    MakeVar("y", 0);
    MakeVar("z", 0);
    // Changes z alone: x and y keep the 10 and -20 set by the first script.
    Run("setpos_z kit_jar01 44\nget_entity_pos kit_jar01 x y z");
    EXPECT_EQ(Var("x"), 10.0f);
    EXPECT_EQ(Var("y"), -20.0f);
    EXPECT_EQ(Var("z"), 44.0f);
}

TEST_F(WorldCommands, CharacterPositionsThroughTheCharactersEntity) {
    MakeVar("x", 0);
    MakeVar("z", 0);
    // The 0 in the y place is a literal, so that coordinate is dropped and only x and z are
    // stored.
    Run("set_character_pos_x Hero 123\nget_character_pos Hero x 0 z");
    EXPECT_EQ(Var("x"), 123.0f);
    EXPECT_EQ(Position(Entity("kit_jar02")).x, 123.0f);
    // An unknown character moves nothing and writes nothing, so x keeps 123 rather than turning
    // into 5 or 0.
    Run("set_character_pos_x Nobody 5\nget_character_pos Nobody x 0 z");
    EXPECT_EQ(Var("x"), 123.0f);
}

TEST_F(WorldCommands, DepthCueOnTheCurrentCameraInBlockUnits) {
    ge_NodeHandle *camera = Entity("kit_cam");
    Run("dcue 1 2 10");
    EXPECT_EQ(camera->TestProperty(0x50000), 0) << "no current camera: nothing";
    scene.currentCamera = camera;
    Run("dcue 1 2 10");
    EXPECT_EQ(camera->TestProperty(0x50000), 1);
    float ranges[3] = {};
    camera->GetVector(ranges, GE_VEC_RANGES);
    // A block is 100 world units: the arguments 2 and 10 become 200 and 1000.
    EXPECT_FLOAT_EQ(ranges[0], 200.0f);
    EXPECT_FLOAT_EQ(ranges[1], 1000.0f);
    // Fog uses the same pair of ranges as the depth cue, so its 3 and 4 replace the earlier values
    // with 300 and 400.
    Run("fog 1 3 4 0.5 0.25 1");
    EXPECT_EQ(camera->TestProperty(0x60000), 1);
    camera->GetVector(ranges, GE_VEC_RANGES);
    EXPECT_FLOAT_EQ(ranges[0], 300.0f);
    EXPECT_FLOAT_EQ(ranges[1], 400.0f);
}

TEST_F(WorldCommands, IndexedEntities) {
    // The script puts jar 3 at 1 2 3 and swaps it with jar 1, so jar 3 gets the place saved here
    // and jar 1 gets 1 2 3, of which z then becomes 9. Index 1 means kit_jar01, with a leading
    // zero; index 7 has no jar and is passed over.
    const e3dVector one = Position(Entity("kit_jar01"));
    Run("set_entity_pos kit_jar03 1 2 3\nswap_entity_pos_byindex kit_jar 1 3\n"
        "hide_by_index kit_jar 2 1\nSetpos_z_by_index kit_jar 1 9\nSetpos_z_by_index kit_jar 7 9");
    EXPECT_EQ(Position(Entity("kit_jar03")).x, one.x);
    EXPECT_EQ(Position(Entity("kit_jar01")).x, 1.0f);
    EXPECT_EQ(Position(Entity("kit_jar01")).z, 9.0f);
    EXPECT_TRUE(Hidden("kit_jar02"));
    EXPECT_EQ(Run("wait_play_byIndex kit_jar 9\nvariable done 1"), 1) << "waits for a missing one";
    EXPECT_EQ(Run("play_byIndex kit_jar 1 lift\nwait_play_byIndex kit_jar 1\nvariable done 1"), 1);
    EXPECT_EQ(program.lastEntity, Entity("kit_jar01"));
}

// The engine reads the text as a material block: the indexed name makes the material.
TEST_F(WorldCommands, SubMaterialTextNamesTheIndexedMaterial) {
    // The material must be absent beforehand, or finding it afterwards would not show that the
    // command made it.
    EXPECT_EQ(ge_GetSurface(world, "kit_jar03", 8, nullptr), nullptr);
    Run("e3dModifySubMaterial_byIndex kit_jar 3 1 brick");
    EXPECT_NE(ge_GetSurface(world, "kit_jar03", 8, nullptr), nullptr);
}

// The second line names a material that does not exist, so the count must also balance when the
// copy cannot be made.
TEST_F(WorldCommands, CopymatLeavesNoSurfaceBehind) {
    const int32_t before = ge_SurfaceListCount();
    Run("copymat kit_tile jar_clay\ncopymat kit_tile no_such_material");
    EXPECT_EQ(ge_SurfaceListCount(), before);
}

TEST_F(WorldCommands, ImagesShownByName) {
    auto *image = new ge_Image2D();
    ge_CopyName(image->name, "map.bmp");
    scene.images.Append(image);
    Run("show_image map.bmp");
    EXPECT_EQ(scene.shownImage, image);
    // A name that is not in the scene's list leaves the current picture up instead of clearing it.
    Run("show_image unlisted.bmp");
    EXPECT_EQ(scene.shownImage, image);
    Run("release_fiximage");
    EXPECT_EQ(scene.shownImage, nullptr) << "without a fixed image only the shown one clears";
    Run("show_image map.bmp\nhide_image");
    EXPECT_EQ(scene.shownImage, nullptr);
}

TEST_F(WorldCommands, OneFileInTwoImageBlocksKeepsOneRecord) {
    // The count is taken first because the sample lists pictures of its own; the two blocks
    // together may add just one.
    const int32_t sample = scene.images.count; // the sample's own pictures
    // Load gets the text itself here, with 1 as its second argument, where the fixture gives it a
    // file path.
    ASSERT_EQ(scene.Load("image_data gameplay { map.bmp } image_data models { map.bmp }", 1), 1);
    ASSERT_EQ(scene.images.count, sample + 1);
    EXPECT_NE(scene.images.Find("map.bmp"), nullptr);
}

TEST_F(WorldCommands, LightsAndRenderSets) {
    // SetLightState switches a light entity off and on; any other entity stays as it is.
    ge_NodeHandle *light = Entity("kit_light"), *jar = Entity("kit_jar01");
    ASSERT_EQ(light->kind, GE_KIND_LIGHT);
    ASSERT_NE(jar->kind, GE_KIND_LIGHT);
    EXPECT_TRUE(light->TestProperty(0x20000));
    const int32_t jarState = jar->TestProperty(0x20000);
    // The light starts switched on, so going through 0 before 1 makes both commands a real change.
    for (int32_t state : {0, 1}) {
        Run("SetLightState kit_light " + std::to_string(state) + "\nSetLightState kit_jar01 " +
            std::to_string(state));
        EXPECT_EQ(light->TestProperty(0x20000), state);
        EXPECT_EQ(jar->TestProperty(0x20000), jarState);
    }
    Run("addsingle kit_jar01");
    EXPECT_TRUE(Entity("kit_jar01")->flags & GE_HANDLE_RENDERED);
    // Joining a room's background set does not bring back the rendered flag that remsingle
    // cleared.
    Run("remsingle kit_jar01\nInsertInBackground Kitchen kit_jar01");
    EXPECT_FALSE(Entity("kit_jar01")->flags & GE_HANDLE_RENDERED);
    EXPECT_EQ(kitchen->background->Find("kit_jar01"), Entity("kit_jar01"));
}

TEST_F(WorldCommands, CloneEntityClonesWhileCompiling) {
    // Load only compiles and nothing runs the program, so the clone must already exist when it
    // returns.
    Load("CloneEntity kit_jar01 kit_jar07");
    ge_NodeHandle *clone = world->entities.Find("kit_jar07");
    ASSERT_NE(clone, nullptr);
    // Compiling the same line again finds the name taken and keeps the first clone, so pointers to
    // it stay valid.
    Load("CloneEntity kit_jar01 kit_jar07");
    EXPECT_EQ(world->entities.Find("kit_jar07"), clone);
}

TEST_F(WorldCommands, IfCutIsFinishedWithoutCutScenesIsTrue) {
    Run("if_cutisfinished intro\nvariable done 1\nendif");
    EXPECT_EQ(Var("done"), 1.0f);
}

// The cursor pixmap kit_cursor: shown and placed in per cent of the screen, or as the stand-in
// character's marker on a map of the x/z plane.
TEST_F(WorldCommands, CursorShownPlacedAndFollowingTheCharacter) {
    Run("Show_cursor 1 30 40\nmap_cursorstate Hero 1 0 0 10 10"); // no cursor yet: nothing
    Run("Set_cursor kit_cursor");
    ge_Surface *cursor = ge_GetSurface(world, "kit_cursor", 9, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->Query(0), 0) << "hidden until shown";
    float x = -1.0f, y = -1.0f;
    Run("Show_cursor 1 30 40");
    cursor->GetScreenPos(&x, &y);
    EXPECT_FLOAT_EQ(x, 30.0f);
    EXPECT_FLOAT_EQ(y, 40.0f);
    EXPECT_EQ(cursor->Query(0), 1);
    Run("Show_cursor 0 0 0");
    EXPECT_EQ(cursor->Query(0), 0);
    // The character at the centre of the rectangle: the cursor at (49, 48.7).
    const e3dVector p = Position(stand.entity);
    // The corners are given as x, z, x, z around the character, 200 wide and 100 deep. Halfway is
    // 50 per cent on both axes, so the expected 49 and 48.7 lie 1 and 1.3 per cent before that
    // spot.
    const std::string rect = std::to_string(p.x - 100) + " " + std::to_string(p.z - 50) + " " +
                             std::to_string(p.x + 100) + " " + std::to_string(p.z + 50);
    Run("map_cursorstate Hero 1 " + rect);
    cursor->GetScreenPos(&x, &y);
    EXPECT_NEAR(x, 49.0f, 1e-4);
    EXPECT_NEAR(y, 48.7f, 1e-4);
    EXPECT_EQ(cursor->Query(0), 1);
    // A rectangle without width or depth changes nothing; a2 <= 0 hides.
    Run("map_cursorstate Hero 1 5 5 5 90\nmap_cursorstate Hero 1 5 5 90 5");
    cursor->GetScreenPos(&x, &y);
    EXPECT_NEAR(x, 49.0f, 1e-4);
    EXPECT_NEAR(y, 48.7f, 1e-4);
    Run("map_cursorstate Hero 0 " + rect);
    EXPECT_EQ(cursor->Query(0), 0);
}

// The game frame's fixed-image step draws the shown picture (the sample's kit_notice.tga)
// over the back surface, and nothing without one.
TEST_F(WorldCommands, BlitFixedImageDrawsTheShownImage) {
    overlaytest::OverlayFixture display;
    display.Open(32, 0);
    const std::string folder = std::string(ge_GetGame().gamePath) + "/Track02/images/";
    ASSERT_EQ(scene.LoadImage(folder.c_str(), "kit_notice.tga"), 1);
    // Counts the pixels that are not 0. The back surface starts with none, so any found later come
    // from the picture.
    auto drawn = [&] {
        int n = 0;
        for (int yy = 0; yy < overlaytest::kHeight; ++yy)
            for (int xx = 0; xx < overlaytest::kWidth; ++xx)
                n += textrig::Pixel(display.back, xx, yy) != 0 ? 1 : 0;
        return n;
    };
    // The result tells whether a picture was drawn: 0 while none is shown, even though one is
    // already loaded.
    EXPECT_EQ(ge_GetGameParts().BlitFixedImage(scene), 0);
    EXPECT_EQ(drawn(), 0);
    Run("show_image kit_notice.tga");
    EXPECT_EQ(ge_GetGameParts().BlitFixedImage(scene), 1);
    EXPECT_GT(drawn(), 0);
    scene.shownImage = nullptr;
    display.Close();
}

} // namespace
