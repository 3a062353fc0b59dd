/*
 * Drives the engine's shadows with text lines and entity properties. ge_SetupShadows defines the
 * shadow materials and the helper lights; ge_SetShadowQuality then picks a material, finds the
 * lights by name and stores the active one in each caster's lightOnTop, which ge_PlaceLightsOnTop
 * reads to move it along with the caster. Setup therefore has to come first. The code and count in
 * force, plus one saved pair, are shared by all worlds. ge_CollectPortalLights stands apart and
 * adds the lights of portal sets to a room's background set.
 */
#include "game/wrappers/shadows.h"

#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

#include <cstdio>

namespace {

// Entity properties the shadows switch (see ge_NodeHandle::SetProperty).
constexpr int32_t PROP_LIGHT_ON = 0x20000;
constexpr int32_t PROP_CAST_A = 0x30000;
constexpr int32_t PROP_CAST_B = 0x3000000;
constexpr int32_t PROP_RECEIVE = 0x40000;

int32_t SendToWorld(ge_World *world, const char *text) {
    return world ? world->ParseText(text) : 0;
}

// There is one saved pair, not a stack: a second push before a pop overwrites the first.
struct ShadowState {
    int32_t code, count;
    int32_t savedCode, savedCount;
};
ShadowState state = {0, 0, 0, 0};

// Without a shadow world or a hook the line is dropped silently.
void Send(ge_ShadowWorld *sw, const char *text) {
    if (sw && ge_ShadowSendHook)
        ge_ShadowSendHook(sw->world, text);
}

// Gives null without a world; LightOn accepts null, so a light that is not found is skipped.
ge_NodeHandle *WorldEntity(ge_ShadowWorld *sw, const char *name) {
    return sw && sw->world ? sw->world->entities.Find(name) : nullptr;
}

void LightOn(ge_NodeHandle *light, int32_t on) {
    if (light)
        light->SetProperty(PROP_LIGHT_ON, on);
}

// Both cast properties follow `on`, while PROP_RECEIVE is set to 0 in either case.
void SetCasting(ge_ShadowCaster &c, int32_t on) {
    for (int32_t i = 0; i < c.animEntityCount; i++) {
        ge_NodeHandle *e = c.animEntities ? c.animEntities[i] : nullptr;
        if (!e)
            continue;
        e->SetProperty(PROP_CAST_A, on);
        e->SetProperty(PROP_CAST_B, on);
        e->SetProperty(PROP_RECEIVE, 0);
    }
}

} // namespace

// Every text line sent here goes through this pointer, so replacing it redirects them all.
ge_ShadowSendHookT ge_ShadowSendHook = SendToWorld;

int32_t ge_ShadowCode() { return state.code; }

int32_t ge_ShadowCount() { return state.count; }

void ge_SetupShadows(ge_ShadowWorld *sw) {
    if (!sw)
        return;
    ge_World::MakeCurrent(sw->world);
    // A pop without a push after this applies code 0 and count 0. The code and count in force are
    // not reset.
    state.savedCode = state.savedCount = 0;
    struct Map {
        const char *level;
        int size;
    };
    static const Map maps[] = {{"LO", 64}, {"MD", 128}, {"HI", 256}};
    char text[512];
    // Each level gets a material and a square map of its own; MD, for example, becomes
    // ge_ShadowMapMaterial_MD with size 128 128.
    for (const Map &m : maps) {
        std::snprintf(text, sizeof text,
                      "material ge_ShadowMapMaterial_%s { none diffuse .5 .5 .5 Texture "
                      "*ge_shadowmap_%s { size %d %d bilinear persp } transparency { modulate } "
                      "shadow_buffer\t}  ",
                      m.level, m.level, m.size, m.size);
        Send(sw, text);
    }
    Send(sw, "ShadowMapMaterial: ge_ShadowMapMaterial_MD");
    Send(sw, "MaxShadowsPerBody: 1 0");
    Send(sw, "light ge_LightOnTop {  fake falloff 35.0 OFF }");
    Send(sw, "body ge_LightOnTop  {  object light ge_LightOnTop NULL }");
    // Each light is sent before the body that names it. The two-digit names must match those
    // ge_SetShadowQuality builds for its lookup.
    for (int n = 0; n < GE_SHADOW_LIGHTS; n++) {
        std::snprintf(text, sizeof text, "light ge_LightOnTop_%02d {  fake falloff 35.0 OFF } ", n);
        Send(sw, text);
        std::snprintf(text, sizeof text,
                      "body ge_LightOnTop_%02d  {  object light ge_LightOnTop_%02d NULL }", n, n);
        Send(sw, text);
    }
}

