#pragma once
// What the object table (operation e3dDO_OBJECT_TABLE) and the object-data operations read of
// an object of any kind. Game thread only.

#include "engine/abi/object_layout.h"

#include <cstdint>

// The object's data block (its record from the flags word to its end) and the block's size
// in bytes; null and 0 for kinds whose records are not built into the engine.
void *e3dObject_DataBlock(e3dNamedObject *node, std::uint32_t *size);
// The sub-kind word of the object's object-table row; 0 where a kind sets none.
std::uintptr_t e3dObject_SubKind(e3dNamedObject *node);
