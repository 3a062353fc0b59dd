#pragma once
// The camera in the scene language and the scene passes.

#include <cstdint>

struct e3dParseContext;

// The "Camera" block: the scene's camera of that name (prefixed), created through the scene's
// render interface when it does not exist, reads its block. 1, or 0 without a scene or stream.
std::int32_t e3dCamera_ReadBlock(e3dParseContext *context, const char *word, const char *name);
// Installs the block reader and the camera hooks of the scene passes. Once at library start.
void e3dCamera_Start();
