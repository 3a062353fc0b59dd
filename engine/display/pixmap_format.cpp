/*
 * Keeps a list of known pixel formats and, for each pair of them, the blit functions and channel
 * tables that copy one into the other. e3dPixmapFormatList_Find returns an equal format or
 * registers a new one and refills the pairs; e3dPixmapFormatList_Blitter then looks a pair up by
 * the destination node and the source's index. Code that calls e3dPixmapFormatList_AddNode
 * directly must run e3dPixmapFormatList_AssignBlitters before blitting. The list is global and
 * takes no lock.
 */
#include "engine/display/pixmap_format.h"

#include "base/core/osi_log.h"
#include "engine/display/blit.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

e3dPixmapFormatNode *head = nullptr;
e3dPixmapFormatNode *tail = nullptr;
// Also the next node's index. Nodes are never removed singly, so indexes run from 0 without gaps.
int32_t count = 0;

enum { LEVELS = 64, VALUES = 256 };

// c (0..1) in one channel of dst, the other channels 0.
uint16_t ChannelWord(const e3dPixelFormat &dst, int ch, float c) {
    const int32_t bits = dst.bits[ch];
    if (bits <= 0 || bits > 16 || dst.shift[ch] < 0 || dst.shift[ch] > 15) {
        return 0;
    }
    uint32_t v;
    // Truncation would light a 1-bit channel at full value alone, so it switches at half.
    if (bits == 1) {
        v = c >= 0.5f ? 1u : 0u;
    } else {
        v = static_cast<uint32_t>(c * static_cast<float>((1u << bits) - 1u));
    }
    return static_cast<uint16_t>((v << dst.shift[ch]) & dst.mask[ch]);
}

} // namespace

// Handles 4-byte to 2-byte pairs and ignores others. Tables already present are kept, so running
// it again fills gaps left by a failed allocation.
void e3dPixmapFormat_SetConversion(e3dPixmapFormatEntry *entry, const e3dPixelFormat &src,
                                   const e3dPixelFormat &dst) {
    if (!entry || src.bytesPerPixel != 4 || dst.bytesPerPixel != 2) {
        return;
    }
    for (int ch = 0; ch < 4; ++ch) {
        if (entry->tables[ch]) {
            continue;
        }
        auto *t = static_cast<uint16_t *>(calloc(LEVELS * VALUES, sizeof(uint16_t)));
        if (!t) {
            osi_ErrorLog("pixmap: out of memory for conversion tables\n");
            return;
        }
        // A source channel wider than a byte has no row in a 256-entry table.
        const int32_t srcBits = src.bits[ch] >= 0 && src.bits[ch] <= 8 ? src.bits[ch] : 0;
        // A missing source channel gives top 0, so all values land in column 0 and the last, full
        // one stays; missing alpha thus becomes opaque at the top level.
        const int32_t top = (1 << srcBits) - 1;
        for (int i = 0; i < LEVELS; ++i) {
            for (int j = 0; j < VALUES; ++j) {
                const float c = static_cast<float>(j) / 255.0f * static_cast<float>(i) / 63.0f;
                // Squeezes 0..255 into the source's range; later j overwrite earlier ones. With 5
                // bits, j 124 to 131 all hit column 15, which keeps the colour of 131.
                t[i * VALUES + j * top / 255] = ChannelWord(dst, ch, c);
            }
        }
        entry->tables[ch] = t;
        entry->ownsTables = true;
    }
}

e3dPixmapFormatNode *e3dPixmapFormatList_AddNode(const e3dPixelFormat &format, const char *name) {
    if (count >= e3dPIXMAP_FORMAT_MAX) {
        osi_ErrorLog("pixmap: format list full, %s not registered\n", name ? name : "");
        return nullptr;
    }
    auto *node = new (std::nothrow) e3dPixmapFormatNode();
    if (!node) {
        osi_ErrorLog("pixmap: out of memory for a format node\n");
        return nullptr;
    }
    node->index = count;
    snprintf(node->name, sizeof(node->name), "%s", name ? name : "");
    node->format = format;
    // The palette belongs to the caller's format, so the node does not keep a pointer that could
    // dangle.
    node->format.palette = nullptr;
    for (int k = 0; k < 4; ++k) {
        node->own[k] = e3dBlit_Table32[k];
    }
    if (tail) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
    return node;
}

