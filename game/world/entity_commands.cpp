// The entity commands: playing and waiting for sequences, scale, positions from animation
// tables, shapes and other entities, links, hiding, lights, scene-language text, material
// copies and the render sets.

#include "base/core/osi_log.h"
#include "game/core/script_world.h"
#include "game/world/command_args.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/world/world_commands.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <cstdio>

using namespace ge_CommandArgs;

// Implements the script commands that act on entities, together with the lookup and heading
// helpers of ge_CommandArgs that they share. Each handler takes its operands from the instruction
// and returns the instruction to run next: i->next to go on, or i itself to be run again, which is
// how the two waits hold a program. An operand that did not resolve makes a handler skip its work
// and still go on. Several handlers store the entity they acted on in the program's lastEntity,
// which wait_last_play polls. The table at the end ties the keywords to argument signatures and
// handlers.
ge_NodeHandle *ge_CommandArgs::FindEntity(ge_ScriptInstruction *i, const char *name) {
    ge_Scene &scene = SceneOf(i);
    return scene.world && name ? scene.world->entities.Find(name) : nullptr;
}

// The index is truncated and padded to at least two digits: base "lamp" with 3.7 looks for
// "lamp03", with 123 for "lamp123". The name is cut at 63 characters before the search.
ge_NodeHandle *ge_CommandArgs::FindIndexed(ge_ScriptInstruction *i, const char *base, float index) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d", base, Index(index));
    return FindEntity(i, name);
}

void ge_CommandArgs::SetHeading(ge_NodeHandle *entity, float heading) {
    entity->Rotate(3, 0.0f, heading, 0.0f, 0.0f);
}

// The arc cosine gives only the size of the turn, 0 to pi; the sign comes from d.x. Towards -z the
// result is 0, towards +z pi, towards +x -pi/2 and towards -x +pi/2.
float ge_CommandArgs::HeadingTowardsMinusZ(const e3dVector &p, const e3dVector &q) {
    e3dVector d{q.x - p.x, q.y - p.y, q.z - p.z};
    d.Normalize(d);
    float z = -d.z;
    // Rounding can leave a normalised component slightly beyond 1, for which acos would return
    // NaN.
    z = z > 1.0f ? 1.0f : z < -1.0f ? -1.0f : z;
    const float heading = std::acos(z);
    return d.x > 0.0f ? -heading : heading;
}

e3dVector ge_CommandArgs::PositionOf(ge_NodeHandle *entity) {
    e3dVector p{0.0f, 0.0f, 0.0f};
    ge_NodeHandle_Position(entity, &p);
    return p;
}

int32_t ge_CommandArgs::Index(float value) {
    // The negated comparison also catches NaN, which comes out as -2000000000. Converting NaN or
    // an out-of-range float to int32_t would be undefined behaviour.
    if (!(value > -2e9f))
        return value > 0.0f ? 2000000000 : -2000000000;
    if (value > 2e9f)
        return 2000000000;
    return static_cast<int32_t>(std::trunc(value));
}

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

constexpr uint32_t kReportedSequence = 0x100;

// Record `sequence` of the entity's animation table, or null (logged once per instruction) when
// the table has no such record.
ge_AnimInfo *StartRecord(I *i, ge_NodeHandle *entity, int32_t sequence) {
    ge_AnimInfo *table = entity->GetAnimTable(nullptr, nullptr, 0, 0);
    // The sequence number comes from the script, so it is checked against both ends of the table
    // before it is used as an index.
    if (table && sequence >= 0 && sequence < entity->SequenceCount())
        return &table[sequence];
    if (!(i->reported & kReportedSequence)) {
        i->reported |= kReportedSequence;
        osi_ErrorLog("%s: %s has no sequence %d", i->command->name, entity->Name(), sequence);
    }
    return nullptr;
}

// Called only once a handler has acted, so a command that was skipped leaves the earlier entity in
// place for wait_last_play.
void Last(P *p, ge_NodeHandle *entity) { p->lastEntity = entity; }

