#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "body_fixture.h"
#include "engine/bodies/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using test::Bytes;

std::vector<std::string> events;
void OnStart(e3dBody *b, std::int32_t, std::int32_t) {
    events.push_back(std::string("start(") +
                     (b->currentAnimation ? b->currentAnimation->name : "-") + ")");
}
void OnEnd(e3dBody *b, std::int32_t, std::int32_t) {
    events.push_back(std::string("end(") + b->currentAnimation->name + ")");
}

const char *kAnimations[] = {"begin", "loopA", "loopB", "outA", "outB", "stopEnd"};

// Animations of 5 frames (0..4); animation i moves 10 x (i + 1) along x.
void ReadAnimations(e3dScene *scene, e3dBody *b) {
    int i = 0;
    for (const char *name : kAnimations) {
        Bytes chunk = test::AnimationChunk(name, 4, {{"root", 10.0f * float(++i)}});
        ASSERT_NE(b->ReadAnimation(scene, chunk.data.data(), chunk.data.size()), nullptr);
    }
}

const char *kSequence = "seq walk {\n"
                        " start begin\n"
                        " seq loopA loopB\n"
                        " fromseq outA outB\n"
                        " end_seq { stopEnd }\n"
                        "}\n";

// The body as the scene language builds it: nodes from the script, animations from the
// binary chunks, then the sequence in a second block of the same body.
e3dBody *FromScript(e3dScene *scene) {
    e3dBody_Install();
    EXPECT_EQ(scene->ParseScript("Body walker { object dummy root NULL 0 0 0 0 0 0 }", 1, nullptr),
              1);
    e3dBody *b = dynamic_cast<e3dBody *>(scene->FindBody("walker"));
    ReadAnimations(scene, b);
    std::string text = std::string("Body walker {\n") + kSequence + "}\n";
    EXPECT_EQ(scene->ParseScript(text.c_str(), 1, nullptr), 1);
    return b;
}

// The body from binary node records; the sequence block read from a stream.
e3dBody *FromBinary(e3dScene *scene) {
    e3dBody *b = e3dScene_NewBody(scene, "walker");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    EXPECT_NE(b->ReadBinary(scene, rec.data.data(), rec.data.size()), nullptr);
    ReadAnimations(scene, b);
    e3dTokenStream stream;
    stream.OpenString(kSequence, -1);
    std::vector<char> token(std::size_t(stream.TokenLimit()) + 1);
    stream.ReadToken(0, token.data()); // "seq"
    stream.ReadToken(0, token.data()); // the name
    e3dSequence *s = b->NewSequence(token.data());
    EXPECT_EQ(b->ReadSequence(s, &stream), 1);
    return b;
}

// Asked for on ticks 1..asked, then not: start, loop, loop ..., then the exit paired with the
// loop animation playing, as a plain animation.
std::string RunTicks(e3dBody *b, int asked) {
    b->startCallback = OnStart;
    b->endCallback = OnEnd;
    EXPECT_EQ(b->BuildTables(), 1);
    events.clear();
    for (int tick = 1; tick <= 60 && !(b->flags & e3dBODY_ENDED); ++tick) {
        if (tick <= asked) {
            EXPECT_EQ(b->PlaySequence("WALK", nullptr), 1);
        }
        b->Animate(1, true);
        if (tick <= asked) {
            EXPECT_TRUE(b->currentSequence);
        }
    }
    EXPECT_EQ(b->currentSequence, nullptr);
    std::string joined;
    for (const std::string &e : events)
        joined += e + " ";
    return joined;
}

TEST(Sequence, ScriptAndBinaryBodiesLoopAndExit) {
    for (bool script : {true, false}) {
        test::BodyScene s(script ? "seq-script" : "seq-binary");
        e3dBody *b = script ? FromScript(s.scene) : FromBinary(s.scene);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->sequences.count, 1);
        e3dSequence *seq = b->sequences.head;
        EXPECT_EQ(seq->start.count, 1);
        EXPECT_EQ(seq->loop.count, 2);
        EXPECT_EQ(seq->exit.count, 2);
        EXPECT_EQ(seq->end.count, 1);
        // Ticks 1..5 the start animation, 6..10 loopA, 11..15 loopB: asked until 12, so
        // loopB ends unasked and leaves through outB.
        EXPECT_EQ(RunTicks(b, 12), "start(begin) start(loopA) start(loopB) start(outB) end(outB) ")
            << (script ? "script" : "binary");
        test::BodyScene s2(script ? "seq-script2" : "seq-binary2");
        e3dBody *c = script ? FromScript(s2.scene) : FromBinary(s2.scene);
        // Asked through a second lap: loopA again, then outA.
        EXPECT_EQ(RunTicks(c, 17),
                  "start(begin) start(loopA) start(loopB) start(loopA) start(outA) end(outA) ");
    }
}

