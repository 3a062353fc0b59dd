// Speech panels and icons: their rows, the engine texts made of them, binding and attaching
// over the real engine; the hit effects and the special set.

#include "game/people/panels.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/physics_layout.h"
#include "game/control/hitfx.h"
#include "game/people/sensors.h"
#include "game/state/game.h"
#include "game/story/story_fixture.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The engine texts, recorded.
class TextRecorder : public ge_SceneEngine {
public:
    // Keeps a copy of each text in the order of the calls instead of handing it to the engine, so
    // a test can compare exact strings and their sequence. The folders are recorded in the same
    // way.
    void ParseText(ge_World *, const char *text) override { texts.push_back(text); }
    void SetDataDirectory(const char *path) override { folders.push_back(path); }
    std::vector<std::string> texts, folders;
};

// Tests the panel and icon tables with the recorder in place of the scene engine, so no world is
// needed. The tables, the engine pointer, the base folder and the game's paths are global: SetUp
// saves or resets what the tests rely on, and TearDown puts it back for the tests that follow.
class PanelTables : public testing::Test {
protected:
    void SetUp() override {
        // The test reads the last error line, which the log keeps only while it is on.
        osi_EnableErrorLog(1);
        ge_Panels_Reset();
        ge_Icons_Reset();
        // The call returns the engine that was in use, which TearDown needs to restore it.
        previous = ge_SetSceneEngine(&engine);
        savedBase = e3dPath_BaseDir();
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        // The recorder is a member and dies with the fixture, so the global pointer must leave it
        // first.
        ge_SetSceneEngine(previous);
        e3dPath_SetBaseDir(savedBase.c_str());
        ge_GetGame().gamePath[0] = ge_GetGame().place[0] = 0;
        ge_Panels_Reset();
        ge_Icons_Reset();
        ge_GetGame().allInRoot = 0;
    }
    // Calls the given row reader several times on one stream, each call going on where the last
    // one stopped. The result is that of the last row alone: above 0 when it was read, below 0
    // when the text ended too early.
    static int32_t Rows(int32_t (*read)(e3dTokenStream &), const std::string &text, int rows) {
        e3dTokenStream stream;
        stream.OpenString(text.c_str(), -1);
        int32_t r = 0;
        for (int k = 0; k < rows; ++k)
            r = read(stream);
        return r;
    }
    TextRecorder engine;
    ge_SceneEngine *previous = nullptr;
    std::string savedBase;
    ge_Scene scene;
};

TEST_F(PanelTables, RecordsBecomeTheirExactEngineTexts) {
    ge_Game &game = ge_GetGame();
    // The game path, the place and the folder word of the row together give the data folder
    // expected below, /data/Track02/panels.
    snprintf(game.gamePath, sizeof game.gamePath, "/data");
    snprintf(game.place, sizeof game.place, "Track02");
    // A row holds two names, four rectangle values, a folder and the material's text. 20% is
    // stored as 0.2, while plain numbers stay as they are.
    EXPECT_GT(Rows(ge_Panels_Read, "speech talk 10 20% 30 40 panels \"texture p.tga\"", 1), 0);
    EXPECT_GT(Rows(ge_Icons_Read,
                   "i0 a 1 2 3 4 icons \"texture a.tga\" "
                   "i1 b 5 6 7 8 icons \"texture b.tga\"",
                   2),
              0);
    ASSERT_EQ(ge_Panels.count, 1);
    ASSERT_EQ(ge_Icons.count, 2);
    EXPECT_STREQ(ge_Panels.records[0].second, "talk");
    EXPECT_FLOAT_EQ(ge_Panels.records[0].rect[1], 0.2f);
    EXPECT_STREQ(ge_Icons.records[1].material, "texture b.tga");
    // Panels go first because the expected texts are compared in order.
    ge_Panels_Create(scene);
    ge_Icons_Create(scene);
    const std::vector<std::string> expected = {
        "bodies_are_absolute bodies_are_locked",
        "material spanmat_panel0 {  none diffuse 1 1 1 transparency { additive } no_zwrite "
        "no_ztest transgroup_sorting texture p.tga } ",
        "sprite spanspr_panel0 { locked material spanmat_panel0 size 50 50 1 rect 10.000000 "
        "0.200000 30.000000 40.000000 } ",
        "body spanspr_panel0 { position 0 0 100 object mesh spanspr_panel0 NULL } ",
        "bodies_are_absolute bodies_are_locked",
        "material spanmat_Icon0 {  none diffuse 1 1 1 transparency { additive } no_zwrite "
        "no_ztest transgroup_sorting texture a.tga } ",
        "sprite spanspr_Icon0 { locked material spanmat_Icon0 size 50 50 1 rect 1.000000 "
        "2.000000 3.000000 4.000000 } ",
        "body spanspr_Icon0 { position 0 0 100 object mesh spanspr_Icon0 NULL } ",
    };
    // Every record makes four texts: the body mode, a material, a sprite and a body. One panel and
    // two icons give 12, so the first eight belong to panel 0 and icon 0, and the last is the body
    // of icon 1.
    ASSERT_EQ(engine.texts.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(engine.texts.begin(), engine.texts.begin() + 8), expected);
    EXPECT_EQ(engine.texts[11], "body spanspr_Icon1 { position 0 0 100 object mesh spanspr_Icon1 "
                                "NULL } ");
    EXPECT_EQ(engine.folders.front(), "/data/Track02/panels");
    // AllInRoot keeps the data folder.
    engine.folders.clear();
    // With this flag the panels are made again, but no folder is set.
    game.allInRoot = 1;
    ge_Panels_Create(scene);
    EXPECT_TRUE(engine.folders.empty());
}

