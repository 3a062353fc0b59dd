// The inside of a "Material" block of the scene language: the words between its braces, read
// into a material that exists already (e3dMaterial::ReadScript). The block's reader, which
// finds or makes the material by the block's name, is engine/readers/material_reader.cpp.

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/block_tokens.h"
#include "engine/objects/material.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads a material's words one at a time and applies each as it comes, so a later word can
// override an earlier one. ReadScript first resets the depth and sorting options, then matches
// tokens against the known words; their arguments come from the same stream, through the tokens,
// the stream itself or a texture's ReadOptions. Two things outlast a single word: lastName, which
// feeds "copy", and the note that a texture's options took the material's closing brace. The
// environment option and the render flags are settled after the last word.
const char *CurrentPath(e3dScene *scene) {
    return e3dMaterialHooks.currentPath ? e3dMaterialHooks.currentPath(scene) : nullptr;
}

// Without a scene there is no prefix to add and the name is used as written.
const char *Prefixed(e3dScene *scene, const char *name) {
    return scene ? scene->PrefixedName(name) : name;
}

// Reads three colour channels straight into rgb; clamps them once all three were read.
void ReadColor(e3dBlockTokens &tokens, float *rgb, bool scale256) {
    if (tokens.Floats(rgb, 3))
        e3dColor_Clamp(rgb, 3, scale256);
}

// Texture and SlideMap both count as MAP_TEXTURE and fill the same field.
enum MapKind { MAP_TEXTURE, MAP_LIGHT, MAP_BUMP };

} // namespace

