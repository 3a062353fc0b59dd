// The scene object: named lists, finders, reset and the built-in variables.

#include "game/state/scene.h"

#include "game/core/units.h"
#include "game/state/game.h"
#include "game/vehicle/track.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts Probe destructions for the whole file. It is not reset between tests, so a test zeroes it
// just before the deletion it wants to measure.
int destroyed;

// A list record whose destructor leaves a trace. The destructor overrides a virtual one, so a
// delete through ge_NamedRecord still reaches the counter.
class Probe : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    ~Probe() override { ++destroyed; }
};

// The two spellings of one name show that Find ignores case and stops at the first match from the
// head: "door" gives a, although b matches too.
TEST(NamedList, AppendsAtTheTailAndFindsTheFirstWithoutCase) {
    ge_NamedList<Probe> list;
    Probe *a = new Probe("Door");
    Probe *b = new Probe("DOOR");
    Probe *c = new Probe("Window");
    list.Append(a);
    list.Append(b);
    list.Append(c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(list.last, c);
    EXPECT_EQ(list.Find("door"), a);
    EXPECT_EQ(list.Find("wINDOW"), c);
    EXPECT_EQ(list.Find("Wall"), nullptr);
    // A null name counts as not found, so callers may pass one on without a check.
    EXPECT_EQ(list.Find(nullptr), nullptr);
    destroyed = 0;
    // The list owns its records: the three Probes made with new are destroyed here and the test
    // deletes none of them.
    list.DeleteAll();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(NamedList, NamesAreCutTo31Characters) {
    // The temporary string dies at the end of this statement, so the record must hold its own
    // copy. Of 40 characters the first 31 stay.
    Probe p(std::string(40, 'n').c_str());
    EXPECT_EQ(std::string(p.name), std::string(31, 'n'));
}

TEST(Scene, NewSceneIsEmpty) {
    ge_Scene scene;
    EXPECT_EQ(scene.cameraMode, -1);
    EXPECT_EQ(scene.firstFrame, 1);
    EXPECT_EQ(scene.world, nullptr);
    EXPECT_EQ(scene.variables.count, 0);
    EXPECT_EQ(scene.arrays.count, 0);
    EXPECT_EQ(scene.shortcutKeys[0], 44);
    EXPECT_EQ(scene.shortcutKeys[4], 50);
    EXPECT_FLOAT_EQ(scene.navigator[0], 50.0f);
    EXPECT_FLOAT_EQ(scene.navigator[2], 0.5f);
}

TEST(Scene, ResetEmptiesTheListsAndRestoresTheDefaults) {
    ge_Scene scene;
    // The lists get records and the fields leave their defaults first, so that Reset has something
    // to undo. The records now belong to the scene.
    scene.SetVariable("x", 1);
    scene.arrays.Append(new ge_ScriptArray("a", 3));
    scene.genericArrays.Append(new ge_GenericArray("g"));
    scene.cameraMode = 3;
    scene.firstFrame = 0;
    scene.shadowMax = 0.2f;
    scene.cameraRefresh = 0;
    scene.Reset();
    EXPECT_EQ(scene.variables.count, 0);
    EXPECT_EQ(scene.arrays.count, 0);
    EXPECT_EQ(scene.genericArrays.count, 0);
    EXPECT_EQ(scene.cameraMode, -1);
    EXPECT_EQ(scene.firstFrame, 1);
    EXPECT_EQ(scene.cameraRefresh, 1);
    EXPECT_FLOAT_EQ(scene.shadowMax, 1.0f);
    EXPECT_FLOAT_EQ(scene.shadowMin, 0.0f);
    // The default range is scaled to world units, so the expectation uses the same factor.
    EXPECT_FLOAT_EQ(scene.portalRange, 100.0f * ge_WorldScale);
}

TEST(Scene, SetTrackByNameMakesTheNamedTrackCurrentAndAnUnknownNameChangesNothing) {
    ge_Scene scene;
    auto *ring = new ge_Track("Ring");
    auto *oval = new ge_Track("Oval");
    scene.tracks.Append(ring);
    scene.tracks.Append(oval);
    EXPECT_EQ(scene.SetTrackByName("RING"), 1);
    EXPECT_EQ(scene.currentTrack, ring);
    EXPECT_EQ(scene.SetTrackByName("oval", 1), 1); // kept: the current track stays
    EXPECT_EQ(scene.currentTrack, ring);
    // The return value is 1 for an unknown name too. Whether the track changed can be seen only in
    // currentTrack.
    EXPECT_EQ(scene.SetTrackByName("Nowhere"), 1);
    EXPECT_EQ(scene.currentTrack, ring);
    EXPECT_EQ(scene.SetTrackByName("Oval"), 1);
    EXPECT_EQ(scene.currentTrack, oval);
    scene.Reset();
    ge_GetGame().collision = 1; // making the tracks cleared it
}

TEST(Scene, SetVariableUpdatesWhateverTheCase) {
    ge_Scene scene;
    ge_ScriptVariable *v = scene.SetVariable("Speed", 1);
    // The same pointer comes back: a second set changes the record in place, so a pointer kept by
    // a caller stays good.
    EXPECT_EQ(scene.SetVariable("SPEED", 2), v);
    EXPECT_EQ(scene.variables.count, 1);
    EXPECT_FLOAT_EQ(scene.FindVariable("speed")->value, 2.0f);
    EXPECT_EQ(scene.SetVariable(nullptr, 2), nullptr);
}

TEST(Scene, CreateWorldMakesTheBuiltInsOncePerPass) {
    ge_Game &game = ge_GetGame();
    // Values unlike those put back at the end, so that the built-in variables can be seen to take
    // theirs from the game.
    game.shadowsType = 2;
    game.musicVolume = 40;
    ge_Scene scene;
    EXPECT_EQ(scene.CreateWorld("First"), 1);
    EXPECT_STREQ(scene.name, "First");
    ASSERT_NE(scene.FindArray("ge_toggle"), nullptr);
    EXPECT_EQ(scene.FindArray("ge_toggle")->count, 5);
    EXPECT_EQ(scene.FindArray("GE_ARRAY")->count, 10);
    EXPECT_FLOAT_EQ(scene.FindVariable("if_Shadows")->value, 2.0f);
    EXPECT_FLOAT_EQ(scene.FindVariable("if_MusicVolume")->value, 40.0f);
    for (const char *v : {"if_Esc", "if_MenuIface", "if_Shadows_Detail", "if_Antialiasing"})
        EXPECT_NE(scene.FindVariable(v), nullptr) << v;
    // The two checked by value and the four in the loop make six, so nothing else was created.
    EXPECT_EQ(scene.variables.count, 6);
    EXPECT_EQ(scene.CreateWorld("Second"), 1);
    EXPECT_STREQ(scene.name, "Second");
    // A second world in the same pass finds the built-ins there and adds none. After Reset has
    // emptied the lists, the third call makes the same six again.
    EXPECT_EQ(scene.variables.count, 6);
    EXPECT_EQ(scene.arrays.count, 2);
    scene.Reset();
    scene.CreateWorld("Third");
    EXPECT_EQ(scene.variables.count, 6);
    // The game object is shared by the tests of this process, so the settings are put back.
    game.shadowsType = 1;
    game.musicVolume = 25;
}

TEST(Scene, BuiltInCameraNames) {
    EXPECT_STREQ(ge_BuiltInCameraNames[GE_CAM_FIRST_PERSON], "ge_FirstPerson_Cam");
    EXPECT_STREQ(ge_BuiltInCameraNames[GE_CAM_DIALOG], "ge_Dialog_Cam");
}

} // namespace
