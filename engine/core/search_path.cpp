// Search-path nodes of a scene.

#include "engine/core/search_path.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "engine/core/object_list.h"

#include <cstdio>
#include <cstring>
#include <new>

e3dSearchPath *e3dScene::AddPath(const char *directory) {
    if (!directory)
        return nullptr;
    // A longer directory would be cut into another one; refuse it instead.
    if (std::strlen(directory) >= size_t(E3D_PATH_DIR_SIZE)) {
        osi_ErrorLog("e3d: search path too long (%d characters): %.64s...",
                     int(std::strlen(directory)), directory);
        return nullptr;
    }
    e3dSearchPath *node = nullptr;
    e3dSearchPath *last = static_cast<e3dSearchPath *>(searchPaths.tail);
    // After A and B, adding A appends a third node because the last one is B. Adding A once more
    // matches the last node and makes the first A, number 0, current. The search cannot fail,
    // since the last node itself matches.
    if (last && e3dName_Compare(last->directory, directory) == 0) {
        // Only the last node is compared; the first with that directory becomes current.
        for (e3dNamedObject *n = searchPaths.head; n; n = n->next) {
            e3dSearchPath *p = static_cast<e3dSearchPath *>(n);
            if (e3dName_Compare(p->directory, directory) == 0) {
                node = p;
                break;
            }
        }
    } else {
        node = new (std::nothrow) e3dSearchPath{};
        if (!node)
            return nullptr;
        // Read before the append, so the number is the node's position counted from 0, which
        // GetCurrentPath uses as an index.
        node->number = searchPaths.count;
        snprintf(node->name, sizeof node->name, "path_%d", node->number);
        node->kind = 0;
        snprintf(node->directory, sizeof node->directory, "%s", directory);
        e3dObjectList_Append(&searchPaths, node);
    }
    currentPath = node;
    // Runs for a reused node too, so adding a known directory still changes the working directory.
    e3dPath_ChangeDir(node->directory);
    return node;
}

// Returns 1 when the index array already has room for every node or there are none, and 0 only
// when building it fails.
std::int32_t e3dScene::GetPathArray() {
    if (searchPaths.count <= 0)
        return 1;
    if (searchPaths.index && searchPaths.capacity >= searchPaths.count)
        return 1;
    return e3dObjectList_BuildIndex(&searchPaths) ? 1 : 0;
}

// A negative index asks for the current path and stays negative when there is none. The
// destination, if given, must hold E3D_PATH_DIR_SIZE bytes; the index is returned either way.
std::int32_t e3dScene::GetCurrentPath(char *destination, std::int32_t index) {
    if (!(flags & e3dSCENE_PREPARED)) {
        osi_ShowMessage("Warning:!GetCurrentPath chiamata prima ke %s sia stata preparata", name);
        if (!GetPathArray())
            osi_FatalError("Error Preparing PathList!");
    }
    if (index < 0 && currentPath)
        index = currentPath->number;
    if (destination) {
        // An index past the nodes is treated as no path at all.
        e3dNamedObject *node = (index >= 0 && index < searchPaths.count)
                                   ? e3dObjectList_At(&searchPaths, index)
                                   : nullptr;
        snprintf(destination, E3D_PATH_DIR_SIZE, "%s",
                 node ? static_cast<e3dSearchPath *>(node)->directory : ".\\");
    }
    return index;
}

void e3dSearchPath_FreeAll(e3dScene *scene) {
    while (e3dNamedObject *node = scene->searchPaths.head) {
        // Unlinking comes before the delete because it needs the node's links, and it moves the
        // head on so that the loop ends.
        e3dObjectList_Unlink(&scene->searchPaths, node);
        delete static_cast<e3dSearchPath *>(node);
    }
    e3dObjectList_Forget(&scene->searchPaths);
    scene->currentPath = nullptr;
}
