// The object and inventory commands: object states, the inventory's entries and selection,
// combining two objects, and money.

#include "base/core/osi_log.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/people/interface.h"
#include "game/people/inventory.h"
#include "game/people/stats.h"
#include "game/state/scene.h"
#include "game/world/command_args.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;
using namespace ge_CommandArgs;

// Runs the script commands that test and change a character's objects, inventory and money. Each
// handler gets the running instruction, reads its arguments by slot and returns the instruction to
// go on with: a test returns the result of ge_ScriptCondition, an action returns i->next. A
// missing character makes a test false and an action do nothing, while a null from FindObject is
// passed on as null. ge_Inventory_Add is the common way in for a taken object, used by addobjininv
// and by AddObjectToInventory, and it must keep the list, the ring's position and the render sets
// in step.
constexpr float kDegree = 0.017453292519943295f;

// The character of slot 0, or (owner) the instruction's owner; missing: logged once, null.
ge_Character *Who(I *i, bool owner) {
    ge_Character *c = owner ? i->owner : Character(i, 0);
    if (!c)
        ge_CharacterCommandFault(i, "%s: no %s", i->command->name,
                                 owner ? "owner character" : "character");
    return c;
}

// The character's object of that name; missing: the fatal error naming whose script it is.
ge_Object *FindObject(I *i, ge_Character *c, const char *name, const ge_Character *whose) {
    // The null check matters to the callers: they hand the null back as the next instruction, so
    // nothing may touch the object before testing it.
    ge_Object *object = c->objects.Find(name);
    if (!object)
        osi_FatalError("Cant Find obj %s executing the %s script", name, whose ? whose->name : "");
    return object;
}

// The character's own scene goes first because it may differ from the scene the instruction runs
// in; the latter only stands in when there is no character or it has no scene.
ge_Scene &SceneOfCharacter(I *i, ge_Character *c) { return c && c->scene ? *c->scene : SceneOf(i); }

// The entity out of the render sets.
void Unrender(ge_Scene &scene, ge_Object *object) {
    ge_NodeHandle *e = ge_ObjectEntity(object);
    if (e && scene.world)
        scene.world->RemSingle(e);
}

// slot is where the object's name stands and slot + 1 holds the test words: 0 and 1 for "ss"
// commands, 1 and 2 for "css" ones, where slot 0 is the character. whose only supplies the name
// for the error text.
I *ObjState(I *i, ge_Character *c, int slot, const ge_Character *whose) {
    if (!c)
        return ge_ScriptCondition(i, false);
    ge_Object *object = FindObject(i, c, Text(i, slot), whose);
    if (!object)
        return nullptr;
    return ge_ScriptCondition(i, ge_ObjectTestFlags(object, Text(i, slot + 1)) != 0);
}

I *ifobjstate(P *, I *i) { return ObjState(i, Who(i, true), 0, i->owner); }

I *ifCobjstate(P *, I *i) { return ObjState(i, Who(i, false), 1, i->owner); }

I *SetObj(I *i, ge_Character *c, int slot, const ge_Character *whose) {
    if (!c)
        return i->next;
    ge_Object *object = FindObject(i, c, Text(i, slot), whose);
    if (!object)
        return nullptr;
    // The parse result is not looked at, so the script goes on to the next instruction even when a
    // word of the settings text fails.
    ge_ObjectParseText(object, c, Text(i, slot + 1));
    return i->next;
}

I *setobj(P *, I *i) { return SetObj(i, Who(i, true), 0, i->owner); }

I *csetobj(P *, I *i) {
    ge_Character *c = Who(i, false);
    return SetObj(i, c, 1, c);
}

I *UpdateInventory(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (c && c->interface)
        c->interface->refreshRequest = 1;
    return i->next;
}

// A condition on the character's inventory and the object the first argument names: false
// without the character, a stop without the object.
template <typename Test> I *InventoryCondition(I *i, Test test) {
    ge_Character *c = Who(i, false);
    if (!c)
        return ge_ScriptCondition(i, false);
    ge_Object *object = FindObject(i, c, Text(i, 1), i->owner);
    if (!object)
        return nullptr;
    return ge_ScriptCondition(i, test(c->inventory, object));
}

