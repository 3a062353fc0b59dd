#pragma once
// The named texture-effect registry. A texture that uses an effect picks its node by
// position (its effect index modulo the registry's count); the render interface calls the
// node's callback with the texture and a mode. The registry starts empty at load, gets a "Film"
// node from each e3dBegin on, and never loses an effect. Game thread only.

#include "engine/abi/object_layout.h"

class RI;

// Modes an effect callback receives.
enum e3dEffectMode : std::int32_t {
    e3dEFFECT_TICK = 0,    // a whole tick passed
    e3dEFFECT_OPEN = 1,    // open without drawing a frame
    e3dEFFECT_RESTART = 2, // the interface's update request: check, then draw
    e3dEFFECT_CLOSE = 4,   // let go of everything the texture holds
};

// Called as callback (texture, mode).
using e3dEffectFn = void (*)(e3dObject *texture, std::int32_t mode);

// One registry node: name, kind tag 0, links, callback.
struct e3dEffect : e3dNamedObject {
    e3dEffectFn callback;
};

// The registry's list header; the object table hands out its address.
extern e3dObjectList e3dEffectRegistry;

// Appends an effect (name cut to 31 characters). Non-zero; 0 only when memory runs out.
int e3dRegisterEffect(const char *name, e3dEffectFn callback);
// The effect at position index modulo the count, or null for an empty registry.
e3dEffect *e3dEffect_At(std::int32_t index);
// Calls the effect at index with (texture, mode). False when the registry is empty or the
// node has no callback.
bool e3dEffect_Call(std::int32_t index, e3dObject *texture, std::int32_t mode);
// Registers the built-in effects unless "Film" is already there (tests that empty the
// registry put them back with it).
void e3dEffects_RegisterBuiltIns();
// Closes the effects the textures of the interface's effect set play (mode
// e3dEFFECT_CLOSE) and forgets the set.
void e3dEffects_CloseAll(RI *ri);
// Frees every node; for tests and unload.
void e3dEffects_Clear();

// The callback of "Film": plays the FLIC film named like the texture (its path text, then its
// name) into the texture's pixels. Mode 1 opens without decoding; 0 and 2 decode the next
// frame (2 first closes a film opened for another size, format, name or option text); 4
// closes. The texture's user-effect text holds the options "loop", "from_disk" and "delay" n.
// A film that cannot be opened is logged and the texture's effect switched off.
void FXFilm(e3dObject *texture, std::int32_t mode);
