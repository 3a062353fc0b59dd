#pragma once
// The "Mesh" and "Sprite" blocks of the scene language. Game thread only.

#include "engine/language/parser.h"

#include <cstdint>

// Reader of "Mesh" blocks: the scene's mesh of that name, or a new one made by its main render
// interface and appended to the mesh list, reads the block. 1, or 0 when no mesh can be made.
std::int32_t e3dMesh_BlockReader(e3dParseContext *context, const char *word, const char *name);
// Installs the "Sprite" block reader.
void e3dSprite_Install();
