#pragma once
// What the key-track files share: finite stores and component access to float and vector keys,
// so one body of code serves both kinds.

#include "engine/bodies/key_track.h"

#include <cfloat>
#include <cmath>

namespace e3dTrackDetail {

// A double stored as a float that is always finite: NaN gives 0, values past the float range
// the largest float of their sign. Key data can hold any finite float, and sums and products
// of such values overflow a float; clamping where they are stored keeps NaN from ever
// arising downstream (inf - inf, 0 x inf).
inline float Finite(double v) {
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    if (v != v)
        return 0;
    return (float)v;
}

// Whole frames of a segment, as a float: truncation toward zero without an integer cast.
inline float WholeFrames(double frames) { return Finite(std::trunc(frames)); }

inline float &Component(e3dVector &v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

template <class Key> struct KeyAccess;

template <> struct KeyAccess<e3dFloatKey> {
    static const int kComponents = 1;
    static float &Value(e3dFloatKey &k, int) { return k.value; }
    static float &Incoming(e3dFloatKey &k, int) { return k.incoming; }
    static float &Outgoing(e3dFloatKey &k, int) { return k.outgoing; }
};

template <> struct KeyAccess<e3dVectorKey> {
    static const int kComponents = 3;
    static float &Value(e3dVectorKey &k, int i) { return Component(k.value, i); }
    static float &Incoming(e3dVectorKey &k, int i) { return Component(k.incoming, i); }
    static float &Outgoing(e3dVectorKey &k, int i) { return Component(k.outgoing, i); }
};

} // namespace e3dTrackDetail
