#pragma once
// ge_Object, an interactive object of a character (a key, a door, a place to examine): a named
// record in its character's object list, also held by inventories. Its block reader and fields
// are added by the objects code. Game thread only.

#include "game/world/named_list.h"

class ge_Object : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
};
