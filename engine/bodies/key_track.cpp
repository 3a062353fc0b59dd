#include "engine/bodies/key_track.h"

#include "base/core/osi_log.h"
#include "engine/bodies/key_track_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace e3dTrackDetail;

namespace {

// A full turn less 1e-6: running angles further apart than this are more than a turn apart.
const double kFullTurn = 6.283184307179586;

std::uint32_t Le32(const std::uint8_t *p) {
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}

float LeFloat(const std::uint8_t *p) {
    std::uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// One key as read: frame, tension, continuity, bias (0 in the short form) and its values.
struct RawKey {
    float frame, tension, continuity, bias;
    float value[4];
};

// Decodes key number i of a track whose keys carry values numbers each. False when a number
// is not finite: such keys would turn every later sum into NaN.
bool DecodeKey(const std::uint8_t *p, bool full, int values, RawKey &key) {
    float f[8];
    int n = (full ? 4 : 1) + values;
    for (int j = 0; j < n; j++) {
        f[j] = LeFloat(p + 4 * j);
        if (!std::isfinite(f[j]))
            return false;
    }
    key.frame = f[0];
    key.tension = full ? f[1] : 0;
    key.continuity = full ? f[2] : 0;
    key.bias = full ? f[3] : 0;
    for (int j = 0; j < values; j++)
        key.value[j] = f[(full ? 4 : 1) + j];
    return true;
}

// Checks count keys of (4 or 1) + values floats against the data and allocates the array.
// Null, with nothing allocated, when they do not fit or memory runs out.
template <class Key>
Key *AllocateKeys(std::uint32_t form, std::int32_t count, const std::uint8_t *data,
                  std::size_t size, int values, std::size_t &bytes) {
    if (count <= 0 || !data)
        return nullptr;
    std::size_t keyBytes = 4u * (std::size_t)((form ? 4 : 1) + values);
    if ((std::size_t)count > size / keyBytes) {
        osi_ErrorLog("Track: %d keys need %zu bytes, only %zu left", (int)count,
                     (std::size_t)count * keyBytes, size);
        return nullptr;
    }
    bytes = (std::size_t)count * keyBytes;
    Key *keys = (Key *)std::calloc((std::size_t)count, sizeof(Key));
    if (!keys)
        osi_ErrorLog("Track: no memory for %d keys", (int)count);
    return keys;
}

// Allocates and decodes the keys; store takes each key's frame and values. Null, with
// nothing allocated, on any failure.
template <class Key, class Store>
Key *DecodeKeys(std::uint32_t form, std::int32_t count, const std::uint8_t *data, std::size_t size,
                int values, std::size_t &bytes, Store store) {
    Key *keys = AllocateKeys<Key>(form, count, data, size, values, bytes);
    if (!keys)
        return nullptr;
    std::size_t keyBytes = bytes / (std::size_t)count;
    for (int i = 0; i < count; i++) {
        RawKey raw;
        if (!DecodeKey(data + keyBytes * (std::size_t)i, form != 0, values, raw)) {
            osi_ErrorLog("Track: key %d holds a number that is not finite", i);
            std::free(keys);
            return nullptr;
        }
        keys[i].tension = raw.tension;
        keys[i].continuity = raw.continuity;
        keys[i].bias = raw.bias;
        store(keys[i], raw);
    }
    return keys;
}

// Keys out of time order make segments of no or negative length; evaluation steps over
// them, and the log says why a track jumps.
template <class Key> void WarnOrder(const Key *keys, float Key::*frame, int count) {
    for (int i = 1; i < count; i++) {
        float a = keys[i - 1].*frame, b = keys[i].*frame;
        if (b < a) {
            osi_WarningLog("Track: key %d at frame %g comes before key %d at frame %g", i,
                           (double)b, i - 1, (double)a);
            return;
        }
    }
}

// The track takes the decoded keys.
template <class Track, class Key>
void Adopt(Track &track, Key *keys, float Key::*frame, int count, int startFrame) {
    WarnOrder(keys, frame, count);
    track.keyCount = count;
    track.keys = keys;
    track.startFrame = startFrame;
}

// The Kochanek-Bartels tangents of one component of float or vector keys.
template <class Key> void ComputeTangents(Key *k, int n) {
    using A = KeyAccess<Key>;
    if (n < 2)
        return;
    for (int c = 0; c < A::kComponents; c++) {
        if (n == 2) {
            double d = (double)A::Value(k[1], c) - A::Value(k[0], c);
            A::Outgoing(k[0], c) = Finite(d * (1.0 - k[0].tension));
            A::Incoming(k[1], c) = Finite(d * (1.0 - k[1].tension));
            continue;
        }
        for (int i = 1; i < n - 1; i++) {
            double span = (double)k[i + 1].frame - k[i - 1].frame;
            // Keys on one frame have no spacing to weigh by: treat them as evenly spaced.
            double u = span != 0 ? 2 * ((double)k[i].frame - k[i - 1].frame) / span : 1;
            double v = span != 0 ? 2 * ((double)k[i + 1].frame - k[i].frame) / span : 1;
            double t = k[i].tension, cc = k[i].continuity, b = k[i].bias;
            double ac = std::fabs(cc);
            u = ac + u - ac * u;
            v = ac + v - ac * v;
            double dIn = (double)A::Value(k[i], c) - A::Value(k[i - 1], c);
            double dOut = (double)A::Value(k[i + 1], c) - A::Value(k[i], c);
            double in = u * ((1 - t) * (1 - cc) * (1 + b) / 2 * dIn +
                             (1 - t) * (1 + cc) * (1 - b) / 2 * dOut);
            double out = v * ((1 - t) * (1 + cc) * (1 + b) / 2 * dIn +
                              (1 - t) * (1 - cc) * (1 - b) / 2 * dOut);
            A::Incoming(k[i], c) = Finite(in);
            A::Outgoing(k[i], c) = Finite(out);
        }
        // The end keys: the curve through three keys, with its slope weighed by the spacing.
        {
            double p0 = A::Value(k[0], c), p1 = A::Value(k[1], c), p2 = A::Value(k[2], c);
            double d = p2 - p0, h = d / 2;
            double span = (double)k[2].frame - k[0].frame;
            double part = span != 0 ? ((double)k[1].frame - k[0].frame) / (2 * span) : 0.25;
            A::Outgoing(k[0], c) =
                Finite((1.0 - k[0].tension) * (h + d * (0.25 - part) + 1.5 * (p1 - p0 - h)));
        }
        {
            Key &kk = k[n - 3], &kl = k[n - 2], &km = k[n - 1];
            double pk = A::Value(kk, c), pl = A::Value(kl, c), pm = A::Value(km, c);
            double d = pm - pk, h = d / 2;
            double span = (double)km.frame - kk.frame;
            double part = span != 0 ? ((double)km.frame - kl.frame) / (2 * span) : 0.25;
            A::Incoming(km, c) =
                Finite((1.0 - km.tension) * (h + d * (0.25 - part) + 1.5 * (pm - pl - h)));
        }
    }
}

// Steps shared by float and vector tracks: keys decoded, start key found. Null on failure.
template <class Key, class Track>
const std::uint8_t *BuildKeys(Track &track, std::uint32_t form, std::int32_t count,
                              const std::uint8_t *data, std::size_t size, int startFrame,
                              bool findStart) {
    using A = KeyAccess<Key>;
    e3dTrack_Free(track);
    std::size_t bytes = 0;
    Key *keys = DecodeKeys<Key>(form, count, data, size, A::kComponents, bytes,
                                [](Key &key, const RawKey &raw) {
                                    key.frame = raw.frame;
                                    for (int c = 0; c < A::kComponents; c++)
                                        A::Value(key, c) = raw.value[c];
                                });
    if (!keys)
        return nullptr;
    Adopt(track, keys, &Key::frame, count, startFrame);
    if (findStart) {
        for (int i = 0; i < count; i++) {
            if (keys[i].frame == (float)startFrame)
                track.startKey = i;
        }
    }
    return data + bytes;
}

// The tangent quaternions of key k with neighbours p and n (either may be null).
void RotationTangents(const e3dRotationKey *p, e3dRotationKey &k, const e3dRotationKey *n) {
    e3dQuat gIn = {0, 0, 0, 0}, gOut = {0, 0, 0, 0};
    if (p) {
        if (std::fabs((double)k.runningAngle - p->runningAngle) > kFullTurn) {
            e3dQuat_Log(gIn, {k.axis.x, k.axis.y, k.axis.z, 0});
        } else {
            e3dQuat prev = p->absolute;
            if (e3dQuat_Dot(prev, k.absolute) < 0)
                e3dQuat_NormConjugate(prev, prev);
            e3dQuat_LogRatio(gIn, prev, k.absolute);
        }
    }
    if (n) {
        if (std::fabs((double)n->runningAngle - k.runningAngle) > kFullTurn) {
            e3dQuat_Log(gOut, {n->axis.x, n->axis.y, n->axis.z, 0});
        } else {
            e3dQuat next = n->absolute;
            if (e3dQuat_Dot(next, k.absolute) < 0)
                e3dQuat_NormConjugate(next, next);
            e3dQuat_LogRatio(gOut, k.absolute, next);
        }
    }
    if (!p)
        gIn = gOut;
    if (!n)
        gOut = gIn;

    double t = k.tension, c = k.continuity, b = k.bias, ac = std::fabs(c);
    double fp = 1, fn = 1;
    if (p && n) {
        double avg = ((double)p->length + k.length) / 2;
        if (avg != 0) {
            double rp = p->length / avg, rn = k.length / avg;
            fp = ac + rp - ac * rp;
            fn = ac + rn - ac * rn;
        }
    }
    double tm = (1 - t) / 2, cm = 1 - c, cp = 2 - cm, bm = 1 - b, bp = 2 - bm;
    double ksm = 1 - tm * cm * bp * fp;
    double ksp = -tm * cp * bm * fp;
    double kdm = tm * cp * bp * fn;
    double kdp = tm * cm * bm * fn - 1;
    e3dQuat argA = {Finite(0.5 * (kdm * gIn.x + kdp * gOut.x)),
                    Finite(0.5 * (kdm * gIn.y + kdp * gOut.y)),
                    Finite(0.5 * (kdm * gIn.z + kdp * gOut.z)), 0};
    e3dQuat argB = {Finite(0.5 * (ksm * gIn.x + ksp * gOut.x)),
                    Finite(0.5 * (ksm * gIn.y + ksp * gOut.y)),
                    Finite(0.5 * (ksm * gIn.z + ksp * gOut.z)), 0};
    e3dQuat qa, qb;
    e3dQuat_Exp(qa, argA);
    e3dQuat_Exp(qb, argB);
    e3dQuat_Multiply(k.tangentA, k.absolute, qa);
    e3dQuat_Multiply(k.tangentB, k.absolute, qb);
}

// A turn is about a direction: an axis that is not of unit length is made so, keeping every
// key quaternion a unit one (products of longer ones grow without bound). Unit axes as the
// tools write them pass unchanged; a zero axis stays zero and its key turns nothing.
void MakeUnitAxis(e3dVector &axis) {
    double s2 = (double)axis.x * axis.x + (double)axis.y * axis.y + (double)axis.z * axis.z;
    if (std::fabs(s2 - 1) <= 1e-3 || s2 == 0)
        return;
    double k = 1 / std::sqrt(s2);
    axis = {(float)(axis.x * k), (float)(axis.y * k), (float)(axis.z * k)};
}

template <class Track, class Builder>
bool ReadTrack(Track &track, e3dByteCursor &in, Builder build) {
    std::size_t at = in.pos;
    std::uint32_t form;
    std::int32_t count;
    if (!in.ReadU32(form) || !in.ReadI32(count)) {
        in.pos = at;
        e3dTrack_Free(track);
        osi_ErrorLog("Track: form word and key count run past the data");
        return false;
    }
    if (count == 0) {
        // No keys: the track is empty, and the data goes on after the two words.
        e3dTrack_Free(track);
        return true;
    }
    if (count < 0) {
        in.pos = at;
        e3dTrack_Free(track);
        osi_ErrorLog("Track: negative key count %d", (int)count);
        return false;
    }
    const std::uint8_t *end = build(track, form, count, in.Here(), in.Remaining());
    if (!end) {
        in.pos = at;
        return false;
    }
    in.pos = (std::size_t)(end - in.data);
    return true;
}

// The builder of a float or vector track with the reader's settings bound.
template <class Track> struct CurveBuilder {
    const std::uint8_t *(*build)(Track &, std::uint32_t, std::int32_t, const std::uint8_t *,
                                 std::size_t, int, int, int);
    int relative, startFrame, endFrame;

    const std::uint8_t *operator()(Track &t, std::uint32_t form, std::int32_t count,
                                   const std::uint8_t *data, std::size_t size) const {
        return build(t, form, count, data, size, relative, startFrame, endFrame);
    }
};

} // namespace

bool e3dByteCursor::Skip(std::size_t n) {
    if (Remaining() < n)
        return false;
    pos += n;
    return true;
}

bool e3dByteCursor::ReadU32(std::uint32_t &v) {
    if (Remaining() < 4)
        return false;
    v = Le32(data + pos);
    pos += 4;
    return true;
}

bool e3dByteCursor::ReadI32(std::int32_t &v) {
    std::uint32_t u;
    if (!ReadU32(u))
        return false;
    v = (std::int32_t)u;
    return true;
}

bool e3dByteCursor::ReadF32(float &v) {
    if (Remaining() < 4)
        return false;
    v = LeFloat(data + pos);
    pos += 4;
    return true;
}

const std::uint8_t *e3dTrack_BuildFloat(e3dFloatTrack &track, std::uint32_t form,
                                        std::int32_t count, const std::uint8_t *data,
                                        std::size_t size, int, int startFrame, int) {
    const std::uint8_t *end =
        BuildKeys<e3dFloatKey>(track, form, count, data, size, startFrame, true);
    if (!end)
        return nullptr;
    e3dFloatKey *k = track.keys;
    track.valueChange = Finite((double)k[count - 1].value - k[0].value);
    ComputeTangents(k, count);
    return end;
}

const std::uint8_t *e3dTrack_BuildVector(e3dVectorTrack &track, std::uint32_t form,
                                         std::int32_t count, const std::uint8_t *data,
                                         std::size_t size, int relative, int startFrame, int) {
    // Short keys find their start key only when read relative.
    bool findStart = form != 0 || relative;
    const std::uint8_t *end =
        BuildKeys<e3dVectorKey>(track, form, count, data, size, startFrame, findStart);
    if (!end)
        return nullptr;
    e3dVectorKey *k = track.keys;
    track.firstValue = k[0].value;
    if (relative) {
        e3dVector origin = k[track.startKey].value;
        for (int i = 0; i < count; i++) {
            e3dVector &v = k[i].value;
            v = {Finite((double)v.x - origin.x), Finite((double)v.y - origin.y),
                 Finite((double)v.z - origin.z)};
        }
    }
    e3dVector travel = {Finite((double)k[count - 1].value.x - k[0].value.x),
                        Finite((double)k[count - 1].value.y - k[0].value.y),
                        Finite((double)k[count - 1].value.z - k[0].value.z)};
    track.travelLength = Finite(k[count - 1].value.Distance(k[0].value));
    travel.Normalize(track.direction);
    ComputeTangents(k, count);
    return end;
}

const std::uint8_t *e3dTrack_BuildRotation(e3dRotationTrack &track, std::uint32_t form,
                                           std::int32_t count, const std::uint8_t *data,
                                           std::size_t size, int startFrame, int) {
    e3dTrack_Free(track);
    std::size_t bytes = 0;
    // The turn angle waits in the running-angle field until the preparation below.
    e3dRotationKey *k = DecodeKeys<e3dRotationKey>(
        form, count, data, size, 4, bytes, [](e3dRotationKey &key, const RawKey &raw) {
            key.length = raw.frame;
            key.axis = {raw.value[0], raw.value[1], raw.value[2]};
            key.runningAngle = raw.value[3];
            MakeUnitAxis(key.axis);
        });
    if (!k)
        return nullptr;
    Adopt(track, k, &e3dRotationKey::length, count, startFrame);

    // Frames become segment lengths; the last key holds the start key's.
    for (int i = 0; i < count - 1; i++) {
        if (k[i].length == (float)startFrame)
            track.startKey = i;
        k[i].length = WholeFrames((double)k[i + 1].length - k[i].length);
    }
    k[count - 1].length = count > 1 ? k[track.startKey].length : 0;

    // Each key turns the orientation before it: about the negated axis, as the tools write it.
    e3dQuat accumulated = {0, 0, 0, 1};
    double running = 0;
    for (int i = 0; i < count; i++) {
        float angle = k[i].runningAngle;
        e3dQuat turn = {0, 0, 0, 1};
        e3dVector axis;
        k[i].axis.Negate(axis);
        if (axis.x != 0 || axis.y != 0 || axis.z != 0)
            e3dQuat_FromAxisAngle(turn, axis, angle);
        running += std::trunc((double)angle);
        k[i].runningAngle = Finite(running);
        e3dQuat_Multiply(accumulated, turn, accumulated);
        k[i].absolute = accumulated;
    }

    if (count == 2) {
        RotationTangents(nullptr, k[0], &k[1]);
        RotationTangents(&k[0], k[1], nullptr);
    } else if (count > 2) {
        for (int i = 1; i < count - 1; i++)
            RotationTangents(&k[i - 1], k[i], &k[i + 1]);
        RotationTangents(nullptr, k[0], &k[1]);
        RotationTangents(&k[count - 2], k[count - 1], nullptr);
    }
    e3dQuat_ToMatrix(track.startOrientation, k[track.startKey].absolute);
    return data + bytes;
}

bool e3dTrack_ReadFloat(e3dFloatTrack &track, e3dByteCursor &in, int relative, int startFrame,
                        int endFrame) {
    return ReadTrack(
        track, in,
        CurveBuilder<e3dFloatTrack>{e3dTrack_BuildFloat, relative, startFrame, endFrame});
}

bool e3dTrack_ReadVector(e3dVectorTrack &track, e3dByteCursor &in, int relative, int startFrame,
                         int endFrame) {
    return ReadTrack(
        track, in,
        CurveBuilder<e3dVectorTrack>{e3dTrack_BuildVector, relative, startFrame, endFrame});
}

bool e3dTrack_ReadRotation(e3dRotationTrack &track, e3dByteCursor &in, int startFrame,
                           int endFrame) {
    return ReadTrack(track, in,
                     [&](e3dRotationTrack &t, std::uint32_t form, std::int32_t count,
                         const std::uint8_t *data, std::size_t size) {
                         return e3dTrack_BuildRotation(t, form, count, data, size, startFrame,
                                                       endFrame);
                     });
}
