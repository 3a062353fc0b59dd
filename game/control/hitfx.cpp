// Hit effects at a character's combat sensor, and the commands that reset the particles and
// set the scene's special entity set.

#include "game/control/hitfx.h"

#include "engine/abi/physics_layout.h"
#include "game/people/character.h"
#include "game/people/sensors.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/command_args.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

namespace {

// The pointers are borrowed from the world, and nothing here deletes them; found is non-zero only
// while all three are set.
struct HitObjects {
    int32_t found;
    e3dParticleSystem *emitters[2];
    e3dForce *force;
};
HitObjects hit = {};

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;
using namespace ge_CommandArgs;

// Written to stopTimer at each hit, so a second hit sets the timer back to 30 instead of adding to
// what is left.
constexpr float kHitEmissionTicks = 30.0f;

// The attribute turns off the sanitizer's check of the object's dynamic type, which the
// static_cast would otherwise trigger; a null result stays null through the cast.
__attribute__((no_sanitize("vptr"))) e3dParticleSystem *Emitter(ge_World *world, const char *name) {
    return static_cast<e3dParticleSystem *>(world->FindParticleSystem(name));
}

__attribute__((no_sanitize("vptr"))) void Fire(e3dParticleSystem *emitter, const float p[3]) {
    emitter->position = {p[0], p[1], p[2]};
    emitter->density = 1.0f;
    emitter->rateMultiplier = 1.0f;
    emitter->stopTimer = kHitEmissionTicks;
}

I *hitfx(P *, I *i) {
    ge_Character *c = Character(i, 0);
    // ge_HitFx_Find has to succeed before hit.force and the emitters are dereferenced below,
    // because it is what fills them.
    if (!c || !ge_HitFx_Find(SceneOf(i)) || !c->entity || !c->currentAnimSet)
        return i->next;
    ge_SensorDef *def = c->currentAnimSet->sensorDefs.Find(Text(i, 1));
    if (!def)
        return i->next;
    float forward[3] = {};
    c->entity->GetForward(forward);
    hit.force->direction = {forward[0], forward[1], forward[2]};
    float p[3] = {};
    // A definition without a binding leaves p at zero, so both emitters then fire at the origin.
    if (def->binding)
        def->binding->GetPosition(p);
    for (e3dParticleSystem *e : hit.emitters)
        Fire(e, p);
    return i->next;
}

I *resetparticles(P *, I *i) {
    if (ge_World *world = SceneOf(i).world)
        world->ResetParticles();
    return i->next;
}

I *SpecialSet(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (!scene.world)
        return i->next;
    // Deleting a null pointer does nothing, so the first call needs no test.
    delete scene.specialSet;
    scene.specialSet = ge_GetSceneEngine()->MakeEntitySet(scene.world, Text(i, 0), "createdset");
    scene.SetPlace(scene.currentRoom);
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"hitfx", "csn", hitfx},
    {"resetparticles", nullptr, resetparticles},
    {"SpecialSet", "s", SpecialSet},
};

} // namespace

void ge_HitFxCommands_Register() { ge_ScriptRegisterCommands(commands); }

// Needed whenever the world's objects go away: while found is set, ge_HitFx_Find returns at once
// without looking at the scene it is given.
void ge_HitFx_Reset() { hit = {}; }

int32_t ge_HitFx_Find(ge_Scene &scene) {
    if (hit.found)
        return 1;
    ge_World *world = scene.world;
    if (!world)
        return 0;
    hit.emitters[0] = Emitter(world, "hit_HumanParts01");
    hit.emitters[1] = Emitter(world, "hit_HumanParts02");
    hit.force = world->FindPhysicsForce("hit_Skizzo");
    // A partial result may stay in hit, but found is then 0, so hitfx does not use it and the next
    // call repeats all three lookups.
    hit.found = hit.emitters[0] && hit.emitters[1] && hit.force;
    return hit.found;
}
