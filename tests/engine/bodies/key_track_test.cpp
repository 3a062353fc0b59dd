#include "engine/bodies/key_track.h"

#include "base/core/osi_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979;

// Floats as 32-bit little-endian words, as the binary scene file holds them.
struct Bytes {
    std::vector<std::uint8_t> data;

    Bytes &Word(std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            data.push_back((std::uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes &Floats(std::initializer_list<float> values) {
        for (float f : values) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            Word(bits);
        }
        return *this;
    }
    e3dByteCursor Cursor() const { return {data.data(), data.size(), 0}; }
};

// Builds from key floats alone (no form word or count).
e3dFloatTrack FloatTrack(std::uint32_t form, int count, std::initializer_list<float> keys,
                         int startFrame = 0) {
    Bytes b;
    b.Floats(keys);
    e3dFloatTrack t = {};
    EXPECT_EQ(e3dTrack_BuildFloat(t, form, count, b.data.data(), b.data.size(), 0, startFrame, 100),
              b.data.data() + b.data.size());
    return t;
}

// Evaluates from the rewind with the given step: one value and result per evaluation.
std::vector<std::pair<float, int>> EvaluateFromRewind(e3dFloatTrack &t, int evaluations,
                                                      float step = 1) {
    std::vector<std::pair<float, int>> out;
    e3dTrack_Rewind(t);
    for (int i = 0; i < evaluations; i++) {
        float v = -99;
        int r = e3dTrack_Evaluate(t, v, step);
        out.push_back({v, r});
    }
    return out;
}

struct FloatCase {
    const char *name;
    std::uint32_t form;
    int count;
    std::vector<float> keys;
    int evaluation; // 1-based, from the rewind with step 1
    float value;
    int result;
};

TEST(FloatTrack, ValuesWorkedOutByHand) {
    // Hermite basis at s = 0.5: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125; at s = 0.2: h1 = 0.896,
    // h2 = 0.104, h3 = 0.128, h4 = -0.032.
    const std::vector<float> line = {0, 0, 10, 10};
    const std::vector<float> peak = {0, 0, 10, 10, 20, 0};
    // Tangents of the peak: key 0 out 15, key 1 in and out 0, key 2 in -15.
    const std::vector<float> tense = {0, 0.5f, 0, 0, 0, 10, 0.5f, 0, 0, 10};
    const std::vector<float> tcb = {0, 0, 0, 0, 0, 10, 0, 0.5f, 0.5f, 10, 30, 0, 0, 0, 10};
    const FloatCase cases[] = {
        {"line at its first key", 0, 2, line, 1, 0, 1},
        {"line is linear between", 0, 2, line, 6, 5, 1},
        {"line before its end", 0, 2, line, 10, 9, 1},
        {"line at its last key ends", 0, 2, line, 11, 10, 0},
        {"line past its end", 0, 2, line, 15, 10, 0},
        {"peak, first segment", 0, 3, peak, 6, 6.875f, 1},
        {"peak at its middle key", 0, 3, peak, 11, 10, 1},
        {"peak, second segment", 0, 3, peak, 16, 6.875f, 1},
        {"peak ends", 0, 3, peak, 21, 0, 0},
        // Tension 0.5 halves both tangents to 5: 0.104 x 10 + 0.128 x 5 - 0.032 x 5.
        {"tension bends the line", 1, 2, tense, 3, 1.52f, 1},
        {"tension keeps the middle", 1, 2, tense, 6, 5, 1},
        // Key 1 out tangent 13.125, key 2 in tangent -3.3333: at s = 0.5 of 20 frames
        // 10 + 0.125 x 13.125 + 0.125 x 3.3333.
        {"continuity and bias", 1, 3, tcb, 21, 12.0572917f, 1},
    };
    for (const FloatCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b;
        for (float f : c.keys)
            b.Floats({f});
        e3dFloatTrack t = {};
        ASSERT_NE(e3dTrack_BuildFloat(t, c.form, c.count, b.data.data(), b.data.size(), 0, 0, 0),
                  nullptr);
        auto run = EvaluateFromRewind(t, c.evaluation);
        EXPECT_NEAR(run.back().first, c.value, 1e-5);
        EXPECT_EQ(run.back().second, c.result);
        e3dTrack_Free(t);
    }
}

TEST(FloatTrack, TangentsOfContinuityAndBias) {
    e3dFloatTrack t = FloatTrack(1, 3, {0, 0, 0, 0, 0, 10, 0, 0.5f, 0.5f, 10, 30, 0, 0, 0, 10});
    // Middle key: u' = 0.8333 and v' = 1.1667 weigh 3.75 and 11.25.
    EXPECT_NEAR(t.keys[1].incoming, 3.125, 1e-5);
    EXPECT_NEAR(t.keys[1].outgoing, 13.125, 1e-5);
    // The end keys: 5 + 10 (0.25 - 1/6) + 7.5 and 5 + 10 (0.25 - 1/3) - 7.5.
    EXPECT_NEAR(t.keys[0].outgoing, 13.333333, 1e-5);
    EXPECT_NEAR(t.keys[2].incoming, -3.333333, 1e-5);
    EXPECT_FLOAT_EQ(t.valueChange, 10);
    e3dTrack_Free(t);

    t = FloatTrack(0, 2, {0, 0, 10, 10});
    EXPECT_FLOAT_EQ(t.keys[0].outgoing, 10);
    EXPECT_FLOAT_EQ(t.keys[1].incoming, 10);
    EXPECT_FLOAT_EQ(t.valueChange, 10);
    e3dTrack_Free(t);
}

TEST(FloatTrack, OneFrameSegmentHoldsItsFirstKey) {
    e3dFloatTrack t = FloatTrack(0, 3, {0, 3, 1, 5, 11, 10});
    auto run = EvaluateFromRewind(t, 3, 0.5f);
    EXPECT_FLOAT_EQ(run[0].first, 3);
    EXPECT_FLOAT_EQ(run[1].first, 3);
    // Clock 1 reaches the second key.
    EXPECT_FLOAT_EQ(run[2].first, 5);
    e3dTrack_Free(t);
}

TEST(FloatTrack, StartFrameAndSetFrame) {
    e3dFloatTrack t = FloatTrack(0, 3, {0, 0, 10, 10, 20, 0}, 10);
    EXPECT_EQ(t.startKey, 1);
    auto run = EvaluateFromRewind(t, 6);
    EXPECT_FLOAT_EQ(run[0].first, 10);
    EXPECT_FLOAT_EQ(run[5].first, 6.875f);

    // Frames count from the start frame: 5 is frame 15.
    float v;
    e3dTrack_SetFrame(t, 5);
    EXPECT_EQ(t.current, 1);
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 1);
    EXPECT_FLOAT_EQ(v, 6.875f);
    // Past the last key: the end of the last segment.
    e3dTrack_SetFrame(t, 50);
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 0);
    EXPECT_FLOAT_EQ(v, 0);
    // At or before the start of the data: key 0.
    e3dTrack_SetFrame(t, -30);
    EXPECT_EQ(t.current, 0);
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 1);
    EXPECT_FLOAT_EQ(v, 0);
    e3dTrack_Free(t);
}

