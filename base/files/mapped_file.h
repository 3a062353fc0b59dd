#pragma once
// Files opened for reading, mapped read-only into memory. A name resolves first through the
// selected pack (by its base name), then to a loose file ("\" or "/" between folders, and a
// case-insensitive match when the exact name is missing). Data that begins with "RFX1" is
// expanded into memory, so a reader never knows which of the three it got.

#include "platform/os/os.h"

#include <cstdint>

struct e3dMappedFile {
    const uint8_t *view;    // the mapped view of the whole file (of the pack, for a member);
                            // null when the data was expanded into memory
    const uint8_t *data;    // first byte of the file's data
    int32_t size;           // bytes of data: the file's, the member's or the unpacked size
    os::MappedFile mapping; // the open mapping, when mapped
};

// Opens the named file. Null (with a line in the error log when the file exists but is bad)
// when it does not open, is empty, does not fit in 2 GB, or holds damaged packed data; nothing
// is left open then. The caller frees the record with e3dMappedFile_Close. Any thread.
e3dMappedFile *e3dMappedFile_Open(const char *fileName);
// As e3dMappedFile_Open, with the bytes as stored: packed data is not expanded (view is never
// null). For a reader that expands them itself.
e3dMappedFile *e3dMappedFile_OpenStored(const char *fileName);
// Unmaps and closes, or frees the expanded block; frees the record. Null is ignored.
void e3dMappedFile_Close(e3dMappedFile *file);

// What tells one state of the file that e3dMappedFile_Open would open from another: the stamp of
// the loose file, or of the pack holding it with the member's place (offset and size 0 for a
// loose file).
struct e3dFileStamp {
    os::FileStamp file;
    uint32_t offset, size;
    bool operator==(const e3dFileStamp &o) const {
        return file == o.file && offset == o.offset && size == o.size;
    }
};
// The stamp of what fileName opens; false (stamp zeroed) when nothing is there. Any thread.
bool e3dMappedFile_Stamp(const char *fileName, e3dFileStamp *stamp);

// Expands RFX1 data (header included) of size bytes into a new block (freed with free(); one
// byte long when the unpacked size is 0) and stores the unpacked size. Null, with an error
// line naming what, for a short header, an unpacked size of 2 GB or more, more unpacked bytes
// than the packed bytes present can hold, or a failed allocation. A packed size beyond the
// bytes present is cut to them (the missing bits read as 0).
uint8_t *e3dPackedFile_Expand(const uint8_t *bytes, int64_t size, int32_t *unpackedSize,
                              const char *what);
// As e3dPackedFile_Expand, for data that must be whole (a saved game): also null when the
// packed size is not the number of bytes after the header, or the LZHUF data does not give the
// unpacked size from exactly those bytes (e3dLzhuf_DecodeWhole).
uint8_t *e3dPackedFile_ExpandWhole(const uint8_t *bytes, int64_t size, int32_t *unpackedSize,
                                   const char *what);
// As e3dPackedFile_Expand (the same checks and refusals), for a reader that needs only the start
// of the text: only its first count bytes (all of them when it is shorter) are unpacked into the
// new block. Their number goes to *expanded, the whole text's size to *unpackedSize.
uint8_t *e3dPackedFile_ExpandStart(const uint8_t *bytes, int64_t size, int32_t count,
                                   int32_t *expanded, int32_t *unpackedSize, const char *what);
// The unpacked size that RFX1 data announces, unchecked; false when the bytes are too few for a
// header.
bool e3dPackedFile_AnnouncedSize(const uint8_t *bytes, int64_t size, uint32_t *unpacked);
// True when the bytes begin with the packed-file magic "RFX1".
bool e3dPackedFile_IsPacked(const uint8_t *bytes, int64_t size);

constexpr int E3D_PACKED_HEADER_SIZE = 12; // "RFX1", unpacked size, packed size

// Packs length bytes into a new block (freed with free()): header, then the LZHUF data; its
// size goes to *size. Null for null data or an empty input.
uint8_t *e3dPackedFile_Pack(const void *data, int32_t length, int32_t *size);
// Packs length bytes into the file: header, then the LZHUF data. The packed size, or 0 for
// null data, an empty input or a file that cannot be written.
int32_t osi_WritePackedFile(const void *data, int32_t length, const char *fileName);
