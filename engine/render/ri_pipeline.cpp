// The work every render interface does on a scene's active mesh set: the camera's depth
// ranges, the mesh transforms, vertex lighting, drawing material group by material group in
// depth order, and the texture effects and animated texture offsets and rotations.

#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/core/render_limits.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/objects/transform.h"
#include "engine/render/effects.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Takes a scene's active mesh set from camera to draw calls, for one interface and one scene pass.
// Transform calls SetCamera for the depth ranges and then transforms the meshes; Light fills their
// vertex colours; RenderingPipeline sorts and draws them, so a frame needs them in that order.
// They share each mesh's pass and current buffer, its lit bit, which SetCamera clears and Light
// sets, and the group depths of the RI. SetCamera counts on background meshes standing first in
// the set, an order the pipeline's sort leaves behind. Update runs apart from drawing and builds
// the effect set that the pipeline walks at its end.
constexpr float kNoDepth = -1e37f;
// Stands in when no mesh gave a positive depth, so the reciprocal stays finite. The RI constructor
// starts with the same 4096.
constexpr float kDefaultDepth = 4096.0f;

// The set stores plain numbers, so a value must be the address of the e3dObject part itself for
// this cast to hold. A null value or an object that is no mesh gives null.
e3dMesh *MeshOf(const e3dSetNode *node) {
    return node ? dynamic_cast<e3dMesh *>(reinterpret_cast<e3dObject *>(node->value)) : nullptr;
}

// A pass outside the range, such as -1, falls back to 0, so the result can index the per-pass
// arrays.
std::int32_t PassOf(const e3dMesh *mesh) {
    return mesh->pass >= 0 && mesh->pass < E3D_MESH_PASSES ? mesh->pass : 0;
}

// Sensor meshes take part only while the scene shows sensors.
bool HiddenSensor(const e3dScene *scene, const e3dMesh *mesh) {
    return (mesh->state & e3dMESHSTATE_SENSOR) && !(scene->flags & e3dSCENE_SHOW_SENSORS);
}

// Unlike PassOf, a pass outside the range is not mapped to 0: the mesh then counts as not culled.
bool CulledInPass(const e3dMesh *mesh, std::int32_t pass) {
    return pass >= 0 && pass < E3D_MESH_PASSES && (mesh->passFlags[pass] & e3dMESHPASS_CULLED);
}

// Not hidden or fake, or drawn anyway.
bool Shown(const e3dMesh *mesh) {
    return !(mesh->flags & (e3dMESH_HIDDEN | e3dMESH_FAKE)) || (mesh->flags & e3dMESH_DRAW_ANYWAY);
}

// When the scene's pass is out of range the mesh keeps its own, but the buffer pointer is still
// renewed to match it.
void UsePass(e3dMesh *mesh, const e3dScene *scene) {
    if (scene->pass >= 0 && scene->pass < E3D_MESH_PASSES)
        mesh->pass = scene->pass;
    mesh->currentBuffer = mesh->passBuffers[PassOf(mesh)];
}

// The next link is read after fn returns, so fn must not take the node out of the set. Entries
// that are no meshes are passed over.
template <class Fn> void ForEachMesh(e3dSet *set, Fn fn) {
    if (!set)
        return;
    for (e3dSetNode *node = set->head; node; node = node->next)
        if (e3dMesh *mesh = MeshOf(node))
            fn(mesh);
}

// The material at number n of the interface's list, or null.
e3dMaterial *MaterialAt(const RI *ri, std::int32_t n) {
    // The index is an array made by e3dObjectList_BuildIndex. Without it every number gives null
    // and nothing is drawn, which is why RenderingPipeline checks for it first.
    if (!ri->materials.index || n < 0 || n >= ri->materials.count)
        return nullptr;
    e3dNamedObject *node = ri->materials.index[n];
    return node ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)) : nullptr;
}

// The first argument is an offset, not a face number: sort items pass 6 times the face number. The
// count is in faces. A null material or one without a hook draws nothing.
void DrawGroup(e3dMaterial *material, e3dMesh *mesh, std::int32_t first, std::int32_t count) {
    if (material && material->firstDrawHook)
        material->firstDrawHook(mesh, material, first, count);
}

