#pragma once
// The pixmap format list: every pixel format a pixmap uses is registered once, and for each
// (destination, source) pair of registered formats the list keeps conversion tables and the four
// blitters, one per source copy mode. One list per library; render thread only.

#include "base/image/pixel_format.h"
#include "engine/abi/format_node_layout.h"

#include <cstdint>

// The node of a format equal to format (palette ignored), or a new one taking ownBlitters
// (null: the 32-bit table) as its own table; every pair is reassigned. Null when the list
// already holds eight formats or memory runs out (logged).
e3dPixmapFormatNode *e3dPixmapFormatList_Find(const e3dPixelFormat &format,
                                              const e3dBlitter *ownBlitters);
// Appends a node for format named name; null when full or out of memory.
e3dPixmapFormatNode *e3dPixmapFormatList_AddNode(const e3dPixelFormat &format, const char *name);
// Tables and blitters for every (destination, source) pair; tables already made are kept.
void e3dPixmapFormatList_AssignBlitters();
// Conversion tables of one entry for a source and destination format (4-byte to 2-byte only).
void e3dPixmapFormat_SetConversion(e3dPixmapFormatEntry *entry, const e3dPixelFormat &src,
                                   const e3dPixelFormat &dst);
// Number of registered formats, and the node at index (null outside the list).
int32_t e3dPixmapFormatList_Count();
e3dPixmapFormatNode *e3dPixmapFormatList_At(int32_t index);
// Empties the list and frees every node and table (library unload; tests).
void e3dPixmapFormatList_Free();

// The blitter for src onto dst in src's copy mode; null when either surface has no node.
e3dBlitter e3dPixmapFormatList_Blitter(const e3dBlitSurface &dst, const e3dBlitSurface &src,
                                       int32_t copyMode);
