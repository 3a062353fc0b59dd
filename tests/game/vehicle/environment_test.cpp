// The scene's environment record and its block.

#include "game/vehicle/environment.h"

#include "base/text/token_stream.h"
#include "game/state/game.h"
#include "game/vehicle/block_reader.h"

#include <gtest/gtest.h>

namespace {

// Checks how environment blocks are parsed into the one ge_Environment held by the global game
// state. Load feeds text through a token stream to ge_Environment_ReadBlock, which makes the
// record if there is none and otherwise fills the existing one. The record would outlive a test,
// so TearDown deletes it and clears the pointer, which lets TearDown run twice in a row.
class EnvironmentBlock : public testing::Test {
protected:
    void TearDown() override {
        delete scene().environment;
        scene().environment = nullptr;
    }
    static ge_Scene &scene() { return ge_GetGame().world; }
    static int32_t Load(const char *text) {
        e3dTokenStream s;
        s.OpenString(text, -1);
        int32_t r = ge_Environment_ReadBlock(scene(), s);
        s.Close();
        return r;
    }
};

// Keys match in any letter case and unknown words are skipped. A missing key keeps its default,
// and even empty text returns 1 and leaves a record.
TEST_F(EnvironmentBlock, Blocks) {
    struct {
        const char *text;
        float density, gravity;
    } cases[] = {
        {"{ Gravity: 9.81 }", 1.225f, 9.81f},
        {"{ AirDensity: 1.3 Gravity: 10 }", 1.3f, 10},
        {"{ gravity: 5 Other 7 AIRDENSITY: 2 }", 2, 5},
        {"{ Gravity: }", 1.225f, 0}, // "}" is read as the number, as 0
        {"{ }", 1.225f, 14},
        {"", 1.225f, 14},
    };
    for (auto &c : cases) {
        // Without this the "{ }" case would reuse the previous record and show its gravity of 0
        // instead of 14.
        TearDown();
        EXPECT_EQ(Load(c.text), 1) << c.text;
        ASSERT_NE(scene().environment, nullptr);
        EXPECT_FLOAT_EQ(scene().environment->airDensity, c.density) << c.text;
        EXPECT_FLOAT_EQ(scene().environment->gravity, c.gravity) << c.text;
    }
}

TEST_F(EnvironmentBlock, EachBlockReadsIntoTheOneRecord) {
    Load("{ Gravity: 9.81 }");
    ge_Environment *first = scene().environment;
    Load("{ AirDensity: 1.1 }");
    EXPECT_EQ(scene().environment, first);
    EXPECT_FLOAT_EQ(first->gravity, 9.81f);
    EXPECT_FLOAT_EQ(first->airDensity, 1.1f);
    // A new pass starts from the defaults.
    ge_Environment *fresh = ge_Environment_Renew(scene());
    EXPECT_EQ(scene().environment, fresh);
    EXPECT_FLOAT_EQ(fresh->gravity, 14.0f);
    EXPECT_FLOAT_EQ(fresh->airDensity, 1.225f);
}

TEST_F(EnvironmentBlock, TextSource) {
    ge_Environment e;
    // The text begins inside the block, after the opening brace.
    EXPECT_EQ(e.Read(ge_BlockSource::Text("AirDensity: 50% }")), 1);
    EXPECT_FLOAT_EQ(e.airDensity, 0.5f);
}

} // namespace
