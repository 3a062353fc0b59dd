// The mesh block of the scene language, after the mesh's name: flag words, the material of the
// first group, the position and the sprite words.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/objects/mesh_kinds.h"

#include <cstdlib>
#include <cstring>
#include <vector>

std::int32_t e3dMesh::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (scene && (scene->flags & e3dSCENE_OVERRIDE))
        flags &= ~std::uint32_t(e3dMESH_HIDDEN | e3dMESH_PICKABLE | e3dMESH_FAKE);
    struct Word {
        const char *word;
        std::uint32_t set, clear, sceneSet;
    };
    static const Word kWords[] = {
        {"two_side", e3dMESH_TWO_SIDED, 0, 0},
        {"one_side", 0, e3dMESH_TWO_SIDED, 0},
        {"outer_surface", e3dMESH_OUTER_SURFACE, 0, 0},
        {"normal_surface", 0, e3dMESH_OUTER_SURFACE, 0},
        {"pickable", e3dMESH_PICKABLE, 0, e3dSCENE_UPDATE_PICKABLE},
        {"static", e3dMESH_STATIC, 0, e3dSCENE_UPDATE_PICKABLE},
        {"dinamic", 0, e3dMESH_STATIC, 0},
        {"background_level", e3dMESH_BACKGROUND, 0, 0},
        {"no_recalc_normals", 0, e3dMESH_RECALC_NORMALS, 0},
        {"recalc_normals", e3dMESH_RECALC_NORMALS, 0, 0},
        {"hidden", e3dMESH_HIDDEN, 0, 0},
        {"visible", 0, e3dMESH_HIDDEN, 0},
        {"fake", e3dMESH_FAKE, 0, 0},
        {"nofake", 0, e3dMESH_FAKE, 0},
    };
    std::vector<char> token(static_cast<std::size_t>(stream ? stream->TokenLimit() : 0) + 1);
    bool pending = false; // token holds a word read while looking for a number
    while (stream && (pending || stream->ReadToken(0, token.data()) > 0)) {
        pending = false;
        const char *t = token.data();
        if (!std::strcmp(t, "}"))
            break;
        if (!std::strcmp(t, "{"))
            continue;
        bool done = false;
        for (const Word &w : kWords) {
            if (e3dName_Compare(t, w.word) == 0) {
                flags = (flags | w.set) & ~w.clear;
                if (scene)
                    scene->flags |= w.sceneSet;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (e3dName_Compare(t, "userdata:") == 0) {
            stream->ReadInt(&userData);
        } else if (e3dName_Compare(t, "Material") == 0) {
            if (stream->ReadToken(0, token.data()) > 0 && groups && groupCount > 0)
                e3dName_Set(groups[0].material, scene ? scene->PrefixedName(t) : t);
        } else if (e3dName_Compare(t, "Position") == 0) {
            // As many values as are numbers; a word after them is the next word of the block.
            float *axis[3] = {&position.x, &position.y, &position.z};
            for (float *a : axis) {
                if (stream->ReadToken(0, token.data()) <= 0)
                    break;
                char *end = nullptr;
                float v = std::strtof(t, &end);
                if (end == t || *end) {
                    pending = true;
                    break;
                }
                *a = v;
            }
        } else {
            // Size, Aspect, locked and rect belong to sprites; other words are skipped.
            e3dSprite_ScriptWord(this, t, stream, token.data(), &pending);
        }
    }
    if ((vertexCount <= 0 || faceCount <= 0) && !(flags & (e3dMESH_BONE | e3dMESH_SPRITE)))
        osi_ShowMessage("Del tuo! la mesh %s esiste solo nel .scn...piallala!!!", name);
    return 1;
}
