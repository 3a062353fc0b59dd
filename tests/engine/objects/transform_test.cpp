/*
 * Feeds single points to the hand-tuned and portable vertex routines and checks the screen
 * position, the third output value and the clip flags they give. A helper wraps each one-point
 * call, so that a case is just a point, a matrix and a translation. Edges, centre and routine
 * hooks are shared by the whole library, so the fixture puts them back after each test. Further
 * tests cover the choice of routines by processor kind, the split time stamp reading, and points
 * scaled one by one in two memory layouts.
 */
#include "engine/objects/transform.h"

#include "engine/display/cpu.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float kZero[3] = {0, 0, 0};

// Restores the library-wide edges and routines after each test.
class TransformTest : public ::testing::Test {
protected:
    // Only the edges are copied here; the hooks are chosen afresh in TearDown instead.
    void SetUp() override { saved = e3dTransformEdge; }
    void TearDown() override {
        e3dTransformEdge = saved;
        e3dSelectTransformRoutines();
    }
    e3dTransformEdges saved{};
};

e3dTransformedVertex TransformOne(e3dTransformHookT fn, e3dVector p, const float *m = kIdentity,
                                  const float *t = kZero) {
    // One spare element on each side of count, as the mesh arrays give.
    e3dVector src[2] = {p, {0, 0, 1}};
    e3dTransformedVertex dst[2] = {};
    fn(m, t, 1, src, dst);
    return dst[0];
}

// The two routines have separate expected flags because they differ on a point exactly on the
// right or bottom edge: at x = 320 the fast one sets e3dCLIP_RIGHT and the portable one sets
// nothing. For {10, 20, 2} the results are 160 + 10/2 = 165, 100 + 20/2 = 110 and w = 1/2.
struct ClipCase {
    const char *what;
    e3dVector p;
    std::uint32_t fastClip, portableClip;
    float x, y, w;
};

// Initial viewport: 320 x 200, centre (160, 100), near clip 0.0001.
const ClipCase kClipCases[] = {
    {"inside", {10, 20, 2}, 0, 0, 165, 110, 0.5f},
    {"on the right edge", {160, 0, 1}, e3dCLIP_RIGHT, 0, 320, 100, 1},
    {"just left of the right edge", {159.9f, 0, 1}, 0, 0, 319.9f, 100, 1},
    {"on the bottom edge", {0, 100, 1}, e3dCLIP_BOTTOM, 0, 160, 200, 1},
    {"on the left edge", {-160, 0, 1}, 0, 0, 0, 100, 1},
    {"left of the left edge", {-170, 0, 1}, e3dCLIP_LEFT, e3dCLIP_LEFT, -10, 100, 1},
    {"above the top edge", {0, -110, 1}, e3dCLIP_TOP, e3dCLIP_TOP, 160, -10, 1},
    {"beyond right and bottom",
     {400, 300, 1},
     e3dCLIP_RIGHT | e3dCLIP_BOTTOM,
     e3dCLIP_RIGHT | e3dCLIP_BOTTOM,
     560,
     400,
     1},
};

TEST_F(TransformTest, ClipFlagsOfTheHandTunedAndPortableRoutines) {
    for (const ClipCase &c : kClipCases) {
        SCOPED_TRACE(c.what);
        e3dTransformedVertex fast = TransformOne(e3dTransformClip_Fast, c.p);
        e3dTransformedVertex portable = TransformOne(e3dTransformClip_Portable, c.p);
        EXPECT_EQ(fast.clip, c.fastClip);
        EXPECT_EQ(portable.clip, c.portableClip);
        EXPECT_FLOAT_EQ(fast.x, c.x);
        EXPECT_FLOAT_EQ(fast.y, c.y);
        EXPECT_FLOAT_EQ(fast.w, c.w);
    }
}

