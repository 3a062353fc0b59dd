// The link pass: the names kept as text at compile time become pointers and numbers.

#include "base/core/osi_log.h"
#include "game/core/script_world.h"
#include "game/script/script_local.h"

#include <cstdlib>
#include <cstring>

namespace {

// The animation set chosen by the most recent * in link order; read by $.
ge_AnimSet *currentAnimSet;

// Moves the slot's text into buf (freed, slot emptied); false when the slot held none.
bool TakeText(ge_ScriptArg &a, char (&buf)[GE_SCRIPT_TOKEN_MAX + 1]) {
    // An empty slot was linked before or never got its text, so callers leave it alone and a
    // second link pass changes nothing in it.
    if (!a.text)
        return false;
    strncpy(buf, a.text, GE_SCRIPT_TOKEN_MAX);
    buf[GE_SCRIPT_TOKEN_MAX] = 0;
    free(a.text);
    a.text = nullptr;
    return true;
}

// Case counts here, unlike for command names, and the first of several equal labels wins. The
// whole program is already compiled, so a jump can name a label further on.
ge_ScriptInstruction *FindLabel(ge_ScriptProgram *program, const char *text) {
    for (ge_ScriptInstruction *i = program->first; i; i = i->next)
        if (i->command == &ge_ScriptLabelCommand && i->args[0].text &&
            strcmp(i->args[0].text, text) == 0)
            return i;
    return nullptr;
}

} // namespace

int32_t ge_ScriptLinkArgs(const ge_ScriptCommand *command, ge_Scene *scene, ge_Character *owner,
                          ge_ScriptInstruction *instruction, ge_ScriptProgram *program) {
    if (program)
        ++program->links; // the run form took the operands as they were
    const char *letters = command->letters;
    if (!letters)
        return 1;
    ge_ScriptWorld *world = ge_ScriptGetWorld();
    // Set by e and read by a later a slot of the same instruction, so e must come first in the
    // letters; it starts empty for each instruction, unlike currentAnimSet.
    ge_NodeHandle *latestEntity = nullptr;
    static char name[GE_SCRIPT_TOKEN_MAX + 1];
    for (int slot = 0; letters[slot]; ++slot) {
        if (slot == GE_SCRIPT_ARGS)
            return 0;
        ge_ScriptArg &a = instruction->args[slot];
        switch (letters[slot]) {
        case 'e': {
            if (!TakeText(a, name))
                break;
            ge_NodeHandle *entity = ge_NameEquals(name, "MainEntity")
                                        ? world->MainEntity(scene)
                                        : world->FindEntity(scene, name);
            // An unknown entity falls back to the owner's own, or to null without an owner. A
            // missing MainEntity stays null and is not reported.
            if (!entity && !ge_NameEquals(name, "MainEntity")) {
                osi_ShowMessage("Entity: %s not found", name);
                entity = owner ? world->CharacterEntity(owner) : nullptr;
            }
            a.ptr = entity;
            latestEntity = entity;
            break;
        }
        case 'a': {
            if (!TakeText(a, name))
                break;
            // Set before the lookups so that a failed one leaves -1 rather than an old index. The
            // failure also returns at once, leaving later slots unlinked.
            a.i = -1;
            if (!latestEntity) {
                osi_ErrorLog("Cant assign %s animation", name);
                return 0;
            }
            int32_t index = world->FindSequence(latestEntity, name);
            if (index < 0) {
                osi_ErrorLog("non trovo la animazione %s per %s", name,
                             world->EntityName(latestEntity));
                return 0;
            }
            a.i = index;
            break;
        }
        case 'c':
            if (!TakeText(a, name))
                break;
            a.ptr = ge_NameEquals(name, "MainChar") ? world->MainCharacter(scene)
                                                    : world->FindCharacter(scene, name);
            break;
        case 'r':
            if (!TakeText(a, name))
                break;
            a.ptr = world->FindRoom(scene, name);
            if (!a.ptr) {
                osi_ErrorLog("non trovo la room %s", name);
                return 0;
            }
            break;
        case 'l':
            if (!a.text)
                break;
            // The text is freed only once the label is found, so the message can name it and a
            // later link can try again.
            a.target = FindLabel(program, a.text);
            if (a.target) {
                free(a.text);
                a.text = nullptr;
            } else if (!(instruction->reported & GE_SCRIPT_REPORTED_LABEL)) {
                // The jump then goes nowhere: its command carries on with the next instruction.
                instruction->reported |= GE_SCRIPT_REPORTED_LABEL;
                osi_ErrorLog("ge_Script: label %s not found for %s in program %d", a.text,
                             command->name, program->programNumber);
            }
            break;
        case '*': {
            const char *setName = slot > 0 ? instruction->args[slot - 1].text : nullptr;
            // Borrows the previous slot's text without freeing it. A set that is not found clears
            // currentAnimSet, so later $ slots report an error instead of searching an older set.
            currentAnimSet = setName ? world->FindAnimSet(owner, setName) : nullptr;
            if (!currentAnimSet)
                osi_ErrorLog("Cant find AnimSet %s in character %s", setName ? setName : "",
                             world->CharacterName(owner));
            break;
        }
        case 'n':
        case 'v':
            ge_ScriptResolveOperand(a);
            break;
        case '$':
            if (!TakeText(a, name))
                break;
            // The set may come from an earlier instruction, even in another program, so link order
            // decides which one is searched.
            if (!currentAnimSet) {
                osi_ErrorLog("Cant find last animset for sensordef %s", name);
                break;
            }
            a.ptr = world->FindSensorDef(currentAnimSet, name);
            if (!a.ptr)
                osi_ErrorLog("Cant find sensordef %s in animset %s for character %s", name,
                             world->AnimSetName(currentAnimSet), world->CharacterName(owner));
            break;
        default:
            break;
        }
    }
    return 1;
}

// Results of single instructions are not used, so one that fails does not stop the rest. Each is
// linked with the owner stored when it was compiled.
int32_t ge_ScriptLinkAll(ge_Scene *scene) {
    // Take the list first: linking never compiles, but a program must not be linked twice.
    while (ge_ScriptProgram *p = ge_ScriptTakePendingLink())
        for (ge_ScriptInstruction *i = p->first; i; i = i->next)
            ge_ScriptLinkArgs(i->command, scene, i->owner, i, p);
    return 1;
}

// A literal such as 5 is constant, a plain variable or tab 3 is fixed, and tab i is indexed. Fixed
// operands are read straight through base without a bounds test, which is why the count must be
// above 0.
void ge_ScriptResolveOperand(ge_ScriptArg &a) {
    if (!a.index)
        a.operand = GE_OPERAND_CONSTANT;
    else if (a.index == &ge_ScriptZeroVariable && a.count > 0 && a.base)
        a.operand = GE_OPERAND_FIXED; // the zero variable's value is always 0: element 0
    else
        a.operand = GE_OPERAND_INDEXED;
}