TEST(FloatTrack, StartKeyAtTheLastKey) {
    e3dFloatTrack t = FloatTrack(0, 2, {0, 1, 10, 2}, 10);
    EXPECT_EQ(t.startKey, 1);
    auto run = EvaluateFromRewind(t, 2);
    EXPECT_EQ(run[0], std::make_pair(2.0f, 0));
    EXPECT_EQ(run[1], std::make_pair(2.0f, 0));
    e3dTrack_Free(t);
}

TEST(FloatTrack, FewKeys) {
    e3dFloatTrack t = {};
    std::uint8_t none[4] = {};
    EXPECT_EQ(e3dTrack_BuildFloat(t, 0, 0, none, sizeof none, 0, 0, 0), nullptr);
    EXPECT_EQ(e3dTrack_BuildFloat(t, 0, -3, none, sizeof none, 0, 0, 0), nullptr);
    EXPECT_EQ(e3dTrack_BuildFloat(t, 0, 1, nullptr, 8, 0, 0, 0), nullptr);
    EXPECT_EQ(t.keyCount, 0);
    EXPECT_EQ(e3dTrack_Rewind(t), 0);
    float v = 7;
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 0);
    EXPECT_EQ(v, 7);
    e3dTrack_SetFrame(t, 3);

    t = FloatTrack(0, 1, {4, 2.5f});
    EXPECT_EQ(e3dTrack_Rewind(t), 1);
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 0);
    EXPECT_EQ(v, 2.5f);
    e3dTrack_SetFrame(t, 3);
    EXPECT_EQ(e3dTrack_Evaluate(t, v, 1), 0);
    e3dTrack_Free(t);
}