I *ifobjselected(P *, I *i) {
    return InventoryCondition(i, [](const auto &inv, ge_Object *object) {
        // An object that is not in the list gives -1 and an empty selection gives -2, so the two
        // "none" cases never compare equal and the test stays false.
        return inv.IndexOf(object) == inv.Selected();
    });
}

I *ifobjininv(P *, I *i) {
    return InventoryCondition(
        i, [](const auto &inv, ge_Object *object) { return inv.Contains(object) != 0; });
}

I *ifallobjnoselected(P *, I *i) {
    ge_Character *c = Who(i, false);
    return ge_ScriptCondition(i, c && c->inventory.Selected() == -2);
}

I *DeSelectObj(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (!c)
        return i->next;
    // The lookup goes by name within the inventory, not among all the character's objects.
    // Deselect then acts only if that very entry is the selected one, so naming another entry
    // leaves the selection alone.
    const int32_t index = c->inventory.IndexOfName(Text(i, 1));
    if (index < 0)
        osi_ErrorLog("Object %s is not present in inventory of character %s", Text(i, 1), c->name);
    else
        c->inventory.Deselect(index);
    return i->next;
}

I *SelectObjInInv(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (!c)
        return i->next;
    const int32_t index = c->inventory.IndexOfName(Text(i, 1));
    if (index >= 0)
        c->inventory.Select(index, 1);
    return i->next;
}

I *addobjininv(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (!c)
        return i->next;
    ge_Object *object = FindObject(i, c, Text(i, 1), i->owner);
    if (!object)
        return nullptr;
    ge_Inventory_Add(c, object);
    return i->next;
}

I *subobjininv(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (!c)
        return i->next;
    ge_ObjList64 &inventory = c->inventory;
    const int32_t index = inventory.IndexOfName(Text(i, 1));
    if (index < 0)
        return i->next;
    // Runs before the removal because it needs the old count.
    if (ge_Interface *ring = c->interface) {
        const int32_t n = inventory.count, current = ring->current;
        // current must keep naming the same entry after the list closes up. With 5 entries,
        // current 3 and entry 1 removed, current becomes 2. Removing the last entry while it is
        // current (4 of 5) steps back to 3, and removing a sole entry 0 leaves current at 0.
        if (current > index || (index == n - 1 && index != 0 && current == index)) {
            ring->current = current - 1;
            // Turns the ring back by one slot to match the step in current, in radians: with 8
            // slots 360 / 8 = 45 degrees, about 0.785.
            if (ring->slotCount > 0)
                ring->angle -= 360.0f / static_cast<float>(ring->slotCount) * kDegree;
        }
    }
    // Fetched before Remove, since afterwards the same index holds the following entry or nothing.
    ge_Object *object = inventory.Get(index);
    inventory.Remove(index);
    Unrender(SceneOfCharacter(i, c), object);
    return i->next;
}

I *ifHeHasMoney(P *, I *i) {
    ge_Character *c = Who(i, false);
    // The price is an integer argument and Money a float; having exactly the price is enough. A
    // character without statistics counts as having no money.
    return ge_ScriptCondition(i, c && c->statistics &&
                                     c->statistics->Money >= static_cast<float>(i->args[1].i));
}

I *addmoney(P *, I *i) {
    ge_Character *c = Who(i, false);
    if (c && c->statistics)
        c->statistics->Money += static_cast<float>(i->args[1].i);
    return i->next;
}

// The selected object of that name, or the ring's object being combined when it has it.
ge_Object *CombineCandidate(ge_Character *main, const char *name) {
    // The selection has priority over the ring's target. As a list has at most one selected entry,
    // two different objects can only be found as one selected and one combineTarget.
    if (ge_Object *object = main->inventory.GetSelectedByName(name))
        return object;
    ge_Interface *ring = main->interface;
    if (ring && ring->combineTarget && ge_NameEquals(ring->combineTarget->name, name))
        return ring->combineTarget;
    return nullptr;
}

