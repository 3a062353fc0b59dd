// Bytes loaded as a saved game into a small world of the game object: a room with a portal and
// a walk map, a character with objects, a dialog and an inventory, variables, an array and a
// program whose thread a "Thread:" line may restart. No engine: entities are never found.
// Bytes that begin as a packed file are loaded from a file, through the whole-only expansion;
// others as text. Both are checked first as for another place's save (without the world).

#include "base/core/osi_log.h"
#include "fuzz_file.h"
#include "game/app/save_game.h"
#include "game/app/script_driver.h"
#include "game/app/startup.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/story/dialog.h"
#include "game/world/room.h"
#include "game_fuzz.h"
#include "platform/os/os.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void MakeWorld(ge_Scene &scene, ge_ScriptDriver &driver, ge_ScriptProgram &program) {
    driver.NewPass();
    auto *hall = new ge_Room("Hall");
    hall->portals.Append(new ge_Portal("Hall_Kitchen_1"));
    hall->mapCount = 1;
    scene.rooms.Append(hall);
    scene.rooms.Append(new ge_Room("Kitchen"));
    auto *hero = new ge_Character("Hero");
    hero->scene = &scene;
    hero->interface = new ge_Interface("ring");
    hero->place = hall;
    scene.characters.Append(hero);
    scene.mainCharacter = hero;
    hero->objects.Append(new ge_Object("key"));
    hero->objects.Append(new ge_Object("obj_spada"));
    auto *greet = new ge_Dialog("Greet");
    auto *yes = new ge_DialogAnswer;
    ge_CopyName(yes->name, "yes");
    greet->answers.Append(yes);
    hero->dialogs.Append(greet);
    scene.SetVariable("score", 1.0f);
    scene.SetVariable("if_Esc", 0.0f);
    scene.arrays.Append(new ge_ScriptArray("marks", 4));
    driver.Compile(&program, "begin_thread\nwait_time 5\nvariable score 2\nend_thread\nend\n");
    driver.Link();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogsAndBoxes();
        ge_RegisterScriptCommands();
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    ge_ScriptDriver driver(&scene);
    static ge_ScriptProgram program;
    MakeWorld(scene, driver, program);
    snprintf(game.place, sizeof game.place, "%s", size % 2 ? "mp9" : "Track02");
    if (size >= 4 && memcmp(data, "RFX1", 4) == 0) {
        static const fuzz::ProcessFile file("game_saved_game_fuzz", ".sav");
        FILE *f = std::fopen(file.path.c_str(), "wb");
        if (f) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            ge_CheckSavedGame(file.path.c_str());
            ge_LoadGame(file.path.c_str());
        }
    } else {
        const std::string text(reinterpret_cast<const char *>(data), size);
        ge_CheckSavedGame(text.c_str(), 1);
        ge_LoadGame(text.c_str(), 1);
    }
    driver.Frame(nullptr);
    ge_ScriptClearThreadTables();
    ge_ScriptClear(&program);
    scene.Reset();
    ge_ScriptClearPendingLinks();
    return 0;
}
