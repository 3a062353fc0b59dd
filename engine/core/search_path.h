#pragma once
// The scene's search paths: the directory of every file the parser and the binary loader
// read, in the order met. Adding a path makes it the process's working directory, so files
// named relative to a scene file are found beside it. Game thread only.

#include "engine/abi/scene_layout.h"

constexpr int E3D_PATH_DIR_SIZE = 256; // at most 255 characters

// One node: name "path_%d", kind tag 0, links, directory, number (the node count when added).
struct e3dSearchPath : e3dNamedObject {
    char directory[E3D_PATH_DIR_SIZE];
    std::int32_t number;
};

// Frees every node and the path array; the scene has no current path afterwards.
void e3dSearchPath_FreeAll(e3dScene *scene);
