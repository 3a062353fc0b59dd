#pragma once
// Engine-side helpers of the physics environment, forces and particle emitters.

#include "engine/abi/physics_layout.h"

// True for the address of an emitter the engine constructed and has not destroyed yet.
bool e3dParticleSystem_IsLive(const void *address);

// A new force named name (cut to 31 characters) with the values of a fresh force, or null.
e3dForce *e3dForce_New(const char *name);
// Frees the force, its name and its properties, once every emitter of every scene has let go
// of it.
void e3dForce_Delete(e3dForce *force);

// The emitter lets go of the object (its particle mesh or source mesh being freed; a freed
// force is let go of by e3dForce_Delete).
void e3dParticleSystem_Forget(e3dParticleSystem *emitter, const void *object);
// Every scene's environment sets, emitters and sensor sets let go of an object being freed.
void e3dPhysics_ForgetObject(const void *object);

// Installs the environment's words, the particle step, the "Particles" block reader, the
// sensor sets and the property links.
void e3dPhysics_Install();
