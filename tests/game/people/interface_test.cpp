// The inventory ring of the adventure sample, over the real engine, headless: the hero's block
// with its two objects and its ring, opened through ge_Interface::Frame and driven by the arrow
// keys and OPERATE tick by tick; pictures compared with tests/data/frames/ring_*.tga
// (VESKAR_UPDATE_FRAMES=1 writes them instead). Also the block's faults.

#include "game/people/interface.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "frame_util.h"
#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/state/game_parts.h"
#include "game/state/game_script_world.h"
#include "game/story/hero_fixture.h"
#include "game/wrappers/surfaces.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <string>

namespace {

constexpr uint8_t kLeft = 0xCB, kRight = 0xCD, kOperate = 28;

class Ring : public test::HeroFixture {
protected:
    void SetUp() override {
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        ge_InitKeyBindings();
        ge_ClearKeyState();
        HeroFixture::SetUp();
        if (HasFatalFailure())
            return;
        scene.SetCameraMode(hero, 0);
    }
    void TearDown() override {
        ge_ClearKeyState();
        ge_RingSpinAngle = 0.0f; // the objects spun: the next ring starts from the start
        HeroFixture::TearDown();
    }
    raster::Frame Draw() {
        ge_World::MakeCurrent(world);
        ge_SetFrameRate(0);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_RenderAndEndFrame();
        return test::TakeSurfaceFrame(e3dWord_Ptr<surface::DirectDrawSurface>(ge_EngineGet(0)));
    }
    // One tick of the ring with the keys down (codes; 0 for none), then a frame drawn.
    raster::Frame Tick(int32_t open, std::initializer_list<uint8_t> keys = {}) {
        ge_ClearKeyState();
        for (uint8_t k : keys)
            ge_KeyState[k] = GE_KEY_DOWN;
        ring->Frame(scene, hero, open, hero->inventory);
        return Draw();
    }
    // Ticks without keys until the ring's entity stands still in the state (at most max).
    raster::Frame Settle(int32_t state, int max = 40) {
        raster::Frame frame;
        for (int k = 0; k < max; ++k) {
            frame = Tick(0);
            if (ring->state == state && ring->entity->PlayState() != GE_PLAYSTATE_PLAYING)
                break;
        }
        return frame;
    }
};

TEST_F(Ring, TheHerosBlockGivesItsObjectsAndItsRing) {
    ASSERT_EQ(hero->inventory.count, 2);
    EXPECT_STREQ(hero->inventory.Get(0)->name, "inv_cup"); // each went in at current 0
    EXPECT_STREQ(hero->inventory.Get(1)->name, "inv_key");
    EXPECT_TRUE(hero->objects.Find("inv_key")->flags & GE_OBJ_ASSIGNED);
    EXPECT_FALSE(hero->objects.Find("inv_key")->flags & GE_OBJ_PICKABLE);
    EXPECT_FLOAT_EQ(hero->objects.Find("inv_key")->size[0], 0.001f);
    EXPECT_STREQ(ring->name, "hero_ring");
    EXPECT_STREQ(ring->entity->Name(), "ring_iface");
    EXPECT_STREQ(ring->holder->Name(), "ring_holder");
    EXPECT_STREQ(ring->camera->Name(), "ring_cam");
    EXPECT_STREQ(ring->linkedTo, "ring_mount");
    EXPECT_EQ(ring->slotCount, 12);
    EXPECT_STREQ(ring->slotPrefix, "slot");
    EXPECT_NEAR(ring->stepLeft, 0.5235988f, 1e-6);
    EXPECT_NEAR(ring->stepPerTick, 0.5235988f / 6.0f, 1e-6);
    EXPECT_EQ(ring->openAnim, ring->entity->FindSequence("open"));
    EXPECT_EQ(ring->fromExamineAnim, ring->entity->FindSequence("from_examine"));
    ASSERT_NE(ring->data, nullptr);
    EXPECT_NE(ring->data->Find("ring_lamp"), nullptr);
    EXPECT_EQ(ring->data->Find("ring_cam"), nullptr);
    for (ge_Surface *m : ring->slotMaterials) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetColor(0), GE_RING_SLOT_COLOUR);
    }
    EXPECT_EQ(ge_GetGameParts().InterfaceScreenOpen(scene), 0);
    // DisableInterface keeps it shut.
    ge_GetGame().interfaceDisabled = 1;
    ring->Frame(scene, hero, 1, hero->inventory);
    EXPECT_EQ(ring->active, 0);
    ge_GetGame().interfaceDisabled = 0;
}