// Rows are destinations, columns are sources. Size tests come first, so a format's own blitters
// are used for equal formats that are neither 2 nor 4 bytes wide.
void e3dPixmapFormatList_AssignBlitters() {
    e3dBlit_InitTables();
    for (e3dPixmapFormatNode *d = head; d; d = d->next) {
        for (e3dPixmapFormatNode *s = head; s; s = s->next) {
            e3dPixmapFormatEntry &e = d->entries[s->index];
            const int32_t sb = s->format.bytesPerPixel;
            const int32_t db = d->format.bytesPerPixel;
            if (sb == 4 && db == 4) {
                if (!e.tables[0]) {
                    for (void *&t : e.tables) {
                        // A shared table: ownsTables is not set here, so e3dPixmapFormatList_Free
                        // does not free it.
                        t = e3dBlit_Mul;
                    }
                }
                e.blitters = e3dBlit_Table32;
            } else if (sb == 4 && db == 2) {
                e3dPixmapFormat_SetConversion(&e, s->format, d->format);
                e.blitters = e3dBlit_Table32to16;
            } else if (sb == 2 && db == 2) {
                e.blitters = e3dBlit_Table16;
            } else if (s->format.Equals(d->format)) {
                e.blitters = d->own;
            } else {
                e.blitters = e3dBlit_TableConvert;
            }
        }
    }
}

// ownBlitters counts only when the format is new; a node found keeps what it has.
e3dPixmapFormatNode *e3dPixmapFormatList_Find(const e3dPixelFormat &format,
                                              const e3dBlitter *ownBlitters) {
    for (e3dPixmapFormatNode *n = head; n; n = n->next) {
        if (n->format.Equals(format)) {
            return n;
        }
    }
    char name[32];
    snprintf(name, sizeof(name), "%d(%d),%d%d%d%d", format.bytesPerPixel, format.bitsPerPixel,
             format.bits[0], format.bits[1], format.bits[2], format.bits[3]);
    e3dPixmapFormatNode *node = e3dPixmapFormatList_AddNode(format, name);
    if (!node) {
        return nullptr;
    }
    if (ownBlitters) {
        for (int k = 0; k < 4; ++k) {
            node->own[k] = ownBlitters[k];
        }
    }
    // The new node adds a row and a column, so all pairs are refilled.
    e3dPixmapFormatList_AssignBlitters();
    return node;
}

int32_t e3dPixmapFormatList_Count() { return count; }

e3dPixmapFormatNode *e3dPixmapFormatList_At(int32_t index) {
    for (e3dPixmapFormatNode *n = head; n; n = n->next) {
        if (n->index == index) {
            return n;
        }
    }
    return nullptr;
}

// Node pointers handed out earlier become invalid, including those held in surfaces.
void e3dPixmapFormatList_Free() {
    e3dPixmapFormatNode *n = head;
    while (n) {
        e3dPixmapFormatNode *next = n->next;
        for (e3dPixmapFormatEntry &e : n->entries) {
            if (e.ownsTables) {
                for (void *t : e.tables) {
                    free(t);
                }
            }
        }
        delete n;
        n = next;
    }
    head = tail = nullptr;
    count = 0;
}

e3dBlitter e3dPixmapFormatList_Blitter(const e3dBlitSurface &dst, const e3dBlitSurface &src,
                                       int32_t copyMode) {
    if (!dst.node || !src.node || src.node->index < 0 || src.node->index >= e3dPIXMAP_FORMAT_MAX) {
        return nullptr;
    }
    const e3dBlitter *table = dst.node->entries[src.node->index].blitters;
    // The mask keeps the index within the four entries: copyMode 5 picks entry 1.
    return table ? table[copyMode & 3] : nullptr;
}