// A face-sorted mesh whose preparation left no sort items gets them here: one per face, the
// groups taken to cover the face array in order.
bool EnsureSortItems(e3dMesh *mesh) {
    if (mesh->sortItems)
        return true;
    if (mesh->faceCount <= 0 || !mesh->faces)
        return false;
    // Room for E3D_BOX_FACES more items than faces, the same margin RenderingPipeline leaves when
    // it collects them.
    auto *items = static_cast<e3dMeshSortItem *>(
        std::calloc(std::size_t(mesh->faceCount) + E3D_BOX_FACES, sizeof(e3dMeshSortItem)));
    if (!items)
        return false;
    // k runs on across the groups. With groups of 2 and 3 faces and a faceCount of 6, faces 0 and
    // 1 get the first group's material, faces 2 to 4 the second's, and the offsets run from 0 to
    // 24. The test on k stops groups that claim more faces than the mesh has.
    std::int32_t k = 0;
    for (std::int32_t g = 0; g < mesh->groupCount && mesh->groups; ++g)
        for (std::int32_t f = 0; f < mesh->groups[g].faceCount && k < mesh->faceCount; ++f, ++k)
            items[k] = {0, std::uint16_t(mesh->groups[g].materialNumber), std::uint32_t(6 * k),
                        mesh};
    // Faces that no group covers get material 0; in the example above that is face 5, at offset
    // 30.
    for (; k < mesh->faceCount; ++k)
        items[k] = {0, 0, std::uint32_t(6 * k), mesh};
    // Stored only once filled, and kept on the mesh, so later frames return at the first test.
    mesh->sortItems = items;
    return true;
}

// Work lists of one pipeline run, kept between runs so frames do not allocate.
std::vector<e3dMeshSortItem *> gCollected;
std::vector<const std::uint16_t *> gSorted;
// Holds pointers into the meshes' group arrays, which must stay in place until the run has drawn
// them. Each run clears these shared lists at its start, so a draw hook must not start another
// run.
std::vector<e3dDeferredGroup> gDeferred;

} // namespace

// Sorting passes the address of an array entry that is itself a node pointer, hence the double
// step to the mesh. Entries that are no meshes go last.
int e3dCompareMeshDepth(const void *a, const void *b) {
    const e3dMesh *ma = MeshOf(*static_cast<const e3dSetNode *const *>(a));
    const e3dMesh *mb = MeshOf(*static_cast<const e3dSetNode *const *>(b));
    if (!ma || !mb)
        return ma ? -1 : (mb ? 1 : 0);
    // Background meshes are drawn first whatever their depth: they are drawn without the
    // depth test and would otherwise cover nearer meshes.
    bool ba = (ma->flags & e3dMESH_BACKGROUND) != 0, bb = (mb->flags & e3dMESH_BACKGROUND) != 0;
    if (ba != bb)
        return ba ? -1 : 1;
    // Depths 100 and 250 give -150, so the mesh at 100 comes first. Each mesh is read at its own
    // pass.
    float d = ma->largestDepth[PassOf(ma)] - mb->largestDepth[PassOf(mb)];
    return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
}

