#pragma once
// Character shadows through the engine's shadow maps: three shadow-map materials of
// different resolution and lights on top (one shared, forty numbered), switched by a shadow
// quality code and a count of shadows per body. Everything reaches the engine as scene text
// and entity properties. Game thread only.

#include <cstdint>

class ge_World;
class ge_NodeHandle;
class ge_EntitySet;

// Quality code: bits 0-7 the material (1 LO, 2 MD, 3 HI), bits 8-15 the light mode (1: the
// characters get a light on top), bits 16-23 = 1: characters with their own numbered light
// cast no shadow.
constexpr int32_t GE_SHADOW_MATERIAL_MASK = 0xFF;
constexpr int32_t GE_SHADOW_LIGHT_MODE_SHIFT = 8;
constexpr int32_t GE_SHADOW_OWN_LIGHT_OFF_SHIFT = 16;
constexpr int32_t GE_SHADOW_LIGHTS = 40;

// Character flags and light-on-top kinds the shadows use.
constexpr int32_t GE_CASTER_ALIVE = 4;
constexpr int32_t GE_CASTER_SHADOW = 8;
enum ge_LightOnTopKind : int32_t { GE_LIGHT_SHARED = 0, GE_LIGHT_OWN = 2 };

// What the shadows need of one character of the world model.
struct ge_ShadowCaster {
    ge_NodeHandle *entity;        // null: the character is skipped
    int32_t flags;                // GE_CASTER_ALIVE, GE_CASTER_SHADOW
    int32_t lightKind;            // ge_LightOnTopKind; other values: no light handling
    ge_NodeHandle **animEntities; // the entities of its animation sets
    int32_t animEntityCount;
    ge_NodeHandle *lightOnTop; // the light on top it uses now, or null
};

// The world model's side: the world and its characters in list order.
struct ge_ShadowWorld {
    ge_World *world;
    ge_ShadowCaster *casters;
    int32_t casterCount;
};

// Makes the materials and the lights in the world's scene; the saved code and count become 0.
void ge_SetupShadows(ge_ShadowWorld *sw);
// Applies a code and a count; the previous ones go to the outputs (either may be null).
void ge_SetShadowQuality(ge_ShadowWorld *sw, int32_t code, int32_t count, int32_t *prevCode,
                         int32_t *prevCount);
// Mode 0..4 (ShadowsType:) and detail 0..2 (ShadowsQuality:, clamped) as a code and count.
void ge_ShadowModeCode(int32_t mode, int32_t detail, int32_t *code, int32_t *count);
void ge_SetShadowMode(ge_ShadowWorld *sw, int32_t mode, int32_t detail);
// A cut-scene's start and end: one level; a second push overwrites the saved pair.
void ge_PushShadowQuality(ge_ShadowWorld *sw, int32_t code, int32_t count);
void ge_PopShadowQuality(ge_ShadowWorld *sw);
// The per-body shadow mapping with the configured mode and detail.
void ge_PrepareBodyShadows(ge_ShadowWorld *sw, int32_t mode, int32_t detail);
// Moves each living, shadow-casting character's light on top above it (offset scaled by
// 1 / globalScaling); other characters' lights go off.
void ge_PlaceLightsOnTop(ge_ShadowWorld *sw, float globalScaling);

// What the portal lights need of one room: the visibility sets of its portals and its
// background set.
struct ge_PortalRoom {
    ge_EntitySet **portalSets; // portalCount sets (null entries are skipped)
    int32_t portalCount;
    ge_EntitySet *background;
};
// Adds every light entity of each room's portal sets to that room's background set.
void ge_CollectPortalLights(ge_PortalRoom *rooms, int32_t roomCount);

// The current code and count.
int32_t ge_ShadowCode();
int32_t ge_ShadowCount();

// Where the scene texts go: ge_World::ParseText. A test seam: tests/game/wrappers/
// shadows_test.cpp puts its own to capture the texts.
using ge_ShadowSendHookT = int32_t (*)(ge_World *world, const char *text);
extern ge_ShadowSendHookT ge_ShadowSendHook;