void ge_SetShadowQuality(ge_ShadowWorld *sw, int32_t code, int32_t count, int32_t *prevCode,
                         int32_t *prevCount) {
    // The old values go out before anything changes, which lets ge_PushShadowQuality pass the
    // saved fields as outputs.
    if (prevCode)
        *prevCode = state.code;
    if (prevCount)
        *prevCount = state.count;
    static const char *const materials[] = {"ShadowMapMaterial: ge_ShadowMapMaterial_LO",
                                            "ShadowMapMaterial: ge_ShadowMapMaterial_MD",
                                            "ShadowMapMaterial: ge_ShadowMapMaterial_HI"};
    int32_t material = code & GE_SHADOW_MATERIAL_MASK;
    // A material part outside 1 to 3 sends no line here, so the engine's earlier choice is left
    // alone.
    if (material >= 1 && material <= 3)
        Send(sw, materials[material - 1]);
    int32_t lightMode = (code >> GE_SHADOW_LIGHT_MODE_SHIFT) & 0xFF;
    char text[64];
    // The second number is 0 for light mode 1 and 1 for any other: count 2 in light mode 1 sends
    // "MaxShadowsPerBody: 2 0".
    std::snprintf(text, sizeof text, "MaxShadowsPerBody: %d %d", count, lightMode != 1 ? 1 : 0);
    Send(sw, text);
    // Names a material that ge_SetupShadows does not define. Sent after the choice above, it is
    // the last material line for count 0.
    if (count == 0)
        Send(sw, "ShadowMapMaterial: questo_mat_non_esiste");
    bool ownLightOff = ((code >> GE_SHADOW_OWN_LIGHT_OFF_SHIFT) & 0xFF) == 1;
    int32_t k = 0;
    for (int32_t i = 0; sw && sw->casters && i < sw->casterCount; i++) {
        ge_ShadowCaster &c = sw->casters[i];
        if (!c.entity)
            continue;
        // Counts only casters with an entity, shared ones included. With slots used, empty, used,
        // the third caster gets number 1 and so ge_LightOnTop_01; filling the empty slot later
        // shifts it to 02.
        int32_t number = k++;
        if (c.lightKind == GE_LIGHT_SHARED) {
            ge_NodeHandle *light = WorldEntity(sw, "ge_LightOnTop");
            SetCasting(c, (c.flags & GE_CASTER_SHADOW) ? 1 : 0);
            c.flags |= GE_CASTER_SHADOW;
            if (lightMode == 1) {
                LightOn(light, 1);
                c.lightOnTop = light;
            } else {
                LightOn(light, 0);
                c.lightOnTop = nullptr;
            }
        } else if (c.lightKind == GE_LIGHT_OWN) {
            char name[32];
            std::snprintf(name, sizeof name, "ge_LightOnTop_%02d", number);
            ge_NodeHandle *light = WorldEntity(sw, name);
            // Switched off first, so a light left on by an earlier setting stays on only if the
            // test below turns it on again.
            LightOn(light, 0);
            bool shadows = !ownLightOff;
            if (shadows)
                c.flags |= GE_CASTER_SHADOW;
            else
                c.flags &= ~GE_CASTER_SHADOW;
            SetCasting(c, shadows ? 1 : 0);
            if (shadows && lightMode == 1) {
                LightOn(light, 1);
                c.lightOnTop = light;
            } else {
                // A null lightOnTop makes ge_PlaceLightsOnTop pass over this caster.
                c.lightOnTop = nullptr;
            }
        }
    }
    state.code = code;
    state.count = count;
}