I *scale(P *p, I *i) {
    ge_NodeHandle *e = Entity(i, 0);
    if (e) {
        e->SetScale(ge_ScriptGet(i, 1), ge_ScriptGet(i, 2), ge_ScriptGet(i, 3));
        Last(p, e);
    }
    return i->next;
}

// Shared body of play and playl, which differ only in the loop argument. A negative sequence
// number is passed over and does not change the last entity.
I *Play(P *p, I *i, int32_t loop) {
    ge_NodeHandle *e = Entity(i, 0);
    if (e && i->args[1].i >= 0) {
        e->PlaySequence(i->args[1].i, loop);
        Last(p, e);
    }
    return i->next;
}
I *play(P *p, I *i) { return Play(p, i, 0); }
I *playl(P *p, I *i) { return Play(p, i, 1); }

// Returning the same instruction keeps the program here until the entity stops playing. A null
// entity lets it go on, so a missing one cannot hold the script for ever.
I *wait_play(P *, I *i) {
    ge_NodeHandle *e = Entity(i, 0);
    return e && e->PlayState() == GE_PLAYSTATE_PLAYING ? i : i->next;
}

// Without a last entity there is nothing to wait for.
I *wait_last_play(P *p, I *i) {
    return p->lastEntity && p->lastEntity->PlayState() == GE_PLAYSTATE_PLAYING ? i : i->next;
}

// Moves the entity to the start pose recorded for one of its own sequences, without playing it.
// setpos takes over the recorded orientation as well; setp keeps the present one.
I *SetPos(P *p, I *i, bool rotate) {
    ge_NodeHandle *e = Entity(i, 0);
    if (!e)
        return i->next;
    ge_AnimInfo *record = StartRecord(i, e, i->args[1].i);
    if (!record)
        return i->next;
    e->SetScaledPosition(&record->startPosition.x);
    if (rotate)
        e->SetOrientation(1, record->startOrientation);
    Last(p, e);
    return i->next;
}
I *setpos(P *p, I *i) { return SetPos(p, i, true); }
I *setp(P *p, I *i) { return SetPos(p, i, false); }

// Puts the first entity at the start position recorded in the second entity's table. The second
// entity's present position plays no part, and the heading comes from the script in degrees, not
// from the record.
I *copyrt_eeaf_abs(P *p, I *i) {
    ge_NodeHandle *e1 = Entity(i, 0);
    ge_NodeHandle *e2 = Entity(i, 1);
    if (!e1 || !e2)
        return i->next;
    ge_AnimInfo *record = StartRecord(i, e2, i->args[2].i);
    if (!record)
        return i->next;
    e1->SetScaledPosition(&record->startPosition.x);
    SetHeading(e1, i->args[3].f * kDegToRad);
    Last(p, e1);
    return i->next;
}

// Places the first entity relative to where the second stands now. The offset is the third
// entity's recorded start minus the second's start in sequence 0, turned by the heading. With
// starts (10,0,0) and (4,0,0), heading 0 and the second entity at (100,0,50), the offset is
// (6,0,0) and the result (106,0,50).
I *copyrt_offset(P *p, I *i) {
    ge_NodeHandle *e1 = Entity(i, 0);
    ge_NodeHandle *e2 = Entity(i, 1);
    ge_NodeHandle *e3 = Entity(i, 2);
    if (!e1 || !e2 || !e3)
        return i->next;
    ge_AnimInfo *third = StartRecord(i, e3, i->args[3].i);
    // The second record is looked up only when the third was found, so a null here stands for
    // either failure and one check covers both.
    ge_AnimInfo *second = third ? StartRecord(i, e2, 0) : nullptr;
    if (!second)
        return i->next;
    const e3dVector p2 = PositionOf(e2);
    const e3dVector d{third->startPosition.x - second->startPosition.x,
                      third->startPosition.y - second->startPosition.y,
                      third->startPosition.z - second->startPosition.z};
    e3dMatrix m;
    ge_Mat3_FromEuler(m, 0.0f, i->args[4].f * kDegToRad, 0.0f);
    e3dVector md;
    d.Transform(md, m);
    const float v[3] = {p2.x + md.x, p2.y + md.y, p2.z + md.z};
    e3dMatrix orientation;
    // The turn that was applied to the offset is applied to the recorded orientation too, so
    // position and facing stay consistent with each other.
    ge_Mat3_Multiply(orientation, m, third->startOrientation);
    e1->SetVectorV(v, GE_VEC_POSITION);
    e1->SetOrientation(1, orientation);
    Last(p, e1);
    return i->next;
}

