// Property lists: the animatable properties an object keeps, which property links of any scene
// may name.

#include "engine/core/property_list.h"

#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Drops a scene's links that target p, and those whose target takes p as its source.
void RemoveLinksTo(e3dScene *scene, const e3dPropertyRef *p) {
    for (e3dListNode *n = scene->propertyLinks.head; n;) {
        // Read first, because the node may be freed below.
        e3dListNode *next = n->next;
        auto *target = reinterpret_cast<e3dPropertyRef *>(n->value);
        bool drop = target == p;
        if (target && target != p && target->source == p) {
            // The target outlives p, so its pointer to p must go along with the link.
            target->source = nullptr;
            drop = true;
        }
        if (drop) {
            scene->propertyLinks.Unlink(n);
            scene->propertyLinks.FreeNode(n);
        }
        n = next;
    }
}

} // namespace

// The list takes ownership of the new record, which e3dPropertyList_Free releases. Only the
// pointer to the value is stored, so the value must outlive the record. Names are not checked for
// duplicates; e3dProperty_InList returns the first match in link order.
e3dPropertyRef *e3dProperty_Add(e3dList *list, const char *name, std::uint32_t type, void *value) {
    if (!list || !name)
        return nullptr;
    auto *p = static_cast<e3dPropertyRef *>(std::calloc(1, sizeof(e3dPropertyRef)));
    if (!p)
        return nullptr;
    std::snprintf(p->name, sizeof p->name, "%s", name);
    p->type = type;
    p->value = value;
    p->minimum = -32000.0f;
    p->maximum = 32000.0f;
    e3dListNode *node = list->NewNode(reinterpret_cast<std::uintptr_t>(p), 0);
    if (!node) {
        // No node holds the record yet, so it has to be released here.
        std::free(p);
        return nullptr;
    }
    list->Append(node, 0);
    return p;
}

e3dPropertyRef *e3dProperty_InList(e3dList *list, const char *name) {
    if (!list || !name)
        return nullptr;
    for (e3dListNode *n = list->head; n; n = n->next) {
        auto *p = reinterpret_cast<e3dPropertyRef *>(n->value);
        if (p && e3dName_Compare(p->name, name) == 0)
            return p;
    }
    return nullptr;
}

void e3dPropertyList_Free(e3dList *list) {
    if (!list)
        return;
    // Each record's links go before the record does, because RemoveLinksTo reads the target of
    // every link it passes and would otherwise read freed memory on a later round.
    for (e3dListNode *n = list->head; n; n = n->next) {
        auto *p = reinterpret_cast<e3dPropertyRef *>(n->value);
        if (!p)
            continue;
        // A scene being freed clears its links anyway.
        for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next)
            if (!(s->flags & e3dSCENE_FREED))
                RemoveLinksTo(static_cast<e3dScene *>(s), p);
        std::free(p);
    }
    // The nodes are needed for the walk above, so they are cleared last.
    list->Clear(true);
}
