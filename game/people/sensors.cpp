// Combat sensors: definition and event blocks, the sensor callback, switching by events, the
// hit and energy arithmetic and the energy tick.

#include "game/people/sensors.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/character_block_tokens.h"
#include "game/script/random.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// Reads the sensor definitions and timed events of animation sets, switches the engine's sensors
// by frame, and turns contacts into hits, energy loss and knock-back. A definition hands the
// engine a user record as callback value; the callback maps both sides back to their definitions,
// marks the struck character and starts its script. The hit functions then work from the angle and
// hitter stored by the callback. Definitions must be read before the events that name them. The
// armed flag links callback and events: a hit can clear it, and switching all events off sets it
// again.
constexpr float kHalfPi = 1.57079632679f;

// The user records alive now: a sensor value that is not among them is not ours (another
// kind of binding, or a record already freed), and is ignored.
std::unordered_set<const ge_SensorUser *> &LiveUsers() {
    static std::unordered_set<const ge_SensorUser *> users;
    return users;
}

ge_SensorUser *UserOf(e3dWord value) {
    auto *user = e3dWord_Ptr<ge_SensorUser>(value);
    // The pointer is only looked up here, not read through, so the value of a freed record can
    // still be tested.
    return user && LiveUsers().count(user) ? user : nullptr;
}

void Unit(float v[3]) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= n;
}

ge_Character *MainOf(const ge_Character *c) {
    return c && c->scene ? c->scene->mainCharacter : nullptr;
}

// The full engine name of a sensor set named in a definition of set.
void SensorSetName(const ge_AnimSet &set, const char *name, char *out, size_t size) {
    char prefix[GE_NAME_MAX];
    ge_NamePrefix(name, prefix);
    // A name that already carries the set's prefix is used as it stands; otherwise the prefix is
    // put in front.
    if (ge_NameEquals(prefix, set.prefix))
        snprintf(out, size, "%s", name);
    else
        snprintf(out, size, "%s%s", set.prefix, name);
}

} // namespace

ge_SensorDef::~ge_SensorDef() { Clear(); }

void ge_SensorDef::Clear() {
    if (user) {
        // Taken out of the live users first, so a sensor that still holds this address is ignored
        // by the callback.
        LiveUsers().erase(user);
        delete user;
        user = nullptr;
    }
    ge_ScriptClear(&inProgram);
    ge_ScriptClear(&runProgram);
    ge_ScriptClear(&outProgram);
}

int32_t ge_SensorDef::Read(ge_Character *character, ge_AnimSet *set, e3dTokenStream &stream,
                           int32_t) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (;;) {
        // The end of the stream closes the block just as a bare "}" does, and words that no branch
        // knows are passed over.
        if (stream.ReadToken(0, token) < 0 || ge_IsBareWord(stream, token, "}"))
            return 1;
        if (ge_IsBareWord(stream, token, "{"))
            continue;
        auto is = [&](const char *w) { return ge_NameEquals(token, w); };
        if (is("Type:")) {
            if (stream.ReadToken(1, token) < 0)
                continue;
            if (ge_NameEquals(token, "Attack"))
                type = GE_SENSOR_ATTACK;
            else if (ge_NameEquals(token, "Hitted"))
                type = GE_SENSOR_HITTED;
            else if (ge_NameEquals(token, "Block"))
                type = GE_SENSOR_BLOCK;
            else {
                osi_ErrorLog("Type not recognized in sensordef for sensor %s", name);
                return 0;
            }
        } else if (is("Zone:")) {
            if (stream.ReadToken(1, token) < 0)
                continue;
            // Zones add up over several Zone: entries, whereas a later Type: replaces the earlier
            // one.
            if (ge_NameEquals(token, "Up"))
                zones |= GE_ZONE_UP;
            else if (ge_NameEquals(token, "Mid"))
                zones |= GE_ZONE_MID;
            else if (ge_NameEquals(token, "Down"))
                zones |= GE_ZONE_DOWN;
            else {
                osi_ErrorLog("Zone not recognized in sensordef for sensor %s", name);
                return 0;
            }
        } else if (is("Continue")) {
            continues = 1;
        } else if (is("NotContinue")) {
            continues = 0;
        } else if (is("Power:")) {
            if (stream.ReadToken(1, token) >= 0)
                power = static_cast<float>(atof(token));
        } else if (is("In:") || is("Run:") || is("Out:")) {
            ge_ScriptProgram *p = is("In:") ? &inProgram : is("Run:") ? &runProgram : &outProgram;
            const char *what = is("In:") ? "In" : is("Run:") ? "Run" : "Out";
            ge_ScriptClear(p);
            if (!ge_ScriptCompile(p, stream, character->scene, character, "end", GE_AUDIO_FIGHTS)) {
                osi_ErrorLog("Error Compiling %scode for sensordef %s", what, name);
                return 0;
            }
        } else if (is("SensorSet:")) {
            const int32_t r = stream.ReadToken(0, token);
            if (r < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                return 0;
            }
            char full[E3D_STREAM_MAX_TOKEN + GE_NAME_MAX + 1];
            SensorSetName(*set, token, full, sizeof full);
            // Several definitions can name one sensor set. The later one takes the shared binding
            // without a user record of its own, so its events switch the same sensors while
            // contacts are reported to the first.
            ge_SensorBinding *shared = set->entity ? set->entity->FindSensor(full) : nullptr;
            if (shared && shared->function == ge_SensorCallback && UserOf(shared->value)) {
                // Another live definition bound this set: the callback reports the first.
                binding = shared;
                continue;
            }
            // A second SensorSet: in one block replaces the first record; a binding that still
            // holds the old value is then rejected by UserOf.
            if (user) {
                LiveUsers().erase(user);
                delete user;
            }
            user = new ge_SensorUser{character, this};
            // Registered before the engine gets the address, so the callback knows the record from
            // the start; a failed binding takes it back below.
            LiveUsers().insert(user);
            binding = set->entity ? set->entity->SetSensorCallback(full, ge_SensorCallback,
                                                                   e3dWord_FromPtr(user))
                                  : nullptr;
            if (!binding) {
                LiveUsers().erase(user);
                delete user;
                user = nullptr;
                osi_ErrorLog("Can't enumerate sensorset %s", full);
                return 0;
            }
        }
    }
}

