#pragma once
// The kind records of skinned meshes and sprites, the skinning and the sprites' placing, and
// the blend operation: what the mesh transform, the loaders, cloning and the dispatcher call.
// Game thread only.

#include "engine/abi/mesh_kinds_layout.h"

#include <cstdint>

class e3dTokenStream;
struct e3dMeshView;

// A new bone record on mesh (replacing any kind record it had) naming the flesh mesh it
// deforms, with flag e3dMESH_BONE set; the mesh owns it. Null without memory.
e3dBone *e3dBone_Attach(e3dMesh *mesh, const char *fleshName);
// A new flesh record on mesh (replacing any kind record it had), with flag e3dMESH_FLESH set
// and, when the mesh already has normals, a normal copy. Null without memory.
e3dFlesh *e3dFlesh_Attach(e3dMesh *mesh);
// A new sprite record on mesh with its fresh values, flag e3dMESH_SPRITE set; not bound yet.
// Null without memory.
e3dSprite *e3dSprite_Attach(e3dMesh *mesh);

// The kind records of a mesh, or null when it has none of that kind.
e3dBone *e3dMesh_Bone(const e3dMesh *mesh);
e3dFlesh *e3dMesh_Flesh(const e3dMesh *mesh);
e3dSprite *e3dMesh_Sprite(const e3dMesh *mesh);

// e3dMESH_BONE, e3dMESH_FLESH or e3dMESH_SPRITE when the mesh's kind record is a record of
// that kind made here (whatever the flags say), else 0 (none, or another part's record).
std::uint32_t e3dMesh_KindRecordKind(const e3dMesh *mesh);
// Frees the mesh's kind record by its kind (what e3dMesh::Release calls; whoever replaces a
// kind record frees the old one through it).
void e3dMesh_FreeKindRecord(e3dMesh *mesh);

// p = matrix x source[i] + translation; destination[weights[i].index] += weight x p, for i
// below count. Indices at or past destinationCount and weights that are no number are skipped.
void e3dAddWeightedPoints(const e3dMatrix &matrix, const e3dVector &translation, std::int32_t count,
                          const e3dBoneWeight *weights, const e3dVector *source,
                          e3dVector *destination, std::int32_t destinationCount);

// Flesh normals for the view (called by the mesh transform before its own normal handling).
void e3dMesh_TransformFlesh(e3dMesh *mesh, e3dScene *scene, e3dObject *camera);

// The flesh normals step with or without a camera (what e3dMesh_TransformFlesh runs).
void e3dFlesh_UpdateNormals(e3dMesh *mesh, bool withCamera);

// Places the sprite for the view (null: nothing, 0); its depth, or 0 when culled.
float e3dSprite_PlaceView(e3dSprite *sprite, const e3dMeshView *view);
// The sprite words of the mesh block (Size, Aspect, locked, rect) for a sprite mesh: true when
// word was one. token is the block's token buffer; a word read where a number was expected is
// left in it with *pending set.
bool e3dSprite_ScriptWord(e3dMesh *mesh, const char *word, e3dTokenStream *stream, char *token,
                          bool *pending);

// Operation e3dDO_BLEND_MESH: target becomes the blend of first and second (null: the blend
// ends at the next render) by factor. 1, or 0 for a null target or first source or without
// memory.
std::int32_t e3dMesh_BlendOperation(e3dMesh *target, e3dMesh *first, e3dMesh *second, float factor);
