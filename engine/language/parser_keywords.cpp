// The scene-wide words of the scene language.

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/render_limits.h"
#include "engine/language/parser_local.h"

#include <cstdio>
#include <string>

namespace {

using State = e3dParser_State;
using Outcome = e3dParser_Outcome;

// Carries out the scene-wide words of a script: a table pairs each word with a small handler, and
// the lookup at the end runs the first match. A handler pulls its own arguments from the stream,
// then changes the scene or an engine global, or passes the work to an installed hook. Arguments
// are read before any name or hook is tested, because those left in the stream would be parsed as
// words. Parsing goes on afterwards unless the word ends the script, a mesh fails to prepare or a
// sensor holder is not found.
constexpr Outcome GO_ON = e3dPARSE_GO_ON;

void SetFlag(std::uint32_t &word, std::uint32_t bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

// Four floats; false unless all four were read.
bool ReadColour(State &p, float out[4]) {
    // Collected in a local first, so a colour cut short leaves the caller's four values as they
    // were instead of half replaced.
    float v[4];
    for (float &c : v)
        if (!p.Stream().ReadFloat(&c))
            return false;
    // Scripts give channels, alpha included, on a 0..255 scale and the scene keeps them as
    // fractions: 51 becomes 0.2 and 255 becomes 1. Nothing is clamped, so 510 would be stored as
    // 2.
    for (int i = 0; i < 4; ++i)
        out[i] = v[i] * (1.0f / 255.0f);
    return true;
}

// The fade starts from the current master colour towards the target over n update units.
void StartFade(e3dScene *s, float n) {
    for (int i = 0; i < 4; ++i)
        s->fadeFrom[i] = s->masterColour[i];
    // The factor restarts at 0 and the step is the share of the fade covered per unit: n = 50
    // gives 0.02. With n = 0 the division is skipped and the step from earlier words stays in
    // force.
    s->fadeFactor = 0.0f;
    if (n != 0.0f)
        s->fadeStep = 1.0f / n;
}

// The success of the read is not reported: the fallback is what comes back when ReadFloat leaves v
// unwritten. Passing the current setting as the fallback therefore keeps that setting.
float ReadFloatOr(State &p, float fallback) {
    float v = fallback;
    p.Stream().ReadFloat(&v);
    return v;
}

std::int32_t ReadIntOr(State &p, std::int32_t fallback) {
    std::int32_t v = fallback;
    p.Stream().ReadInt(&v);
    return v;
}

// The next word, or "" when none was read.
std::string ReadWord(State &p) { return p.Next() ? std::string(p.Text()) : std::string(); }

// Runs the hook of the part that does a word's work with the word's arguments, or logs once
// that the part (what) is not installed.
template <class Hook, class... Args> Outcome Run(Hook hook, const char *what, Args... args) {
    // The caller has already read the arguments by the time the hook is tested, so a word without
    // a hook still consumes its text. Whatever the hook returns is dropped and parsing goes on.
    if (hook)
        hook(args...);
    else
        e3dParser_NoHandler(what);
    return GO_ON;
}

Outcome SceneFlag(State &p, std::uint32_t bits, bool on) {
    SetFlag(p.Scene()->flags, bits, on);
    return GO_ON;
}

// back_pixmap and front_pixmap: the texture-list pixmap of that name joins the scene's list.
Outcome ScenePixmap(State &p, bool front) {
    // The name is taken from the stream even when no hook is installed; otherwise the loop would
    // meet it next and treat it as a word of its own.
    std::string w = ReadWord(p);
    if (e3dParserHooks.addScenePixmap)
        e3dParserHooks.addScenePixmap(p.Scene(), p.Scene()->PrefixedName(w.c_str()), front);
    else
        e3dParser_NoHandler("back_pixmap and front_pixmap (pixmaps)");
    return GO_ON;
}

// The handlers capture nothing, which lets each lambda convert to this plain function pointer.
// Anything a handler needs has to come through State or a global.
struct Keyword {
    const char *word;
    Outcome (*handle)(State &p);
};

// In the parser's test order.
const Keyword kKeywords[] = {
    {"SpecialClipFront",
     [](State &p) {
         // A global of the engine, not a field of the scene, so the value outlives this parse and
         // applies to other scenes too. The same holds for ClipFront and the texture size limits.
         e3dDeviceNearPlane = ReadFloatOr(p, e3dDeviceNearPlane);
         return GO_ON;
     }},
    {"ClipFront",
     [](State &p) {
         e3dNearClip = ReadFloatOr(p, e3dNearClip);
         return GO_ON;
     }},
    {"End.", [](State &) { return e3dPARSE_END; }},
    {"Begin", [](State &) { return GO_ON; }},
    {"reset_master_color",
     [](State &p) {
         // Makes white the start of the fade and stops it by clearing both factor and step. The
         // master colour itself and the target are not written here.
         e3dScene *s = p.Scene();
         for (float &c : s->fadeFrom)
             c = 1.0f;
         s->fadeFactor = s->fadeStep = 0.0f;
         return GO_ON;
     }},
    {"master_color",
     [](State &p) {
         // The result is ignored on purpose of the flow: an incomplete colour keeps the old one
         // and parsing continues.
         ReadColour(p, p.Scene()->masterColour);
         return GO_ON;
     }},
    {"master_color_from",
     [](State &p) {
         ReadColour(p, p.Scene()->fadeFrom);
         return GO_ON;
     }},
    {"master_color_to",
     [](State &p) {
         ReadColour(p, p.Scene()->fadeTo);
         return GO_ON;
     }},
    {"master_color_factor",
     [](State &p) {
         // The script gives a percentage: 25 is stored as 0.25. v has no initial value, so it is
         // used only after a successful read.
         float v;
         if (p.Stream().ReadFloat(&v))
             p.Scene()->fadeFactor = v / 100.0f;
         return GO_ON;
     }},
    {"master_color_blendsteps",
     [](State &p) {
         float n = ReadFloatOr(p, 0.0f);
         // Spreads what is left of the fade over n steps, unlike StartFade, which begins again
         // from 0. At factor 0.25 with n = 30 the step is 0.75 / 30 = 0.025. The factor must
         // therefore be set before this word; 0 leaves the step alone.
         if (n != 0.0f)
             p.Scene()->fadeStep = (1.0f - p.Scene()->fadeFactor) / n;
         return GO_ON;
     }},
    {"master_color_fade_out",
     [](State &p) {
         e3dScene *s = p.Scene();
         float n = ReadFloatOr(p, 0.0f);
         // Alpha stays 1, so the target is opaque black rather than transparent.
         const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
         for (int i = 0; i < 4; ++i)
             s->fadeTo[i] = black[i];
         StartFade(s, n);
         return GO_ON;
     }},
    {"master_color_fade_tocolor",
     [](State &p) {
         e3dScene *s = p.Scene();
         // The script order is colour, then duration. If the colour is incomplete, the previous
         // target stays and the fade is still started towards it.
         ReadColour(p, s->fadeTo);
         StartFade(s, ReadFloatOr(p, 0.0f));
         return GO_ON;
     }},
    {"master_color_fade_in",
     [](State &p) {
         e3dScene *s = p.Scene();
         float n = ReadFloatOr(p, 0.0f);
         // White with alpha 1 is the target, the same colour that reset_master_color uses as its
         // start.
         for (float &c : s->fadeTo)
             c = 1.0f;
         StartFade(s, n);
         return GO_ON;
     }},
    {"Override", [](State &p) { return SceneFlag(p, e3dSCENE_OVERRIDE, true); }},
    {"NoOverride", [](State &p) { return SceneFlag(p, e3dSCENE_OVERRIDE, false); }},
    {"Prefix",
     [](State &p) {
         // The string is a temporary that lives until the end of this statement, so its pointer is
         // valid just for the call.
         p.Scene()->SetPrefix(ReadWord(p).c_str());
         return GO_ON;
     }},
    {"UnPrefix",
     [](State &p) {
         p.Scene()->SetPrefix(nullptr);
         return GO_ON;
     }},
    {"SubPrefix",
     [](State &p) {
         std::string w = ReadWord(p);
         // A longer word is cut to the field's size and still gets its terminating zero.
         snprintf(p.Scene()->subPrefix, sizeof p.Scene()->subPrefix, "%s", w.c_str());
         return GO_ON;
     }},
    {"UnSubPrefix",
     [](State &p) {
         p.Scene()->subPrefix[0] = '\0';
         return GO_ON;
     }},
    {"BestQuality", [](State &p) { return SceneFlag(p, e3dSCENE_BEST_QUALITY, true); }},
    {"DontShade", [](State &p) { return SceneFlag(p, e3dSCENE_NO_SHADING, true); }},
    {"NoShade", [](State &p) { return SceneFlag(p, e3dSCENE_NO_SHADING, true); }},
    {"Bodies_are_relative",
     [](State &p) {
         // Relative and absolute set and clear the same bit of the scene's defaults. Bodies that
         // already exist are not visited here, so the word's place in the script matters. The
         // light and mesh default words work the same way.
         SetFlag(p.Scene()->defaultBodyFlags, 0x8, true);
         return GO_ON;
     }},
    {"Bodies_are_absolute",
     [](State &p) {
         SetFlag(p.Scene()->defaultBodyFlags, 0x8, false);
         return GO_ON;
     }},
    {"Bodies_are_unlocked",
     [](State &p) {
         SetFlag(p.Scene()->defaultBodyFlags, 0x10, true);
         return GO_ON;
     }},
    {"Bodies_are_locked",
     [](State &p) {
         SetFlag(p.Scene()->defaultBodyFlags, 0x10, false);
         return GO_ON;
     }},
    {"Bodies_UserTag",
     [](State &p) {
         p.Scene()->bodyUserTag = ReadIntOr(p, p.Scene()->bodyUserTag);
         return GO_ON;
     }},
    {"PrepareMesh",
     [](State &p) {
         std::string w = ReadWord(p);
         e3dScene *s = p.Scene();
         e3dObject *mesh = s->FindMesh(s->PrefixedName(w.c_str()));
         // A mesh that is not found is passed over silently; only a preparation that returns 0
         // stops the script.
         if (!mesh)
             return GO_ON;
         if (!e3dParserHooks.prepareMesh) {
             e3dParser_NoHandler("PrepareMesh (mesh preparation)");
             return GO_ON;
         }
         if (e3dParserHooks.prepareMesh(s, mesh))
             return GO_ON;
         osi_ErrorLog("Error Preparing Mesh %s", mesh->name);
         osi_NoteCause();
         return e3dPARSE_FAIL;
     }},
    {"SensorSetHolder",
     [](State &p) {
         std::string w = ReadWord(p);
         e3dScene *s = p.Scene();
         const char *name = s->PrefixedName(w.c_str());
         e3dObject *body = s->FindBody(name);
         // Unlike PrepareMesh, an unknown name ends the parse with failure, since the sensor sets
         // that follow would have no body to belong to.
         if (!body) {
             osi_ErrorLog("SensorSet: Body %s does not exist!", name);
             return e3dPARSE_FAIL;
         }
         // Kept in the parse context, so it reaches the block readers called later in this parse
         // and lasts until another SensorSetHolder replaces it. A new parse starts with no holder.
         p.context.holder = body;
         return GO_ON;
     }},
    {"background_color:",
     [](State &p) {
         // Channels start at 0 in case the read stops early. They are passed on as whole numbers,
         // without the division by 255 that the master colours get.
         std::int32_t rgb[3] = {0, 0, 0};
         p.Stream().ReadIntArray(rgb, 3);
         return Run(e3dSceneWordHooks.setClearColour, "background_color: (the render interface)",
                    p.Scene(), rgb[0], rgb[1], rgb[2]);
     }},
    {"NoPrefilter", [](State &p) { return SceneFlag(p, e3dSCENE_PREFILTER, false); }},
    {"Prefilter", [](State &p) { return SceneFlag(p, e3dSCENE_PREFILTER, true); }},
    {"StandardQuality", [](State &p) { return SceneFlag(p, e3dSCENE_BEST_QUALITY, false); }},
    {"Shade", [](State &p) { return SceneFlag(p, e3dSCENE_NO_SHADING, false); }},
    {"Wireframe", [](State &p) { return SceneFlag(p, e3dSCENE_WIREFRAME, true); }},
    {"NoWireframe", [](State &p) { return SceneFlag(p, e3dSCENE_WIREFRAME, false); }},
    {"Antialiasing", [](State &p) { return SceneFlag(p, e3dSCENE_ANTIALIASING, true); }},
    {"NoAntialiasing", [](State &p) { return SceneFlag(p, e3dSCENE_ANTIALIASING, false); }},
    {"FullNormalsConfig",
     [](State &p) {
         // Sets bits 0 and 2 and keeps the others.
         p.Scene()->materialForceMask |= 5;
         return GO_ON;
     }},
    {"force_none_ON",
     [](State &p) {
         // Zero clears every bit of the mask; the -1 of force_none_OFF sets every bit again.
         p.Scene()->materialRenderMask = 0;
         return GO_ON;
     }},
    {"force_none_OFF",
     [](State &p) {
         p.Scene()->materialRenderMask = -1;
         return GO_ON;
     }},
    {"LightsAreDisabled",
     [](State &p) {
         SetFlag(p.Scene()->defaultLightFlags, 0x2, true);
         return GO_ON;
     }},
    {"LightsAreEnabled",
     [](State &p) {
         SetFlag(p.Scene()->defaultLightFlags, 0x2, false);
         return GO_ON;
     }},
    {"StaticMeshes",
     [](State &p) {
         SetFlag(p.Scene()->defaultMeshFlags, 0x4000, true);
         return GO_ON;
     }},
    {"DinamicMeshes",
     [](State &p) {
         SetFlag(p.Scene()->defaultMeshFlags, 0x4000, false);
         return GO_ON;
     }},
    {"PickableMeshes",
     [](State &p) {
         // Two settings change together: the default for meshes and the scene's own pickable flag.
         // NoPickableMeshes takes back just the first.
         SetFlag(p.Scene()->defaultMeshFlags, 0x2000, true);
         return SceneFlag(p, e3dSCENE_UPDATE_PICKABLE, true);
     }},
    {"NoPickableMeshes",
     [](State &p) {
         SetFlag(p.Scene()->defaultMeshFlags, 0x2000, false);
         return GO_ON;
     }},
    {"SetPath",
     [](State &p) {
         std::string w = ReadWord(p);
         // Only the directory part of the word is added, so a script may name a file in the wanted
         // folder.
         p.Scene()->AddPath(e3dPath_Directory(w.c_str()));
         return GO_ON;
     }},
    {"ShowSensors", [](State &p) { return SceneFlag(p, e3dSCENE_SHOW_SENSORS, true); }},
    {"HideSensors", [](State &p) { return SceneFlag(p, e3dSCENE_SHOW_SENSORS, false); }},
    {"ShowMessages", [](State &p) { return SceneFlag(p, e3dSCENE_SHOW_MESSAGES, true); }},
    {"HideMessages", [](State &p) { return SceneFlag(p, e3dSCENE_SHOW_MESSAGES, false); }},
    {"VerboseMode",
     [](State &) {
         e3dExtraLogs = true;
         return GO_ON;
     }},
    {"QuietMode",
     [](State &) {
         e3dExtraLogs = false;
         return GO_ON;
     }},
    {"CloneBody",
     [](State &p) {
         // Declarators in one declaration are evaluated from left to right, so the words are read
         // as source, new name, prefix. As arguments of a single call their order would not be
         // fixed.
         std::string source = ReadWord(p), newName = ReadWord(p), prefix = ReadWord(p);
         e3dScene *s = p.Scene();
         // Nothing is cloned when the source is missing or the new name is taken, so repeating the
         // same line does no second clone once that body exists. Names are looked up as written,
         // without the scene's prefix.
         if (!s->FindBody(source.c_str()) || s->FindBody(newName.c_str()))
             return GO_ON;
         if (e3dParserHooks.cloneBody)
             e3dParserHooks.cloneBody(s, source.c_str(), newName.c_str(), prefix.c_str());
         else
             e3dParser_NoHandler("CloneBody (body cloning)");
         return GO_ON;
     }},
    {"blend_mesh",
     [](State &p) {
         std::string target = ReadWord(p), first = ReadWord(p), second = ReadWord(p);
         float factor = ReadFloatOr(p, 0.0f);
         e3dScene *s = p.Scene();
         // All three meshes must exist, or the word has no effect. The factor has been read by
         // then, so it cannot be left behind as a stray word.
         if (!s->FindMesh(target.c_str()) || !s->FindMesh(first.c_str()) ||
             !s->FindMesh(second.c_str()))
             return GO_ON;
         if (e3dParserHooks.blendMesh)
             e3dParserHooks.blendMesh(s, target.c_str(), first.c_str(), second.c_str(), factor);
         else
             e3dParser_NoHandler("blend_mesh (mesh blending)");
         return GO_ON;
     }},
    {"set_usereffect_state",
     [](State &p) {
         std::string material = ReadWord(p);
         std::int32_t value = ReadIntOr(p, 0);
         if (e3dParserHooks.setUserEffectState)
             e3dParserHooks.setUserEffectState(p.Scene(), material.c_str(), value);
         else
             e3dParser_NoHandler("set_usereffect_state (materials and textures)");
         return GO_ON;
     }},
    {"message",
     [](State &p) {
         std::string text = ReadWord(p);
         // The text goes in as an argument, not as the format, so a percent sign in a script is
         // shown literally.
         osi_ShowMessage("%s", text.c_str());
         return GO_ON;
     }},
    {"back_pixmap", [](State &p) { return ScenePixmap(p, false); }},
    {"front_pixmap", [](State &p) { return ScenePixmap(p, true); }},
    {"Pick_by_RayT", [](State &p) { return SceneFlag(p, 0x1C000, true); }},
    {"No_Pick_by_RayT", [](State &p) { return SceneFlag(p, 0x1C000, false); }},
    {"Pick_by_BBox", [](State &p) { return SceneFlag(p, e3dSCENE_PICK_BY_BBOX, true); }},
    {"No_Pick_by_BBox", [](State &p) { return SceneFlag(p, e3dSCENE_PICK_BY_BBOX, false); }},
    {"MaxTextureWidth",
     [](State &p) {
         e3dMaxTextureWidth = ReadIntOr(p, e3dMaxTextureWidth);
         return GO_ON;
     }},
    {"MaxTextureHeight",
     [](State &p) {
         e3dMaxTextureHeight = ReadIntOr(p, e3dMaxTextureHeight);
         return GO_ON;
     }},
    {"PrepareScene",
     [](State &p) {
         // The hook's return value is lost in Run, so a scene that fails to prepare does not end
         // the parse, in contrast to PrepareMesh.
         return Run(e3dSceneWordHooks.prepare, "PrepareScene (scene preparation)", p.Scene());
     }},
    {"SetBackupPath",
     [](State &p) {
         e3dSetDumpDirectory(ReadWord(p).c_str());
         return GO_ON;
     }},
    {"ResetParticles",
     [](State &p) {
         return Run(e3dParserHooks.resetParticles, "ResetParticles (physics environment)",
                    p.Scene());
     }},
};

} // namespace

// A linear search, so of two equal entries the earlier would win. The return value says only
// whether the word was known: a handler that fails still gives true, with the failure in *outcome.
// When no entry matches, *outcome is left untouched and the caller must have set it beforehand.
bool e3dParser_Keyword(e3dParser_State &state, const char *word, e3dParser_Outcome *outcome) {
    for (const Keyword &k : kKeywords)
        if (e3dName_Compare(k.word, word) == 0) {
            *outcome = k.handle(state);
            return true;
        }
    return false;
}