std::int32_t RI::SetCamera(e3dScene *scene, e3dObject *cam) {
    camera = cam;
    groupDepth[0] = groupDepth[1] = kNoDepth;
    e3dCamera *c = dynamic_cast<e3dCamera *>(cam);
    if (c)
        c->largestDepth = kNoDepth;
    float scratch = kNoDepth;
    // The running maximum is the camera's own field, so what UpdateTransform leaves there is read
    // back through this reference. Without a camera the scratch value never rises and both groups
    // end at 4096.
    float &largest = c ? c->largestDepth : scratch;
    bool background = true;
    if (scene)
        ForEachMesh(scene->activeMeshSet, [&](e3dMesh *mesh) {
            // Cleared before any early return, so hidden meshes too start unlit and the first
            // light that reaches a mesh replaces its old colours.
            mesh->state &= ~std::uint32_t(e3dMESHSTATE_LIT);
            // Happens once, at the first mesh that is not background, even if that mesh is hidden.
            // The maximum so far becomes group 1's and counting starts again for group 0. A
            // background mesh later in the set would count towards group 0.
            if (background && !(mesh->flags & e3dMESH_BACKGROUND)) {
                groupDepth[1] = largest;
                largest = kNoDepth;
                background = false;
            }
            // Done before the transform, so its per-pass results go to the pass being drawn.
            UsePass(mesh, scene);
            if (HiddenSensor(scene, mesh) || !Shown(mesh))
                return;
            if (mesh->blendFirst)
                mesh->ApplyBlend();
            mesh->UpdateTransform(scene, cam);
        });
    // Only background meshes: their depths are group 1's.
    if (background) {
        groupDepth[1] = largest;
        largest = kNoDepth;
    }
    if (c) {
        // The limit replaces the measured depth, and only then may the depth cue raise it.
        // Measured 900, limit 500 and Ranges[1] 800 give 500, then 800. The background depth is
        // not touched.
        if (c->depthLimit > 0.0f)
            largest = c->depthLimit;
        if ((c->flags & e3dCAMERA_GEOMETRIC_DCUE) && largest < c->Ranges[1])
            largest = c->Ranges[1];
    }
    groupDepth[0] = largest;
    for (int g = 0; g < 2; ++g) {
        // Written as a negated test so that zero, kNoDepth and a NaN all take the default.
        if (!(groupDepth[g] > 0.0f))
            groupDepth[g] = kDefaultDepth;
        groupDepthInv[g] = 1.0f / groupDepth[g];
    }
    if (c) {
        // Group 0 is what the camera keeps between calls; Transform swaps in group 1 only while it
        // works on background meshes.
        c->largestDepth = groupDepth[0];
        c->depthScale = groupDepthInv[0];
    }
    return 1;
}

std::int32_t RI::Transform(e3dScene *scene, e3dObject *cam) {
    // Vertex work that an earlier Light put off is finished before the meshes change under it.
    e3dLight_SettleAll();
    camera = cam;
    // The visibility tests of SetCamera project with the viewport's centre and edges: the
    // current ones, not the last transform's (a display of another size).
    e3dTransformEdge.centreX = e3dViewport.centreX;
    e3dTransformEdge.centreY = e3dViewport.centreY;
    e3dTransformEdge.left = e3dViewport.left;
    e3dTransformEdge.top = e3dViewport.top;
    e3dTransformEdge.right = e3dViewport.right;
    e3dTransformEdge.bottom = e3dViewport.bottom;
    SetCamera(scene, cam);
    e3dTransformEdge.nearClip = e3dNearClip;
    // Counting starts after SetCamera, so its cycles are not part of statistic "g".
    std::uint32_t start = e3dRI_ReadCycles();
    e3dCamera *c = dynamic_cast<e3dCamera *>(cam);
    if (scene)
        ForEachMesh(scene->activeMeshSet, [&](e3dMesh *mesh) {
            int g = (mesh->flags & e3dMESH_BACKGROUND) ? 1 : 0;
            if (c) {
                // Each mesh is transformed with the depth range of its own group, so the camera's
                // values are set anew for every mesh.
                c->largestDepth = groupDepth[g];
                c->depthScale = groupDepthInv[g];
            }
            // Counts hidden and culled meshes too; the visible counters below rise only for meshes
            // that were transformed.
            ++scene->stats.processedObjects;
            if (HiddenSensor(scene, mesh))
                return;
            // Culling counts here, unlike in SetCamera, which must still visit a culled mesh to
            // test it again. e3dMESH_DRAW_ANYWAY overrides both hiding and culling.
            bool drawn = !(mesh->flags & (e3dMESH_HIDDEN | e3dMESH_FAKE)) &&
                         !CulledInPass(mesh, scene->pass);
            if (!drawn && !(mesh->flags & e3dMESH_DRAW_ANYWAY))
                return;
            mesh->Transform(scene, cam);
            ++scene->stats.visibleObjects;
            scene->stats.visibleVertices += mesh->vertexCount;
            scene->stats.visibleTriangles += mesh->faceCount;
        });
    if (c) {
        c->largestDepth = groupDepth[0];
        c->depthScale = groupDepthInv[0];
    }
    // Unsigned subtraction stays right when the counter wraps once: from 0xFFFFFFF0 to 0x10 is
    // 0x20 cycles.
    e3dFrameStatsCounters.g += e3dRI_ReadCycles() - start;
    return 1;
}

