#pragma once
// The dispatcher's pixmap and text operations. a holds the operation's arguments a0 to a14;
// pixmaps and fonts the caller names are checked before use.

#include "engine/abi/abi.h"

#include <cstdint>

// e3dDO_DRAW_TEXT, e3dDO_SET_TEXT_FONT, e3dDO_SAVE_IMAGE, e3dDO_LOAD_IMAGE, e3dDO_RUN_PIXMAP.
e3dWord e3dPixmap_Operation(std::int32_t op, const e3dWord *a);
// e3dDoA_ 'V' (clear), ']' (blit part) and '^' (fit): a9 destination, a10 source, a1 to a4.
e3dWord e3dPixmap_OperationA(std::int32_t ch, const e3dWord *a);
