// Room blocks and the game's shape and polygon readers, through the scene-file loader without
// an engine world.

#include "game/world/room.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/game_seams.h"
#include "game/core/warning_log.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/shape.h"
#include "test_util.h"

#include <cstdio>
#include <string>

namespace {

// Feeds short room, shape and polygon texts to the scene loader through the game's own readers and
// checks the objects and error lines that come out. Read wraps a text in Begin and End., while
// ReadOpen passes it as it stands, so a text can stop in the middle of a block. Both load into the
// fixture's one scene, so objects pile up from read to read unless a test calls Reset. Map files
// are taken from the sample data, and the scene is emptied before the previous readers return.
class RoomRead : public test::ScriptTest {
protected:
    void SetUp() override {
        test::ScriptTest::SetUp();
        // The readers are global, so the previous ones are kept and put back at the end.
        previous = ge_SetSceneReaders(&ge_GetGameReaders());
        ge_Game &game = ge_GetGame();
        // A map name is looked up below this folder in Track02/gameplay, as the path in the
        // missing-map error shows.
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", test::SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        game.allInRoot = 0;
    }
    void TearDown() override {
        scene.Reset();
        ge_SetSceneReaders(previous);
        ge_GetGame().gamePath[0] = 0;
        ge_GetGame().place[0] = 0;
        test::ScriptTest::TearDown();
    }
    // Gives the loader's result: 1 for a text read to its end, 0 for one that failed.
    int32_t Read(const std::string &text) {
        std::string file = "Begin\n" + text + "\nEnd.\n";
        return scene.Load(file.c_str(), 1);
    }
    // A text that ends where it stops (no "End.").
    int32_t ReadOpen(const std::string &text) { return scene.Load(text.c_str(), 1); }
    // ASSERT_NE cannot be used in a function that returns a value, so a missing room is reported
    // here and null still goes back to the caller.
    ge_Room *Room(const char *name) {
        ge_Room *room = scene.rooms.Find(name);
        EXPECT_NE(room, nullptr) << name;
        return room;
    }

    test::TempDir cwd; // the room reader changes directories; this puts the old one back
    ge_SceneReaders *previous = nullptr;
};

TEST_F(RoomRead, AMissingWordFailsTheBlockWithItsLine) {
    struct Case {
        const char *line;
        const char *error;
    } cases[] = {
        {"Prefix:", "error nella room: R in back"},
        {"backgrd:", "error nella room: R in back"},
        {"door:", "error nella room: R door"},
        {"door: d", "error nella room: R change"},
        {"door: d \"a\"", "error nella room: R"},
        {"door: d \"a\" K", "error nella room: R"},
        {"portal:", "error nella room: R portal"},
        {"portal: p", "error nella room: R portal"},
        {"portal: p K", "Errore nel parsing -9"},
        {"portal: p K w", "error nella room: R portal"},
        {"portal: p K w x", "Errore nel parsing -9"},
        {"objects:", "error nella room: R"},
        {"map:", "error nella room: R"},
        {"cameramap:", "error nella room: R"},
        {"camera:", "error nella room: R"},
        {"camera: cam }", "error nella room: R, manca la camera cam"},
        {"DinamicLights:", "error nella room: R, nella definizione dinamic lights"},
        {"hint: Hero", "error nella room: R"},
    };
    // Each text stops after a different word, and the message tells how far the reader got:
    // portal: p lacks the room, and portal: p K the word after it. The case camera: cam } is
    // complete, but no such camera exists here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        scene.Reset();
        EXPECT_EQ(ReadOpen(std::string("room R { ") + c.line), 0);
        EXPECT_STREQ(osi_LastErrorLine(), c.error);
    }
    // Every portal line logs its name, also the one that fails later.
    scene.Reset();
    EXPECT_EQ(ReadOpen("room R { portal: Door1"), 0);
    // The portal is added as soon as its name is read, so it stays in the room although the block
    // fails.
    EXPECT_EQ(scene.rooms.Find("R")->portals.count, 1);
}

