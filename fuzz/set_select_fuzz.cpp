// Selection texts come from scene and script files: any text picks some members of a set and
// never reads outside it.

#include "base/text/list.h"
#include "base/text/set.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char *const kNames[] = {"cam1", "cam2", "door", "doorway", "cam*", "Wall", "", "a?b"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    e3dSet source;
    for (const char *n : kNames)
        source.Add(reinterpret_cast<uintptr_t>(n));
    e3dSet chosen;
    chosen.SelectMatching(source, text.c_str(), 0);
    if (chosen.count > source.count)
        __builtin_trap();
    for (e3dSetNode *n = chosen.head; n; n = n->next)
        if (!source.Find(n->value))
            __builtin_trap();

    // The same text as a pattern over a list, in link and in sorted order.
    e3dList list;
    for (const char *n : kNames)
        list.Append(list.NewNode(reinterpret_cast<uintptr_t>(n), 0), 0);
    for (int32_t kind : {0, 1, 2}) {
        e3dListIterator it(&list);
        it.Init(kind, text.c_str(), kind == 1, kind == 2 ? 0 : 1);
        int32_t seen = 0;
        while (it.Next())
            seen++;
        if (seen > list.count)
            __builtin_trap();
    }
    list.Clear(true);
    return 0;
}
