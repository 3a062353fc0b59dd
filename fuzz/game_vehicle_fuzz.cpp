// Vehicle blocks on arbitrary text against a physics world of their own: each block the game's
// reader accepts is placed on a small track and stepped, so that no value read reaches the
// dynamics library in a form it aborts on, also through the body's contacts with the track.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/game_seams.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/track.h"
#include "game/vehicle/triangle_tree.h"
#include "game/vehicle/vehicle.h"
#include "game_fuzz.h"
#include "vehicle_ground.h"

#include <cstddef>
#include <cstdint>

namespace {

// A flat ground 40 m across in squares of 5 m and a wall facing the cars, half a metre behind
// the front of their boxes where they start (the place is the box's front end): the wheels roll
// on the ground, the body meets the wall, and a big body meets more triangles than the contacts
// it keeps in a step.
void BuildTrack(ge_Track &track) {
    track.tree = new ge_TriangleTree;
    fuzz::AddFlatGround(*track.tree, 40, 8);
    const float wall[4][3] = {{-5, -1, -0.5f}, {-5, 3, -0.5f}, {5, -1, -0.5f}, {5, 3, -0.5f}};
    track.tree->AddTriangle(wall[0], wall[1], wall[2], nullptr);
    track.tree->AddTriangle(wall[2], wall[1], wall[3], nullptr);
    track.tree->Build();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        ge_PhysicsThread_Begin();
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    ge_Scene &scene = ge_GetGame().world;
    ge_PhysicsWorld *world = new ge_PhysicsWorld;
    world->Init();
    world->clock->SetStep(5);

    // A torque curve that the blocks can name.
    e3dTokenStream curve;
    curve.OpenString("{ Points: 3 0 0.5 0 3000 1 0 8000 0.6 0 }", -1);
    ge_Curve_ReadBlock(scene, curve, "T");
    curve.Close();

    e3dTokenStream s;
    fuzz::OpenText(s, data, size);
    for (int block = 0; block < 4 && !s.AtEnd(); ++block)
        if (!ge_GetGameReaders().ReadVehicle(scene, s, block % 2 ? "A" : "B"))
            break;
    s.Close();

    ge_Track track("T");
    BuildTrack(track);
    const float place[6] = {0, 0, 0, 0, 0, 1};
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = scene.vehicles.Next(v)) {
        v->track = &track;
        v->PlaceAt(place);
        for (int i = 0; i < 20; ++i) {
            v->SetControls(300 * (i % 3) - 300, 1000, i > 10 ? 500 : 0, 1000);
            v->Step();
            world->StepDynamics();
            v->PostStep();
            world->clock->Advance(world->clock->stepMs);
        }
    }
    scene.vehicles.DeleteAll();
    scene.curves.DeleteAll();
    delete world;
    return 0;
}