TEST(Sequence, RequestsAndBadNames) {
    test::BodyScene s("seq-requests");
    e3dBody *b = FromBinary(s.scene);
    b->BuildTables();
    EXPECT_EQ(b->PlaySequenceNumber(-1, nullptr), 0);
    float counter = 100;
    EXPECT_EQ(b->PlaySequenceNumber(0, &counter), 1);
    EXPECT_EQ(b->PlaySequenceNumber(0, nullptr), 0); // already asked this tick
    EXPECT_EQ(b->sequences.head->distanceCounter, &counter);

    osi_EnableWarningLog(1);
    e3dSequence *bad = b->NewSequence("bad");
    e3dTokenStream stream;
    stream.OpenString("{ seq loopA nothing\n }", -1);
    EXPECT_EQ(b->ReadSequence(bad, &stream), 0);
    EXPECT_STREQ(osi_LastWarningLine(),
                 "seq: Cant'find nothing in 1>1 nella seq bad del body walker");
    // An end list name that is no animation is skipped.
    e3dSequence *ends = b->NewSequence("ends");
    e3dTokenStream stream2;
    stream2.OpenString("{ endseq { nothing stopEnd } }", -1);
    EXPECT_EQ(b->ReadSequence(ends, &stream2), 1);
    EXPECT_EQ(ends->end.count, 1);
}

TEST(Sequence, BlendTableStaysInsideItsSize) {
    test::BodyScene s("seq-blend");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    b->ReadBinary(s.scene, rec.data.data(), rec.data.size());
    ReadAnimations(s.scene, b);
    e3dSequence *seq = b->NewSequence("blend");
    e3dTokenStream stream;
    stream.OpenString("{ start begin\n seq loopA loopB\n fromseq outA outB\n"
                      " table { outA begin loopB } }",
                      -1);
    ASSERT_EQ(b->ReadSequence(seq, &stream), 1);
    ASSERT_EQ(seq->blendCount, 6);
    // Animations read after the table have numbers past it; playing them must not reach
    // past its end.
    Bytes late = test::AnimationChunk("late", 4, {{"root", 1.0f}});
    b->ReadAnimation(s.scene, late.data.data(), late.data.size());
    b->BuildTables();
    b->PlayAnimation("late", 0);
    for (int tick = 0; tick < 20; ++tick) {
        b->PlaySequence("blend", nullptr);
        b->Animate(1, true);
    }
    EXPECT_EQ(b->currentSequence, seq);

    // A missing loop name in a triple fails the sequence.
    e3dSequence *bad = b->NewSequence("bad");
    e3dTokenStream stream2;
    stream2.OpenString("{ table { outA begin nothing } }", -1);
    EXPECT_EQ(b->ReadSequence(bad, &stream2), 0);
}

struct PathCase {
    const char *what;
    e3dVector point;
    float loopTravel; // travel of the loop animation
    int firstFrames;  // last frame of the first animation
};

TEST(Sequence, PathCases) {
    const PathCase cases[] = {
        {"short path: the step goes back along the direction", {4, 0, 0}, 20, 4},
        {"long path with loops", {95, 0, 0}, 20, 4},
        {"loop that does not travel", {95, 0, 0}, 0, 4},
        {"first animation of one frame", {95, 0, 0}, 20, 0},
    };
    for (const PathCase &c : cases) {
        test::BodyScene s("seq-path");
        e3dBody *b = e3dScene_NewBody(s.scene, "b");
        Bytes rec;
        rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
        b->ReadBinary(s.scene, rec.data.data(), rec.data.size());
        Bytes first = test::AnimationChunk("first", c.firstFrames, {{"root", 10}});
        Bytes loop = test::AnimationChunk("loop", 4, {{"root", c.loopTravel}});
        Bytes end = test::AnimationChunk("end", 4, {{"root", 5}});
        for (Bytes *chunk : {&first, &loop, &end})
            b->ReadAnimation(s.scene, chunk->data.data(), chunk->data.size());
        e3dSequence *seq = b->NewSequence("path");
        e3dTokenStream stream;
        stream.OpenString("{ start first\n seq loop\n fromseq end\n endseq { end } }", -1);
        ASSERT_EQ(b->ReadSequence(seq, &stream), 1);
        b->BuildTables();
        e3dVector points[] = {c.point};
        int ticks = 0;
        while (b->RunPathSequence(0, points, 1) && ticks < 500) {
            b->Animate(1, true);
            ++ticks;
            ASSERT_TRUE(std::isfinite(b->position.x)) << c.what;
        }
        EXPECT_LT(ticks, 500) << c.what;
        EXPECT_FLOAT_EQ(b->position.x, c.point.x) << c.what;
        EXPECT_TRUE(std::isfinite(b->pathRate)) << c.what;
        if (c.point.x < 10) {
            EXPECT_LT(b->pathStep.x, 0) << c.what;
        }
        // No points stops a path.
        EXPECT_EQ(b->RunPathSequence(0, nullptr, 1), 0);
        EXPECT_FALSE(b->flags & e3dBODY_PATH_MODE);
        EXPECT_EQ(b->RunPathSequence(-1, points, 1), 0);
    }
}

} // namespace