// The tables have fixed sizes, 8 panels and 16 icons. Rows beyond them are dropped, and for a
// panel the error line names the row.
TEST_F(PanelTables, FullTablesAndShortRowsKeepNothingMore) {
    std::string nine;
    for (int k = 0; k < 9; ++k)
        nine += "p" + std::to_string(k) + " x 0 0 1 1 f m ";
    // The rows are p0 to p8, so p8 is the ninth and the one refused.
    Rows(ge_Panels_Read, nine, 9);
    EXPECT_EQ(ge_Panels.count, 8);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("SpeechPanel: p8 dropped: at most 8"),
              std::string::npos)
        << osi_LastErrorLine();
    std::string seventeen;
    for (int k = 0; k < 17; ++k)
        seventeen += "i x 0 0 1 1 f m ";
    // All 17 rows carry the same name, and 16 are kept: equal names are neither merged nor
    // refused.
    Rows(ge_Icons_Read, seventeen, 17);
    EXPECT_EQ(ge_Icons.count, 16);
    ge_Icons_Reset();
    // The text ends after two of the four rectangle values. The reader reports a negative result
    // and leaves no half-filled record.
    EXPECT_LT(Rows(ge_Icons_Read, "short row 1 2", 1), 0);
    EXPECT_EQ(ge_Icons.count, 0);
    // Without records nothing is made and attaching does nothing.
    ge_Panels_Reset();
    ge_Panels_Create(scene);
    ge_Panels_Attach(scene, 0);
    EXPECT_TRUE(engine.texts.empty());
}

// Runs the same tables, and the hit effects, in a real world, where the rows become bodies,
// materials and entities that can be looked up.
class PanelWorld : public test::StoryTest {
protected:
    // Loads the actions and runs one frame, so that they have taken effect when the test looks at
    // the result.
    void RunAs(const std::string &text) {
        Load(text);
        Frames(1);
    }
    void TearDown() override {
        // The records point at entities of the world, so they are emptied before the base class
        // takes the world down.
        ge_Panels_Reset();
        ge_Icons_Reset();
        ge_HitFx_Reset();
        StoryTest::TearDown();
    }
};

TEST_F(PanelWorld, SceneRowsMakeBodiesThatAttachingDrawsHidden) {
    // Keeps the making of the bodies from changing the data folder. The flag is global and is
    // cleared at the end of the test.
    ge_GetGame().allInRoot = 1;
    ASSERT_EQ(Read("SpeechPanel: talk box 0 0 10 10 . \"texture none\"\n"
                   "SpeechIcon: ask q 0 0 5 5 . \"texture none\"\n"
                   "SpeechIcon: hint h 5 5 10 10 . \"texture none\"\n"
                   "initialize\n"),
              1)
        << osi_LastErrorLine();
    ASSERT_EQ(ge_Panels.count, 1);
    ASSERT_EQ(ge_Icons.count, 2);
    ge_NodeHandle *panel = Entity("spanspr_panel0");
    ge_NodeHandle *icon = Entity("spanspr_Icon1");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(icon, nullptr);
    // Empties the render set, so that the rendered flags seen below come from the attaching.
    world->ClearRenderSet();
    // Attaching binds the record to its body and puts it in the render set. The last argument
    // decides whether it shows: the panel, with 1, is visible, and the icons below, with 0, are
    // drawn but hidden.
    ge_Panels_Attach(scene, 1);
    EXPECT_EQ(ge_Panels.records[0].entity, panel);
    EXPECT_TRUE(panel->flags & GE_HANDLE_RENDERED);
    EXPECT_FALSE(panel->TestState(GE_STATE_HIDDEN));
    ge_Icons_Attach(scene, 0);
    EXPECT_EQ(ge_Icons.records[1].entity, icon);
    EXPECT_TRUE(icon->flags & GE_HANDLE_RENDERED);
    EXPECT_TRUE(icon->TestState(GE_STATE_HIDDEN));
    // Shows the icon by hand, so that the hidden state seen next must come from ge_Icons_Flag.
    ge_Icons.records[1].entity->SetState(GE_STATE_HIDDEN, 0);
    ge_Icons_Flag(scene);
    EXPECT_TRUE(icon->TestState(GE_STATE_HIDDEN));
    ge_GetGame().allInRoot = 0;
}

