// Lip sync of the characters: the scene's lip-sync and morph entries bound to the animation
// sets, and the talking animation's tick (mouth frames and the morph blend).

#include "base/core/osi_log.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/panels.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <strings.h>

#include <cstdio>

namespace {

// The value at the cursor, which then moves on; a negative value or the end wraps to the
// first. 0 for an empty sequence.
int32_t NextValue(const ge_GenericArray &seq, int32_t &cursor) {
    if (seq.count <= 0)
        return 0;
    if (cursor < 0 || cursor >= seq.count || cursor >= GE_GENERIC_ARRAY_MAX ||
        seq.values[cursor] < 0)
        cursor = 0;
    return seq.values[cursor++];
}

// The value at the cursor without moving it; the second value when it is negative or past the
// end (the first when there is no second).
int32_t PeekValue(const ge_GenericArray &seq, int32_t cursor) {
    if (cursor >= 0 && cursor < seq.count && cursor < GE_GENERIC_ARRAY_MAX &&
        seq.values[cursor] >= 0)
        return seq.values[cursor];
    return seq.count > 1 ? seq.values[1] : seq.values[0];
}

ge_AnimSet *FindSet(ge_Character &c, const char *setName) {
    for (ge_AnimSet *s = c.animSets.First(); s; s = c.animSets.Next(s))
        if (strcasecmp(s->name, setName) == 0)
            return s;
    return nullptr;
}

ge_Character *FindByName(ge_Scene &scene, const char *name) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (strcasecmp(c->name, name) == 0)
            return c;
    return nullptr;
}

} // namespace

void ge_Character::TalkingStep() {
    const ge_Character *main = scene ? scene->mainCharacter : nullptr;
    const bool seen = !entity || (main && place == main->place);
    ge_AnimSet *set = currentAnimSet;
    if (labialCurrent && (seen || labialTalking >= 1)) {
        const int32_t frame = NextValue(*labialCurrent, labialCursor);
        if (set && set->labialSurface)
            static_cast<ge_Surface *>(set->labialSurface)->SetTextureFlag(1, frame);
    }
    ge_MorphInfo *morph = set ? static_cast<ge_MorphInfo *>(set->morphEntry) : nullptr;
    if (!morphCurrent || !morph || !(seen || morphTalking >= 1))
        return;
    // A step of no ticks would divide by zero: it lasts one tick.
    const int32_t perStep = morphTicksPerStep > 0 ? morphTicksPerStep : 1;
    if (morphTicksLeft <= 0) {
        morphTicksLeft = perStep;
        morphFrom = NextValue(*morphCurrent, morphCursor);
        morphTo = PeekValue(*morphCurrent, morphCursor);
    }
    --morphTicksLeft;
    if (morph->cutSceneOnly && !ge_GetGame().playing)
        return;
    const int32_t frames = morph->frames < 16 ? morph->frames : 16;
    if (morphFrom < 0 || morphFrom >= frames || morphTo < 0 || morphTo >= frames)
        return;
    auto *base = static_cast<e3dMesh *>(morph->current);
    auto *from = static_cast<e3dMesh *>(morph->subObjects[morphFrom]);
    auto *to = static_cast<e3dMesh *>(morph->subObjects[morphTo]);
    if (base && from && to)
        ge_World::BlendMeshes(base, from, to,
                              1.0f -
                                  static_cast<float>(morphTicksLeft) / static_cast<float>(perStep));
}

int32_t ge_Scene::BindLabialInfo() {
    for (int32_t n = 0; n < labialCount && n < GE_SCENE_TABLE; ++n) {
        ge_LabialInfo &e = labials[n];
        ge_Character *c = FindByName(*this, e.character);
        if (!c)
            continue;
        ge_AnimSet *set = e.animSet[0] ? FindSet(*c, e.animSet) : c->animSets.First();
        if (!set)
            continue;
        ge_Surface *surface = world ? ge_GetSurface(world, e.material, 8, nullptr) : nullptr;
        if (!surface) {
            // Ends the program; when the fault handler lets it go on, the entry is left out.
            osi_FatalError("Can't find material %s in subtextures", e.material);
            continue;
        }
        set->labialEntry = &e;
        set->labialSurface = surface;
        // Default sequences past the table's end leave their slots empty.
        for (int32_t slot = 0; slot < GE_CHARACTER_SEQUENCES; ++slot) {
            const int32_t index = e.kind + slot;
            if (!c->labialSequences[slot] && index < GE_SCENE_TABLE)
                c->labialSequences[slot] = defaultLabialSequences[index];
        }
        c->labialCurrent = c->labialSequences[0];
        c->labialCursor = 0;
    }
    for (int32_t n = 0; n < morphCount && n < GE_SCENE_TABLE; ++n) {
        ge_MorphInfo &e = morphs[n];
        ge_Character *c = FindByName(*this, e.character);
        ge_AnimSet *set = c ? FindSet(*c, e.animSet) : nullptr;
        if (!set)
            continue;
        const int32_t frames = e.frames < 16 ? e.frames : 16;
        e.current = set->entity ? set->entity->ChildData(e.baseName) : nullptr;
        if (frames > 0)
            e.subObjects[0] = e.current;
        for (int32_t k = 1; k < frames; ++k) {
            char child[48];
            std::snprintf(child, sizeof child, "%s%02d", e.baseName, k);
            e.subObjects[k] = set->entity ? set->entity->ChildData(child) : nullptr;
        }
        set->morphEntry = &e;
        for (int32_t slot = 0; slot < GE_CHARACTER_SEQUENCES; ++slot)
            if (!c->morphSequences[slot] && slot < GE_SCENE_TABLE)
                c->morphSequences[slot] = defaultMorphSequences[slot];
        c->morphCurrent = c->morphSequences[0];
        c->morphCursor = 0;
        c->morphTicksPerStep = e.second;
        c->morphTicksLeft = 0;
        c->morphFrom = c->morphTo = 0;
    }
    // The panels' and icons' binding step: each record takes its body's entity (attaching and
    // flagging them bind again, as a change of world may come between).
    ge_Panels_Bind(*this);
    ge_Icons_Bind(*this);
    return 1;
}
