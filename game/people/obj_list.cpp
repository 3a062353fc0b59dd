// The inventory list.

#include "game/people/obj_list.h"

#include "game/people/object.h"

// Keeps the inventory as a packed array, entries 0 to count - 1, with the selection held as an
// index beside it. Insert and Remove shift the entries and must move that index along, so that it
// goes on naming the same object. selCount says whether selected means anything, and the queries
// check it first.
ge_Object *ge_ObjList64::Get(int32_t i) const { return i >= 0 && i < count ? items[i] : nullptr; }

int32_t ge_ObjList64::IndexOf(const ge_Object *object) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == object)
            return i;
    return -1;
}

int32_t ge_ObjList64::IndexOfName(const char *name) const {
    if (!name)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (items[i] && ge_NameEquals(items[i]->name, name))
            return i;
    return -1;
}

int32_t ge_ObjList64::Contains(const ge_Object *object) const {
    return IndexOf(object) >= 0 ? 1 : 0;
}

int32_t ge_ObjList64::Insert(ge_Object *object, int32_t position) {
    // Refuses at 63 entries, which leaves the last slot unfilled.
    if (count + 1 >= GE_OBJLIST_SLOTS)
        return 0;
    // A place outside the list would leave an empty entry inside it.
    if (position < 0)
        position = 0;
    else if (position > count)
        position = count;
    // Runs from the top down so that no entry is overwritten before it has been copied.
    for (int32_t i = count; i > position; --i)
        items[i] = items[i - 1];
    items[position] = object;
    ++count;
    if (selCount && selected >= position)
        ++selected;
    return 1;
}

int32_t ge_ObjList64::Remove(int32_t i) {
    if (count <= 0 || i < 0 || i >= count)
        return 0;
    // Must precede the shift: otherwise the next entry would slide into index i and inherit the
    // selection.
    if (selCount && selected == i) {
        selected = -1;
        selCount = 0;
    }
    for (int32_t k = i; k + 1 < count; ++k)
        items[k] = items[k + 1];
    items[--count] = nullptr;
    // With entry 3 selected and entry 1 removed, the selected object now sits at 2.
    if (selCount && selected > i)
        --selected;
    return 1;
}

int32_t ge_ObjList64::Select(int32_t i, int32_t) {
    if (i < 0 || i >= GE_OBJLIST_SLOTS)
        return 0;
    selected = i;
    selCount = 1;
    return 1;
}

int32_t ge_ObjList64::Deselect(int32_t i) {
    if (!IsSelectedIndex(i))
        return 0;
    selected = -1;
    selCount = 0;
    return 1;
}

bool ge_ObjList64::IsSelected(const ge_Object *object) const {
    return selCount && selected >= 0 && selected < count && items[selected] == object;
}

bool ge_ObjList64::IsSelectedIndex(int32_t i) const { return selCount && selected == i; }

// -2 stays distinct from the -1 that IndexOf gives for an absent object.
int32_t ge_ObjList64::Selected() const { return selCount ? selected : -2; }

ge_Object *ge_ObjList64::GetSelectedByName(const char *name) const {
    if (!selCount || !name)
        return nullptr;
    ge_Object *o = Get(selected);
    return o && ge_NameEquals(o->name, name) ? o : nullptr;
}