// The log helpers format every line, switched on or not; the last text is in the format buffer.
TEST(FloatTrack, KeysOutOfTimeOrderStayFinite) {
    const std::vector<std::vector<float>> tracks = {
        {0, 0, 10, 10, 5, 20, 20, 0},               // a key goes back in time
        {0, 0, 0, 5, 0, 10},                        // every key on one frame
        {0, 0, 10, 3, 10, 4, 30, 1},                // two keys on one frame
        {20, 1, 10, 2, 0, 3, -5, 4},                // all backwards
        {0, 0, 1e-30f, 3e38f, 1, -3e38f, 2, 3e38f}, // huge values, tiny spacing
    };
    for (const auto &keys : tracks) {
        Bytes b;
        for (float f : keys)
            b.Floats({f});
        e3dFloatTrack t = {};
        int n = (int)keys.size() / 2;
        ASSERT_NE(e3dTrack_BuildFloat(t, 0, n, b.data.data(), b.data.size(), 0, 0, 0), nullptr);
        auto run = EvaluateFromRewind(t, 60, 0.7f);
        for (auto &r : run)
            EXPECT_TRUE(std::isfinite(r.first));
        EXPECT_EQ(run.back().second, 0);
        EXPECT_EQ(run.back().first, keys[keys.size() - 1]);
        e3dTrack_Free(t);
    }
    EXPECT_NE(std::string(osi_FormatBuffer()).find("comes before key"), std::string::npos);
}

TEST(VectorTrack, RelativeKeysFromTheStartFrame) {
    Bytes b;
    b.Floats({0, 1, 2, 3, 10, 4, 6, 3, 20, 7, 2, 3});
    e3dVectorTrack t = {};
    ASSERT_NE(e3dTrack_BuildVector(t, 0, 3, b.data.data(), b.data.size(), 1, 10, 20), nullptr);
    EXPECT_EQ(t.startKey, 1);
    EXPECT_TRUE(t.keys[1].value.Equals({0, 0, 0}));
    EXPECT_TRUE(t.keys[0].value.Equals({-3, -4, 0}));
    EXPECT_TRUE(t.keys[2].value.Equals({3, -4, 0}));
    EXPECT_TRUE(t.firstValue.Equals({1, 2, 3}));
    EXPECT_FLOAT_EQ(t.travelLength, 6);
    EXPECT_TRUE(t.direction.Equals({1, 0, 0}));

    // Rewound at the start key; the Measure pattern: first and last positions.
    e3dVector v;
    e3dTrack_Rewind(t);
    EXPECT_EQ(e3dTrack_EvaluateVector(t, v, 1), 1);
    EXPECT_TRUE(v.Equals({0, 0, 0}));
    e3dTrack_SetFrame(t, 10);
    EXPECT_EQ(e3dTrack_EvaluateVector(t, v, 1), 0);
    EXPECT_TRUE(v.Equals({3, -4, 0}));
    // The vector form clears clock and length at the end.
    EXPECT_EQ(t.clock, 0);
    EXPECT_EQ(t.length, 0);
    e3dTrack_Free(t);
}