// Takes only the position of the second entity; its orientation is not copied, as the heading is
// given by the script in degrees.
I *copyrt_eef(P *p, I *i) {
    ge_NodeHandle *e1 = Entity(i, 0);
    ge_NodeHandle *e2 = Entity(i, 1);
    if (!e1 || !e2)
        return i->next;
    const e3dVector p2 = PositionOf(e2);
    const float v[3] = {p2.x, p2.y, p2.z};
    e1->SetVectorV(v, GE_VEC_POSITION);
    SetHeading(e1, i->args[2].f * kDegToRad);
    Last(p, e1);
    return i->next;
}

// Stands the entity on the shape's point a, facing its point b. Both operands are texts, so the
// names are searched at each run. This command does not set the last entity.
I *SetEntityPos_Vector(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_NodeHandle *e = FindEntity(i, Text(i, 0));
    ge_Shape *shape = scene.shapes.Find(Text(i, 1));
    if (!shape) {
        osi_ShowMessage("ge_Shape %s non trovato!!!", Text(i, 1));
        // The entity is checked here as well, so that one run reports both names when neither
        // exists.
        if (!e)
            osi_ShowMessage("Entita' %s non trovata!!!", Text(i, 0));
        return i->next;
    }
    if (!e) {
        osi_ShowMessage("Entita' %s non trovata!!!", Text(i, 0));
        return i->next;
    }
    const e3dVector a{shape->a.x, shape->a.y, shape->a.z};
    const e3dVector b{shape->b.x, shape->b.y, shape->b.z};
    const float v[3] = {a.x, a.y, a.z};
    e->SetVectorV(v, GE_VEC_POSITION);
    SetHeading(e, HeadingTowardsMinusZ(a, b));
    return i->next;
}

// The clone was made while the block was compiled.
I *CloneEntity(P *, I *i) { return i->next; }

I *InsertInBackground(P *, I *i) {
    ge_Room *room = static_cast<ge_Room *>(i->args[0].ptr);
    ge_NodeHandle *e = Entity(i, 1);
    if (room && e) {
        // The set is made at the first insertion; until then a room may have none.
        if (!room->background)
            room->background = new ge_EntitySet("background");
        room->background->Add(e);
    }
    return i->next;
}

// Sets an absolute heading in degrees, replacing the previous orientation. An unknown name is
// passed over without a message.
I *SetEntityRotation(P *, I *i) {
    if (ge_NodeHandle *e = FindEntity(i, Text(i, 0)))
        SetHeading(e, i->args[1].f * kDegToRad);
    return i->next;
}

// The link is made on the second operand, with the first as its argument; swapping them would
// reverse the relation.
I *linkentity(P *, I *i) {
    ge_NodeHandle *e1 = Entity(i, 0);
    ge_NodeHandle *e2 = Entity(i, 1);
    if (e1 && e2)
        e2->LinkEntity(e1, Text(i, 2));
    return i->next;
}

// The operands alternate entity, sub-object, entity, sub-object, so the second entity is in slot 2
// and the texts are in slots 1 and 3.
I *linksubobj(P *, I *i) {
    ge_NodeHandle *e1 = Entity(i, 0);
    ge_NodeHandle *e2 = Entity(i, 2);
    if (e1 && e2)
        e2->LinkSubObject(e1, Text(i, 1), Text(i, 3));
    return i->next;
}

I *unlinkentity(P *, I *i) {
    if (ge_NodeHandle *e = Entity(i, 0))
        e->Unlink();
    return i->next;
}