TEST_F(RoomRead, AWordTheRoomDoesNotKnowIsNamedWithItsLine) {
    const test::WarningLog log;
    struct Case {
        const char *text;
        const char *line; // null: no line
    } cases[] = {
        {"room R {\n Prefix: r_\n objekts: \"a b\"\n}\nEnd.",
         "(scene text) line 3: unknown word \"objekts:\" skipped"},
        // One line for a word and the words up to the next room word.
        {"room R {\n mapp: hall.map \"x\"\n Prefix: r_\n}\nEnd.",
         "(scene text) line 2: unknown word \"mapp:\" skipped"},
        // A room whose "}" is missing meets the next room's word.
        {"room R {\n Prefix: r_\nroom S {\n Prefix: s_\n}\nEnd.",
         "(scene text) line 3: unknown word \"room\" skipped"},
        // The sound set's words, and the writer's cameraspot: with its camera, are known.
        {"room R {\n music: tune.mp3 60\n chsound Hero 1 step.wav\n cameraspot: cam\n}\nEnd.",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        scene.Reset();
        log.Clear();
        EXPECT_EQ(ReadOpen(c.text), 1) << osi_LastErrorLine();
        // Exactly one line is expected even where several words are passed over: mapp: takes its
        // file name and the quoted text with it, and the stray room takes S and its brace.
        log.ExpectOnly("(scene text)", c.line);
    }
}

TEST_F(RoomRead, LinesFillTheRoomAndAReadAgainGoesIntoTheSameRoom) {
    ASSERT_EQ(Read("room Hall { Prefix: hall_ map: hall.map cameramap: hall_cam.map "
                   "door: d1 \"a\" Kitchen \"b\" music: tune.mp3 60 }"
                   "room hall { map: kitchen.map door: d1 \"c\" Kitchen \"d\" }"),
              1)
        << osi_LastErrorLine();
    EXPECT_EQ(scene.rooms.count, 1);
    ge_Room *hall = Room("Hall");
    EXPECT_STREQ(hall->prefix, "hall_");
    // The second block says hall in small letters and still finds Hall, so its map is appended as
    // number 1 and no second room appears.
    EXPECT_EQ(hall->mapCount, 2);
    EXPECT_STREQ(hall->maps[1], "kitchen.map");
    EXPECT_STREQ(hall->cameraMap, "hall_cam.map");
    // A later map line does not change the current graph, which stays at the first map.
    EXPECT_EQ(hall->currentGraph, &hall->graphs[0]);
    int count = 0;
    // The conditional makes sure that count is read after GetNodes has filled it, and gives 0 when
    // there are no nodes.
    EXPECT_GT(hall->graphs[0].GetNodes(&count) ? count : 0, 0);
    EXPECT_GT(hall->graphs[1].GetNodes(&count) ? count : 0, 0);
    // Each door line makes its own record.
    EXPECT_EQ(scene.doors.count, 2);
    // Both records are called d1, and the lookup ignores letter case.
    EXPECT_STREQ(scene.FindDoor("D1")->room, "Kitchen");
    // Other words go to the sound set.
    EXPECT_NE(std::string(hall->soundSet.music).find("tune.mp3"), std::string::npos);
    // The sound set keeps a pointer back to the room that holds it.
    EXPECT_EQ(hall->soundSet.owner, hall);
}

TEST_F(RoomRead, MapFilesAndThePortalShapesMustExist) {
    struct Case {
        const char *text;
        int32_t result;
        const char *error;
    } cases[] = {
        {"room R { map: missing.map }", 0, nullptr},
        {"room R { cameramap: missing.map }", 0, "SpotCamTest: error during initialization"},
        {"room R { map: \" \" cameramap: \" \" }", 1, nullptr},
        {"room R { portal: p K w \"x\" nowhere }", 0, "Cant Find Shape nowhere"},
        {"ge_Shape spot { Position } room R { portal: p K w \"x\" spot }", 0,
         "Non trovo il portale spot"},
    };
    // A name of blanks counts as no file and passes. A shape that exists but is not a portal, like
    // spot, gets a different error from one that is not found. The null error of the first case
    // stands for a text that depends on the data path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        scene.Reset();
        EXPECT_EQ(Read(c.text), c.result);
        if (c.error) {
            EXPECT_STREQ(osi_LastErrorLine(), c.error);
        }
    }
    scene.Reset();
    EXPECT_EQ(Read("room R { map: missing.map }"), 0);
    const std::string line = osi_LastErrorLine();
    // rfind with position 0 can match only at the very start, so this tests how the line begins.
    EXPECT_EQ(line.rfind("Cant open " + std::string(ge_GetGame().gamePath), 0), 0u) << line;
    EXPECT_NE(line.find("/Track02/gameplay/missing.map"), std::string::npos) << line;
}

