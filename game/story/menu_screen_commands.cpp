// The screen and interface commands: clearing the screen, opening, closing and disabling the
// menu, the interface switches, their tests and debug printing.

#include "game/core/key_recorder.h"
#include "game/core/keys.h"
#include "game/screen/overlay.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/story/story_script.h"
#include "game/world/command_args.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;
using ge_CommandArgs::SceneOf;
using ge_CommandArgs::Text;

// Script handlers for the screen and the menu, each reached through the command table at the end,
// which ties a name and an argument pattern to a function. A handler reads its arguments from the
// instruction, acts on the owner's scene or on the game object, and returns the instruction to run
// next. Plain commands return i->next, while the if_ tests let ge_ScriptCondition choose. Nothing
// is kept here between calls: the flags live in the menu, the scene or the game.
constexpr uint32_t kWhite = 0xFFFFFF;

float N(I *i, int slot) { return ge_ScriptGet(i, slot); }

I *ClearAll(P *, I *i) {
    if (ge_World *world = SceneOf(i).world)
        world->ClearRenderSet();
    // Both frames are begun, ended and presented inside the command, so the screen has already
    // changed when the next instruction runs.
    for (int n = 0; n < 2; ++n) {
        ge_BeginFrame(ge_Thread.tickPerFrame);
        ge_EndFrame();
        ge_DrawOverlayAndPresent();
    }
    return i->next;
}

I *ShowIFace(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (ge_MenuInterface *menu = scene.menu) {
        // Zero enters the menu and any other value leaves it.
        if (N(i, 0) == 0.0f)
            menu->Enter(scene);
        else
            menu->Leave(scene);
    }
    return i->next;
}

I *MenuOff(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (ge_MenuInterface *menu = scene.menu) {
        // The fields are set directly, without going through Leave. closeTicks is then counted
        // down by ge_GameParts::MenuDelayTick, one per call, so it is back at 0 after 100 calls.
        menu->open = 0;
        ge_GetGame().view3d = 1;
        menu->closeTicks = 100;
        scene.HideImage();
    }
    return i->next;
}

I *DisableMenuInterface(P *, I *i) {
    // The flag belongs to the menu object, so without a menu the command has no effect and nothing
    // is remembered for a menu read later.
    if (ge_MenuInterface *menu = SceneOf(i).menu)
        menu->disabled = i->args[0].i;
    return i->next;
}

I *DisableInterface(P *, I *i) {
    // Stored as given, so 0 clears the flag. It sits in the game object, not in the scene, unlike
    // the weapon and collision flags below.
    ge_GetGame().interfaceDisabled = i->args[0].i;
    return i->next;
}

I *DisableChangeOfWeapon(P *, I *i) {
    SceneOf(i).weaponChangeDisabled = i->args[0].i;
    return i->next;
}

I *DisableCollision(P *, I *i) {
    SceneOf(i).collisionDisabled = i->args[0].i;
    return i->next;
}

I *DisableCombatMusic(P *, I *i) {
    ge_GetGame().combatMusicDisabled = i->args[0].i;
    return i->next;
}

I *if_Is_PlayingCut(P *, I *i) { return ge_ScriptCondition(i, ge_GetGame().playedLastTick != 0); }

I *if_Is_OpenMenuInterface(P *, I *i) {
    return ge_ScriptCondition(i, ge_Menu_IsOpen(SceneOf(i)) != 0);
}

I *if_Is_OpenInterface(P *, I *i) {
    return ge_ScriptCondition(i, ge_GetGameThreadParts()->InterfaceScreenOpen(SceneOf(i)) != 0);
}

I *if_No_Key_Pressed(P *, I *i) { return ge_ScriptCondition(i, !ge_AnyKeyDown(ge_KeyState)); }

I *printn(P *, I *i) {
    ge_Printf(0.0f, 0.0f, kWhite, "%s %f", Text(i, 0), static_cast<double>(N(i, 1)));
    return i->next;
}

I *printn_xy(P *, I *i) {
    ge_Printf(N(i, 0), N(i, 1), kWhite, "%s %f", Text(i, 2), static_cast<double>(N(i, 3)));
    return i->next;
}

I *print_xy(P *, I *i) {
    ge_Printf(N(i, 0), N(i, 1), kWhite, "%s", Text(i, 2));
    return i->next;
}

// The letters must match how the handler reads its slots: "nnsn" stands for printn_xy's two
// numbers in slots 0 and 1, text in slot 2 and a number in slot 3. Handlers taking "i" read
// args[].i directly. The trailing 1 is set on the entries whose handler returns
// ge_ScriptCondition.
ge_ScriptCommand commands[] = {
    {"ClearAll", nullptr, ClearAll},
    {"ShowIFace", "n", ShowIFace},
    {"MenuOff", nullptr, MenuOff},
    {"DisableMenuInterface", "i", DisableMenuInterface},
    {"DisableInterface", "i", DisableInterface},
    {"DisableChangeOfWeapon", "i", DisableChangeOfWeapon},
    {"DisableCollision", "i", DisableCollision},
    {"DisableCombatMusic", "i", DisableCombatMusic},
    {"if_Is_PlayingCut", nullptr, if_Is_PlayingCut, 1},
    {"if_Is_OpenMenuInterface", nullptr, if_Is_OpenMenuInterface, 1},
    {"if_Is_OpenInterface", nullptr, if_Is_OpenInterface, 1},
    {"if_No_Key_Pressed", nullptr, if_No_Key_Pressed, 1},
    {"printn", "sn", printn},
    {"printn_xy", "nnsn", printn_xy},
    {"print_xy", "nns", print_xy},
};

} // namespace

void ge_MenuScreenCommands_Register() { ge_ScriptRegisterCommands(commands); }
