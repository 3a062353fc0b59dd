#pragma once
// What body cloning (body_clone.cpp) and its object copies (object_clone.cpp) share.

#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The prefixed form of a name (e3dSwapNamePrefix), in a buffer of its own.
struct e3dPrefixedName {
    char text[E3D_NAME_SIZE];
    e3dPrefixedName(const char *name, const char *prefix) {
        e3dName_Set(text, e3dSwapNamePrefix(name, prefix));
    }
};

// A malloc'd copy of count elements of source; null when source is null, count is not above
// 0 or memory runs out.
template <class T> T *e3dCopyArray(const T *source, std::int64_t count) {
    if (!source || count <= 0)
        return nullptr;
    T *out = static_cast<T *>(std::malloc(sizeof(T) * std::size_t(count)));
    if (out)
        std::memcpy(out, source, sizeof(T) * std::size_t(count));
    return out;
}
