// The car in the game without an engine world: the driving display's texts, the car keys of
// a tick (gearbox, camera type, switching cars, the grid), the model placement and the start.

#include "car_fixture.h"
#include "game/core/warning_log.h"
#include "game/state/game_parts.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle_hud.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vehicle_test::CarTest;

TEST(LapText, Table) {
    const struct {
        int32_t ms;
        const char *text;
    } cases[] = {
        {0, "--:--:--"},      {83456, "01:23:456"}, {3600000, "00:00:000"},
        {59999, "00:59:999"}, {61001, "01:01:001"}, {3599999, "59:59:999"},
    };
    for (const auto &c : cases) {
        char out[16];
        EXPECT_STREQ(ge_LapText(c.ms, out), c.text) << c.ms;
    }
}

class VehicleGame : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        // The sample's two cars.
        ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
        car1 = Scene().vehicles.Find("Car01");
        car2 = Scene().vehicles.Find("Car02");
        ASSERT_NE(car1, nullptr);
        ASSERT_NE(car2, nullptr);
        Scene().currentVehicle = car1;
        ge_Thread.cameraType = 2;
    }
    void TearDown() override {
        Scene().currentTrack = nullptr;
        delete track;
        CarTest::TearDown();
    }
    // One tick of the car keys with these bindings newly down (the rest up).
    void Tick(std::vector<const char *> bindings) {
        ge_ClearKeyState();
        for (const char *b : bindings)
            Press(b, true);
        parts.VehicleKeys(Scene(), &cameraType, &grid);
        ge_LatchKeyBindings();
    }
    // A current track with three grid positions along x.
    void MakeTrack() {
        track = new ge_Track("Grid");
        for (int i = 0; i < 3; ++i) {
            const float g[6] = {10.0f * i, 0, 0, 10.0f * i, 0, 1};
            for (int k = 0; k < 6; ++k)
                track->grid[i][k] = g[k];
        }
        track->gridCount = 3;
        Scene().currentTrack = track;
    }
    std::string Hud(ge_Vehicle &v) {
        ge_HudLine lines[GE_HUD_LINES];
        const int32_t n = ge_VehicleHudLines(v, lines);
        std::string all;
        for (int32_t i = 0; i < n; ++i)
            all += std::to_string(int(lines[i].x)) + "," + std::to_string(int(lines[i].y)) + " " +
                   lines[i].text + "\n";
        return all;
    }

    ge_GameParts parts;
    ge_Vehicle *car1 = nullptr;
    ge_Vehicle *car2 = nullptr;
    ge_Track *track = nullptr;
    int32_t cameraType = 2;
    int32_t grid = 0;
};

TEST_F(VehicleGame, DrivingDisplayLines) {
    car1->engine->gear = 0;
    car1->engine->omega = 100.0f;
    car1->engine->flags |= GE_ENGINE_AUTO_SHIFT;
    car1->body->velocity = {0.0f, 0.0f, 27.78f};
    EXPECT_EQ(Hud(*car1), "0,0 Gear: RETRO\n"
                          "20,0 Automatic\n"
                          "0,5 RPM: 950\n"
                          "0,10 Speed: 100 Km/h\n"
                          "0,15 Press 'F1' for help\n"
                          "66,10 Current lap: --:--:--\n"
                          "66,0 Best lap: --:--:--\n"
                          "66,5 Last lap: --:--:--\n");
    car1->engine->gear = 3;
    car1->engine->flags &= ~GE_ENGINE_AUTO_SHIFT;
    const std::string hud = Hud(*car1);
    EXPECT_NE(hud.find("0,0 Gear: 3\n"), std::string::npos) << hud;
    EXPECT_EQ(hud.find("Automatic"), std::string::npos) << hud;
}

// An engine speed past what the display's integer holds shows the largest there is; one that is
// not a number shows 0.
TEST_F(VehicleGame, DrivingDisplayRpmSaturates) {
    const struct {
        float omega;
        const char *line;
    } cases[] = {
        {1e30f, "0,5 RPM: 2147483647\n"},
        {INFINITY, "0,5 RPM: 2147483647\n"},
        {NAN, "0,5 RPM: 0\n"},
    };
    for (const auto &c : cases) {
        car1->engine->omega = c.omega;
        const std::string hud = Hud(*car1);
        EXPECT_NE(hud.find(c.line), std::string::npos) << c.omega << "\n" << hud;
    }
}

// A font of 2 per cent a character: "Gear: RETRO" is wider than the 20 per cent before
// "Automatic" and "Current lap: --:--:--" than the 34 per cent right of 66.
float WideFont(const char *text) { return 2.0f * float(strlen(text)); }