std::int32_t RI::Light(e3dScene *scene, e3dObject *cam) {
    if (!scene)
        return 1;
    if (!cam)
        cam = scene->CameraAt(0);
    // Leaves before the clearing step, so the vertex colours stay as they are.
    if (scene->flags & e3dSCENE_NO_SHADING)
        return 1;
    // While this bit is set, meshes marked e3dMESH_UNLIT are passed over by the lights and by the
    // clearing below, so they keep their own colours.
    bool unlitFlag = (scene->flags & 0x200) != 0;
    auto lightable = [&](const e3dMesh *mesh) {
        return !HiddenSensor(scene, mesh) &&
               !(mesh->flags & (e3dMESH_HIDDEN | e3dMESH_BONE | e3dMESH_FAKE)) &&
               !CulledInPass(mesh, scene->pass) && mesh->lightColours && mesh->normals &&
               !(unlitFlag && (mesh->flags & e3dMESH_UNLIT));
    };
    e3dLight_BeginBatch();
    for (e3dNamedObject *node = scene->lights.head; node; node = node->next) {
        auto *light = static_cast<e3dLight *>(node);
        if (light->flags & (e3dLIGHT_OFF | e3dLIGHT_BLACK | e3dLIGHT_FAKE))
            continue;
        // Chosen once per light, not per mesh. It may be null, which is tested before the call.
        e3dLightRoutine routine = e3dLight_RoutineFor(light);
        // The light's own list and its name codes are asked mesh by mesh, so no mark is left
        // on meshes outside the active set.
        ForEachMesh(scene->activeMeshSet, [&](e3dMesh *mesh) {
            if (!lightable(mesh) || e3dLight_Excludes(light, mesh))
                return;
            UsePass(mesh, scene);
            // The first light that reaches a mesh in this pass replaces its colours; the
            // others add to them.
            std::uint32_t passMask = (mesh->state & e3dMESHSTATE_LIT) ? ~0u : 0u;
            // The mask is 0 for the first light and all ones afterwards. The lit bit is set only
            // when the routine reports a hit: if light 1 misses, light 2 still gets 0 and replaces
            // the old colours, and light 3 gets all ones and adds.
            if (routine && routine(light, mesh, passMask, &mesh->normalMatrix))
                mesh->state |= e3dMESHSTATE_LIT;
        });
    }
    // The lights' vertex work waits until the meshes are drawn (the device draws what went
    // before meanwhile); what reads colours here settles them first.
    e3dLight_CloseBatch();
    // Meshes no light reached would otherwise show the colours of an earlier frame. Normals are
    // not needed here, so a mesh with colours but no normals is cleared as well.
    ForEachMesh(scene->activeMeshSet, [&](e3dMesh *mesh) {
        if (!(mesh->state & e3dMESHSTATE_LIT) && mesh->lightColours &&
            !(mesh->flags & e3dMESH_FAKE) && !(unlitFlag && (mesh->flags & e3dMESH_UNLIT))) {
            // Waiting work must land before the clearing, or it would write over the cleared
            // colours.
            e3dLight_Settle(mesh);
            mesh->ClearLighting();
        }
    });
    auto *c = dynamic_cast<e3dCamera *>(cam);
    // Comes after lighting and clearing because it works on the finished colours.
    if (c && (c->flags & e3dCAMERA_GEOMETRIC_DCUE))
        ForEachMesh(scene->activeMeshSet, [&](e3dMesh *mesh) {
            if (mesh->lightColours &&
                !(mesh->flags & (e3dMESH_HIDDEN | e3dMESH_BONE | e3dMESH_FAKE)) &&
                !CulledInPass(mesh, scene->pass)) {
                e3dLight_Settle(mesh);
                c->DepthCue(mesh);
            }
        });
    return 1;
}

