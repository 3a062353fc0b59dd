/*
 * Moves a camera's source and target points by the keys held down in a 256-byte keyboard state.
 * The flying camera keeps its angles here between calls, rebuilds the source from them around the
 * target, then shifts both points together. The orbiting camera keeps no angles: it turns and
 * stretches the offset between the points it is given. Both read the global speed and step, which
 * must be set beforehand, and both may change the speed. Movement is per call, not per unit of
 * time, and null keys leave everything as it was.
 */
#include "engine/dispatch/dispatch_fly.h"

#include "base/core/matrix.h"
#include "engine/dispatch/dispatch.h"
#include "platform/input/input.h"

namespace {

// In degrees, kept from call to call and shared by every camera that e3dFlyCamera moves.
float flyYaw, flyPitch;

constexpr float DegToRad = 3.14159265358979323846f / 180.0f;

// DirectInput marks a key that is down with the high bit of its byte.
bool Down(const std::uint8_t *keys, int code) { return (keys[code] & 0x80) != 0; }

// p += d * factor for both points.
void MoveBoth(e3dVector &a, e3dVector &b, const e3dVector &d, float factor) {
    e3dVector step;
    d.Scale(step, factor);
    a.AddAssign(step);
    b.AddAssign(step);
}

void ChangeSpeed(const std::uint8_t *keys) {
    if (Down(keys, input::DIK_PRIOR))
        e3dFlySpeed += 0.2f;
    if (Down(keys, input::DIK_NEXT))
        e3dFlySpeed -= 0.2f;
}

} // namespace

void e3dFlyCamera_Reset() { flyYaw = flyPitch = 0.0f; }

void e3dFlyCamera(e3dVector &source, e3dVector &target, const std::uint8_t *keys) {
    if (!keys)
        return;
    float f = 0.0f, s = 0.0f;
    // With Q and A both down, A wins because it overwrites the value; W and E below cancel each
    // other out.
    if (Down(keys, input::DIK_Q))
        f = e3dFlyStep;
    if (Down(keys, input::DIK_A))
        f = -e3dFlyStep;
    if (Down(keys, input::DIK_W))
        s = e3dFlyStep;
    if (Down(keys, input::DIK_E))
        s = s - e3dFlyStep;
    if (Down(keys, input::DIK_G))
        flyYaw += 5.0f;
    if (Down(keys, input::DIK_H))
        flyYaw -= 5.0f;
    if (Down(keys, input::DIK_U))
        flyPitch += 5.0f;
    if (Down(keys, input::DIK_J))
        flyPitch -= 5.0f;
    // The arrow keys turn in proportion to the speed: at speed 7 it is one degree per call. The
    // letter keys turn by a fixed 5 degrees.
    if (Down(keys, input::DIK_DOWN))
        flyPitch += e3dFlySpeed / 7.0f;
    if (Down(keys, input::DIK_UP))
        flyPitch -= e3dFlySpeed / 7.0f;
    if (Down(keys, input::DIK_LEFT))
        flyYaw -= e3dFlySpeed / 7.0f;
    if (Down(keys, input::DIK_RIGHT))
        flyYaw += e3dFlySpeed / 7.0f;
    // Called after the turns and before the moves, so a speed change affects this call's moves but
    // not its arrow turns.
    ChangeSpeed(keys);
    // The limit of 80 degrees keeps the view off the vertical. Looking straight up or down, the
    // cross product with the down vector below would be zero and give no sideways direction.
    if (flyPitch < -80.0f)
        flyPitch = -80.0f;
    if (flyPitch > 80.0f)
        flyPitch = 80.0f;

    e3dMatrix r;
    r.SetEuler(flyPitch * DegToRad, flyYaw * DegToRad, 0.0f);
    // The target is the fixed point of the turn: the source is placed 1000 units from it on every
    // call, whatever their distance was before.
    e3dVector ahead = {0.0f, 0.0f, -1000.0f};
    ahead.Transform(ahead, r);
    source.Add(target, ahead);

    e3dVector d;
    // A unit vector from source to target, so the distance moved is speed times step: speed 2 and
    // step 5 give 10 units.
    target.Sub(d, source).Normalize(d);
    MoveBoth(source, target, d, e3dFlySpeed * f);

    e3dVector side, down = {0.0f, -1000.0f, 0.0f};
    // The cross product is at right angles to the view and to the vertical, so sideways moves stay
    // level. Normalizing removes the length of both factors.
    target.Sub(side, source).Cross(side, down).Normalize(side);
    MoveBoth(source, target, side, -e3dFlySpeed * s);
}

void e3dOrbitCamera(e3dVector &source, e3dVector &target, const std::uint8_t *keys) {
    if (!keys)
        return;
    float rise1 = 0.0f, rise2 = 0.0f, turn = 0.0f, dolly = 0.0f;
    if (Down(keys, input::DIK_Q))
        rise1 = e3dFlyStep;
    if (Down(keys, input::DIK_A))
        rise1 = -e3dFlyStep;
    if (Down(keys, input::DIK_W))
        rise2 = e3dFlyStep;
    if (Down(keys, input::DIK_E))
        rise2 = rise2 - e3dFlyStep;
    if (Down(keys, input::DIK_G))
        turn = e3dFlySpeed * 0.1f;
    if (Down(keys, input::DIK_H))
        turn = turn - e3dFlySpeed * 0.1f;
    // Brings the source level with the target before this call's height changes are added.
    if (Down(keys, input::DIK_U))
        source.y = target.y;
    if (Down(keys, input::DIK_DOWN))
        dolly = e3dFlyStep;
    if (Down(keys, input::DIK_UP))
        dolly = dolly - e3dFlyStep;
    // The arrows replace the turn from G and H with a fixed degree per call, independent of the
    // speed. Right wins over left.
    if (Down(keys, input::DIK_LEFT))
        turn = 1.0f;
    if (Down(keys, input::DIK_RIGHT))
        turn = -1.0f;
    ChangeSpeed(keys);

    // The heights change first, so the turn and the dolly below work on the new offset.
    source.y = float(double(source.y) + double(rise1) * e3dFlySpeed);
    target.y = float(double(target.y) + double(rise2) * e3dFlySpeed);

    e3dMatrix r;
    r.SetEuler(0.0f, turn * DegToRad, 0.0f);
    e3dVector v;
    // Only the offset from the target is turned, and only about the vertical axis, so the distance
    // and the height difference stay the same.
    source.Sub(v, target).Transform(v, r);
    target.Add(source, v);

    e3dVector away;
    // Points from the target to the source. At a positive speed and step, the down key therefore
    // moves the source away and the up key brings it closer, while the target stays put.
    source.Sub(away, target).Normalize(away);
    e3dVector step;
    away.Scale(step, dolly * e3dFlySpeed);
    source.AddAssign(step);
}