TEST(VectorTrack, ShortKeysFindTheStartKeyOnlyWhenRelative) {
    Bytes b;
    b.Floats({0, 1, 1, 1, 10, 2, 2, 2});
    e3dVectorTrack t = {};
    ASSERT_NE(e3dTrack_BuildVector(t, 0, 2, b.data.data(), b.data.size(), 0, 10, 10), nullptr);
    EXPECT_EQ(t.startKey, 0);
    EXPECT_TRUE(t.keys[0].value.Equals({1, 1, 1}));
    Bytes full;
    full.Floats({0, 0, 0, 0, 1, 1, 1, 10, 0, 0, 0, 2, 2, 2});
    ASSERT_NE(e3dTrack_BuildVector(t, 1, 2, full.data.data(), full.data.size(), 0, 10, 10),
              nullptr);
    EXPECT_EQ(t.startKey, 1);
    e3dTrack_Free(t);
}

TEST(VectorTrack, EvaluatesEachComponent) {
    // Three components, three kinds of curve: x a line, y the peak, z constant.
    Bytes b;
    b.Floats({0, 0, 0, 5, 10, 10, 10, 5, 20, 20, 0, 5});
    e3dVectorTrack t = {};
    ASSERT_NE(e3dTrack_BuildVector(t, 0, 3, b.data.data(), b.data.size(), 0, 0, 20), nullptr);
    e3dTrack_Rewind(t);
    e3dVector v;
    for (int i = 0; i < 6; i++)
        e3dTrack_EvaluateVector(t, v, 1);
    EXPECT_NEAR(v.x, 5, 1e-5);
    EXPECT_NEAR(v.y, 6.875, 1e-5);
    EXPECT_NEAR(v.z, 5, 1e-5);
    EXPECT_TRUE(t.lastValue.Equals(v));
    EXPECT_FLOAT_EQ(t.travelLength, 20);
    e3dTrack_Free(t);
}

// Matrix of the track's orientation after turning by angle about the unit axis: the keys turn
// about the negated axis, which e3dMatrix::SetAxisAngle writes directly.
e3dMatrix Turned(e3dVector axis, double angle) {
    e3dMatrix m;
    return m.SetAxisAngle(axis.x, axis.y, axis.z, (float)angle);
}

void ExpectMatrix(const e3dMatrix &m, const e3dMatrix &want, float tol = 1e-5f) {
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m.m[i], want.m[i], tol) << "element " << i;
}

e3dRotationTrack RotationTrack(std::uint32_t form, int count, std::initializer_list<float> keys,
                               int startFrame = 0) {
    Bytes b;
    b.Floats(keys);
    e3dRotationTrack t = {};
    EXPECT_EQ(e3dTrack_BuildRotation(t, form, count, b.data.data(), b.data.size(), startFrame, 100),
              b.data.data() + b.data.size());
    return t;
}

TEST(RotationTrack, QuarterTurnBetweenTwoKeys) {
    const float quarter = (float)(kPi / 2);
    e3dRotationTrack t = RotationTrack(0, 2, {0, 0, 0, 1, 0, 10, 0, 0, 1, quarter});
    EXPECT_FLOAT_EQ(t.keys[0].length, 10);
    EXPECT_FLOAT_EQ(t.keys[1].length, 10);
    EXPECT_FLOAT_EQ(t.keys[1].runningAngle, 1);
    e3dMatrix m;
    e3dTrack_Rewind(t);
    ExpectMatrix(t.lastOrientation, Turned({0, 0, 1}, 0));
    std::vector<int> results;
    std::vector<e3dMatrix> seen;
    for (int i = 0; i < 12; i++) {
        results.push_back(e3dTrack_EvaluateRotation(t, m, 1));
        seen.push_back(m);
    }
    ExpectMatrix(seen[0], Turned({0, 0, 1}, 0));
    // With no tension two keys make a plain slerp: a uniform turn.
    ExpectMatrix(seen[3], Turned({0, 0, 1}, quarter * 0.3));
    ExpectMatrix(seen[5], Turned({0, 0, 1}, quarter * 0.5));
    // Reaching the last key still counts as a step; the one after ends.
    ExpectMatrix(seen[10], Turned({0, 0, 1}, quarter));
    EXPECT_EQ(results[10], 1);
    EXPECT_EQ(results[11], 0);
    ExpectMatrix(seen[11], Turned({0, 0, 1}, quarter));
    ExpectMatrix(t.lastOrientation, Turned({0, 0, 1}, quarter));

    // Seek: rewind and five steps, so the next evaluation is at clock 5.
    e3dTrack_Seek(t, 5);
    e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, Turned({0, 0, 1}, quarter * 0.5));
    e3dTrack_Free(t);
}