TEST_F(RoomRead, ANinthMapIsRefusedAndItsNameReadAsAWord) {
    std::string text = "room R {";
    for (int i = 0; i < 9; ++i)
        text += " map: kitchen.map";
    // Nine maps do not fail the load; the ninth is reported in a box and the first eight are kept.
    ASSERT_EQ(Read(text + " }"), 1);
    ge_Room *room = Room("R");
    EXPECT_EQ(room->mapCount, GE_ROOM_MAPS);
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0],
              "E3D: Too many maps in room R (Max 8 maps for room, other maps were discarded)!");
}

TEST_F(RoomRead, PortalLinesOfOneNameUpdateOnePortalWithItsShapesSegment) {
    ASSERT_EQ(Read("ge_Shape P1 { Portal A: 1 5 2 B: 3 5 4 } "
                   "ge_Shape P2 { Portal A: 7 0 7 B: 8 0 8 } "
                   "room R { portal: door K w \"x\" P1 portal: DOOR L w \"y\" P2 }"),
              1)
        << osi_LastErrorLine();
    ge_Room *room = Room("R");
    // DOOR matches door, so the second line overwrites the target, the shape and the segment of
    // the first portal.
    ASSERT_EQ(room->portals.count, 1);
    ge_Portal *p = room->FindPortal("door");
    EXPECT_STREQ(p->targetRoom, "L");
    EXPECT_STREQ(p->shapeName, "P2");
    // The segment is the shape's point A followed by point B, each as x, y, z.
    const float segment[6] = {7, 0, 7, 8, 0, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p->segment[i], segment[i]) << i;
    // The log shows the name as the first line spelled it, although the second wrote DOOR.
    EXPECT_STREQ(osi_LastErrorLine(), "Portal door");
}

TEST_F(RoomRead, TheHintCarriesToTheNextRoomsUntilNohintOrTheEndOfTheFile) {
    // B has no hint line and inherits A's text. In C nohint clears the carried hint, so D, which
    // says nothing, stays empty too.
    ASSERT_EQ(Read("room A { hint: Hero \"Look around.\" } room B { } room C { nohint } "
                   "room D { }"),
              1);
    EXPECT_STREQ(Room("A")->hint, "Look around.");
    EXPECT_STREQ(Room("B")->hint, "Look around.");
    EXPECT_STREQ(Room("C")->hint, "");
    EXPECT_STREQ(Room("D")->hint, "");
    // The carried hint lasts for one load only: E sets it, that text ends, and F in the next load
    // starts empty.
    ASSERT_EQ(Read("room E { hint: Hero \"Again.\" }"), 1);
    ASSERT_EQ(Read("room F { }"), 1);
    EXPECT_STREQ(Room("F")->hint, "");
    // A hint as long as a token is cut to its field.
    ASSERT_EQ(Read("room G { hint: Hero \"" + std::string(1024, 'h') + "\" }"), 1);
    // The last byte of the field is kept for the closing zero.
    EXPECT_EQ(std::string(Room("G")->hint).size(), size_t(GE_ROOM_HINT_TEXT - 1));
}