int32_t ge_SensorEvent::Read(ge_Character *, ge_AnimSet *set, e3dTokenStream &stream, int32_t) {
    // The event's own name is that of the definition it switches, which must already be in the
    // set.
    definition = set->sensorDefs.Find(name);
    if (!definition) {
        osi_ErrorLog("Can't find sensordef %s", name);
        return 0;
    }
    if (!stream.ReadInt(&frame)) {
        osi_ErrorLog("Errore nel parsing %d", -1);
        return 0;
    }
    char token[E3D_STREAM_MAX_TOKEN + 1];
    const int32_t r = stream.ReadToken(0, token);
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return 0;
    }
    if (ge_NameEquals(token, "On"))
        on = 1;
    else if (ge_NameEquals(token, "Off"))
        on = 0;
    else {
        osi_ErrorLog("Event not recognized in sensordef for sensor %s", name);
        return 0;
    }
    return 1;
}

void ge_SensorEvents_Update(ge_SensorEventList *events, int32_t frame) {
    if (!events)
        return;
    // Each call applies all events already passed again, in list order, so the last one passed
    // decides. With On at 5 and Off at 12, frame 5 changes nothing, frame 6 switches on, and frame
    // 13 runs both and ends off. Events of one definition must therefore stand in frame order.
    for (ge_SensorEvent *e = events->First(); e; e = events->Next(e)) {
        ge_SensorDef *d = e->definition;
        if (!d || e->frame >= frame)
            continue;
        // An On event of a disarmed definition acts as Off, so an attack disarmed by its hit stays
        // off until it is armed again.
        const bool on = e->on && (d->armedFlags & GE_SENSOR_ARMED);
        if (d->binding)
            d->binding->SetActive(0, on ? 1 : 0);
        if (on)
            d->hitFlags |= GE_HIT_ON;
        else
            d->hitFlags &= ~GE_HIT_ON;
    }
}

void ge_SensorEvents_AllOff(ge_SensorEventList *events) {
    if (!events)
        return;
    for (ge_SensorEvent *e = events->First(); e; e = events->Next(e)) {
        ge_SensorDef *d = e->definition;
        if (!d)
            continue;
        if (d->binding)
            d->binding->SetActive(0, 0);
        d->hitFlags &= ~GE_HIT_ON;
        d->armedFlags |= GE_SENSOR_ARMED;
    }
}

bool ge_StartSensorThread(ge_ScriptProgram *program) {
    if (!program || !program->first)
        return false;
    // The thread starts after its begin instruction: one placed before the program's first.
    ge_ScriptInstruction begin = {};
    // begin lives only until this function returns, so the thread must run on from its next and
    // not keep begin itself.
    begin.next = program->first;
    ge_ScriptStartThread(&begin, &ge_ScriptSensorThreads, program->last);
    return true;
}