// Draws in three stages: groups with plain materials at once in set order, then the deferred
// groups of e3dMAT_SORTED materials in reverse, then the single faces of face-sorted meshes by
// depth key.
std::int32_t RI::RenderingPipeline(e3dScene *scene) {
    if (!scene)
        return 1;
    scene->faceSortCount = 0;
    scene->deferredCount = 0;
    // depthOn mirrors the last of states 10 and 11 sent, so the device is told only when a mesh
    // needs the other one.
    SetState(11, 0, 0, 0, 0);
    bool depthOn = true;
    e3dSet *set = scene->activeMeshSet;
    if (set && set->count > 0 && materials.count > 0 && !materials.index)
        osi_FatalError("ERROR {RI->RenderingPipeline(), mtable == NULL }");
    // Reads the depths the last SetCamera left in the meshes. The new order stays in the set and
    // serves the next SetCamera.
    if (set && set->count > 1)
        set->Sort(e3dTAG_MESH, e3dCompareMeshDepth);
    bool second = scene->ri[1] == this;
    // Kept because scene->pass may be reset to 0 before the effect test at the end needs it.
    std::int32_t pipelinePass = scene->pass;
    gCollected.clear();
    gDeferred.clear();
    ForEachMesh(set, [&](e3dMesh *mesh) {
        if (HiddenSensor(scene, mesh) || (mesh->flags & e3dMESH_BONE))
            return;
        bool background = (mesh->flags & e3dMESH_BACKGROUND) != 0;
        if (background && depthOn) {
            SetState(10, 0, 0, 0, 0);
            depthOn = false;
        } else if (!background && !depthOn) {
            SetState(11, 0, 0, 0, 0);
            depthOn = true;
        }
        // Here e3dMESH_DRAW_ANYWAY counts only on the interface in slot 1. Elsewhere such a hidden
        // mesh is transformed but not drawn.
        bool drawn = !(mesh->flags & (e3dMESH_HIDDEN | e3dMESH_FAKE)) ||
                     ((mesh->flags & e3dMESH_DRAW_ANYWAY) && second);
        if (!drawn || CulledInPass(mesh, mesh->pass))
            return;
        UsePass(mesh, scene);
        if (mesh->flags & e3dMESH_FACE_SORTED) {
            if (!EnsureSortItems(mesh))
                return;
            std::size_t before = gCollected.size();
            // Grown to the most the mesh can give, then cut to what it gave: with 10 items before
            // and 5 collected, the list ends at 15. CollectTriangles must not write more than
            // faceCount + E3D_BOX_FACES pointers.
            gCollected.resize(before + std::size_t(mesh->faceCount) + E3D_BOX_FACES);
            std::int32_t n = 0;
            mesh->CollectTriangles(&n, gCollected.data() + before);
            gCollected.resize(before + std::size_t(n));
            return;
        }
        for (std::int32_t g = 0; g < mesh->groupCount && mesh->groups; ++g) {
            const e3dMeshGroup &group = mesh->groups[g];
            e3dMaterial *material = MaterialAt(this, group.materialNumber);
            if (!material)
                continue;
            if (material->flags & e3dMAT_SORTED)
                gDeferred.push_back({&group, mesh});
            else
                DrawGroup(material, mesh, group.firstFaceOffset, group.faceCount);
        }
    });
    scene->deferredCount = std::int32_t(gDeferred.size());
    // The set is sorted near to far, so walking back draws far to near: meshes at 100, 200 and 300
    // are drawn 300, 200, 100.
    for (auto it = gDeferred.rbegin(); it != gDeferred.rend(); ++it) {
        const e3dMeshGroup &group = *it->group;
        DrawGroup(MaterialAt(this, group.materialNumber), it->mesh, group.firstFaceOffset,
                  group.faceCount);
    }
    scene->faceSortCount = std::int32_t(gCollected.size());
    if (!gCollected.empty()) {
        // The depth key is the first field of a sort item.
        gSorted.resize(gCollected.size());
        // The sort sees only pointers to 16-bit keys and writes them in order to gSorted, which
        // must already have the full size. The cast back to an item works only while the key is
        // its first field.
        e3dSortByDepthKey(std::int32_t(gCollected.size()),
                          reinterpret_cast<const std::uint16_t *const *>(gCollected.data()),
                          gSorted.data());
        for (const std::uint16_t *key : gSorted) {
            auto *item = reinterpret_cast<const e3dMeshSortItem *>(key);
            // One face per call, since neighbours in depth order may belong to different meshes
            // and materials.
            DrawGroup(MaterialAt(this, item->materialNumber), item->mesh,
                      std::int32_t(item->faceOffset), 1);
        }
    }
    e3dLight_SettleAll();
    // The interface in slot 1 leaves the scene's pass and the update mark alone; any other ends
    // the pass for the scene.
    if (!second) {
        scene->pass = 0;
        e3dPipelineUpdateMark = false;
    }
    // Not done in pass 1. The effect set is null until the first Update has built it.
    if (pipelinePass != 1 && effectSet)
        for (e3dSetNode *node = effectSet->head; node; node = node->next) {
            auto *t = reinterpret_cast<e3dTexture *>(node->value);
            if ((t->flags & e3dTEX_USER_EFFECT) && t->userEffectState)
                e3dEffect_Call(t->userEffectNumber, t, e3dEFFECT_OPEN);
        }
    return 1;
}