// hide and E3D_hide work on different state bits, so each must be undone by its own counterpart.
I *State(I *i, int32_t mask, int32_t on) {
    if (ge_NodeHandle *e = Entity(i, 0))
        e->SetState(mask, on);
    return i->next;
}
I *hide(P *, I *i) { return State(i, GE_STATE_FAKE, 1); }
I *unhide(P *, I *i) { return State(i, GE_STATE_FAKE, 0); }
I *E3D_hide(P *, I *i) { return State(i, GE_STATE_HIDDEN, 1); }
I *E3D_unhide(P *, I *i) { return State(i, GE_STATE_HIDDEN, 0); }

I *E3D_parse(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (scene.world)
        scene.world->ParseText(Text(i, 0));
    return i->next;
}

I *SetLightState(P *, I *i) {
    ge_NodeHandle *e = Entity(i, 0);
    // Other kinds of entity are left alone. The number is truncated before the test: 0.5 counts as
    // off, -1 as on.
    if (e && e->kind == GE_KIND_LIGHT)
        e->SetProperty(0x20000, Index(ge_ScriptGet(i, 1)) != 0);
    return i->next;
}

// The two surfaces made for the copy leave the world's list before they are freed.
I *copymat(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (!scene.world)
        return i->next;
    ge_Surface *target = ge_GetSurface(scene.world, Text(i, 0), 8, nullptr);
    ge_Surface *source = ge_GetSurface(scene.world, Text(i, 1), 8, nullptr);
    if (target && source)
        target->CopyFrom(source);
    // Both are released whether or not the copy took place, so a single surface that was found is
    // not leaked.
    ge_ReleaseSurface(target);
    ge_ReleaseSurface(source);
    return i->next;
}

// The frame rate is 0 while the set is built and handed over, and 70 afterwards, also without a
// world. The rate in force before is not restored.
I *ShowData(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_SetFrameRate(0.0f);
    if (scene.world) {
        ge_EntitySet *set =
            scene.world->MakeEntitySet(GE_SET_PATTERN, Text(i, 0), "createdset", 0, 0);
        if (set && set->First())
            scene.world->AddSetToRender(set);
        // The set only carries the entities to the render call, so it is freed here even when it
        // was empty.
        delete set;
    }
    ge_SetFrameRate(70.0f);
    return i->next;
}

// The letters follow the way handlers read their slots: e an entity pointer, r a room pointer, s a
// text, a an integer, f a float read directly, n a number fetched through ge_ScriptGet at each
// run. A handler that changes how it reads a slot needs its signature changed too.
ge_ScriptCommand commands[] = {
    {"scale", "ennn", scale},
    {"play", "ea", play},
    {"playl", "ea", playl},
    {"wait_play", "e", wait_play},
    {"wait_last_play", nullptr, wait_last_play},
    {"setpos", "ea", setpos},
    {"setp", "ea", setp},
    {"copyrt_eeaf_abs", "eeaf", copyrt_eeaf_abs},
    {"copyrt_offset", "eeeaf", copyrt_offset},
    {"copyrt_eef", "eef", copyrt_eef},
    {"SetEntityPos_Vector", "ss", SetEntityPos_Vector},
    {"CloneEntity", "ss.", CloneEntity},
    {"InsertInBackground", "re", InsertInBackground},
    {"SetEntityRotation", "sf", SetEntityRotation},
    {"linkentity", "ees", linkentity},
    {"linksubobj", "eses", linksubobj},
    {"unlinkentity", "e", unlinkentity},
    {"hide", "e", hide},
    {"unhide", "e", unhide},
    {"E3D_hide", "e", E3D_hide},
    {"E3D_unhide", "e", E3D_unhide},
    {"E3D_parse", "s", E3D_parse},
    {"SetLightState", "en", SetLightState},
    {"copymat", "ss", copymat},
    {"ShowData", "s", ShowData},
};

} // namespace

void ge_EntityCommands_Register() { ge_ScriptRegisterCommands(commands); }
