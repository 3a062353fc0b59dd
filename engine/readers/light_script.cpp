// The Light block of the scene language and the installing of the Mesh and Light readers.

#include "engine/readers/light_script.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/property_link.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/block_tokens.h"
#include "engine/language/parser.h"
#include "engine/objects/light.h"
#include "engine/readers/mesh_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the text of a light block into a light record and plugs the mesh and light readers into
// the scene language. The block reader finds the light by its prefixed name, or makes and appends
// it, then passes it with the stream to the script reader. That one loops over tokens up to the
// closing brace: words in a flag table switch bits, and other words pull their arguments from the
// same stream into the light. The shadow-map, light-map and texture hooks are tested before each
// call, so a block can still be read when none is installed.
struct FlagWord {
    const char *word;
    std::uint32_t set, clear;
};

// Opposite words form pairs over one bit: each row either sets or clears it, so the later word in
// a block wins. A light is on when its OFF bit is clear, and an omni light is one without the spot
// bit.
const FlagWord kFlagWords[] = {
    {"NoAttenuation", 0, e3dLIGHT_ATTENUATION},
    {"Attenuation", e3dLIGHT_ATTENUATION, 0},
    {"Omni", 0, e3dLIGHT_SPOT},
    {"SpotLight", e3dLIGHT_SPOT, 0},
    {"fake", e3dLIGHT_FAKE, 0},
    {"nofake", 0, e3dLIGHT_FAKE},
    {"ON", 0, e3dLIGHT_OFF},
    {"OFF", e3dLIGHT_OFF, 0},
    {"Dinamic", e3dLIGHT_DYNAMIC, 0},
    {"Static", 0, e3dLIGHT_DYNAMIC},
};

bool Is(const char *token, const char *word) { return e3dName_Compare(token, word) == 0; }

// Reads up to three floats into v: the second only after the first, the third only after
// the second.
void ReadPoint(e3dTokenStream *s, e3dVector *v) {
    // A component that is not reached keeps the value the light had before.
    if (s->ReadFloat(&v->x) && s->ReadFloat(&v->y))
        s->ReadFloat(&v->z);
}

std::int32_t NameCode(const char *name) { return static_cast<std::int32_t>(e3dNameCode(name)); }

} // namespace

