#pragma once
// Lip-sync materials: the texture name of a mouth-frame grid file.

#include <cstddef>

// The file's base name without its extension, less its trailing '0's and the one character
// before them, with the extension back: "mouth00.tga" gives "mout.tga". Stops at an empty name.
void ge_LabialTextureName(const char *file, char *out, size_t size);
