// Sprites: a five-vertex fan of four triangles around its centre that faces the camera, or
// that is fixed on the screen, and the sprite words of the mesh block.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"

#include <cstdlib>
#include <cstring>

namespace {

// The faces walk the rim in the order 1, 2, 4, 3 with the centre as the second corner of each, so
// neighbours share an edge and all four wind the same way.
constexpr e3dFace kFan[4] = {{{1, 0, 2}}, {{2, 0, 4}}, {{4, 0, 3}}, {{3, 0, 1}}};
constexpr float kLo = 0.001f, kHi = 0.99f, kMid = 0.5f;
// Corner for corner in the order of kFan: vertex 1 gets (kLo, kLo) in both faces that use it.
// Reordering one table means reordering the other.
constexpr e3dCornerUV kFanUV[4] = {
    {{kLo, kLo, kMid, kMid, kHi, kLo}},
    {{kHi, kLo, kMid, kMid, kHi, kHi}},
    {{kHi, kHi, kMid, kMid, kLo, kHi}},
    {{kLo, kHi, kMid, kMid, kLo, kLo}},
};

} // namespace

// A null target only unbinds. If either error call returns, the sprite stays bound to the target.
void e3dSprite::Bind(e3dMesh *target) {
    mesh = target;
    if (!target)
        return;
    if (!target->vertices && !target->Allocate(5, 4, 1)) {
        osi_FatalError("Error creating the meshsprite %s", target->name);
        return;
    }
    // A mesh that already had vertices was not sized by the call above, so its room is checked
    // here, with the box's own slots taken off.
    if (e3dMesh_VertexSlots(target) - E3D_BOX_VERTICES < 5 ||
        e3dMesh_FaceSlots(target) - E3D_BOX_FACES < 4 || !target->faces) {
        osi_FatalError("Error creating the sprite %s", target->name);
        return;
    }
    target->ClearFlags(e3dMESH_WITH_BOX);
    target->vertexCount = 5;
    target->faceCount = 4;
    std::memcpy(target->faces, kFan, sizeof kFan);
    if (!target->cornerUV)
        target->cornerUV = static_cast<e3dCornerUV *>(std::calloc(5, sizeof(e3dCornerUV)));
    if (target->cornerUV) {
        std::memcpy(target->cornerUV, kFanUV, sizeof kFanUV);
        // The fan's corners map the texture's centre to vertex 0.
        target->flags |= e3dMESH_CORNER_UV;
    }
    target->groupCount = 1;
    if (!target->groups)
        target->groups = static_cast<e3dMeshGroup *>(std::calloc(1, sizeof(e3dMeshGroup)));
    if (target->groups) {
        target->groups[0].firstFaceOffset = 0;
        target->groups[0].faceCount = 4;
    } else {
        // The count must not promise a group when there is no array behind it.
        target->groupCount = 0;
    }
    e3dExtraLog("Ok Sprite %s", target->name);
}

// Returns the depth along the view axis, or 0 when culled. A locked sprite also gives 0 without
// being culled, so tell the two apart by e3dMESH_CULLED.
float e3dSprite_PlaceView(e3dSprite *sprite, const e3dMeshView *view) {
    e3dMesh *m = sprite ? sprite->mesh : nullptr;
    if (!m || !view)
        return 0.0f;
    m->ClearFlags(e3dMESH_NEEDS_CLIP | e3dMESH_CULLED);
    float hx, hy;
    e3dVector c{0, 0, 0};
    if (sprite->locked) {
        m->viewTranslation = {0, 0, 0};
        // The rect is in hundredths, and 0.005 takes half of one: {10, 20, 50, 60} gives hx = hy =
        // 0.2 and the centre (0.3, 0.4).
        hx = (sprite->rect[2] - sprite->rect[0]) * 0.005f;
        hy = (sprite->rect[3] - sprite->rect[1]) * 0.005f;
        c = {sprite->rect[0] * 0.01f + hx, sprite->rect[1] * 0.01f + hy, 0};
    } else {
        e3dVector d;
        m->position.Sub(d, view->source);
        m->viewTranslation = d.MulMatrix(view->rotation);
        hx = sprite->size[0] * 0.5f;
        // Negated so that vertices 1 and 2 lie at positive y: a height of 2 gives hy = -1 and c.y
        // - hy = 1.
        hy = -(sprite->size[1] * 0.5f);
    }
    // No rotation goes in, only the scale, so the fan stays flat in the view plane and faces the
    // camera.
    m->mainMatrix.SetIdentity();
    m->mainMatrix.m[0] = m->scale.x;
    m->mainMatrix.m[4] = m->scale.y;
    if (m->vertices && e3dMesh_VertexSlots(m) - E3D_BOX_VERTICES >= 5) {
        m->vertices[0] = c;
        m->vertices[1] = {c.x - hx, c.y - hy, 0};
        m->vertices[2] = {c.x + hx, c.y - hy, 0};
        m->vertices[3] = {c.x - hx, c.y + hy, 0};
        m->vertices[4] = {c.x + hx, c.y + hy, 0};
    }
    float d = m->viewTranslation.z;
    if (d < 0.0f || (view->depthCue && d >= view->farRange)) {
        m->SetFlags(e3dMESH_CULLED);
        return 0.0f;
    }
    return d;
}

float e3dSprite::Place(e3dScene *, e3dObject *camera) {
    e3dMeshView view;
    if (!e3dMesh_CameraView(camera, &view))
        return 0.0f;
    return e3dSprite_PlaceView(this, &view);
}

bool e3dSprite_ScriptWord(e3dMesh *mesh, const char *word, e3dTokenStream *stream, char *token,
                          bool *pending) {
    e3dSprite *sprite = e3dMesh_Sprite(mesh);
    if (!sprite || !stream)
        return false;
    float *target = nullptr;
    if (e3dName_Compare(word, "Size") == 0)
        target = sprite->size;
    else if (e3dName_Compare(word, "Aspect") == 0)
        target = sprite->aspect;
    if (target) {
        // Fewer than three numbers are accepted: with "Size 2 3 locked" the first two are stored,
        // the third keeps its value, and "locked" stays in token with pending set for the caller.
        for (int i = 0; i < 3; ++i) {
            if (stream->ReadToken(0, token) <= 0)
                break;
            char *end = nullptr;
            float v = std::strtof(token, &end);
            if (end == token || *end) {
                *pending = true;
                break;
            }
            target[i] = v;
        }
        return true;
    }
    if (e3dName_Compare(word, "locked") == 0) {
        sprite->locked = 1;
        return true;
    }
    if (e3dName_Compare(word, "rect") == 0) {
        for (float &r : sprite->rect)
            stream->ReadFloat(&r);
        return true;
    }
    return false;
}