TEST_F(Ring, OpenTurnSelectCombineAndCloseByTheKeys) {
    Draw();
    const raster::Frame worldFrame = Draw();
    Tick(1);
    EXPECT_EQ(ring->active, 1);
    EXPECT_EQ(ge_GetGameParts().InterfaceScreenOpen(scene), 1);
    test::ExpectGoldenFrame(Settle(GE_RING_BROWSING), "ring_open");
    EXPECT_EQ(ring->current, 0);

    // Right: one slot in six ticks, then the ring stands at the key.
    for (int k = 0; k < 3; ++k)
        Tick(0, {kRight});
    EXPECT_EQ(ring->turning, 2);
    for (int k = 0; k < 6 && ring->turning; ++k)
        Tick(0);
    EXPECT_EQ(ring->turning, 0);
    EXPECT_EQ(ring->current, 1);
    test::ExpectGoldenFrame(Tick(0), "ring_turned");
    // The last entry turns no further right.
    Tick(0, {kRight});
    EXPECT_EQ(ring->turning, 0);

    // OPERATE selects the key, said aloud.
    Tick(0, {kOperate});
    EXPECT_TRUE(hero->inventory.IsSelectedIndex(1));
    EXPECT_EQ(ring->slotMaterials[1]->GetColor(0), GE_RING_SELECTED_COLOUR);
    test::ExpectGoldenFrame(Settle(GE_RING_BROWSING, 20), "ring_selected");

    // Back to the cup and OPERATE again: the key combines with the cup, once.
    Tick(0, {kLeft});
    for (int k = 0; k < 8 && ring->turning; ++k)
        Tick(0);
    ASSERT_EQ(ring->current, 0);
    for (int k = 0; k < 20; ++k)
        Tick(0);
    Tick(0, {kOperate});
    EXPECT_FLOAT_EQ(Var("key_in_cup"), 1.0f);
    EXPECT_EQ(hero->inventory.Selected(), -2);
    EXPECT_TRUE(hero->objects.Find("inv_cup")->flags & GE_OBJ_COMBINED);
    EXPECT_EQ(ring->combineTarget, nullptr);
    EXPECT_EQ(ring->combineProgram.current, nullptr); // run to its end
    EXPECT_EQ(ring->combined, 1);

    // Two presses within 15 ticks close the ring; the world's frame comes back.
    // The pair combines once: selecting the key again and operating the cup is refused.
    scene.SetVariable("key_in_cup", 0.0f);
    hero->inventory.Select(1, 1);
    for (int k = 0; k < 20; ++k)
        Tick(0);
    Tick(0, {kOperate});
    EXPECT_FLOAT_EQ(Var("key_in_cup"), 0.0f);
    EXPECT_EQ(ring->combined, 0);
    EXPECT_TRUE(hero->inventory.IsSelectedIndex(1));
    hero->inventory.Deselect(1);
    for (int k = 0; k < 20; ++k)
        Tick(0);
    Tick(0, {kOperate});
    Tick(0);
    Tick(0, {kOperate});
    EXPECT_EQ(ring->closeRequest, 1);
    Settle(GE_RING_OPENING);
    EXPECT_EQ(ring->active, 0);
    EXPECT_EQ(scene.currentCamera, hall->camera);
    raster::FrameDiff diff = raster::Frame_Compare(worldFrame, Draw(), 0, nullptr);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differing, 0);
}

