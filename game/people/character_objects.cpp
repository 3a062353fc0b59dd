// A character's place and its active objects: entering a room picks the character's objects
// that belong to it, the update turns the character's position into the objects' range
// states and the head's target, their in:, out: and run: programs run, and examining and
// operating an object run its programs or speak its texts.

#include "base/core/osi_log.h"
#include "base/text/wildcard.h"
#include "game/core/text_table.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/surfaces.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The special standby states of the control modes in which a CPU figure's head still turns.
constexpr int32_t kSpecialStandbyFirst = 12;
constexpr int32_t kSpecialStandbyLast = 27;

// The prefix of a name: up to and including the first "_", or " " without one.
void NamePrefix(const char *name, char (&out)[GE_NAME_MAX]) {
    const char *bar = std::strchr(name, '_');
    if (!bar) {
        // The single space stands for "no prefix", so such an object belongs only to a room whose
        // prefix is also a space, or through its room scope.
        std::snprintf(out, sizeof out, " ");
        return;
    }
    // The added 1 keeps the underscore: "hall_door" gives a length of 5 and the prefix "hall_".
    const int length = static_cast<int>(bar - name) + 1;
    std::snprintf(out, sizeof out, "%.*s", length, name);
}

// An object without entity belongs to the room by its name's prefix or its room scope.
bool BelongsTo(const ge_Object &o, const ge_Room &room) {
    char prefix[GE_NAME_MAX];
    NamePrefix(o.name, prefix);
    if (ge_NameEquals(prefix, room.prefix))
        return true;
    // e3dListMatches reports a match as 0, hence the comparison; an empty scope is ruled out
    // first.
    return o.roomScope[0] && e3dListMatches(o.roomScope, room.prefix) == 0;
}

// Another character in the room with an animation set whose entity bears the name.
bool CharacterBears(const ge_Scene *scene, const ge_Room *room, const char *name) {
    if (!scene)
        return false;
    for (ge_Character *c = scene->characters.First(); c; c = scene->characters.Next(c)) {
        if (c->place != room)
            continue;
        // All the sets are searched, not just the one in use, so an object named after a character
        // still matches while that character wears another set.
        for (ge_AnimSet *set = c->animSets.First(); set; set = c->animSets.Next(set))
            if (set->entity && ge_NameEquals(set->entity->Name(), name))
                return true;
    }
    return false;
}

void RestartFaceFilm(ge_Character &c, int32_t film) {
    if (c.faceSurface && c.films[film])
        c.faceSurface->StartFilm(c.films[film], 0, c.filmDividers[film]);
}

