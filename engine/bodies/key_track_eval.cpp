#include "engine/bodies/key_track.h"
#include "engine/bodies/key_track_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace e3dTrackDetail;

namespace {

const double kTwoPi = 6.283185307179586;

// The part of the segment the clock has covered, at most 1. A one-frame segment holds its
// first key; a segment of no or negative length (keys out of time order) is already over.
double SegmentPart(float clock, float length) {
    if (length == 1)
        return 0;
    if (!(length > 0))
        return 1;
    double s = (double)clock / length;
    return s < 1 ? s : 1;
}

template <class Key> void CopyValue(Key &key, float *out) {
    for (int c = 0; c < KeyAccess<Key>::kComponents; c++)
        out[c] = KeyAccess<Key>::Value(key, c);
}

// The current key of a track, kept inside the array whatever its fields hold.
template <class Track> int CurrentKey(const Track &t) {
    return t.current >= 0 && t.current < t.keyCount ? t.current : t.keyCount - 1;
}

// Clock 0 at the start key; false when the track is empty or has one key (then nothing more
// is to be done: no key, or clock and length 0).
template <class Track> bool RewindToStart(Track &t, int &result) {
    result = t.keyCount > 0 && t.keys ? 1 : 0;
    if (!result)
        return false;
    t.clock = 0;
    if (t.keyCount == 1) {
        t.current = 0;
        t.length = 0;
        return false;
    }
    t.current = t.startKey >= 0 && t.startKey < t.keyCount ? t.startKey : 0;
    return true;
}

template <class Track> int RewindCurve(Track &t) {
    int result;
    if (!RewindToStart(t, result))
        return result;
    // A start key that is the last key has no segment after it.
    t.length = t.current < t.keyCount - 1
                   ? WholeFrames((double)t.keys[t.current + 1].frame - t.keys[t.current].frame)
                   : 0;
    return result;
}

template <class Track> void SetCurveFrame(Track &t, float frame) {
    if (t.keyCount < 2 || !t.keys)
        return;
    double f = (double)frame + t.startFrame;
    int last = t.keyCount - 1;
    int i = 0;
    t.clock = 0;
    if (f > 0) {
        double end = std::trunc((double)t.keys[last].frame);
        if (f > end)
            f = end;
        i = last - 1;
        while (i > 0 && t.keys[i].frame > f)
            i--;
        t.clock = Finite(f - t.keys[i].frame);
    }
    t.current = i;
    t.length = WholeFrames((double)t.keys[i + 1].frame - t.keys[i].frame);
}

// Float and vector evaluation. out holds one value per component. On reaching the last key
// the float form keeps a length of 1 and the vector form clears clock and length; either
// way every later evaluation gives the last key's value.
template <class Key, class Track>
int EvaluateCurve(Track &t, float *out, float step, bool floatForm) {
    using A = KeyAccess<Key>;
    const int n = t.keyCount;
    Key *k = t.keys;
    if (n < 2 || !k) {
        if (n == 1 && k)
            CopyValue(k[0], out);
        return 0;
    }
    int cur = CurrentKey(t);
    if (cur == n - 1) {
        if (!floatForm)
            t.clock = t.length = 0;
        CopyValue(k[n - 1], out);
        return 0;
    }
    if (t.clock >= t.length) {
        cur++;
        t.current = cur;
        t.clock = Finite((double)t.clock - t.length);
        if (cur == n - 1) {
            if (floatForm)
                t.length = 1;
            else
                t.clock = t.length = 0;
            CopyValue(k[n - 1], out);
            return 0;
        }
        t.length = WholeFrames((double)k[cur + 1].frame - k[cur].frame);
    }
    double s = SegmentPart(t.clock, t.length);
    t.clock = Finite((double)t.clock + step);
    double s2 = s * s, s3 = s2 * s;
    double h1 = 2 * s3 - 3 * s2 + 1, h2 = 3 * s2 - 2 * s3, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    for (int c = 0; c < A::kComponents; c++)
        out[c] = Finite(h1 * A::Value(k[cur], c) + h2 * A::Value(k[cur + 1], c) +
                        h3 * A::Outgoing(k[cur], c) + h4 * A::Incoming(k[cur + 1], c));
    return 1;
}

template <class Track> void FreeTrack(Track &t) {
    if (t.keys && !(t.flags & e3dTRACK_SHARED))
        std::free(t.keys);
    std::memset(&t, 0, sizeof t);
}

template <class Track> void ShareTrack(Track &to, const Track &from) {
    to = from;
    to.flags |= e3dTRACK_SHARED;
}

} // namespace

