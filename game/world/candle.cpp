// Candle flicker on the scene's candle lights and sprites.

#include "game/world/candle.h"

#include "base/core/osi_log.h"
#include "game/script/random.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

#include <cstring>

namespace {

constexpr uint32_t kLightSeed = 821486;
constexpr uint32_t kSpriteSeed = 8301509;

// The entries of each kind, replaced at each set-up of that kind.
ge_CandleFxEntry *entries[2] = {};

float Draw() { return float(ge_RandomNext()) * (1.0f / 32767.0f) - 0.5f; }

} // namespace

void ge_CandleFxCallback(ge_NodeHandle *entity, e3dWord data, int32_t, int32_t) {
    auto *entry = e3dWord_Ptr<ge_CandleFxEntry>(data);
    if (!entity || !entry)
        return;
    const float r1 = Draw();
    const float r2 = Draw();
    const float r3 = Draw();
    if (entry->kind == 0) {
        // Jitter about the position the light had before the last jitter, unless something
        // else (its animation, a script) moved it since: read back alone, the jitters would
        // add up and walk the light away.
        float now[3] = {};
        entity->GetVector(now, GE_VEC_POSITION);
        if (std::memcmp(now, entry->jittered, sizeof now) != 0)
            std::memcpy(entry->position, now, sizeof now);
        entity->SetVector(entry->position[0] + 15.0f * r1, entry->position[1] + 15.0f * r2,
                          entry->position[2] + 15.0f * r3, GE_VEC_POSITION);
        entity->GetVector(entry->jittered, GE_VEC_POSITION);
    } else if (entry->kind == 1) {
        entity->SetScale(1.0f + 0.156f * r1, 1.0f + 0.18f * r2, 1.0f + 4.8f * r3);
    }
}

int32_t ge_SetUpCandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites) {
    if (!scene.world || !pattern)
        return 0;
    const int kind = sprites ? 1 : 0;
    ge_EntitySet *&set = sprites ? scene.candleSprites : scene.candleLights;
    delete set;
    set = scene.world->MakeEntitySet(GE_SET_PATTERN, pattern, "createdset", 0, 0);
    ge_RandomSeed(sprites ? kSpriteSeed : kLightSeed);
    delete[] entries[kind];
    entries[kind] = nullptr;
    if (!set || !set->memberCount)
        return 1;
    entries[kind] = new ge_CandleFxEntry[set->memberCount]();
    int32_t n = 0;
    for (ge_EntitySet::Node *node = set->head; node && n < set->memberCount; node = node->next) {
        ge_NodeHandle *entity = node->handle;
        ge_CandleFxEntry &entry = entries[kind][n++];
        entity->PlaySequence(0, 1);
        entry.kind = kind;
        if (!sprites)
            entity->GetVector(entry.property2, 2);
        entity->GetVector(entry.position, GE_VEC_POSITION);
        entity->SetAnimCallback(2, ge_CandleFxCallback, e3dWord_FromPtr(&entry));
    }
    return 1;
}

void ge_FreeCandleEffects() {
    for (ge_CandleFxEntry *&e : entries) {
        delete[] e;
        e = nullptr;
    }
}

int32_t ge_GameReaders::CandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites) {
    return ge_SetUpCandleEffects(scene, pattern, sprites);
}

void ge_GameReaders::FreeCandleEffects() { ge_FreeCandleEffects(); }