std::int32_t RI::Update(std::uint32_t reset, float step) {
    bool whole = false;
    // Effects get at most one tick per call: a step of 2.5 ticks once and leaves the accumulator
    // alone. Smaller steps add up: 0.4 three times gives 1.2, so the third call ticks and 0.2 is
    // kept.
    if (step >= 1.0f) {
        whole = true;
    } else if (step > 0.0f) {
        effectAccumulator += step;
        if (effectAccumulator >= 1.0f) {
            effectAccumulator -= 1.0f;
            whole = true;
        }
    }
    // The first call builds the set even without a reset, but its effects then get a tick, not a
    // restart. The set is a snapshot: a texture that gains an animation flag later is not seen
    // until the next reset.
    if (!effectSet || reset) {
        effectAccumulator = 0.0f;
        if (!effectSet)
            effectSet = new e3dSet;
        effectSet->Reset();
        constexpr std::uint32_t kAnimated = e3dTEX_USER_EFFECT | e3dTEX_OFFSET_ANIMATION |
                                            e3dTEX_ROTATION_ANIMATION;
        for (e3dNamedObject *n = materials.head; n; n = n->next) {
            auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n));
            if (!m)
                continue;
            for (e3dTexture *t : {m->texture, m->lightMap, m->bumpMap})
                if (t && (t->flags & kAnimated) && !(t->flags & e3dTEX_CLONE))
                    effectSet->Add(reinterpret_cast<std::uintptr_t>(t));
        }
    }
    for (e3dSetNode *node = effectSet->head; node; node = node->next) {
        auto *t = reinterpret_cast<e3dTexture *>(node->value);
        // A reset restarts effects even when the step is 0.
        if ((whole || reset) && (t->flags & e3dTEX_USER_EFFECT) && t->userEffectState)
            e3dEffect_Call(t->userEffectNumber, t, reset ? e3dEFFECT_RESTART : e3dEFFECT_TICK);
        if (t->flags & e3dTEX_OFFSET_ANIMATION) {
            // Offsets move by the raw step, not by whole ticks, so they glide between ticks.
            // Taking off the floor keeps them from 0 up to 1 in both directions: 1.15 becomes 0.15
            // and -0.1 becomes 0.9.
            t->offsetU += step * t->offsetIncU;
            t->offsetU -= std::floor(t->offsetU);
            t->offsetV += step * t->offsetIncV;
            t->offsetV -= std::floor(t->offsetV);
        }
        if (t->flags & e3dTEX_ROTATION_ANIMATION) {
            // Wrapped in whole turns: angle 350 with increment 10 and step 2 is 370 degrees, about
            // 1.028 turns, which leaves 10 degrees.
            float turns = (t->rotationAngle + step * t->rotationInc) / 360.0f;
            t->rotationAngle = (turns - std::floor(turns)) * 360.0f;
        }
    }
    return 1;
}

void e3dRI_RenderSetEffects(e3dScene *scene, RI *ri) {
    if (!scene || !ri)
        return;
    // Everything is switched off before anything goes on, because a material can serve several
    // meshes and a later switch-off would undo an earlier switch-on.
    for (e3dNamedObject *n = ri->materials.head; n; n = n->next)
        if (auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n)))
            m->SetEffectState(scene, 0);
    // Walks the scene's render set, not the active one. Numbers are looked up in this interface's
    // own index; without it every material stays off.
    ForEachMesh(&scene->renderMeshes, [&](e3dMesh *mesh) {
        for (std::int32_t g = 0; g < mesh->groupCount && mesh->groups; ++g)
            if (e3dMaterial *m = MaterialAt(ri, mesh->groups[g].materialNumber))
                m->SetEffectState(scene, 1);
    });
}
