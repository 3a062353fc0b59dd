#pragma once
// ge_ObjList64, a character's inventory: an ordered list of at most 63 of its objects with at
// most one entry selected. The list holds the objects; it never frees them. Game thread only.

#include <cstdint>

class ge_Object;

constexpr int32_t GE_OBJLIST_SLOTS = 64; // the last slot is never filled

class ge_ObjList64 {
public:
    // The entry at i, or null when i is outside the list.
    ge_Object *Get(int32_t i) const;
    // The first index holding the object (or an object of that name, case ignored), or -1.
    int32_t IndexOf(const ge_Object *object) const;
    int32_t IndexOfName(const char *name) const;
    int32_t Contains(const ge_Object *object) const;
    // Stores object at position (kept within 0 to count), the entries from there moved up one
    // place (a selection moves with its entry). 1, or 0 when the list is full.
    int32_t Insert(ge_Object *object, int32_t position);
    // Drops entry i (and its selection), the entries above moved down. 1, or 0 when i is not
    // an entry.
    int32_t Remove(int32_t i);
    // Entry i becomes the selection (flag unused). 1, or 0 when i lies outside the slots.
    int32_t Select(int32_t i, int32_t flag = 0);
    // 1 when i was selected (the selection is dropped), else 0.
    int32_t Deselect(int32_t i);
    bool IsSelected(const ge_Object *object) const;
    bool IsSelectedIndex(int32_t i) const;
    // The selected index, or -2 when nothing is selected.
    int32_t Selected() const;
    // The selected object when its name equals name (case ignored), else null.
    ge_Object *GetSelectedByName(const char *name) const;
    void SetUser(uint32_t value) { user = value; }

    int32_t count = 0;
    int32_t selCount = 0;
    uint32_t user = 0;
    int32_t selected = -1;
    ge_Object *items[GE_OBJLIST_SLOTS] = {};
};
