// Compiles, links and runs arbitrary script text in a scene with a few variables and arrays.

#include "base/core/osi_log.h"
#include "game/app/script_driver.h"
#include "game/app/startup.h"
#include "game/core/keys.h"
#include "game/script/script.h"
#include "game/state/scene.h"
#include "game_fuzz.h"
#include "platform/os/os.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Before the first input, so its run frees what it allocates and libFuzzer does not run it
// again to look for a leak. A loop that never waits stops after fuzz::kScriptSteps commands a
// run, not the game's million: the same paths at a fraction of the work per input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::QuietLogsAndBoxes();
    ge_RegisterScriptCommands();
    ge_ScriptStepLimit = fuzz::kScriptSteps;
    ge_InitKeyBindings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ge_Scene scene;
    ge_ScriptDriver driver(&scene);
    driver.NewPass();
    scene.SetVariable("x", 1);
    scene.SetVariable("i", 2);
    scene.arrays.Append(new ge_ScriptArray("A", 4));
    {
        ge_ScriptProgram program;
        driver.Compile(&program, std::string(reinterpret_cast<const char *>(data), size));
        driver.Link();
        for (int frame = 0; frame < 3; ++frame)
            driver.Frame(&program, 2, true);
    }
    ge_ScriptClearThreadTables();
    ge_ScriptClearPendingLinks();
    return 0;
}
