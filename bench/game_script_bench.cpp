// Script instructions per second on a loop of variable arithmetic and comparisons, and on a
// loop without a wait that alternates a handler command with a jump up to the step limit.

#include "game/app/script_driver.h"
#include "game/app/startup.h"
#include "game/script/script.h"
#include "game/state/scene.h"

#include <benchmark/benchmark.h>

namespace {

// One run: mov, then 1000 passes of label, add, sub, mul, if_g (false: skips its block), inc,
// jmp_if_l; 7001 commands.
constexpr const char *kLoop = "mov i 0\n"
                              "label top\n"
                              "add x 1.5\n"
                              "sub x 0.5\n"
                              "mul y 1\n"
                              "if_g x 1e30 mov x 0 endif\n"
                              "inc i\n"
                              "jmp_if_l i 1000 top\n"
                              "end\n";
constexpr int64_t kCommandsPerRun = 7001;

// One run: the step limit's worth of varadd (through its handler) and jmp (inline).
constexpr const char *kHandlerLoop = "label top\n"
                                     "varadd x 1\n"
                                     "jmp top\n"
                                     "end\n";

void RunProgram(benchmark::State &state, const char *text, int64_t commandsPerRun) {
    ge_RegisterScriptCommands();
    ge_Scene scene;
    ge_ScriptDriver driver(&scene);
    driver.NewPass();
    scene.SetVariable("x", 0);
    scene.SetVariable("y", 2);
    scene.SetVariable("i", 0);
    ge_ScriptProgram program;
    driver.Compile(&program, text);
    driver.Link();
    for (auto _ : state)
        benchmark::DoNotOptimize(ge_ScriptRun(&program));
    state.SetItemsProcessed(state.iterations() * commandsPerRun);
}

void BM_ScriptArithmeticLoop(benchmark::State &state) { RunProgram(state, kLoop, kCommandsPerRun); }
BENCHMARK(BM_ScriptArithmeticLoop);

void BM_ScriptHandlerLoopToTheStepLimit(benchmark::State &state) {
    RunProgram(state, kHandlerLoop, GE_SCRIPT_STEP_LIMIT);
}
BENCHMARK(BM_ScriptHandlerLoopToTheStepLimit);

} // namespace