// The lip-sync binding ends with the panels' and icons' binding step: every record takes its
// body's entity.
TEST_F(PanelWorld, TheLipSyncBindingBindsPanelsAndIcons) {
    ge_GetGame().allInRoot = 1;
    ASSERT_EQ(Read("SpeechPanel: talk box 0 0 10 10 . \"texture none\"\n"
                   "SpeechIcon: ask q 0 0 5 5 . \"texture none\"\n"
                   "initialize\n"),
              1)
        << osi_LastErrorLine();
    ASSERT_EQ(ge_Panels.count, 1);
    ASSERT_EQ(ge_Icons.count, 1);
    // Initialization may have bound the records already, so they are cleared to show that
    // BindLabialInfo does it by itself.
    ge_Panels.records[0].entity = ge_Icons.records[0].entity = nullptr;
    EXPECT_EQ(scene.BindLabialInfo(), 1);
    EXPECT_EQ(ge_Panels.records[0].entity, Entity("spanspr_panel0"));
    EXPECT_EQ(ge_Icons.records[0].entity, Entity("spanspr_Icon0"));
    // Without this, the check above would also pass with null on both sides.
    EXPECT_NE(ge_Icons.records[0].entity, nullptr);
    ge_GetGame().allInRoot = 0;
}

// The panel's material is made from a text after the scene file: its texture is the one in
// the panel's folder, not one beside the last file loaded.
TEST_F(PanelWorld, PanelTextureLoadsFromThePanelsFolder) {
    test::TempDir dir;
    // The parent folder must exist before the two inside it. The picture goes into panels alone,
    // so a search in models can't find it.
    ASSERT_EQ(mkdir(dir.File("Place").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("Place/panels").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("Place/models").c_str(), 0755), 0);
    raster::Frame image;
    image.width = 8;
    image.height = 4;
    // One value for each of the 8 x 4 pixels.
    image.pixels.assign(32, 0xFF3060C0u);
    ASSERT_TRUE(raster::Tga_WriteFrame(dir.File("Place/panels/bands.tga").c_str(), image, false));
    test::WriteFile(dir.File("Place/models/room.scn"), "Material wall { Gouraud Diffuse 1 1 1 }\n");
    ge_Game &game = ge_GetGame();
    snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
    snprintf(game.place, sizeof game.place, "Place");
    // A file read from another folder first makes that the scene's own folder.
    ge_SceneSetDataDirectory(dir.File("Place/models").c_str());
    ASSERT_TRUE(world->LoadSceneFile("room.scn", 0)) << osi_LastErrorLine();
    ASSERT_EQ(Read("SpeechPanel: talk box 0 80 100 100 panels \"texture bands.tga\"\n"
                   "initialize\n"),
              1)
        << osi_LastErrorLine();
    Frames(1);
    // The lookup passes its pointers as words and returns one, hence the conversions. The name is
    // the one that panel 0 gives its material.
    auto *material = e3dWord_Ptr<e3dMaterial>(ge_Do(
        e3dDO_FIND_MATERIAL, e3dWord_FromPtr(world->scene), 0, e3dWord_FromPtr("spanmat_panel0")));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->texture, nullptr);
    ASSERT_NE(material->texture->ownerPath, nullptr);
    // The texture remembers the folder it was asked for in: panels, although the scene file was
    // read from models.
    EXPECT_EQ(std::string(material->texture->ownerPath), dir.File("Place/panels"));
    EXPECT_STREQ(material->texture->name, "bands.tga");
    // Where the device looks for the picture first.
    raster::Frame found;
    EXPECT_TRUE(raster::Tga_Read(
        (std::string(material->texture->ownerPath) + "/" + material->texture->name).c_str(),
        &found));
    // The width is that of the picture written above.
    EXPECT_EQ(found.width, 8);
}