// Words take effect as they are met, so a return of 0 leaves the light with the changes made so
// far. A word that no branch knows is passed over without an error, and what follows it is then
// taken as a word too.
std::int32_t e3dLight_ReadScript(e3dLight *light, e3dScene *scene, e3dTokenStream *stream) {
    if (!light || !stream)
        return 0;
    const e3dLightHooksT &hooks = e3dLightHooks;
    if (hooks.makeShadowMapMaterial)
        hooks.makeShadowMapMaterial(scene);
    // In override mode the block starts from cleared flags, which also drops the scene defaults a
    // new light has just been given. Other fields, such as colour and ranges, stay until a word
    // replaces them.
    if (scene && (scene->flags & e3dSCENE_OVERRIDE)) {
        light->flags = 0;
        light->exclusionCount = 0;
    }
    // Comes before the loop because a "Material" block is read into this material.
    if (!light->lightMap && hooks.makeLightMapMaterial)
        hooks.makeLightMapMaterial(scene, light);
    // Zero means not given. At the end each side that is not positive becomes 32, so "Size 64 0"
    // asks for 64 x 32.
    std::int32_t size[2] = {0, 0};
    std::vector<char> buf(static_cast<std::size_t>(stream->TokenLimit()) + 1);
    char *t = buf.data();
    while (stream->ReadToken(0, t) > 0) {
        // No nesting depth is kept: the first closing brace this loop sees ends the light, so the
        // reader of an inner block has to consume its own.
        if (!std::strcmp(t, "}"))
            break;
        if (!std::strcmp(t, "{"))
            continue;
        bool flagWord = false;
        for (const FlagWord &f : kFlagWords) {
            if (Is(t, f.word)) {
                light->flags = (light->flags | f.set) & ~f.clear;
                flagWord = true;
                break;
            }
        }
        if (flagWord)
            continue;
        if (Is(t, "Source")) {
            ReadPoint(stream, &light->view.Source);
        } else if (Is(t, "Target")) {
            ReadPoint(stream, &light->view.Target);
        } else if (Is(t, "Color")) {
            float c[3];
            // The colour changes only when all three numbers were read. Each is clamped to 0..1:
            // "Color 1.5 -0.2 0.5" stores 1, 0 and 0.5.
            if (stream->ReadFloat(&c[0]) && stream->ReadFloat(&c[1]) && stream->ReadFloat(&c[2]))
                for (int i = 0; i < 3; i++)
                    light->colour[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
        } else if (Is(t, "FOV") || Is(t, "FallOff")) {
            // Both words write the same two fields, so the last one in the block decides the angle
            // for the view and the fall-off alike.
            float f;
            if (stream->ReadFloat(&f))
                light->fallOff = light->view.FOV = f;
        } else if (Is(t, "Roll")) {
            stream->ReadFloat(&light->view.Roll);
        } else if (Is(t, "Multiplier")) {
            stream->ReadFloat(&light->multiplier);
        } else if (Is(t, "Ranges")) {
            if (stream->ReadFloat(&light->nearRange))
                stream->ReadFloat(&light->farRange);
        } else if (Is(t, "HotSpot")) {
            stream->ReadFloat(&light->hotSpot);
        } else if (Is(t, "FactorRanges")) {
            if (stream->ReadFloat(&light->factorRanges[0]))
                stream->ReadFloat(&light->factorRanges[1]);
        } else if (Is(t, "Material")) {
            if (!e3dLight_ReadMapMaterial(scene, light, stream)) {
                osi_ErrorLog("Error light Material material script\n");
                return 0;
            }
        } else if (Is(t, "ResetStatus")) {
            e3dLight_ResetMapStatus(light);
            light->flags &=
                ~std::uint32_t(e3dLIGHT_SHADOW | e3dLIGHT_STATUS_40 | e3dLIGHT_STATUS_2000);
        } else if (Is(t, "Size")) {
            if (stream->ReadInt(&size[0]))
                stream->ReadInt(&size[1]);
        } else if (Is(t, "userdata:")) {
            // Through the user-record reader, so its text blocks are freed with it.
            e3dUserRecord_Read(stream, &light->userData);
        } else if (Is(t, "ExcludeByPrefix")) {
            if (stream->ReadToken(0, t) > 0) {
                // A fourth and later prefix only overwrites the slot past the counted ones.
                light->exclusionCodes[light->exclusionCount] = NameCode(t);
                if (light->exclusionCount < E3D_LIGHT_EXCLUSIONS)
                    light->exclusionCount++;
            }
        } else if (Is(t, "ExcludeByPrefixSlot")) {
            // Replaces a slot already counted: with two codes stored, slot 0 or 1 is rewritten and
            // slot 2 changes nothing.
            std::int32_t n = -1;
            if (stream->ReadInt(&n) && stream->ReadToken(0, t) > 0) {
                if (n >= 0 && n < light->exclusionCount)
                    light->exclusionCodes[n] = NameCode(t);
                else if (light->exclusionCount == 0)
                    light->exclusionCount = 1;
            }
        } else if (Is(t, "link")) {
            // Each word is copied out because the next read overwrites the token buffer. A missing
            // word stays an empty string, and a failed link is logged without ending the block.
            std::string parts[3];
            for (std::string &p : parts)
                if (stream->ReadToken(0, t) > 0)
                    p = t;
            e3dLight_BuildProperties(light);
            if (!e3dProperty_Link(scene, &light->properties, parts[0].c_str(), parts[1].c_str(),
                                  parts[2].c_str()))
                osi_ErrorLog("Error trying to link properties in object %s", light->name);
        }
    }
    // Done after the loop since "Size" may stand anywhere in the block.
    if (hooks.makeLightMapTexture &&
        !hooks.makeLightMapTexture(scene, light, size[0] > 0 ? size[0] : 32,
                                   size[1] > 0 ? size[1] : 32)) {
        osi_ErrorLog("Error creating texture in material %s\n", light->name);
        return 0;
    }
    return 1;
}

namespace {

std::int32_t ReadLightBlock(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    const char *full = scene->PrefixedName(name);
    auto *light = static_cast<e3dLight *>(e3dObjectList_Find(&scene->lights, full));
    if (!light) {
        light = new e3dLight;
        e3dName_Set(light->name, full);
        light->flags |= scene->defaultLightFlags;
        // Appended before its block is read, so the light stays in the scene's list even when the
        // script fails.
        e3dObjectList_Append(&scene->lights, light);
    }
    return e3dLight_ReadScript(light, scene, context->stream);
}

} // namespace

void e3dSceneLanguage_AddMeshAndLightReaders() {
    e3dSceneLanguage_SetReader("Mesh", e3dMesh_BlockReader);
    e3dSceneLanguage_SetReader("Light", ReadLightBlock);
    e3dLight_UseMaterials();
}