int e3dTrack_Rewind(e3dFloatTrack &track) { return RewindCurve(track); }

int e3dTrack_Rewind(e3dVectorTrack &track) { return RewindCurve(track); }

int e3dTrack_Rewind(e3dRotationTrack &track) {
    int result;
    if (!RewindToStart(track, result))
        return result;
    track.length = track.keys[track.current].length;
    e3dQuat_ToMatrix(track.lastOrientation, track.keys[track.current].absolute);
    return result;
}

void e3dTrack_SetFrame(e3dFloatTrack &track, float frame) { SetCurveFrame(track, frame); }

void e3dTrack_SetFrame(e3dVectorTrack &track, float frame) { SetCurveFrame(track, frame); }

void e3dTrack_Seek(e3dRotationTrack &track, int count) {
    e3dTrack_Rewind(track);
    e3dMatrix scratch;
    // Past the end nothing changes, so a large count stops there.
    for (int i = 0; i < count; i++) {
        if (!e3dTrack_EvaluateRotation(track, scratch, 1))
            break;
    }
}

int e3dTrack_Evaluate(e3dFloatTrack &track, float &out, float step) {
    float v = out;
    int r = EvaluateCurve<e3dFloatKey>(track, &v, step, true);
    out = v;
    if (r)
        track.lastValue = v;
    return r;
}

int e3dTrack_EvaluateVector(e3dVectorTrack &track, e3dVector &out, float step) {
    float v[3] = {out.x, out.y, out.z};
    int r = EvaluateCurve<e3dVectorKey>(track, v, step, false);
    out = {v[0], v[1], v[2]};
    if (r)
        track.lastValue = out;
    return r;
}

int e3dTrack_EvaluateRotation(e3dRotationTrack &track, e3dMatrix &out, float step) {
    const int n = track.keyCount;
    e3dRotationKey *k = track.keys;
    if (n <= 0 || !k) {
        out.SetIdentity();
        return 0;
    }
    if (n == 1) {
        e3dQuat_ToMatrix(out, k[0].absolute);
        return 0;
    }
    int cur = CurrentKey(track);
    if (cur == n - 1) {
        e3dQuat_ToMatrix(out, k[n - 1].absolute);
        track.lastOrientation = out;
        return 0;
    }
    if (track.clock >= track.length) {
        cur++;
        track.current = cur;
        track.clock = Finite((double)track.clock - track.length);
        track.length = k[cur].length;
        if (cur == n - 1) {
            track.length = 0;
            e3dQuat_ToMatrix(out, k[cur].absolute);
            track.lastOrientation = out;
            return 1;
        }
    }
    double s = SegmentPart(track.clock, track.length);
    const e3dRotationKey &a = k[cur], &b = k[cur + 1];
    float spins = Finite(std::trunc(((double)b.runningAngle - a.runningAngle) / kTwoPi));
    e3dQuat q1, q2, q;
    e3dQuat_Slerp(q1, a.absolute, b.absolute, spins, (float)s);
    e3dQuat_Slerp(q2, a.tangentB, b.tangentA, spins, (float)s);
    e3dQuat_Slerp(q, q1, q2, 0, (float)(2 * s * (1 - s)));
    e3dQuat_ToMatrix(out, q);
    track.clock = Finite((double)track.clock + step);
    if (track.clock >= track.length)
        track.lastOrientation = out;
    return 1;
}

void e3dTrack_Share(e3dFloatTrack &to, const e3dFloatTrack &from) { ShareTrack(to, from); }

void e3dTrack_Share(e3dVectorTrack &to, const e3dVectorTrack &from) { ShareTrack(to, from); }

void e3dTrack_Share(e3dRotationTrack &to, const e3dRotationTrack &from) { ShareTrack(to, from); }

void e3dTrack_Free(e3dFloatTrack &track) { FreeTrack(track); }

void e3dTrack_Free(e3dVectorTrack &track) { FreeTrack(track); }

void e3dTrack_Free(e3dRotationTrack &track) { FreeTrack(track); }