TEST_F(TransformTest, PointsAtOrBehindTheNearDistanceKeepTheirViewCoordinates) {
    // A depth equal to this distance already counts as too near. Such a point is not divided, so w
    // stays the depth 2 and not its reciprocal 0.5.
    e3dTransformEdge.nearClip = 2.0f;
    for (e3dTransformHookT fn : {e3dTransformClip_Fast, e3dTransformClip_Portable}) {
        e3dTransformedVertex at = TransformOne(fn, {5, 6, 2});
        EXPECT_EQ(at.clip, e3dCLIP_NEAR);
        EXPECT_EQ(at.x, 5.0f);
        EXPECT_EQ(at.y, 6.0f);
        EXPECT_EQ(at.w, 2.0f);
        EXPECT_EQ(TransformOne(fn, {1, 1, -3}).clip, e3dCLIP_NEAR);
        EXPECT_EQ(TransformOne(fn, {1, 1, 2.5f}).clip, 0u);
    }
}

TEST_F(TransformTest, FastProjectionMultipliesByTheReciprocal) {
    // With the centre at 160 the last-bit difference would be lost in the addition, as floats near
    // 161 lie about 0.000015 apart.
    e3dTransformEdge.centreX = e3dTransformEdge.centreY = 0;
    // 5 / 3 rounds to 1.66666663, 5 x (1 / 3) to 1.66666675.
    e3dTransformedVertex fast = TransformOne(e3dTransformProject_Fast, {5, 5, 3});
    e3dTransformedVertex portable = TransformOne(e3dTransformProject_Portable, {5, 5, 3});
    // Exact comparison is needed: EXPECT_FLOAT_EQ allows four units in the last place and would
    // accept either value.
    EXPECT_EQ(fast.x, 1.66666675f);
    EXPECT_EQ(portable.x, 1.66666663f);
    EXPECT_EQ(fast.w, 1.0f / 3.0f);
    EXPECT_EQ(TransformOne(e3dTransformClip_Fast, {5, 5, 3}).x, 1.66666675f);
}

TEST_F(TransformTest, CommonTransformRoundsEachStepInOrder) {
    // Floats near 1e8 lie 8 apart, so the added 1 vanishes; summing 1e8 and -1e8 first would give
    // 1.
    const float sum[9] = {1, 1, 1, 0, 1, 0, 0, 0, 1};
    // (1e8 + 1) rounds to 1e8, so the third term cancels everything.
    e3dTransformedVertex v = TransformOne(e3dTransformPoints_Fast, {1e8f, 1, -1e8f}, sum);
    EXPECT_EQ(v.x, 0.0f);
    // The matrix is read by rows: x = 2 + 1 = 3, y = -1 + 2 = 1, and w = 3 + 10 = 13, the
    // undivided view depth.
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float move[3] = {1, 2, 10};
    for (e3dTransformHookT fn : {e3dTransformPoints_Fast, e3dTransformView_Portable}) {
        e3dTransformedVertex r = TransformOne(fn, {1, 2, 3}, turn, move);
        EXPECT_EQ(r.clip, 0u);
        EXPECT_EQ(r.x, 3.0f);
        EXPECT_EQ(r.y, 1.0f);
        EXPECT_EQ(r.w, 13.0f);
    }
}

TEST_F(TransformTest, ACountOfZeroTransformsNothing) {
    e3dVector src[1] = {{1, 2, 3}};
    // The sevens are a marker that would show a write to the first element.
    e3dTransformedVertex dst[1] = {{7, 7, 7, 7}};
    for (e3dTransformHookT fn :
         {e3dTransformProject_Fast, e3dTransformClip_Fast, e3dTransformPoints_Fast,
          e3dTransformProject_Portable, e3dTransformClip_Portable, e3dTransformView_Portable}) {
        fn(kIdentity, kZero, 0, src, dst);
        EXPECT_EQ(dst[0].clip, 7u);
    }
}

TEST_F(TransformTest, RoutinesChosenByProcessorKind) {
    struct {
        std::int32_t kind;
        bool fast;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, true}, {0, false}, {5, false}, {-1, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.kind);
        // Kinds 1, 3 and 4 get the fast routines and the other listed values get the portable
        // ones. The view hook does not depend on the kind.
        e3dSelectTransformRoutinesFor(c.kind);
        EXPECT_EQ(e3dTransformProjectHook,
                  c.fast ? e3dTransformProject_Fast : e3dTransformProject_Portable);
        EXPECT_EQ(e3dTransformClipHook, c.fast ? e3dTransformClip_Fast : e3dTransformClip_Portable);
        EXPECT_EQ(e3dTransformViewHook, e3dTransformView_Portable);
    }
    EXPECT_EQ(e3dGetCpuKind(), 1);
    // The last case left the portable routines in place, so this result proves that the call chose
    // again for kind 1.
    e3dSelectTransformRoutines();
    EXPECT_EQ(e3dTransformProjectHook, e3dTransformProject_Fast);
}

