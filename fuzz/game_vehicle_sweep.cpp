// The driver of the vehicle value sweep (vehicle_sweep.py beside it): each case on standard
// input is the text of a car file ("Begin" ... "End."), read by the game's scene loader; every
// car it holds is placed on a flat ground before a wall and driven as the game's ticks drive
// it: 300 frames of 1/70 s with gas, steering both ways, the gear key, the brakes and the hand
// brake, the sounds' update after each step and the driving display made every frame. One line
// per case on standard output:
//   refused <the error line>      the loader refused the file
//   drove                         every car drove and stayed finite, with no error line
//   failed <what>                 a car's state stopped being finite, or an error line came
//                                 while driving (it is quoted)
// Input: each case is a line with its length in bytes, then that many bytes.

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_hud.h"
#include "game_fuzz.h"
#include "vehicle_ground.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFrames = 300;
constexpr float kFps = 70.0f;
// What the driver writes to the error log before driving: any later line came from the drive.
constexpr char kMark[] = "sweep: driving";

// A flat ground 200 m square in cells of 10 m, with a wall square to the start direction 20 m
// ahead, 4 m high and 20 m wide, which a car at full throttle reaches within the run.
ge_Track *MakeTrack() {
    ge_Track *t = new ge_Track("Sweep");
    t->tree = new ge_TriangleTree;
    fuzz::AddFlatGround(*t->tree, 200, 20);
    const float wall[4][3] = {{-10, -1, 20}, {10, -1, 20}, {-10, 4, 20}, {10, 4, 20}};
    // Facing the cars (-z): a body meets only the side of a triangle its centre is in front of.
    t->tree->AddTriangle(wall[0], wall[2], wall[1], nullptr);
    t->tree->AddTriangle(wall[2], wall[3], wall[1], nullptr);
    t->tree->Build();
    const float grid[6] = {0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 6; ++k)
        t->grid[0][k] = grid[k];
    t->gridCount = 1;
    return t;
}

void Key(const char *binding, bool down) {
    if (ge_KeyBinding *b = ge_FindKeyBinding(binding))
        ge_KeyState[b->code] = down ? GE_KEY_DOWN : 0;
}

// The keys of frame f: gas to frame 220, then the brakes (reverse comes in with the automatic
// box), the hand brake from 240 to 260; left from 40 to 90, right from 120 to 170; the gear key
// pressed at frames 60 and 180 (with gas: a change up), and again at 250 (without: down).
void KeysOfFrame(int f) {
    Key("GAS", f < 220);
    Key("BRAKE", f >= 220);
    Key("HANDBRAKE", f >= 240 && f < 260);
    Key("STEER_LEFT", f >= 40 && f < 90);
    Key("STEER_RIGHT", f >= 120 && f < 170);
    Key("CHANGEGEAR", f == 60 || f == 180 || f == 250);
}

// After each step, as the game does for its current car: the sounds, which read the gear key.
void AfterStep(ge_Vehicle &car) { car.UpdateSounds(); }

// Drives one car; false, with the line printed, when it fails.
bool Drive(ge_Scene &scene, ge_Vehicle &car, ge_Track &track, ge_PhysicsWorld &world) {
    scene.currentVehicle = &car;
    scene.currentTrack = &track;
    car.track = &track;
    if (car.engine)
        car.engine->flags |= GE_ENGINE_AUTO_SHIFT;
    car.PlaceAtStart(0, 0);
    car.EnableBody(1);
    world.clock->Reset();
    world.clock->FollowTicks(kFps);
    world.ResetLapTimes();
    ge_ClearKeyState();
    ge_LatchKeyBindings();
    osi_ErrorLog("%s", kMark);
    for (int f = 0; f < kFrames; ++f) {
        KeysOfFrame(f);
        car.HandleInput();
        world.clock->CountTick();
        world.RunTick(car.stepClient);
        ge_LatchKeyBindings();
        ge_HudLine lines[GE_HUD_LINES];
        ge_VehicleHudLines(car, lines);
        if (const char *what = car.NotFinite()) {
            printf("failed %s: %s is not finite at frame %d\n", car.name, what, f);
            return false;
        }
        if (strcmp(osi_LastErrorLine(), kMark) != 0) {
            printf("failed %s: at frame %d: \"%s\"\n", car.name, f, osi_LastErrorLine());
            return false;
        }
    }
    return true;
}

void RunCase(const std::string &text) {
    ge_Scene &scene = ge_GetGame().world;
    ge_PhysicsWorld *world = new ge_PhysicsWorld;
    world->Init();
    world->clock->SetStep(5);
    ge_Track *track = MakeTrack();
    osi_ErrorLog("%s", "sweep: loading");
    if (!scene.Load(text.c_str(), 1)) {
        printf("refused %s\n", osi_LastErrorLine());
    } else {
        bool ok = true;
        for (ge_Vehicle *v = scene.vehicles.First(); v && ok; v = scene.vehicles.Next(v))
            ok = Drive(scene, *v, *track, *world);
        if (ok)
            printf("drove\n");
    }
    fflush(stdout);
    ge_ClearKeyState();
    scene.currentVehicle = nullptr;
    scene.currentTrack = nullptr;
    scene.vehicles.DeleteAll();
    scene.curves.DeleteAll();
    delete scene.environment;
    scene.environment = nullptr;
    delete track;
    delete world;
}

} // namespace

int main() {
    fuzz::QuietLogs();
    // The lines are read back as the last error line, which is kept only while the error log
    // is on; its file goes to a folder of the driver's own, removed at the end.
    char logs[] = "/tmp/veskar-sweep-XXXXXX";
    if (!mkdtemp(logs))
        return 2;
    osi_SetLogDirectory(logs);
    osi_EnableErrorLog(1);
    ge_PhysicsThread_Begin();
    ge_SetSceneReaders(&ge_GetGameReaders());
    ge_InitKeyBindings();
    ge_VehicleAfterStepHook = AfterStep;
    char header[32];
    std::string text;
    int result = 0;
    while (result == 0 && fgets(header, sizeof header, stdin)) {
        const long n = strtol(header, nullptr, 10);
        text.assign(n < 0 || n > (1 << 20) ? 0 : size_t(n), 0);
        if (n < 0 || n > (1 << 20) || (n && fread(&text[0], 1, size_t(n), stdin) != size_t(n)))
            result = 2;
        else
            RunCase(text);
    }
    ge_PhysicsThread_End();
    osi_EnableErrorLog(0);
    osi_SetLogDirectory(logs);
    rmdir(logs);
    return result;
}