TEST(RotationTrack, RelativeKeysAccumulate) {
    // Three keys on an oblique axis, each turning a further quarter: uniform spacing and turns
    // make the squad tangents fall on the keys, so halfway through the second segment the turn
    // is three quarters of a half turn.
    const e3dVector axis = {0.6f, 0, 0.8f};
    const float q = (float)(kPi / 2);
    e3dRotationTrack t =
        RotationTrack(1, 3, {0,    0, 0,    0, 0.6f, 0, 0.8f, 0, 10,   0, 0,    0,
                             0.6f, 0, 0.8f, q, 20,   0, 0,    0, 0.6f, 0, 0.8f, q});
    e3dMatrix m;
    e3dTrack_Rewind(t);
    for (int i = 0; i < 16; i++)
        e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, Turned(axis, 3 * kPi / 4));
    EXPECT_FLOAT_EQ(t.keys[2].runningAngle, 2);
    for (int i = 0; i < 6; i++)
        e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, Turned(axis, kPi));
    e3dTrack_Free(t);
}

TEST(RotationTrack, StartKey) {
    const float q = (float)(kPi / 2);
    e3dRotationTrack t = RotationTrack(0, 3, {0, 0, 0, 1, 0, 10, 0, 0, 1, q, 30, 0, 0, 1, q}, 10);
    EXPECT_EQ(t.startKey, 1);
    EXPECT_FLOAT_EQ(t.keys[1].length, 20);
    EXPECT_FLOAT_EQ(t.keys[2].length, 20);
    ExpectMatrix(t.startOrientation, Turned({0, 0, 1}, q));
    e3dMatrix m;
    e3dTrack_Rewind(t);
    EXPECT_EQ(e3dTrack_EvaluateRotation(t, m, 1), 1);
    ExpectMatrix(m, Turned({0, 0, 1}, q));
    e3dTrack_Free(t);
}

TEST(RotationTrack, MoreThanAFullTurnSpins) {
    // 7 radians: running angles 0 and 7, one spin. At s = 0.5 the slerp with theta =
    // acos(cos 3.5) = 2.783185 and phi = (theta + pi) / 2 gives (0, 0, 0.178246, -0.983986).
    e3dRotationTrack t = RotationTrack(0, 2, {0, 0, 0, 1, 0, 10, 0, 0, 1, 7});
    EXPECT_FLOAT_EQ(t.keys[1].runningAngle, 7);
    e3dMatrix m;
    e3dTrack_Seek(t, 5);
    e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, {{0.936457f, 0.350783f, 0, -0.350783f, 0.936457f, 0, 0, 0, 1}});

    // The tangents take the log of the axis with w 0, (0, 0, pi/2), weighed by a tension of
    // 0.5: tangent B of key 0 is exp(0.25 x (0, 0, pi/2)).
    e3dTrack_Free(t);
    t = RotationTrack(1, 2, {0, 0.5f, 0, 0, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 1, 7});
    const e3dQuat &b = t.keys[0].tangentB, &a = t.keys[0].tangentA;
    EXPECT_NEAR(b.z, std::sin(kPi / 8), 1e-6);
    EXPECT_NEAR(b.w, std::cos(kPi / 8), 1e-6);
    EXPECT_NEAR(a.z, -std::sin(kPi / 8), 1e-6);
    // Within a turn the log of the ratio is used: (0, 0, -pi/4) for a quarter turn.
    e3dTrack_Free(t);
    t = RotationTrack(1, 2, {0, 0.5f, 0, 0, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 1, (float)(kPi / 2)});
    EXPECT_NEAR(t.keys[0].tangentB.z, -std::sin(kPi / 16), 1e-6);
    EXPECT_NEAR(t.keys[0].tangentB.w, std::cos(kPi / 16), 1e-6);
    e3dTrack_Free(t);
}

