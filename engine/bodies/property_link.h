#pragma once
// Animatable property tables of the object kinds and property links between them. Game
// thread only.

#include "base/text/list.h"
#include "engine/abi/property_layout.h"

#include <cstdint>

struct e3dScene;
struct e3dLight;
struct e3dForce;
struct e3dParticleSystem;
class e3dMaterial;
class e3dMesh;
class e3dBody;
class e3dObject;

// The property a reference names ("kind&object.prop", "object.prop" or "prop", looked up in
// own for the last form), or null.
e3dPropertyRef *e3dProperty_Find(e3dScene *scene, e3dList *own, const char *reference);
// Makes a link "target mode source": true when both references were found (each that is not
// logs "LINK_ERROR: '%s' is not a valid property!").
bool e3dProperty_Link(e3dScene *scene, e3dList *own, const char *target, const char *mode,
                      const char *source);
// One evaluation of a link to the target.
void e3dPropertyLink_Apply(e3dPropertyRef *target);
// Every link of the scene in list order.
void e3dPropertyLink_ApplyAll(e3dScene *scene);

// Table builders and finders by kind (a finder builds the table when it is empty). Cameras
// and scenes have no table: their finders find nothing.
void e3dLight_BuildProperties(e3dLight *light);
void e3dMaterial_BuildProperties(e3dMaterial *material);
void e3dMesh_BuildProperties(e3dMesh *mesh);
void e3dBody_BuildProperties(e3dBody *body);
void e3dForce_BuildProperties(e3dForce *force);
void e3dParticleSystem_BuildProperties(e3dParticleSystem *emitter);
e3dPropertyRef *e3dLight_FindProperty(e3dLight *light, const char *name);
e3dPropertyRef *e3dMaterial_FindProperty(e3dMaterial *material, const char *name);
e3dPropertyRef *e3dMesh_FindProperty(e3dMesh *mesh, const char *name);
e3dPropertyRef *e3dBody_FindProperty(e3dBody *body, const char *name);
e3dPropertyRef *e3dForce_FindProperty(e3dForce *force, const char *name);
e3dPropertyRef *e3dParticleSystem_FindProperty(e3dParticleSystem *emitter, const char *name);
e3dPropertyRef *e3dCamera_FindProperty(e3dObject *camera, const char *name);
e3dPropertyRef *e3dScene_FindProperty(e3dScene *scene, const char *name);

// Installs the link evaluation of the scene update and the material and light "link" words.
void e3dPropertyLink_Install();
