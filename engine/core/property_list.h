#pragma once
// The property lists of the object kinds: each object keeps its animatable properties in a
// list of e3dPropertyRef records, which the property links of any scene may name. The tables
// of each kind and the links are in engine/bodies/property_link.h. Game thread only.

#include "base/text/list.h"
#include "engine/abi/property_layout.h"

#include <cstdint>

// Appends a new property (malloc'd, minimum -32000, maximum 32000, mode 0, no source) to the
// list. The property, or null when memory runs out.
e3dPropertyRef *e3dProperty_Add(e3dList *list, const char *name, std::uint32_t type, void *value);
// The property of that name in the list (case ignored), or null.
e3dPropertyRef *e3dProperty_InList(e3dList *list, const char *name);
// Frees every property of the list and empties it. Links of any scene to or from these
// properties are dropped first, so none is left pointing at a freed property.
void e3dPropertyList_Free(e3dList *list);