float FloorDistance(const float a[3], const float b[3]) {
    // Height is left out, so an object on a shelf is as near as one on the floor below it.
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

void ge_Character_DumpLine(const char *format, ...) {
    // Asks for the game only if it has been built, so a line dumped before that is dropped without
    // building it.
    const ge_Game *game = ge_GameIfBuilt();
    if (!game || !game->developerDump)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    osi_DebugLog("%s", line);
}

// Decides whether an object takes part in a room, by range shape, background, polygon, room entity
// or a character's name. The first match wins, and the order only decides which reason is dumped.
// Range shapes and polygons count this way only for objects without an entity, as these can't be
// found by looking up an entity.
bool ge_Character::JoinsActiveObjects(ge_Object &o, ge_Room &room) {
    if (o.rangeShape && !o.entity && BelongsTo(o, room)) {
        ge_Character_DumpLine("Added %s in lista ActiveObjects (RangeShape)", o.name);
        return true;
    }
    if (room.background && room.background->Find(o.name)) {
        ge_Character_DumpLine("Added %s in lista ActiveObjects (Background)", o.name);
        return true;
    }
    if (o.polygon && !o.entity && BelongsTo(o, room)) {
        ge_Character_DumpLine("Added %s in lista ActiveObjects (Polygon)", o.name);
        return true;
    }
    if (ge_NodeHandle *e = room.objects ? room.objects->Find(o.name) : nullptr) {
        float p[3] = {};
        e->GetVector(p, GE_VEC_POSITION);
        char where[96];
        std::snprintf(where, sizeof where, "%.4f,%.4f,%.4f", p[0], p[1], p[2]);
        ge_Character_DumpLine("Added %s in lista ActiveObjects (%s) (Objects)", e->Name(), where);
        return true;
    }
    if (CharacterBears(scene, &room, o.name)) {
        ge_Character_DumpLine("Added %s in lista ActiveObjects (Character)", o.name);
        return true;
    }
    return false;
}

// Enters a room and rebuilds the list of active objects from the character's own objects. A null
// room leaves the list empty. For the main character it also resets the stored positions and
// refreshes everyone else's list.
int32_t ge_Character::setplace(ge_Room *room) {
    activeObjects = nullptr;
    ge_Character_DumpLine("Lista oggetti interessanti per %s in %s :", name,
                          room ? room->name : "ROOM VUOTA");
    for (ge_Object *o = room ? objects.First() : nullptr; o; o = objects.Next(o)) {
        if (!JoinsActiveObjects(*o, *room))
            continue;
        // Each object is put at the head, so the list runs in the reverse order of objects. The
        // link lives in the object itself, so it can be in only one such list at a time.
        o->nextActive = activeObjects;
        activeObjects = o;
        // Forgetting that the character was inside makes the next update report an entry again, so
        // a character already standing in the range still gets the in: program.
        o->flags &= ~GE_OBJ_INSIDE;
    }
    ge_Character_DumpLine("Dopo assegna oggetti");
    place = room;
    aiSuspended = 0;
    const bool isMain = scene && scene->mainCharacter == this;
    if (entity && isMain) {
        float p[3] = {};
        entity->GetVector(p, GE_VEC_POSITION);
        // Only x and z follow the entity; placed[1] keeps its floor-based height, and last and
        // reference take it over from there.
        placed[0] = p[0];
        placed[2] = p[2];
        for (int i = 0; i < 3; ++i)
            last[i] = reference[i] = placed[i];
        flags &= ~GE_CHAR_COLLISION;
    }
    if (isMain) {
        ge_Character_DumpLine("Play music!!!");
        // The others come after place is set, because their lists look for characters in the room
        // and must find the main character in its new one. Each inner call is for a character that
        // is not the main one, so it goes no deeper.
        for (ge_Character *c = scene->characters.First(); c; c = scene->characters.Next(c))
            if (c != this)
                c->setplace(c->place);
    }
    ge_Character_DumpLine("End char->setplace");
    return 1;
}

// Works out each object's range state, collects the objects whose programs may run and aims the
// head at the nearest examinable one. RunActiveObjectPrograms uses the list that this leaves
// behind.
int32_t ge_Character::UpdateActiveObjects(ge_Scene *) {
    if (!entity)
        return 1;
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    SetFlags(GE_CHAR_LOOKAT, activeObjects ? 1 : 0);
    ge_CameraSettings *settings = currentAnimSet ? currentAnimSet->lookAtSettings : nullptr;
    // In this branch the program list and range states stay as they were. That lets an in: or out:
    // program that is still waiting be run again by RunActiveObjectPrograms while busy is set.
    if (busy || state == GE_STATE_ACTING || currentDialog || !settings ||
        !(flags & GE_CHAR_LOOKAT)) {
        if (settings)
            ge_SetBits(&settings->flags, GE_AIM_ON, 0);
    } else {
        activeProgramCount = 0;
        ge_Object *best = nullptr;
        float bestDistance = 1000000.0f;
        float target[3] = {};
        for (ge_Object *o = activeObjects; o; o = o->nextActive) {
            if (o->character && !(o->character->flags & GE_CHAR_ALIVE))
                continue;
            o->rangeState = GE_RANGE_NONE;
            // Holds the flag as it stood before UpdateInside, so the two values show a change:
            // false then true is an entry, true then true is inside, and true then false is
            // leaving.
            const bool was = (o->flags & GE_OBJ_INSIDE) != 0;
            const bool now = o->UpdateInside(p[0], p[1], p[2]) != 0;
            // A disabled object still has its inside test updated, but its range state stays at
            // none, so its programs do not run.
            if (o->flags & GE_OBJ_ENABLED) {
                if (now)
                    o->rangeState = was ? GE_RANGE_INSIDE : GE_RANGE_ENTERED;
                else if (was)
                    o->rangeState = GE_RANGE_LEFT;
            }
            // Objects without an entity run their programs by range alone. One with an entity gets
            // into the list only further down, when the head has turned to it. Objects beyond the
            // array's size are left out for this update.
            if (o->rangeState != GE_RANGE_NONE && !o->entity &&
                activeProgramCount < GE_ACTIVE_PROGRAM_OBJECTS)
                activePrograms[activeProgramCount++] = o;
            // From here on the loop only looks for something to turn the head to; the range state
            // above is already settled.
            if (!(o->flags & GE_OBJ_EXAMINABLE) || (o->flags & GE_OBJ_AUTOCAMERA))
                continue;
            if (!((o->entity && !o->entity->TestState(GE_STATE_FAKE)) || o->rangeShape))
                continue;
            if (o->polygon && o->rangeState != GE_RANGE_INSIDE && o->rangeState != GE_RANGE_ENTERED)
                continue;
            float point[3] = {};
            float range = 0.0f;
            o->GetPositionAndRange(point, &range);
            const float d = FloorDistance(point, p);
            // The object must lie within its own range and be nearer than the best so far. At
            // equal distances the one earlier in the list stays.
            if (d < range && d < bestDistance) {
                best = o;
                bestDistance = d;
                target[0] = point[0];
                // Uses the character's height instead of the object's, so the target is level with
                // the entity's origin.
                target[1] = p[1];
                target[2] = point[2];
            }
        }
        ge_SetBits(&settings->flags, GE_AIM_ON, 1);
        // A CPU figure looks at objects only while standing by.
        if (controlMode == GE_CONTROL_CPU_PLAYER && state != GE_STATE_STANDING &&
            !(state >= kSpecialStandbyFirst && state <= kSpecialStandbyLast))
            best = nullptr;
        if (!best) {
            // With nothing to look at, the target lies 200 units away on the entity's forward
            // axis, opposite to the vector from GetForward, and so it turns along with the body.
            float f[3] = {0.0f, 0.0f, -1.0f};
            entity->GetForward(f);
            for (int k = 0; k < 3; ++k)
                target[k] = p[k] - 200.0f * f[k];
        }
        ge_CameraSettings_SetTarget(settings, target);
        lookedAt = nullptr;
        // An object counts as looked at only once the camera settings report the aim as turned;
        // until then lookedAt stays null even though the head is on its way.
        if (best && (ge_CameraSettings_Flags(settings) & GE_AIM_TURNED)) {
            lookedAt = best;
            // Listed once: a second entry would run its program twice a tick.
            bool listed = false;
            for (int32_t k = 0; k < activeProgramCount; ++k)
                listed = listed || activePrograms[k] == best;
            if (!listed && activeProgramCount < GE_ACTIVE_PROGRAM_OBJECTS)
                activePrograms[activeProgramCount++] = best;
        }
    }
    // Both branches above come here, so the films keep moving while a program or a dialogue holds
    // the head still.
    for (ge_Surface *s : {faceSurface, bodySurface})
        if (s && s->film)
            s->FilmTick();
    return 1;
}

int32_t ge_Character::RunActiveObjectPrograms() {
    busy = 0;
    for (int32_t k = 0; k < activeProgramCount; ++k) {
        ge_Object *o = activePrograms[k];
        // Entering picks the in: program and leaving picks out:. An object that is merely inside
        // gets null here and falls to the run: branch below.
        ge_ScriptProgram *program = o->rangeState == GE_RANGE_ENTERED ? &o->in
                                    : o->rangeState == GE_RANGE_LEFT  ? &o->out
                                                                      : nullptr;
        if (program && program->first) {
            o->flags |= GE_OBJ_OPERATED;
            // A nonzero result means the program is still waiting. Busy then freezes the range
            // states in UpdateActiveObjects, and the same program is continued on the next call.
            if (ge_ScriptRun(program)) {
                busy = 1;
                state = GE_STATE_ACTING;
                if (entity) {
                    float p[3] = {};
                    entity->GetVector(p, GE_VEC_POSITION);
                    // The program may have moved the entity, so the stored floor position follows
                    // it while the height is kept.
                    placed[0] = p[0];
                    placed[2] = p[2];
                }
            } else {
                // Only an acting state is ended; a state that the program set itself is left
                // alone.
                if (state == GE_STATE_ACTING)
                    state = GE_STATE_ACTING_DONE;
                // Clears the entry or exit once it has been handled, so a list that is not rebuilt
                // before the next call does not run the program again.
                o->rangeState = GE_RANGE_NONE;
            }
        } else if (o->rangeState == GE_RANGE_INSIDE) {
            busy = 0;
            if (o->run.first) {
                // Started on each call while the character stays inside; its result is not used,
                // so it never makes the character busy.
                ge_ScriptRun(&o->run);
                o->flags |= GE_OBJ_OPERATED;
            }
        }
    }
    return 1;
}

void ge_Character::SayExamineText(ge_Object &o, int32_t keepOverlay) {
    if (o.examineTexts.count > 0) {
        // The object's own text cuts off the speech in progress. The shared texts below are more
        // modest and are used only when no sentence is running or queued.
        EndSpeech(keepOverlay);
        if (const char *text = o.examineTexts.Next())
            Say(text, 0, 1);
        return;
    }
    if (ge_NullExamineDoTable && sentenceTicks <= 0 && sentenceCount == 0)
        if (const char *text = ge_NullExamineDoTable->Next())
            Say(text, 0, 1);
}

// Starts or continues an action on an object. A null object means the one stored in interaction,
// so a waiting program can be resumed without naming it. The examine argument must be the same on
// each call, as it picks the program anew. The result is 1 for both waiting and finished, and 0
// only when there is no object.
int32_t ge_Character::ObjectAction(ge_Object *object, int32_t examine, int32_t) {
    ge_Object *o = object ? object : interaction;
    if (!o)
        return 0;
    interaction = o;
    ge_ScriptProgram &program = examine ? o->examine : o->operate;
    if (program.first) {
        // Done only at the start of an action: on a resumed call acting is already 1, and ending
        // the speech again would cut off what the program is saying.
        if (!acting) {
            EndSpeech(0);
            state = GE_STATE_ACTING;
            acting = 1;
            RestartFaceFilm(*this, 0);
        }
        const int32_t waits = ge_ScriptRun(&program);
        o->flags |= examine ? GE_OBJ_EXAMINATED : GE_OBJ_OPERATED;
        // Leaves acting and interaction set, which is what lets the next call continue this
        // program.
        if (waits)
            return 1;
    } else {
        SayExamineText(*o, examine ? 1 : 0);
        o->flags |= examine ? GE_OBJ_EXAMINATED : GE_OBJ_OPERATED;
    }
    // Reached when the program has finished or a text was used instead; releasing interaction
    // makes a later call with a null object return 0.
    state = GE_STATE_ACTING_DONE;
    acting = 0;
    interaction = nullptr;
    return 1;
}