// The search returns 0 and logs the missing force. The actions that would use the effects may
// still run in that state, and they leave it unchanged.
TEST_F(PanelWorld, HitEffectsWaitForTheirObjects) {
    EXPECT_EQ(ge_HitFx_Find(scene), 0);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Cant find Phisic Force hit_Skizzo"),
              std::string::npos);
    RunAs("hitfx Hero punch 1\nresetparticles");
    EXPECT_EQ(ge_HitFx_Find(scene), 0);
}

// A hit moves both particle systems to the named sensor, starts them, and points the force along
// the character's facing.
TEST_F(PanelWorld, HitEffectsGoToTheSensorAlongTheFacing) {
    ASSERT_EQ(Read("ge_Character Puncher { AnimSet a Puncher { SensorDef fist { Type: Attack "
                   "SensorSet: hit } } InitialAnimSet: a }"),
              1)
        << osi_LastErrorLine();
    // Makes the objects that the search wants, under the names it looks for. The force starts
    // along y, so a later change of direction can be seen.
    world->ParseText("force hit_Skizzo { Direction 0 1 0 Intensity 1 } "
                     "Material HitMat { Gouraud Diffuse 1 0 0 } "
                     "Particles hit_HumanParts01 { Num 8 RateNum 1 Life 2 Material HitMat } "
                     "Particles hit_HumanParts02 { Num 8 RateNum 1 Life 2 Material HitMat }");
    ASSERT_EQ(ge_HitFx_Find(scene), 1) << osi_LastErrorLine();
    auto *first = static_cast<e3dParticleSystem *>(world->FindParticleSystem("hit_HumanParts01"));
    auto *second = static_cast<e3dParticleSystem *>(world->FindParticleSystem("hit_HumanParts02"));
    e3dForce *force = world->FindPhysicsForce("hit_Skizzo");
    ASSERT_TRUE(first && second && force);
    const float timer = first->stopTimer;
    // An unknown sensor name leaves the effects untouched: the timer keeps its value and the force
    // still points along y.
    RunAs("hitfx Puncher no_such_sensor 1");
    EXPECT_FLOAT_EQ(first->stopTimer, timer);
    EXPECT_FLOAT_EQ(force->direction.y, 1.0f);
    ge_Character *puncher = Char("Puncher");
    // A quarter turn, so that the expected direction is not the one the character started with.
    puncher->entity->Rotate(3, 0.0f, 1.5707964f, 0.0f, 0.0f);
    // The sensor was declared as fist: its name is matched without regard to case.
    RunAs("hitfx Puncher FIST 1");
    float forward[3] = {};
    puncher->entity->GetForward(forward);
    float at[3] = {};
    puncher->currentAnimSet->sensorDefs.Find("fist")->binding->GetPosition(at);
    EXPECT_FLOAT_EQ(force->direction.x, forward[0]);
    EXPECT_FLOAT_EQ(force->direction.z, forward[2]);
    // Both systems get the same values, not just the first one found.
    for (e3dParticleSystem *e : {first, second}) {
        EXPECT_FLOAT_EQ(e->stopTimer, 30.0f);
        EXPECT_FLOAT_EQ(e->density, 1.0f);
        EXPECT_FLOAT_EQ(e->rateMultiplier, 1.0f);
        EXPECT_FLOAT_EQ(e->position.x, at[0]);
        EXPECT_FLOAT_EQ(e->position.z, at[2]);
    }
}

// The action collects the entities whose names match the pattern into a set called createdset. A
// later pattern that matches nothing leaves the pointer null, neither an empty set nor the former
// one, so whoever uses specialSet must check it.
TEST_F(PanelWorld, SpecialSetMatchesAPatternOrNothing) {
    ASSERT_EQ(Read("ge_Character Hero { MainPlayer entity: chr_hero }\n"), 1);
    RunAs("SpecialSet \"chr_*\"");
    ASSERT_NE(scene.specialSet, nullptr);
    EXPECT_STREQ(scene.specialSet->name, "createdset");
    EXPECT_NE(scene.specialSet->Find("chr_hero"), nullptr);
    RunAs("SpecialSet nothing_matches_this");
    EXPECT_EQ(scene.specialSet, nullptr);
}

} // namespace