TEST(RotationTrack, FewKeysAndOddAxes) {
    e3dRotationTrack t = {};
    e3dMatrix m;
    EXPECT_EQ(e3dTrack_Rewind(t), 0);
    EXPECT_EQ(e3dTrack_EvaluateRotation(t, m, 1), 0);
    ExpectMatrix(m, Turned({0, 0, 1}, 0));

    t = RotationTrack(0, 1, {5, 1, 0, 0, 1});
    EXPECT_EQ(e3dTrack_Rewind(t), 1);
    EXPECT_EQ(e3dTrack_EvaluateRotation(t, m, 1), 0);
    ExpectMatrix(m, Turned({1, 0, 0}, 1));
    e3dTrack_Free(t);

    // An axis of length 2 turns like the unit axis; a zero axis turns nothing.
    t = RotationTrack(0, 3, {0, 0, 0, 2, 0.5f, 10, 0, 0, 0, 3, 20, 0, 0, -1, 0.25f});
    e3dTrack_Rewind(t);
    EXPECT_EQ(e3dTrack_EvaluateRotation(t, m, 1), 1);
    ExpectMatrix(m, Turned({0, 0, 1}, 0.5));
    for (int i = 0; i < 10; i++)
        e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, Turned({0, 0, 1}, 0.5));
    for (int i = 0; i < 20; i++)
        e3dTrack_EvaluateRotation(t, m, 1);
    ExpectMatrix(m, Turned({0, 0, 1}, 0.25));
    e3dTrack_Free(t);
}

TEST(RotationTrack, HugeNumbersStayFinite) {
    const float big = 3e38f;
    e3dRotationTrack t = RotationTrack(1, 4, {0,      big,  -big, big, 1,    2,   3, big,   //
                                              1e-30f, -big, big,  0,   0,    big, 0, -big,  //
                                              0,      0,    0,    0,   -big, 0,   0, 1e30f, //
                                              big,    1,    1,    1,   0,    0,   1, 7});
    e3dMatrix m;
    e3dTrack_Rewind(t);
    for (int i = 0; i < 50; i++) {
        e3dTrack_EvaluateRotation(t, m, 0.5f);
        for (float f : m.m)
            ASSERT_TRUE(std::isfinite(f));
    }
    e3dTrack_Free(t);
}

TEST(TrackReader, ReadsTracksOneAfterAnother) {
    // The mesh node's order: position, scale, rotation, then the toggle count.
    Bytes b;
    b.Word(0).Word(2).Floats({0, 1, 2, 3, 10, 4, 6, 3});
    b.Word(0).Word(0);
    b.Word(1).Word(1).Floats({0, 0, 0, 0, 0, 0, 1, 0.5f});
    b.Word(0);
    e3dByteCursor in = b.Cursor();
    e3dVectorTrack position = {}, scale = {};
    e3dRotationTrack rotation = {};
    ASSERT_TRUE(e3dTrack_ReadVector(position, in, 1, 0, 10));
    EXPECT_EQ(in.pos, 8u + 2 * 16);
    ASSERT_TRUE(e3dTrack_ReadVector(scale, in, 0, 0, 10));
    EXPECT_EQ(scale.keyCount, 0);
    ASSERT_TRUE(e3dTrack_ReadRotation(rotation, in, 0, 10));
    EXPECT_EQ(rotation.keyCount, 1);
    std::uint32_t toggles;
    ASSERT_TRUE(in.ReadU32(toggles));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_TRUE(position.keys[1].value.Equals({3, 4, 0}));
    e3dTrack_Free(position);
    e3dTrack_Free(rotation);
}