// A test with side effects: when it holds, it has already dropped the selection and marked both
// objects, so asking again for the same pair gives false.
I *ifcombine(P *, I *i) {
    ge_Character *main = SceneOf(i).mainCharacter;
    if (!main)
        return ge_ScriptCondition(i, false);
    ge_Object *pair[2] = {CombineCandidate(main, Text(i, 0)), CombineCandidate(main, Text(i, 1))};
    if (!pair[0] || !pair[1])
        return ge_ScriptCondition(i, false);
    int32_t *flags[2] = {ge_ObjectFlags(pair[0]), ge_ObjectFlags(pair[1])};
    // One object may have been combined before, but not both: flags 0x40 and 0 go on, 0x40 and
    // 0x40 end here. This comes before the first change, so a false result leaves everything as it
    // was.
    if (!flags[0] || !flags[1] ||
        ((*flags[0] & GE_OBJECT_COMBINED) && (*flags[1] & GE_OBJECT_COMBINED)))
        return ge_ScriptCondition(i, false);
    for (int k = 0; k < 2; ++k) {
        // The ring's target need not be in the list, in which case there is no entry to deselect.
        const int32_t index = main->inventory.IndexOf(pair[k]);
        if (index >= 0)
            main->inventory.Deselect(index);
        *flags[k] |= GE_OBJECT_COMBINED;
    }
    if (main->interface)
        main->interface->combined = 1;
    return ge_ScriptCondition(i, true);
}

// The letters give the arguments in slot order: c a character, s a text, i an integer. They must
// agree with the slots the handler reads, and the trailing 1 stands on exactly those handlers that
// return a ge_ScriptCondition result.
ge_ScriptCommand commands[] = {
    {"ifobjstate", "ss", ifobjstate, 1},
    {"ifCobjstate", "css", ifCobjstate, 1},
    {"setobj", "ss", setobj},
    {"csetobj", "css", csetobj},
    {"UpdateInventory", "c", UpdateInventory},
    {"ifobjselected", "cs", ifobjselected, 1},
    {"ifobjininv", "cs", ifobjininv, 1},
    {"ifallobjnoselected", "c", ifallobjnoselected, 1},
    {"DeSelectObj", "cs", DeSelectObj},
    {"SelectObjInInv", "cs", SelectObjInInv},
    {"addobjininv", "cs", addobjininv},
    {"subobjininv", "cs", subobjininv},
    {"ifHeHasMoney", "ci", ifHeHasMoney, 1},
    {"addmoney", "ci", addmoney},
    {"ifcombine", "ss", ifcombine, 1},
};

} // namespace

void ge_InventoryCommands_Register() { ge_ScriptRegisterCommands(commands); }

int32_t ge_Inventory_Add(ge_Character *character, ge_Object *object) {
    if (!character || !object)
        return 0;
    ge_ObjList64 &inventory = character->inventory;
    // Returning here keeps an object from being listed twice and leaves the flags and the ring as
    // they are.
    if (inventory.Contains(object))
        return 1;
    // Goes through the settings text path, so flags change but loadedFlags, which Write uses, does
    // not.
    ge_ObjectParseText(object, character, "pickable FALSE examinable FALSE assigned TRUE");
    int32_t position = inventory.count;
    if (ge_Interface *ring = character->interface) {
        // Clamped against the list before current is read as the insert position. With current 2
        // in A B C D the new object becomes entry 2 and C moves to 3.
        ring->Clamp(inventory);
        position = ring->current;
    }
    const int32_t inserted = inventory.Insert(object, position);
    if (!inserted)
        osi_ErrorLog("Inventory of character %s is full: %s not added", character->name,
                     object->name);
    ge_Scene *scene = character->scene;
    ge_NodeHandle *e = ge_ObjectEntity(object);
    if (scene && e) {
        if (scene->world)
            scene->world->RemSingle(e);
        // The room cleared is the main character's, whoever receives the object, and the entry is
        // found by the entity's name rather than the object's.
        ge_Character *main = scene->mainCharacter;
        if (main && main->place && main->place->objects)
            main->place->objects->RemoveByName(e->Name());
    }
    return inserted;
}
