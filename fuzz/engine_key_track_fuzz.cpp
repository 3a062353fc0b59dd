// Feeds arbitrary bytes to the binary track readers as a node's key data: tracks one after
// another, each rewound, moved and evaluated. Every value must come out finite.
#include "engine/bodies/key_track.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// A NaN or an infinity aborts the process, which the fuzzer reports as a crash.
void Check(float v) {
    if (!std::isfinite(v))
        std::abort();
}

void Check(const e3dVector &v) {
    Check(v.x);
    Check(v.y);
    Check(v.z);
}

void Check(const e3dMatrix &m) {
    for (float f : m.m)
        Check(f);
}

// Steps with fractions, as the body update gives them.
const float kSteps[] = {1, 0.25f, 2.5f, 1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes are settings: the low bit of one chooses relative keys, the other gives
    // a start frame from 0 to 15. Track data begins at the third byte.
    int relative = data[0] & 1;
    int startFrame = data[1] % 16;
    e3dByteCursor in = {data + 2, size - 2, 0};
    // Tracks 0, 3 and 6 are vectors, 1, 4 and 7 floats, 2 and 5 rotations. They share one cursor,
    // so each starts where the last one stopped, and the first that cannot be read ends the input.
    for (int n = 0; n < 8; n++) {
        int kind = n % 3;
        if (kind == 0) {
            e3dVectorTrack t = {};
            if (!e3dTrack_ReadVector(t, in, relative, startFrame, 100))
                break;
            e3dVector v = {0, 0, 0};
            e3dTrack_Rewind(t);
            // Four steps add up to 4.75, so the forty steps advance 47.5 in all.
            for (int i = 0; i < 40; i++) {
                e3dTrack_EvaluateVector(t, v, kSteps[i % 4]);
                Check(v);
            }
            // Gives -3, 18 and 39 for the three vector tracks, so a frame below zero is tried too.
            e3dTrack_SetFrame(t, (float)(n * 7 - 3));
            e3dTrack_EvaluateVector(t, v, 1);
            Check(v);
            Check(t.direction);
            Check(t.travelLength);
            e3dTrack_Free(t);
        } else if (kind == 1) {
            e3dFloatTrack t = {}, shared = {};
            if (!e3dTrack_ReadFloat(t, in, relative, startFrame, 100))
                break;
            // The sharing track is played while t keeps its own position for the jump below; both
            // are freed, the sharing one first.
            e3dTrack_Share(shared, t);
            float v = 0;
            e3dTrack_Rewind(shared);
            for (int i = 0; i < 40; i++) {
                e3dTrack_Evaluate(shared, v, kSteps[i % 4]);
                Check(v);
            }
            e3dTrack_SetFrame(t, 1e9f);
            e3dTrack_Evaluate(t, v, 1);
            Check(v);
            e3dTrack_Free(shared);
            e3dTrack_Free(t);
        } else {
            e3dRotationTrack t = {};
            if (!e3dTrack_ReadRotation(t, in, startFrame, 100))
                break;
            e3dMatrix m;
            e3dTrack_Rewind(t);
            for (int i = 0; i < 40; i++) {
                e3dTrack_EvaluateRotation(t, m, kSteps[i % 4]);
                Check(m);
            }
            e3dTrack_Seek(t, 1000000);
            Check(t.lastOrientation);
            Check(t.startOrientation);
            e3dTrack_Free(t);
        }
    }
    return 0;
}