// Examining one object after another in the ring shows each one's text as it is examined: the
// second does not wait behind the first (a line shows for at least three seconds).
TEST_F(Ring, ExaminingTheNextObjectShowsItsTextAtOnce) {
    Tick(1);
    Settle(GE_RING_BROWSING);
    Tick(0, {kOperate}); // the cup in front: said, and selected
    const std::string cup = hero->sentence ? hero->sentence : "";
    EXPECT_NE(cup.find("A blue cup."), std::string::npos) << cup;
    for (int k = 0; k < 3; ++k)
        Tick(0, {kRight});
    for (int k = 0; k < 8 && ring->turning; ++k)
        Tick(0);
    ASSERT_EQ(ring->current, 1);
    ASSERT_GT(hero->sentenceTicks, 0); // the cup's line still shows
    for (int k = 0; k < 20; ++k)
        Tick(0);
    Tick(0, {kOperate}); // the key: its text replaces the cup's
    const std::string key = hero->sentence ? hero->sentence : "";
    EXPECT_NE(key.find("A small brass key."), std::string::npos) << key;
    EXPECT_GT(hero->sentenceTicks, 0);
    EXPECT_EQ(hero->sentenceCount, 0);
}

TEST_F(Ring, TheMenuAndExamineViewsOfASavedGameGoBackToBrowsing) {
    constexpr uint8_t kUp = 0xC8, kDown = 0xD0;
    Tick(1);
    Settle(GE_RING_BROWSING);
    ring->state = GE_RING_MENU;
    Tick(1); // the open key in the menu view goes back to the inventory instead of closing
    EXPECT_EQ(ring->closeRequest, 0);
    EXPECT_EQ(ring->entity->CurrentSequenceNumber(), ring->fromMenuAnim);
    Settle(GE_RING_MENU, 15);
    Tick(0, {kUp});
    EXPECT_EQ(ring->state, GE_RING_BROWSING);
    ring->state = GE_RING_EXAMINE;
    Settle(GE_RING_EXAMINE, 15);
    EXPECT_EQ(ring->state, GE_RING_EXAMINE);
    Tick(0, {kDown});
    EXPECT_EQ(ring->state, GE_RING_BROWSING);
    // The Menu: program runs only once shown.
    EXPECT_EQ(ring->RunMenu(scene, hero, 0), 1);
    EXPECT_EQ(ring->menuShown, 0);
    ring->RunMenu(scene, hero, 1);
    EXPECT_EQ(ring->menuShown, 1);
}

TEST_F(Ring, BlockFaultsAreRefused) {
    struct Case {
        const char *text, *error;
    } const cases[] = {
        {"Interface: nothing_here }", "Cant find iface object nothing_here"},
        {"Camera: nope }", "Cant find iface camera nope"},
        {"SlotHolder: nope }", "Cant find iface holder nope"},
        {"Interface: ring_iface open: no_sequence }",
         "Cant enum anim no_sequence in character Hero"},
        {"turn_speed: 0 }", "Errore nel parsing turn_speed: 0"},
        {"turn_speed: 2 slot_name: 0 slot slotmat }", "Errore nel parsing slot_name: 0"},
        {"turn_speed: 2 slot_name: 12 slot", "Errore nel parsing -"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ge_Interface bad("bad");
        e3dTokenStream stream;
        stream.OpenString(c.text, -1);
        EXPECT_EQ(bad.Parse(scene, hero, stream), 0);
        EXPECT_EQ(std::string(osi_LastErrorLine()).find(c.error), 0u) << osi_LastErrorLine();
    }
    // Fewer slot materials than twelve: the missing ones stay empty.
    ge_Interface few("few");
    e3dTokenStream stream;
    stream.OpenString("turn_speed: 3 slot_name: 4 slot slotmat start_angle: 2 }", -1);
    ASSERT_EQ(few.Parse(scene, hero, stream), 1);
    EXPECT_NE(few.slotMaterials[3], nullptr);
    EXPECT_EQ(few.slotMaterials[4], nullptr);
    EXPECT_NEAR(few.angle, 2.0f * 1.5707964f, 1e-5);
    few.ColourAfterToggle(hero->inventory, 9);
}

} // namespace