// Returns 0 without a stream, when a map cannot be made, or when ModifySubMaterial finds no
// entries; what was read before that stays in the material. Running out of words counts as
// success, just like the closing brace.
std::int32_t e3dMaterial::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 0;
    if (scene && (scene->flags & e3dSCENE_OVERRIDE)) {
        mapFlags = 0;
        shading = e3dSHADING_NONE;
        flags &= e3dMATMODE_MASK;
        transparencyMode = 0;
    }
    // Depth and sorting options do not carry over from an earlier block: one that wants no_zwrite
    // or sorting has to say so again.
    flags |= e3dMAT_DEPTH_WRITE | e3dMAT_DEPTH_TEST;
    flags &= ~std::uint32_t(e3dMAT_SORTED);

    e3dBlockTokens tokens(stream);
    // The name the last map or sub-material word read, for "copy".
    char lastName[E3D_NAME_SIZE] = "";
    bool environment = false;
    // A texture option block ended on the material's own "}": the next word this block does
    // not know is where the material ends.
    bool closedByOptions = false;

    // A word that matches nothing is passed over, unless a texture's options have already taken
    // the closing brace.
    while (tokens.Next()) {
        // An opening brace is ignored, so it does not matter whether the caller has read it
        // already.
        if (tokens.IsBrace('{'))
            continue;
        if (tokens.IsBrace('}'))
            break;
        const char *w = tokens.token.data();
        if (tokens.Is("Fill_Solid"))
            fill = e3dFILL_SOLID;
        else if (tokens.Is("Fill_WireFrame"))
            fill = e3dFILL_WIREFRAME;
        else if (tokens.Is("Fill_Point"))
            fill = e3dFILL_POINTS;
        else if (tokens.Is("None"))
            shading = e3dSHADING_NONE;
        else if (tokens.Is("Lambert"))
            shading = e3dSHADING_LAMBERT;
        else if (tokens.Is("Gouraud"))
            shading = e3dSHADING_GOURAUD;
        else if (tokens.Is("Phong"))
            shading = e3dSHADING_PHONG;
        else if (tokens.Is("Metal"))
            shading = e3dSHADING_METAL;
        else if (tokens.Is("Ambient"))
            ReadColor(tokens, ambient, false);
        else if (tokens.Is("Diffuse"))
            ReadColor(tokens, diffuse, false);
        else if (tokens.Is("Specular"))
            ReadColor(tokens, specular, false);
        else if (tokens.Is("Ambient256"))
            ReadColor(tokens, ambient, true);
        else if (tokens.Is("Diffuse256"))
            ReadColor(tokens, diffuse, true);
        else if (tokens.Is("Specular256"))
            ReadColor(tokens, specular, true);
        else if (tokens.Is("Shininess"))
            stream->ReadFloat(&shininess);
        else if (tokens.Is("Strength"))
            stream->ReadFloat(&strength);
        else if (tokens.Is("twosides"))
            flags |= e3dMAT_TWO_SIDED;
        else if (tokens.Is("wrapu"))
            flags |= e3dMAT_WRAP_U;
        else if (tokens.Is("wrapv"))
            flags |= e3dMAT_WRAP_V;
        else if (tokens.Is("wrapuv"))
            flags |= e3dMAT_WRAP_U | e3dMAT_WRAP_V;
        else if (tokens.Is("zwrite"))
            flags |= e3dMAT_DEPTH_WRITE;
        else if (tokens.Is("no_zwrite"))
            flags &= ~std::uint32_t(e3dMAT_DEPTH_WRITE);
        else if (tokens.Is("ztest"))
            flags |= e3dMAT_DEPTH_TEST;
        else if (tokens.Is("no_ztest"))
            flags &= ~std::uint32_t(e3dMAT_DEPTH_TEST);
        else if (tokens.Is("transgroup_sorting") || tokens.Is("transpgroup_sorting"))
            flags |= e3dMAT_SORTED;
        else if (tokens.Is("no_sorting"))
            flags &= ~std::uint32_t(e3dMAT_SORTED);
        else if (tokens.Is("particles"))
            flags |= e3dMAT_PARTICLES;
        else if (tokens.Is("particles_params")) {
            // The parameters imply the option, so "particles" need not be written as well.
            flags |= e3dMAT_PARTICLES;
            tokens.Floats(particleParams, 2);
        } else if (tokens.Is("distance_detail")) {
            flags |= e3dMAT_DISTANCE_DETAIL;
            tokens.Floats(distanceDetail, 2);
        } else if (tokens.Is("copy")) {
            // Assigns rather than adds: map bits set by earlier words are dropped, while a map
            // word after "copy" adds its bit again.
            mapFlags = e3dMAP_COPY;
            if (texture) {
                e3dName_Set(texture->name, lastName);
            } else {
                texture = NewTexture(lastName, CurrentPath(scene));
                if (!texture) {
                    osi_ErrorLog("Error creating texture in material %s", name);
                    return 0;
                }
                e3dName_Set(texture->name, lastName);
                texture->kind = e3dTAG_TEXTURE;
            }
        } else if (tokens.Is("Texture") || tokens.Is("SlideMap") || tokens.Is("LightMap") ||
                   tokens.Is("BumpMap")) {
            // Decided before the next call to Next, which replaces the token with the map's name.
            MapKind which = tokens.Is("LightMap")  ? MAP_LIGHT
                            : tokens.Is("BumpMap") ? MAP_BUMP
                                                   : MAP_TEXTURE;
            if (!tokens.Next())
                break;
            e3dName_Set(lastName, tokens.token.data());
            // A reference to the field itself, so a texture made below lands directly in the
            // material, which then owns it.
            e3dTexture *&map = which == MAP_LIGHT  ? lightMap
                               : which == MAP_BUMP ? bumpMap
                                                   : texture;
            // A map that exists is renamed and kept, and the options that follow are read into
            // that same texture.
            if (map) {
                e3dName_Set(map->name, lastName);
            } else {
                map = NewTexture(lastName, CurrentPath(scene));
                if (!map) {
                    if (which == MAP_LIGHT)
                        osi_ErrorLog("Error creating lightmap in material %s", name);
                    else if (which == MAP_BUMP)
                        osi_ErrorLog("Error creating bumpmap in material %s", name);
                    else
                        osi_ErrorLog("Error creating texture in material %s", name);
                    return 0;
                }
                e3dName_Set(map->name, lastName);
                map->kind = e3dTAG_TEXTURE;
            }
            if (map->ReadOptions(scene, stream) < 0)
                closedByOptions = true;
            mapFlags |= which == MAP_LIGHT  ? e3dMAP_LIGHT_MAP
                        : which == MAP_BUMP ? e3dMAP_BUMP_MAP
                                            : e3dMAP_TEXTURE;
            // Only noted here; the material's option is set once, after the last word.
            if (map->flags & e3dTEX_ENVIRONMENT_MAP)
                environment = true;
        } else if (tokens.Is("Transparency")) {
            // A throwaway texture lends its option reader: only the blend bits and the blend
            // factor are taken over, and other options in the block have no effect.
            e3dTexture scratch;
            // Starting values for options the block leaves out: with no blend words the mode is 0
            // and the value 1.
            scratch.flags = 0;
            scratch.blendFactor = 1.0f;
            scratch.weight = 1.0f;
            if (scratch.ReadOptions(scene, stream) < 0)
                closedByOptions = true;
            transparencyMode = std::int32_t(scratch.flags & e3dTEX_BLEND_MASK);
            transparencyValue = scratch.blendFactor;
            // Transparency turns depth writing off and sorting on. Order matters: a "zwrite" after
            // it turns writing back on, one before it is lost.
            flags &= ~std::uint32_t(e3dMAT_DEPTH_WRITE);
            flags |= e3dMAT_SORTED;
        } else if (tokens.Is("SubMaterial")) {
            if (!tokens.Next())
                break;
            e3dName_Set(lastName, tokens.token.data());
            // Each such word appends an entry, even for a name already listed. Its number starts
            // at 0; in this reader only ModifySubMaterial looks a number up.
            AddSubMaterial(Prefixed(scene, lastName), 0);
            flags |= e3dMAT_SUB_MATERIALS;
        } else if (tokens.Is("ModifySubMaterial")) {
            std::int32_t n = 0;
            stream->ReadInt(&n);
            if (!tokens.Next())
                break;
            e3dName_Set(lastName, tokens.token.data());
            flags |= e3dMAT_SUB_MATERIALS;
            // The position wraps round: 5 among three entries picks entry 2. Null therefore means
            // the list is empty.
            e3dSubMaterial *entry = SubMaterialAt(n);
            if (!entry) {
                osi_ErrorLog("e3dMaterial %s: ModifySubMaterial without sub-materials", name);
                return 0;
            }
            // Points the entry at another material by number. An unknown name, or no hook, gives
            // -1, which SetEffectState skips.
            entry->number = e3dMaterialHooks.materialNumber
                                ? e3dMaterialHooks.materialNumber(scene, Prefixed(scene, lastName))
                                : -1;
        } else if (tokens.Is("link")) {
            // Target, mode and source, in that order. Words missing at the end of the text stay
            // empty, and a failed link is logged without ending the block.
            std::string parts[3];
            for (std::string &p : parts)
                if (tokens.Next())
                    p = tokens.token.data();
            if (!e3dMaterialHooks.link ||
                !e3dMaterialHooks.link(scene, this, parts[0].c_str(), parts[1].c_str(),
                                       parts[2].c_str()))
                osi_ErrorLog("Error trying to link properties in object %s", name);
        } else if (tokens.Is("userdata:")) {
            e3dUserRecord_Read(stream, &userData);
        } else if (closedByOptions) {
            // Not a word of this block: it belongs to what follows, which reads it again.
            (void)w;
            tokens.PutBack();
            break;
        }
    }
    // Has to come before UpdateRenderFlags, which derives the environment mode bit from this
    // option.
    if (environment)
        flags |= e3dMAT_ENVIRONMENT_MAP;
    UpdateRenderFlags();
    return 1;
}
