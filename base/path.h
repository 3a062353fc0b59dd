#pragma once
// Path helpers. Texts returned live in static buffers that the next call of the same
// operation overwrites.

// The process's working directory, without a trailing separator.
const char *e3dPath_GetCwd();
