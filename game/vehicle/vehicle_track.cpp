// The car against its track: wheel rays, the body's contacts, grid and pit places, gates.

#include "game/vehicle/vehicle.h"

#include "game/vehicle/rigid_body.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"
#include "game/world/scene.h"

using namespace car;

namespace car {

bool CastWheelRay(ge_Track *, const e3dVector &, const e3dVector &, ge_WheelGround &) {
    return false;
}

ge_Track *FindTrack(ge_Scene &, const char *) { return nullptr; }

} // namespace car

void ge_Vehicle::TestGate() {}

void ge_Vehicle::PlaceAtNearestPit() {}

void ge_Vehicle::PlaceAtStart(int32_t, int32_t) {}

void ge_CarBody::CollideTrack() {}

int32_t ge_CarBody::OnTrackTriangle(const e3dVector &, const e3dVector &, const e3dVector &) {
    return 1;
}