struct BadTrack {
    const char *name;
    Bytes bytes;
    const char *message;
};

TEST(TrackReader, RefusesDataThatDoesNotFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const BadTrack cases[] = {
        {"no words", Bytes(), "run past"},
        {"no count", Bytes().Word(0), "run past"},
        {"negative count", Bytes().Word(0).Word(0xFFFFFFFF).Floats({0, 1}), "negative key"},
        {"one key short", Bytes().Word(0).Word(2).Floats({0, 1, 10}), "only 12 left"},
        {"full keys are longer", Bytes().Word(7).Word(1).Floats({0, 1}), "keys need 20"},
        {"huge count", Bytes().Word(0).Word(0x7FFFFFFF).Floats({0, 1}), "only 8 left"},
        {"NaN", Bytes().Word(0).Word(1).Floats({0, nan}), "not finite"},
        {"infinite frame", Bytes().Word(0).Word(2).Floats({0, 1, inf, 1}), "not finite"},
    };
    for (const BadTrack &c : cases) {
        SCOPED_TRACE(c.name);
        e3dByteCursor in = c.bytes.Cursor();
        e3dFloatTrack t = FloatTrack(0, 2, {0, 1, 5, 2});
        EXPECT_FALSE(e3dTrack_ReadFloat(t, in, 0, 0, 0));
        EXPECT_EQ(in.pos, 0u);
        EXPECT_EQ(t.keyCount, 0);
        EXPECT_EQ(t.keys, nullptr);
        EXPECT_NE(std::string(osi_FormatBuffer()).find(c.message), std::string::npos)
            << osi_FormatBuffer();
    }
    // Rotation keys are five floats short, eight full.
    Bytes rot;
    rot.Word(1).Word(1).Floats({0, 0, 0, 0, 0, 0, 1});
    e3dByteCursor in = rot.Cursor();
    e3dRotationTrack r = {};
    EXPECT_FALSE(e3dTrack_ReadRotation(r, in, 0, 0));
    EXPECT_EQ(in.pos, 0u);
}

TEST(TrackSharing, SharedKeysStayWithTheirOwner) {
    e3dFloatTrack owner = FloatTrack(0, 2, {0, 0, 10, 10});
    e3dFloatTrack copy = {};
    e3dTrack_Share(copy, owner);
    EXPECT_EQ(copy.keys, owner.keys);
    EXPECT_TRUE(copy.flags & e3dTRACK_SHARED);
    EXPECT_FALSE(owner.flags & e3dTRACK_SHARED);
    // Each keeps its own clock.
    float a, b;
    e3dTrack_Rewind(owner);
    e3dTrack_Rewind(copy);
    for (int i = 0; i < 4; i++)
        e3dTrack_Evaluate(owner, a, 1);
    e3dTrack_Evaluate(copy, b, 1);
    EXPECT_FLOAT_EQ(a, 3);
    EXPECT_FLOAT_EQ(b, 0);
    e3dTrack_Free(copy);
    EXPECT_EQ(copy.keys, nullptr);
    // The owner's keys are still there (ASan would see a use after free).
    e3dTrack_Evaluate(owner, a, 1);
    EXPECT_FLOAT_EQ(a, 4);
    e3dTrack_Free(owner);
    e3dTrack_Free(owner);

    e3dVectorTrack v = {}, vc = {};
    e3dRotationTrack r = {}, rc = {};
    e3dTrack_Share(vc, v);
    e3dTrack_Share(rc, r);
    EXPECT_TRUE(vc.flags & e3dTRACK_SHARED);
    EXPECT_TRUE(rc.flags & e3dTRACK_SHARED);
}

} // namespace