// Packs a mode and a detail of 0 to 2, clamped, into one code. Mode 1 with detail 2 gives level 3,
// code 0x10103 and count 1; mode 4 with detail 0 gives 0x201 and count 2. Mode 0 ignores the
// detail, and an unknown mode gives the bare level with count 0.
void ge_ShadowModeCode(int32_t mode, int32_t detail, int32_t *code, int32_t *count) {
    if (detail < 0)
        detail = 0;
    if (detail > 2)
        detail = 2;
    int32_t level = detail + 1;
    int32_t c = level, n = 0;
    switch (mode) {
    case 0:
        c = 0;
        n = 0;
        break;
    case 1:
        c = level + 0x10100;
        n = 1;
        break;
    case 2:
        c = level + 0x100;
        n = 1;
        break;
    case 3:
        c = level + 0x10200;
        n = 2;
        break;
    case 4:
        c = level + 0x200;
        n = 2;
        break;
    default:
        break;
    }
    if (code)
        *code = c;
    if (count)
        *count = n;
}

void ge_SetShadowMode(ge_ShadowWorld *sw, int32_t mode, int32_t detail) {
    int32_t code = 0, count = 0;
    ge_ShadowModeCode(mode, detail, &code, &count);
    ge_SetShadowQuality(sw, code, count, nullptr, nullptr);
}

void ge_PushShadowQuality(ge_ShadowWorld *sw, int32_t code, int32_t count) {
    ge_SetShadowQuality(sw, code, count, &state.savedCode, &state.savedCount);
}

// The saved pair is kept, so a second pop applies the same setting again.
void ge_PopShadowQuality(ge_ShadowWorld *sw) {
    ge_SetShadowQuality(sw, state.savedCode, state.savedCount, nullptr, nullptr);
}

// The mode is set between the two lines so that its material and count reach the engine before the
// Prepare line.
void ge_PrepareBodyShadows(ge_ShadowWorld *sw, int32_t mode, int32_t detail) {
    Send(sw, "Set_PerBodyShadowMapping_MeshAttributes");
    ge_SetShadowMode(sw, mode, detail);
    Send(sw, "Prepare_PerBodyShadowMapping_System");
}

void ge_PlaceLightsOnTop(ge_ShadowWorld *sw, float globalScaling) {
    if (!sw || !sw->casters)
        return;
    // Offsets shrink as the scaling grows: at 2 the light stands 40, 200 and -35 from the caster
    // instead of 80, 400 and -70. A scaling of 0 counts as 1, avoiding the division.
    float inverse = globalScaling != 0.0f ? 1.0f / globalScaling : 1.0f;
    for (int32_t i = 0; i < sw->casterCount; i++) {
        ge_ShadowCaster &c = sw->casters[i];
        if (!c.lightOnTop)
            continue;
        bool lit = c.entity && (c.flags & GE_CASTER_ALIVE) && (c.flags & GE_CASTER_SHADOW);
        // lightOnTop is kept, so the light comes back on once the caster has its entity and both
        // flags again.
        if (!lit) {
            LightOn(c.lightOnTop, 0);
            continue;
        }
        float p[3] = {0, 0, 0};
        c.entity->GetVector(p, GE_VEC_POSITION);
        // The target is the caster's own position, so the light keeps pointing at it from the
        // offset place.
        c.lightOnTop->SetVector(p[0], p[1], p[2], GE_VEC_TARGET);
        c.lightOnTop->SetVector(p[0] + 80.0f * inverse, p[1] + 400.0f * inverse,
                                p[2] - 70.0f * inverse, GE_VEC_POSITION);
        LightOn(c.lightOnTop, 1);
    }
}

// Rooms without a background set or portal sets are skipped, as are null sets and handles. The
// portal sets are only read, and a light found in two of them is passed to Add twice.
void ge_CollectPortalLights(ge_PortalRoom *rooms, int32_t roomCount) {
    for (int32_t r = 0; rooms && r < roomCount; r++) {
        ge_PortalRoom &room = rooms[r];
        if (!room.background || !room.portalSets)
            continue;
        for (int32_t p = 0; p < room.portalCount; p++) {
            ge_EntitySet *set = room.portalSets[p];
            for (ge_EntitySet::Node *n = set ? set->head : nullptr; n; n = n->next)
                if (n->handle && n->handle->kind == GE_KIND_LIGHT)
                    room.background->Add(n->handle);
        }
    }
}