TEST_F(VehicleGame, DrivingDisplayLinesMoveApartWhenTheFontIsWide) {
    car1->engine->gear = 0;
    car1->engine->flags |= GE_ENGINE_AUTO_SHIFT;
    ge_HudLine lines[GE_HUD_LINES];
    const int32_t n = ge_VehicleHudLines(*car1, lines);
    ge_FitHudLines(lines, n, WideFont);
    for (int32_t i = 0; i < n; ++i) {
        const ge_HudLine &l = lines[i];
        EXPECT_LE(l.x + WideFont(l.text), 100.0f + 1e-4f) << l.text;
        for (int32_t j = 0; j < n; ++j) {
            if (j != i && lines[j].y == l.y && lines[j].x < l.x) {
                EXPECT_GE(l.x, lines[j].x + WideFont(lines[j].text)) << l.text;
            }
        }
    }
    EXPECT_FLOAT_EQ(lines[1].x, 2.0f * 12);          // "Automatic" after "Gear: RETRO" and a blank
    EXPECT_FLOAT_EQ(lines[5].x, 100.0f - 2.0f * 21); // the right column moved left as one
    EXPECT_FLOAT_EQ(lines[6].x, lines[5].x);
    // A narrow font keeps the layout.
    const int32_t m = ge_VehicleHudLines(*car1, lines);
    ge_FitHudLines(lines, m, [](const char *t) { return 0.5f * float(strlen(t)); });
    EXPECT_FLOAT_EQ(lines[1].x, 20.0f);
    EXPECT_FLOAT_EQ(lines[5].x, 66.0f);
}

TEST_F(VehicleGame, DrivingDisplayShowsTheLapTimesOfTheCarsRow) {
    car1->index = 0;
    car2->index = 1;
    world->lapCounter[1] = 1;
    world->lapRecords[1][0] = 83456; // a lap of 1:23.456 done
    world->bestLap[1] = 83456;
    const std::string hud = Hud(*car2);
    EXPECT_NE(hud.find("Best lap: 01:23:456"), std::string::npos) << hud;
    EXPECT_NE(hud.find("Last lap: 01:23:456"), std::string::npos) << hud;
    EXPECT_NE(Hud(*car1).find("Best lap: --:--:--"), std::string::npos);
}

TEST_F(VehicleGame, YesTogglesEveryGearboxAndTheCameraTypeSwitchesBetweenOneAndTwo) {
    car1->engine->flags |= GE_ENGINE_AUTO_SHIFT;
    car2->engine->flags &= ~GE_ENGINE_AUTO_SHIFT;
    Tick({"YES"});
    EXPECT_FALSE(car1->engine->flags & GE_ENGINE_AUTO_SHIFT);
    EXPECT_TRUE(car2->engine->flags & GE_ENGINE_AUTO_SHIFT);
    Tick({"YES"}); // held: no new press
    EXPECT_FALSE(car1->engine->flags & GE_ENGINE_AUTO_SHIFT);
    Tick({"CHANGE_CAM_TYPE"});
    EXPECT_EQ(cameraType, 1);
    Tick({});
    Tick({"CHANGE_CAM_TYPE"});
    EXPECT_EQ(cameraType, 2);
    cameraType = 3;
    Tick({});
    Tick({"CHANGE_CAM_TYPE"});
    EXPECT_EQ(cameraType, 3);
}

TEST_F(VehicleGame, SetCarKeysPickThePositionModuloTheCount) {
    const float start[6] = {5, 0, 0, 5, 0, 1};
    car1->PlaceAt(start);
    // SET_CAR_0 names the current car's own position: nothing happens.
    car1->body->velocity = {1, 2, 3};
    Tick({"SET_CAR_0"});
    EXPECT_EQ(Scene().currentVehicle, car1);
    EXPECT_FLOAT_EQ(car1->body->velocity.x, 1.0f);
    // SET_CAR_2 is position 2 modulo 2 = 0: the same car again, placed at its own pose.
    Tick({});
    Tick({"SET_CAR_2"});
    EXPECT_EQ(Scene().currentVehicle, car1);
    EXPECT_FLOAT_EQ(car1->body->velocity.x, 0.0f);
    // SET_CAR_1 takes the second car to where the first one stood, facing its way.
    e3dVector front;
    car1->LocalToWorldPoint({0, 0, 0}, front);
    Tick({});
    Tick({"SET_CAR_1"});
    EXPECT_EQ(Scene().currentVehicle, car2);
    e3dVector at;
    car2->LocalToWorldPoint({0, 0, 0}, at);
    EXPECT_NEAR(at.x, front.x, 1e-3);
    EXPECT_NEAR(at.z, front.z - car2->body->size.z / 2, 1e-3);
    // The highest of several new presses wins.
    Tick({});
    Tick({"SET_CAR_0", "SET_CAR_3"});
    EXPECT_EQ(Scene().currentVehicle, car2); // 3 modulo 2 = 1, the current position
    Tick({});
    Tick({"SET_CAR_1", "SET_CAR_4"});
    EXPECT_EQ(Scene().currentVehicle, car1); // 4 modulo 2 = 0
}

