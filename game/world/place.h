#pragma once
// Changing place: what the place commands share with the camera commands and the tests.

#include <cstdint>

// The index of a main place (ge_StartTracks, without regard to case), or -1.
int32_t ge_MainPlaceIndex(const char *place);
// Main-place index files in the configuration folder: the four-byte little-endian index.
// A name holding a folder separator or ".." is refused (logged). Write: false when the file
// cannot be written; Read: false when it cannot be read or holds no index of the list.
bool ge_WriteMainPlaceIndex(const char *fileName, int32_t index);
bool ge_ReadMainPlaceIndex(const char *fileName, int32_t *index);