void ge_SensorCallback(ge_NodeHandle *own, e3dWord ownValue, ge_NodeHandle *other,
                       e3dWord otherValue, int32_t kind) {
    ge_SensorUser *mine = UserOf(ownValue);
    ge_SensorUser *theirs = UserOf(otherValue);
    if (!mine || !theirs || !mine->character || !theirs->character)
        return;
    // x is the character that may be struck and y the one striking; the type test below refuses a
    // pair reported the other way round.
    ge_Character *x = mine->character;
    ge_Character *y = theirs->character;
    ge_SensorDef *s = mine->definition;
    ge_SensorDef *t = theirs->definition;

    float fa[3] = {0, 0, 0}, fb[3] = {0, 0, 0};
    if (own)
        own->GetForward(fa);
    if (other)
        other->GetForward(fb);
    Unit(fa);
    Unit(fb);
    // Two characters facing each other have opposite forwards, which gives -1 and an angle of pi;
    // facing the same way gives 1 and an angle of 0.
    float dot = fa[0] * fb[0] + fa[1] * fb[1] + fa[2] * fb[2];
    // Rounding may leave the product of two unit vectors just outside [-1, 1].
    dot = dot > 1.0f ? 1.0f : dot < -1.0f ? -1.0f : dot;
    // Angle and hitter are stored before the tests, so even a contact that is then refused changes
    // them.
    x->hitAngle = std::acos(dot);
    x->lastHitter = y;

    if (y->state == GE_STATE_DEAD || !(y->flags & GE_CHAR_ALIVE))
        return;
    if (x->state == GE_STATE_HIT || x->state == GE_STATE_DEAD)
        return;
    if (kind == GE_SENSOR_LEFT)
        return;
    if (s->type != GE_SENSOR_HITTED || t->type == GE_SENSOR_HITTED)
        return;
    ge_Character *main = MainOf(x);
    if (!main || (x != main && y != main))
        return;
    // Any value but -1 means that an earlier hit still holds, so further contacts are refused.
    if (x->hitState != -1)
        return;
    if (kind == GE_SENSOR_INSIDE) {
        s->hitFlags = (s->hitFlags & ~(GE_HIT_STRUCK | 8)) | GE_HIT_CONTACT;
        return;
    }
    if (kind != GE_SENSOR_ENTERED)
        return;
    if (x->state == GE_STATE_BLEND_START || x->state == GE_STATE_BLEND_END)
        return;
    // The same pair of definitions as in the last hit does not start a script again.
    if (!(x->lastHitOwn == s && x->lastHitOther == t)) {
        // Disarming makes the event update keep this attack switched off until
        // ge_SensorEvents_AllOff; attacks of the main character stay armed.
        if (y != main)
            t->armedFlags &= ~GE_SENSOR_ARMED;
        s->hitFlags = (s->hitFlags & ~(GE_HIT_CONTACT | 8)) | GE_HIT_STRUCK;
        x->lastHitOwn = s;
        x->lastHitOther = t;
        // Zero energy still runs the normal hit program; only a value below zero runs the death
        // program of the current animation set.
        if (x->energy >= 0.0f)
            ge_StartSensorThread(&s->inProgram);
        else if (x->currentAnimSet)
            ge_StartSensorThread(&x->currentAnimSet->dieProgram);
    }
    // Also reached for a repeated pair; it blocks new hits until hitState is -1 again.
    x->hitState = x->state;
}

// ---- hits and energy ----

void ge_SubEnergy(ge_Character *x, int32_t i, float f) {
    if (!x)
        return;
    const float m = x->lastHitter ? x->lastHitter->powerMul : 1.0f;
    // There is no lower limit: 10 points from a hitter with powerMul 1.5 take 15, and a result
    // below zero is what makes the callback choose the death program.
    x->energy -= static_cast<float>(i) * m;
    // With -1 the knock is never skipped. Otherwise the product is cut to a whole number and only
    // 0 goes on: with skipHitJump 4 a fraction of 0.1 gives 0 and knocks, 0.6 gives 2 and returns.
    // The energy is already taken by then.
    if (x->skipHitJump != -1.0f && static_cast<int32_t>(ge_RandomFraction() * x->skipHitJump) != 0)
        return;
    if (!x->lastHitter)
        return;
    ge_AnimSet *set = x->currentAnimSet;
    int32_t frames = 15;
    if (set && set->animTable && set->entity) {
        const int32_t seq = set->entity->CurrentSequenceNumber();
        if (seq >= 0 && seq < set->entity->SequenceCount() && set->animTable[seq].frames > 0)
            frames = set->animTable[seq].frames;
    }
    const float distance = (f != -1.0f ? f : 0.2f) * m;
    x->knockFrames = frames;
    // The distance is spread over the frames: with f -1, m 1 and 15 frames the step is 0.2 * 100 /
    // 15, about 1.33 times the world scale.
    x->knockStep = distance * 100.0f * ge_WorldScale / static_cast<float>(frames);
    float a[3] = {0, 0, 0}, h[3] = {0, 0, 0};
    if (x->entity)
        x->entity->GetForward(a);
    if (x->lastHitter->entity)
        x->lastHitter->entity->GetForward(h);
    for (float &v : h)
        v = -v;
    // The struck character's axis is turned to the side of the hitter's reversed forward, so that
    // the two add up rather than cancel. The mean is not made unit length again: for level unit
    // forwards at right angles it is about 0.71 long.
    if (a[0] * h[0] + a[1] * h[1] + a[2] * h[2] < 0.0f)
        for (float &v : a)
            v = -v;
    x->knockDirection[0] = (a[0] + h[0]) / 2.0f;
    x->knockDirection[1] = 0.0f;
    x->knockDirection[2] = (a[2] + h[2]) / 2.0f;
}

