// The script tests' fixture and their observation commands.

#include "script_fixture.h"

#include "base/core/osi_log.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/ticks.h"
#include "game/core/units.h"
#include "game/script/script_local.h"
#include "game/state/game.h"
#include "platform/os/os.h"

#include <cstdio>
#include <cstring>

namespace test {
namespace {

std::string trace;
std::vector<std::string> boxes;

void Append(const std::string &word) {
    if (!trace.empty())
        trace += ' ';
    trace += word;
}

ge_ScriptInstruction *TraceWord(ge_ScriptProgram *, ge_ScriptInstruction *i) {
    Append(i->args[0].text ? i->args[0].text : "");
    return i->next;
}

ge_ScriptInstruction *TraceNumber(ge_ScriptProgram *, ge_ScriptInstruction *i) {
    char buf[64];
    snprintf(buf, sizeof buf, "%g", static_cast<double>(ge_ScriptGet(i, 0)));
    Append(buf);
    return i->next;
}

ge_ScriptCommand traceCommands[] = {
    {"trace", "s", TraceWord},
    {"tracen", "n", TraceNumber},
};

void RecordBox(const char *title, const char *text, uint32_t) { boxes.push_back(text); }

} // namespace

std::string Trace() { return trace; }
void ClearTrace() { trace.clear(); }
void TraceWordOut(const std::string &word) { Append(word); }
const std::vector<std::string> &Boxes() { return boxes; }

void ScriptTest::SetUp() {
    ge_ScriptRegisterCommands(traceCommands);
    // The tests read the last error and warning lines, which a log keeps only while it is on.
    osi_EnableErrorLog(1);
    osi_EnableWarningLog(1);
    boxes.clear();
    os::SetMessageBoxHook(RecordBox);
    ClearTrace();
    ge_InitKeyBindings();
    memset(ge_KeyState, 0, sizeof ge_KeyState);
    ge_KeyLatchReset();
    ge_ScriptTest = {0, 0, 0};
    ge_LastInput = {0, 0, 0, 0};
    ge_ScreenWidth = 640;
    ge_ScreenHeight = 480;
    ge_SceneFps = 70.0f;
    ge_ResetFrameTicks();
    ge_Game &game = ge_GetGame();
    game.toolMode = 0;
    game.speechTracingOnlyCutScene = 1;
    ge_ScriptClearPendingLinks();
    driver.NewPass();
}

void ScriptTest::TearDown() {
    osi_EnableErrorLog(0);
    osi_EnableWarningLog(0);
    ge_ScriptClearThreadTables();
    ge_ScriptClearPendingLinks();
    // What cut-scenes, films and doors set during a tick: no later test inherits a running one.
    ge_Game &game = ge_GetGame();
    game.playing = game.playedLastTick = game.busy = game.doorFlag = game.skipRequest = 0;
    // Every track made clears the walk-collision switch; it is 1 at start.
    game.collision = 1;
    os::SetMessageBoxHook(nullptr);
}

ge_ScriptProgram *ScriptTest::Load(const std::string &text, ge_ScriptProgram *p) {
    if (!p)
        p = &program;
    driver.Compile(p, text + "\nend\n");
    driver.Link();
    return p;
}

float ScriptTest::Var(const char *name) const {
    ge_ScriptVariable *v = scene.FindVariable(name);
    EXPECT_NE(v, nullptr) << name;
    return v ? v->value : -12345.0f;
}

void ScriptTest::Frames(int32_t frames, ge_ScriptProgram *p) {
    for (int32_t f = 0; f < frames; ++f)
        driver.Frame(p ? p : &program);
}

} // namespace test
