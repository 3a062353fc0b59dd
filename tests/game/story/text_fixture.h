#pragma once
// Text tables and speech with the speech flags of a game that registers every line, and
// nothing left in the table list or the speech table between tests.

#include "base/text/token_stream.h"
#include "game/core/text_table.h"
#include "game/speech/speech.h"
#include "game/state/game.h"

#include <gtest/gtest.h>

#include <string>

namespace test {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ge_Game &game = ge_GetGame();
        kept[0] = game.speechTracing;
        kept[1] = game.speechTracingOnlyCutScene;
        kept[2] = game.speechEnumeration;
        game.speechTracing = 0;
        game.speechTracingOnlyCutScene = 0;
        game.speechEnumeration = 0;
        ge_TextTables_Clear();
        ge_Speech_Reset();
    }
    void TearDown() override {
        ge_TextTables_Clear();
        ge_Speech_StopTracer();
        ge_Speech_Reset();
        ge_Game &game = ge_GetGame();
        game.speechTracing = kept[0];
        game.speechTracingOnlyCutScene = kept[1];
        game.speechEnumeration = kept[2];
    }
    // Reads a TextTable block body (the lines and NULL) into the listed table name.
    TextTable *ReadTable(const char *name, const char *speaker, const std::string &body) {
        source = body;
        e3dTokenStream stream;
        EXPECT_TRUE(stream.OpenString(source.c_str(), static_cast<int32_t>(source.size())));
        ge_TextTable_Read(stream, name, speaker);
        return ge_FindTextTable(name);
    }
    int32_t kept[3] = {};
    std::string source;
};

} // namespace test