TEST_F(RoomRead, CodeIsCompiledIntoTheRoomsProgram) {
    ASSERT_EQ(Read("room R { code: trace entered end }"), 1);
    ge_Room *room = Room("R");
    // Loading only compiles the code. The trace holds a single entered, which comes from the
    // explicit run below.
    ASSERT_NE(room->code.first, nullptr);
    ge_ScriptRun(&room->code);
    EXPECT_EQ(test::Trace(), "entered");
}

TEST_F(RoomRead, WriteGivesABlockThatReadsBackTheSame) {
    ASSERT_EQ(Read("ge_Shape Hall_Kitchen_1 { Portal A: 0 0 1 B: 0 0 2 } "
                   "room Hall { hint: Hero \"A hint.\" Prefix: hall_ map: hall.map "
                   "map: kitchen.map cameramap: hall_cam.map "
                   "portal: Hall_Kitchen_1 Kitchen open \"kit_floor\" Hall_Kitchen_1 }"),
              1)
        << osi_LastErrorLine();
    test::TempDir dir;
    const std::string file = dir.File("room.txt");
    {
        e3dTokenStream out;
        ASSERT_TRUE(out.OpenWrite(file.c_str()));
        // Write produces the room block alone, so the frame that the loader needs is printed
        // around it.
        out.Printf("Begin");
        Room("Hall")->Write(scene, out);
        out.Printf("\nEnd.\n");
        // The stream has to be closed before the file is read back, so that all of its text is on
        // disk.
        out.Close();
    }
    const std::string written = test::ReadFile(file);
    EXPECT_NE(written.find("\n\tRoom Hall \n\t{"), std::string::npos) << written;
    // The speaker is not kept: the hint was read with Hero and is written with Narratore.
    EXPECT_NE(written.find("\n\t\tHint: Narratore \"A hint.\""), std::string::npos) << written;
    // The line is not a copy of the input: open has become Hall_Kitchen_1, and kit_floor is gone
    // from the entity list, which is written empty.
    EXPECT_NE(written.find("\n\t\tportal: Hall_Kitchen_1 Kitchen Hall_Kitchen_1 \"\" "
                           "Hall_Kitchen_1"),
              std::string::npos)
        << written;
    ge_Scene copy;
    // The shape goes in front because a portal line fails when its shape is not found, and the
    // room block does not contain it. A second scene makes sure that nothing comes from the first
    // read.
    ASSERT_EQ(copy.Load(("ge_Shape Hall_Kitchen_1 { Portal } " + written).c_str(), 1), 1)
        << osi_LastErrorLine();
    ge_Room *again = copy.rooms.Find("Hall");
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->hint, "A hint.");
    EXPECT_STREQ(again->prefix, "hall_");
    EXPECT_EQ(again->mapCount, 2);
    EXPECT_STREQ(again->maps[1], "kitchen.map");
    EXPECT_STREQ(again->cameraMap, "hall_cam.map");
    ASSERT_NE(again->FindPortal("Hall_Kitchen_1"), nullptr);
    EXPECT_STREQ(again->FindPortal("Hall_Kitchen_1")->targetRoom, "Kitchen");
    // A hint equal to the last one written is left out (the loads above ended files, which
    // forgets it); an empty one writes nohint.
    e3dTokenStream out;
    ASSERT_TRUE(out.OpenWrite(file.c_str()));
    Room("Hall")->Write(scene, out);
    Room("Hall")->Write(scene, out);
    Room("Hall")->hint[0] = 0;
    Room("Hall")->Write(scene, out);
    out.Close();
    const std::string thrice = test::ReadFile(file);
    const size_t first = thrice.find("Hint:");
    ASSERT_NE(first, std::string::npos) << thrice;
    // The search starts just past the first match, so it finds nothing only if the second Write
    // left the hint out.
    EXPECT_EQ(thrice.find("Hint:", first + 1), std::string::npos) << thrice;
    EXPECT_NE(thrice.find("\n\t\tnohint"), std::string::npos) << thrice;
}