TEST_F(VehicleGame, GridKeysWrapBothWays) {
    MakeTrack();
    const struct {
        const char *key;
        int32_t grid;
    } steps[] = {{"CHANGE_CAR_DOWN", 2},
                 {"CHANGE_CAR_UP", 0},
                 {"CHANGE_CAR_UP", 1},
                 {"CHANGE_CAR_UP", 2},
                 {"CHANGE_CAR_UP", 0}};
    for (const auto &s : steps) {
        Tick({});
        Tick({s.key});
        EXPECT_EQ(grid, s.grid) << s.key;
        e3dVector front;
        car1->LocalToWorldPoint({0, 0, 0}, front);
        EXPECT_NEAR(front.x, 10.0f * s.grid, 1e-3) << s.key;
    }
    // Without grid positions the keys do nothing.
    track->gridCount = 0;
    Tick({});
    Tick({"CHANGE_CAR_UP"});
    EXPECT_EQ(grid, 0);
}

TEST_F(VehicleGame, StartFindsTheStartVehicleAndPlacesEveryCarOnTheGrid) {
    MakeTrack();
    snprintf(Scene().startVehicle, sizeof Scene().startVehicle, "car02");
    Scene().currentVehicle = nullptr;
    EXPECT_EQ(parts.FindStartVehicle(Scene()), car2);
    EXPECT_EQ(Scene().currentVehicle, car2);
    car1->engine->flags = 0;
    parts.PlaceVehiclesOnGrid(Scene());
    EXPECT_EQ(car1->index, 0);
    EXPECT_EQ(car2->index, 1);
    EXPECT_TRUE(car1->engine->flags & GE_ENGINE_AUTO_SHIFT);
    EXPECT_EQ(dBodyIsEnabled(car1->body->odeBody), 0);
    EXPECT_NE(dBodyIsEnabled(car2->body->odeBody), 0);
    EXPECT_EQ(parts.StepClient(Scene()), &car2->stepClient);
    snprintf(Scene().startVehicle, sizeof Scene().startVehicle, "Nobody");
    EXPECT_EQ(parts.FindStartVehicle(Scene()), nullptr);
    EXPECT_EQ(parts.StepClient(Scene()), nullptr);
}

TEST_F(VehicleGame, StartNamesKeptFromAnEarlierPlaceAreNoMistakeOfThisOne) {
    const test::WarningLog log;
    ASSERT_EQ(Load("StartVehicle: Car09\nStartTrack: Track09"), 1);
    // The pass of the place whose file names them, then the next place's, whose files name
    // neither (the scene's reset forgets the files, the names stay).
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ge_SceneForgetStartWordFiles();
            EXPECT_STREQ(Scene().startVehicle, "Car09");
        }
        EXPECT_EQ(parts.FindStartVehicle(Scene()), nullptr);
        Scene().currentVehicle = car1;
        parts.StartVehicleOnTrack(Scene(), 0);
    }
    const std::vector<std::string> lines = log.Lines("Start");
    const std::vector<std::string> expected = {
        "StartVehicle: Car09 (in (scene text)) names no vehicle, so the place has no car; its "
        "vehicles: Car01 Car02",
        "StartTrack: Track09 (in (scene text)) names no track, so the car has no road; the "
        "place's tracks: none",
        "StartTrack: Track09 (no file of this place names one) names no track, so the car has no "
        "road; the place's tracks: none",
    };
    EXPECT_EQ(lines, expected);
    Scene().Reset();
    EXPECT_STREQ(ge_SceneStartWordFile("StartVehicle:"), "");
}

TEST_F(VehicleGame, SoundsWithoutAudioAreDroppedAndTheManualShiftRunsInTheSoundUpdate) {
    ge_Sound engineSound, skidSound;
    car1->engineSample = &engineSound;
    car1->skidSample = &skidSound;
    car1->StartOnTrack(nullptr);
    EXPECT_EQ(car1->engineSample, nullptr); // audio is off in this test
    EXPECT_EQ(car1->skidSample, nullptr);
    // The model update without entities or track still runs the sounds and the gear key.
    car1->engine->flags &= ~GE_ENGINE_AUTO_SHIFT;
    car1->UpdateVisuals();
}

TEST_F(VehicleGame, AMissingSkyIsLoggedOncePerPassAndOnlyTheSkyIsSkipped) {
    // No world here, so no sky: the log says so once a pass, however many steps run.
    auto count = [&] {
        const std::string log = test::ReadFile(dir->File("error.txt"));
        int n = 0;
        for (size_t at = log.find("Can't find Entity track07_dummy_Sky"); at != std::string::npos;
             at = log.find("Can't find Entity track07_dummy_Sky", at + 1))
            ++n;
        return n;
    };
    const int before = count();
    ++ge_Thread.passes; // a pass of its own, whatever ran before
    for (int i = 0; i < 5; ++i)
        car1->UpdateVisuals();
    EXPECT_EQ(count(), before + 1);
    // A new pass looks again.
    ++ge_Thread.passes;
    car1->UpdateVisuals();
    car1->UpdateVisuals();
    EXPECT_EQ(count(), before + 2);
    ge_Thread.passes -= 2;
}

} // namespace
