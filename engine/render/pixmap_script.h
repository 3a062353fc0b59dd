#pragma once
// The pixmap and font blocks of the scene language. Game thread only.

#include <cstdint>

struct e3dParseContext;

// Reader of the "Pixmap", "Texmap", "Screenmap" and "TextureMap" blocks.
std::int32_t e3dPixmap_BlockReader(e3dParseContext *context, const char *word, const char *name);
// Installs the block readers of pixmaps and fonts, the parser hook that lists scene pixmaps
// and the texture hooks of texture pixmaps.
void e3dPixmap_Start();
// The scene-language reader of "font" blocks.
std::int32_t e3dFont_BlockReader(e3dParseContext *context, const char *word, const char *name);
