#pragma once
// Key-frame tracks of body nodes: float tracks (a camera's field of view and roll, a light's
// spot values), vector tracks (positions, scales, colours) and rotation tracks (orientations).
// All three are Kochanek-Bartels splines with tension, continuity and bias per key, evaluated
// as cubic Hermite curves; rotations are quaternions joined by spherical quadrangle
// interpolation. A track is evaluated incrementally: each evaluation gives the value at the
// track's clock, then moves the clock on by the step it is given. Keys are built once, with
// their tangents; evaluation allocates nothing.
//
// A track whose bytes are all zero is empty. A track owns its key array unless it is marked
// shared (e3dTRACK_SHARED), when another track owns it. Tracks belong to one body at a time;
// nothing here takes a lock. Frames, clocks and steps are in frames; angles in radians.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "engine/core/quat.h"

#include <cstddef>
#include <cstdint>

// Track flags.
enum {
    // The key array belongs to another track and is not freed through this one.
    e3dTRACK_SHARED = 0x1,
};

struct e3dFloatKey {
    float frame;
    float tension, continuity, bias;
    float value;
    float incoming, outgoing; // tangents
};

struct e3dVectorKey {
    float frame;
    float tension, continuity, bias;
    e3dVector value;
    e3dVector incoming, outgoing; // tangents
};

struct e3dRotationKey {
    float length; // frames to the next key; the last key holds the start key's
    float tension, continuity, bias;
    e3dVector axis;     // turn of this key relative to the key before it
    float runningAngle; // sum of the whole radians of the turns up to this key
    e3dQuat absolute;   // orientation at this key
    e3dQuat tangentA, tangentB;
};

struct e3dFloatTrack {
    int keyCount;
    int flags;
    e3dFloatKey *keys;
    float clock;       // frames since the current key
    float length;      // frames from the current key to the next, a whole number
    int current;       // index of the current key
    float valueChange; // last key value - first key value
    float lastValue;   // last value evaluated
    int startKey;
    int startFrame;
};

struct e3dVectorTrack {
    int keyCount;
    int flags;
    e3dVectorKey *keys;
    float clock;
    float length;
    int current;
    float travelLength;   // distance from the first to the last key value
    e3dVector firstValue; // key 0's value as read (before a relative track is shifted)
    e3dVector direction;  // unit direction from the first to the last key value, or zero
    e3dVector lastValue;
    int startKey;
    int startFrame;
};

struct e3dRotationTrack {
    int keyCount;
    int flags;
    e3dRotationKey *keys;
    float clock;
    float length;
    int current;
    e3dMatrix startOrientation; // orientation of the start key
    e3dMatrix lastOrientation;  // orientation at the end of the last segment evaluated
    int startKey;
    int startFrame;
};

// A bounded little-endian reader over a byte span, for the binary key data of body nodes.
// Reads fail, leaving the position alone, when fewer bytes remain than they need.
struct e3dByteCursor {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;

    std::size_t Remaining() const { return pos <= size ? size - pos : 0; }
    const std::uint8_t *Here() const { return data + pos; }
    bool Skip(std::size_t n);
    bool ReadU32(std::uint32_t &v);
    bool ReadI32(std::int32_t &v);
    bool ReadF32(float &v);
};

// Form words of the binary track: any non-zero word means full keys with tension, continuity
// and bias; 0 means short keys, which get all three 0.
enum {
    e3dTRACK_FORM_SHORT = 0,
    e3dTRACK_FORM_FULL = 1,
};

// Build a track from count keys of the given form at data (size bytes available): float keys
// are {frame, value}, vector keys {frame, x, y, z}, rotation keys {frame, axis x, y, z, angle},
// each with tension, continuity and bias after the frame in the full form; 32-bit
// little-endian IEEE floats. A rotation key turns the orientation of the key before it.
// relative (vector tracks only): the value at the start frame is subtracted from every key.
// The track is emptied (its keys freed unless shared) first. Returns the position after the
// keys; null, with the track left empty, when count is 0 or less, data is null, the keys run
// past size, a number is not finite or memory runs out (a line in the error log for the
// last three). endFrame is accepted for the callers' symmetry and not used.
const std::uint8_t *e3dTrack_BuildFloat(e3dFloatTrack &track, std::uint32_t form,
                                        std::int32_t count, const std::uint8_t *data,
                                        std::size_t size, int relative, int startFrame,
                                        int endFrame);
const std::uint8_t *e3dTrack_BuildVector(e3dVectorTrack &track, std::uint32_t form,
                                         std::int32_t count, const std::uint8_t *data,
                                         std::size_t size, int relative, int startFrame,
                                         int endFrame);
const std::uint8_t *e3dTrack_BuildRotation(e3dRotationTrack &track, std::uint32_t form,
                                           std::int32_t count, const std::uint8_t *data,
                                           std::size_t size, int startFrame, int endFrame);

// Read one track in its binary form (form word, key count, keys) at the cursor and build it.
// A count of 0 gives an empty track. Returns true with the cursor after the keys; false, with
// the cursor unmoved, the track empty and a line in the error log, when the words or keys run
// past the data, the count is negative, a number is not finite or memory runs out.
bool e3dTrack_ReadFloat(e3dFloatTrack &track, e3dByteCursor &in, int relative, int startFrame,
                        int endFrame);
bool e3dTrack_ReadVector(e3dVectorTrack &track, e3dByteCursor &in, int relative, int startFrame,
                         int endFrame);
bool e3dTrack_ReadRotation(e3dRotationTrack &track, e3dByteCursor &in, int startFrame,
                           int endFrame);

// Clock 0 at the start key. Returns 0 for an empty track, else 1.
int e3dTrack_Rewind(e3dFloatTrack &track);
int e3dTrack_Rewind(e3dVectorTrack &track);
int e3dTrack_Rewind(e3dRotationTrack &track);

// Moves to frame (counted from the start frame): 0 or less is key 0; past the last key's frame
// is the last segment's end. Nothing for a track of fewer than two keys.
void e3dTrack_SetFrame(e3dFloatTrack &track, float frame);
void e3dTrack_SetFrame(e3dVectorTrack &track, float frame);

// Rewinds, then evaluates count steps of 1.
void e3dTrack_Seek(e3dRotationTrack &track, int count);

// Write the value at the clock to out and advance the clock by step. Return 1 while keys
// remain, 0 at or past the end: then out is the last key's value (an empty track leaves a
// float or vector out alone and gives the identity orientation; one key gives its value).
// Results are always finite.
int e3dTrack_Evaluate(e3dFloatTrack &track, float &out, float step);
int e3dTrack_EvaluateVector(e3dVectorTrack &track, e3dVector &out, float step);
int e3dTrack_EvaluateRotation(e3dRotationTrack &track, e3dMatrix &out, float step);

// to = a copy of from's fields marked e3dTRACK_SHARED; to's own keys are not freed, so to
// must be empty or shared already.
void e3dTrack_Share(e3dFloatTrack &to, const e3dFloatTrack &from);
void e3dTrack_Share(e3dVectorTrack &to, const e3dVectorTrack &from);
void e3dTrack_Share(e3dRotationTrack &to, const e3dRotationTrack &from);

// Frees the key array unless the track is shared, and leaves the track empty.
void e3dTrack_Free(e3dFloatTrack &track);
void e3dTrack_Free(e3dVectorTrack &track);
void e3dTrack_Free(e3dRotationTrack &track);