void ge_ResetEnergy(ge_Character *x) {
    if (x)
        x->energy = x->initialEnergy;
}

bool ge_HitPlay(ge_Character *x, ge_ScriptProgram *program, int32_t a1, int32_t a2) {
    if (!x) {
        osi_ErrorLog("Character for hitplay non trovato");
        return false;
    }
    ge_NodeHandle *e = x->currentAnimSet ? x->currentAnimSet->entity : nullptr;
    if (!e) {
        osi_ErrorLog("Entity for hitplay non trovato");
        return false;
    }
    // Up to a right angle, with both facing much the same way, a1 plays; a wider angle plays a2,
    // the same split as in ge_LastHitInFront.
    e->PlaySequence(x->hitAngle <= kHalfPi ? a1 : a2, 0);
    if (x->state != GE_STATE_DEAD)
        x->state = GE_STATE_HIT;
    x->controlRequests[2] = -1;
    if (program)
        program->lastEntity = e;
    return true;
}

bool ge_HitSample(ge_Character *x, ge_ScriptProgram *program, ge_Sound *sound, int32_t loop) {
    if (!x || !sound)
        return false;
    // The same kind of draw as in ge_SubEnergy but made separately, so a hit may knock back
    // without a sound.
    if (x->skipHitSample != -1.0f &&
        static_cast<int32_t>(ge_RandomFraction() * x->skipHitSample) != 0)
        return false;
    ge_Sound_PlayInClass(sound, loop, program ? program->audioClass : GE_AUDIO_FIGHTS, nullptr);
    return true;
}

bool ge_LastHitInFront(const ge_Character *x) { return x && x->hitAngle > kHalfPi; }

bool ge_EnergyLevelTable::Add(float level, ge_Sound *sound, float periodAt, float periodNext) {
    // Levels must be added in rising order, since EnergyTick reads the next entry as the end of
    // the current span.
    if (count >= GE_ENERGY_LEVELS)
        return false;
    entries[count++] = {level, sound, periodAt, periodNext};
    return true;
}

void ge_Character::EnergyTick() {
    if (ge_GetGameServices()->MenuOpen() || state == GE_STATE_ACTING || state == GE_STATE_DEAD)
        return;
    // The counter must pass ge_SceneFps, so at 25 the 26th call adds the energy; -1 turns recovery
    // off.
    if (addEnergy != -1.0f && ++addEnergyTicks > ge_SceneFps) {
        energy += addEnergy;
        addEnergyTicks = 0;
        if (energy > initialEnergy)
            energy = initialEnergy;
    }
    ge_EnergyLevelTable *t = energyLevels;
    if (!t)
        return;
    // Worked out again only when the energy has changed; the test of initialEnergy keeps the
    // division below from dividing by zero.
    if (t->count > 0 && energy != t->lastEnergy && initialEnergy != 0.0f) {
        t->lastEnergy = energy;
        // The loop has no break, so the last entry whose threshold is reached wins. A level is the
        // share of energy lost: with initialEnergy 100, level 0.5 is reached at 50 or below.
        for (int32_t i = 0; i < t->count; ++i) {
            const ge_EnergyLevel &e = t->entries[i];
            if (!(energy >= 0.0f && energy <= (1.0f - e.level) * initialEnergy))
                continue;
            t->current = e.sound;
            const float next = i + 1 < t->count ? t->entries[i + 1].level : 1.0f;
            const float x = 1.0f - energy / initialEnergy;
            const float span = next - e.level;
            const float share = span != 0.0f ? (x - e.level) / span : 0.0f;
            const int32_t ms =
                static_cast<int32_t>(e.periodAt + share * (e.periodNext - e.periodAt));
            // Milliseconds become ticks, 70 to the second. For a single entry with level 0.5 and
            // periods 1000 and 400, energy 25 of 100 gives x 0.75, share 0.5, 700 ms and 49 ticks.
            t->period = ms * 70 / 1000;
        }
    }
    // Subtracting the period keeps the remainder: with a period of 49 the sound starts at the 50th
    // tick and then every 49. Below zero energy it stays silent.
    if (energy >= 0.0f && ++t->ticks > t->period) {
        t->ticks -= t->period;
        if (t->current)
            ge_Sound_PlayInClass(t->current, 0, GE_AUDIO_CHARACTER_EVENTS, nullptr);
    }
}