TEST_F(RoomRead, PortalShapesGetTheirReverse) {
    // The reverse swaps the first two parts between underscores and keeps the rest: a_b_c_d
    // becomes b_a_c_d. A name without an underscore has no second part, so it gets no reverse.
    struct Case {
        const char *name;
        const char *reverse; // null: none
    } cases[] = {
        {"Hall_Kitchen_1", "Kitchen_Hall_1"},
        {"a_b_c_d", "b_a_c_d"},
        {"Hall_Kitchen", "Kitchen_Hall"},
        {"Hall_Kitchen_", "Kitchen_Hall_"},
        {"HallKitchen", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene.Reset();
        ASSERT_EQ(Read(std::string("ge_Shape ") + c.name + " { Portal A: 1 2 3 B: 4 5 6 }"), 1);
        EXPECT_EQ(scene.shapes.count, c.reverse ? 2 : 1);
        if (!c.reverse)
            continue;
        ge_Shape *r = scene.shapes.Find(c.reverse);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, GE_SHAPE_PORTAL);
        // The end points change places: A of the reverse is 4 5 6, the original's B, and its B is
        // 1 2 3.
        EXPECT_EQ(r->a.x, 4);
        EXPECT_EQ(r->a.z, 6);
        EXPECT_EQ(r->b.x, 1);
        EXPECT_EQ(r->b.y, 2);
    }
    // A shape of the reverse name read later is a duplicate: only its name is taken.
    scene.Reset();
    ASSERT_EQ(Read("ge_Shape Hall_Kitchen_1 { Portal A: 1 2 3 B: 4 5 6 } "
                   "ge_Shape Kitchen_Hall_1 { Range } ge_Shape Kitchen_Hall_2 { Portal }"),
              1);
    EXPECT_EQ(scene.shapes.Find("Kitchen_Hall_1")->kind, GE_SHAPE_PORTAL);
    // The reverse shape is not reversed again; an existing reverse is kept.
    EXPECT_EQ(scene.shapes.count, 4);
    // The four shapes are Hall_Kitchen_1 and its reverse, then Kitchen_Hall_2 and its reverse. Had
    // reverses been reversed again, or the duplicate added, there would be more.
    EXPECT_NE(scene.shapes.Find("Hall_Kitchen_2"), nullptr);
}

TEST_F(RoomRead, ShapesAndPolygonsOfAKnownNameTakeOnlyTheName) {
    ASSERT_EQ(Read("ge_Vector s { Range A: 0 0 0 B: 3 4 0 } ge_Shape S { Entity } "
                   "ge_Polygon p 3 { 0 0 0 1 0 0 0 0 1 } ge_Polygon P 1 { 5 5 5 }"),
              1);
    // ge_Vector and ge_Shape fill the same list, and s and S are one name, so the second block
    // adds nothing and the kind stays a range.
    EXPECT_EQ(scene.shapes.count, 1);
    EXPECT_EQ(scene.shapes.Find("s")->kind, GE_SHAPE_RANGE);
    // The radius is the distance from A to B: sides of 3 and 4 give 5.
    EXPECT_FLOAT_EQ(scene.shapes.Find("s")->Radius(), 5.0f);
    EXPECT_EQ(ge_GetGameReaders().FindShape(scene, "S"), scene.shapes.Find("s"));
    EXPECT_EQ(scene.polygons.count, 1);
    // The second block, P with one point, leaves the first polygon's three points as they were.
    EXPECT_EQ(scene.polygons.Find("p")->Count(), 3);
    // A polygon that ends early stops the file.
    EXPECT_EQ(ReadOpen("ge_Polygon q 3 { 0 0 0"), 0);
    // StartPlace: finds its shape through the game's readers.
    EXPECT_EQ(Read("StartPlace: Hall s"), 1);
    // The shape comes from the first load, since nothing has reset the scene in between.
    EXPECT_EQ(scene.startShape, scene.shapes.Find("s"));
}

} // namespace