std::uint64_t FixedTime() { return 0x123456789ABCDEF0ull; }

TEST(CycleCounter, BothHalvesOfOneReadingHighFirst) {
    os::SetTimeSource(FixedTime);
    std::uint32_t high = 0, low = 0;
    e3dReadTimeStamp(&high, &low);
    EXPECT_EQ(high, 0x12345678u);
    EXPECT_EQ(low, 0x9ABCDEF0u);
    EXPECT_EQ(e3dReadTimeStampHigh(), 0x12345678u);
    EXPECT_EQ(e3dReadTimeStampLow(), 0x9ABCDEF0u);
    os::SetTimeSource(nullptr);
}

} // namespace

namespace {

// For the first case, {10, 20, 1} times 2 is (20, 40, 2); the matrix and translation make it (40,
// 40, 3), so x = 160 + 40/3 and w = 1/3. The near case is not divided and keeps (8, 5, -1).
struct ScaledCase {
    const char *what;
    e3dVector p;
    float scale;
    std::uint32_t clip;
    float x, y, w;
};

// Each point is scaled by its own factor before the turn and translation (here x2 about x and
// +1 in depth), then projected and clipped as the portable project-and-clip routine does.
const ScaledCase kScaledCases[] = {
    {"inside", {10, 20, 1}, 2, 0, 160 + 40.0f / 3, 100 + 40.0f / 3, 1.0f / 3},
    {"scaled out past the right edge", {100, 0, 0}, 4, e3dCLIP_RIGHT, 960, 100, 1},
    {"left and above", {-100, -150, 0.5f}, 2, e3dCLIP_LEFT | e3dCLIP_TOP, -40, -50, 0.5f},
    {"scale 0 leaves the translation", {50, 50, 50}, 0, 0, 160, 100, 1},
    {"behind the near distance", {4, 5, -2}, 1, e3dCLIP_NEAR, 8, 5, -1},
};

TEST_F(TransformTest, ScaledPointsProjectAndClipInBothLayouts) {
    const float m[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    const float t[3] = {0, 0, 1};
    const int n = sizeof kScaledCases / sizeof kScaledCases[0];
    e3dVector points[n];
    float points16[4 * n];
    float scales[n];
    for (int i = 0; i < n; ++i) {
        const ScaledCase &c = kScaledCases[i];
        points[i] = c.p;
        // The fourth float is padding in the 16-byte layout; a huge value there would spoil the
        // results if it entered the sum.
        const float p16[4] = {c.p.x, c.p.y, c.p.z, 1e30f};
        std::memcpy(points16 + 4 * i, p16, sizeof p16);
        scales[i] = c.scale;
    }
    e3dTransformedVertex packed[n], wide[n];
    e3dTransformClipScaled(m, t, n, points, scales, packed);
    e3dTransformClipScaled16(m, t, n, points16, scales, wide);
    for (int i = 0; i < n; ++i) {
        const ScaledCase &c = kScaledCases[i];
        SCOPED_TRACE(c.what);
        for (const e3dTransformedVertex &v : {packed[i], wide[i]}) {
            EXPECT_EQ(v.clip, c.clip);
            EXPECT_FLOAT_EQ(v.x, c.x);
            EXPECT_FLOAT_EQ(v.y, c.y);
            EXPECT_FLOAT_EQ(v.w, c.w);
        }
    }
    // A count of 0 writes nothing.
    e3dTransformedVertex untouched = {7, 7, 7, 7};
    e3dTransformClipScaled(m, t, 0, points, scales, &untouched);
    e3dTransformClipScaled16(m, t, 0, points16, scales, &untouched);
    EXPECT_EQ(untouched.clip, 7u);
}

} // namespace
