#pragma once
// A scene, a driver and a program for script tests, with the observation commands of
// script_fixture_test.cpp: "trace" (one word) and "tracen" (one operand) append to Trace().

#include "game/app/script_driver.h"
#include "game/script/script.h"
#include "game/state/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

// Everything the trace commands wrote since the last ClearTrace(), blank-separated.
std::string Trace();
void ClearTrace();
// Appends a word to the trace (the table tests mark frame ends with "|").
void TraceWordOut(const std::string &word);
// Message boxes shown since the fixture's SetUp.
const std::vector<std::string> &Boxes();

class ScriptTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles text (with "end" appended when it has none) into program and links it.
    ge_ScriptProgram *Load(const std::string &text, ge_ScriptProgram *p = nullptr);
    float Var(const char *name) const;
    void MakeVar(const char *name, float value) { scene.SetVariable(name, value); }
    // Runs the program once per frame, one tick a frame, for frames frames.
    void Frames(int32_t frames, ge_ScriptProgram *p = nullptr);

    ge_Scene scene;
    ge_ScriptDriver driver{&scene};
    ge_ScriptProgram program;
    ge_ScriptProgram second;
};

} // namespace test
