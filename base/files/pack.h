#pragma once
// Packs: many files stored in one, their bytes back to back followed by a directory and a
// trailer, everything located from the end of the file so that a pack can be appended to any
// host file and stripped again without touching the host's bytes.
//
//   member data ... | "RDIR" N 0 | N entries of 40 bytes | "RPK1" D 0
//
// An entry holds the member's base name (at most 31 characters, zero-padded to 32), its
// distance from the end of the file back to its first byte, and its size. All integers are
// 32-bit little-endian. One pack per deliverable is current; file opens of the base library
// resolve a name through it by its base name, then fall back to loose files.
//
// The current pack and the selection are process-wide: select at start, before loading
// threads run. Lookups never log.

#include <cstdint>
#include <cstdio>

constexpr int E3D_PACK_NAME_SIZE = 32;  // name field, with room for the terminating zero
constexpr int E3D_PACK_ENTRY_SIZE = 40; // one directory entry on disk
constexpr int E3D_PACK_HEADER_SIZE = 12;
constexpr int E3D_PACK_TRAILER_SIZE = 12;

// One directory entry as decoded from the file.
struct e3dPackEntry {
    char name[E3D_PACK_NAME_SIZE]; // zero-terminated base name
    uint32_t distance;             // from the end of the file back to the member's first byte
    uint32_t size;                 // member bytes
};

// Result codes of the pack operations.
enum e3dPackResult : int32_t {
    E3D_PACK_OK = 0,
    E3D_PACK_NOT_A_PACK = 1,     // the trailer magic is wrong
    E3D_PACK_CANNOT_OPEN_RW = 2, // strip: no read-write open
    E3D_PACK_NO_MEMORY = 3,
    E3D_PACK_CANNOT_OPEN = 5, // or: the named pack is not the current one (close)
    E3D_PACK_READ_ERROR = 6,
    E3D_PACK_WRITE_ERROR = 7,
    E3D_PACK_CANNOT_TRUNCATE = 8,
    E3D_PACK_CANNOT_DELETE = 9,
    E3D_PACK_BAD_NAME = 10,      // a member name longer than 31 characters or empty
    E3D_PACK_BAD_DIRECTORY = 12, // a seek fails, the header magic is not "RDIR", or the
                                 // directory points outside the file
    E3D_PACK_OTHER_VERSION = 13, // "RPK" with another fourth character
    E3D_PACK_NOT_FOUND = 14,
};

// Reads the directory of the named pack, or of the open file when name is null. On success
// *entries is a new array of *count entries (free with delete[]) and *directoryOffset (when
// given) the file offset of the directory header. Every distance and size is checked against
// the file: a directory that points outside it is E3D_PACK_BAD_DIRECTORY.
int32_t e3dPack_ReadDirectory(const char *packName, FILE *file, uint32_t *count,
                              uint32_t *directoryOffset, e3dPackEntry **entries);
// Decodes a pack's directory from the whole file held in memory (size bytes). Same results
// and checks as e3dPack_ReadDirectory.
int32_t e3dPack_ParseDirectory(const uint8_t *bytes, uint64_t size, uint32_t *count,
                               uint32_t *directoryOffset, e3dPackEntry **entries);

// Makes the named pack current (reads its directory once). Whatever pack was current is
// forgotten first, so a failed open leaves none.
int32_t e3dPack_Open(const char *packName);
// Forgets the current pack; E3D_PACK_CANNOT_OPEN when packName is not the current pack.
int32_t e3dPack_Close(const char *packName);
// The current pack's name, or null.
const char *e3dPack_CurrentName();
// 1 when a pack is current and name equals its name without regard to case, else 0.
int32_t e3dPack_IsCurrent(const char *name);

// The absolute file offset (or size) of the member named memberName (compared as given,
// without regard to case; the first equal entry wins). E3D_PACK_NOT_FOUND, or the pack's
// error code.
int32_t e3dPack_FindOffset(const char *packName, const char *memberName, uint32_t *offset);
int32_t e3dPack_FindSize(const char *packName, const char *memberName, uint32_t *size);
// A new buffer (free with free()) with the member's bytes and its size, or null.
uint8_t *e3dPack_LoadMember(const char *packName, const char *memberName, uint32_t *size);

// Adds a member: data (length bytes), or with null data the file named memberName. Creates
// the pack file when missing; on a host file that is no pack the pack is appended.
int32_t e3dPack_Add(const char *packName, const char *memberName, const void *data,
                    uint32_t length);
int32_t e3dPack_AddData(const char *packName, const char *memberName, const void *data,
                        uint32_t length);
int32_t e3dPack_AddFile(const char *packName, const char *fileName);
// Appends the whole named file at the file's position: 0, 5 (cannot open), 3, 6 or 7.
int32_t e3dPack_CopyFileInto(const char *fileName, FILE *file);
// Removes the pack from its host file (truncating it), or deletes the file when it holds
// nothing but the pack.
int32_t e3dPack_Strip(const char *packName);

// Selects the pack that file opens resolve through: 1 on success, else e3dPack_Open's code.
// A name beginning with '*' only sets the no-change-directory marker to the rest (1).
int32_t e3dPack_Select(const char *name);
// The selected pack's name, or null.
const char *e3dPack_SelectedName();
// Forgets the selection (and the current pack): every name is a loose file again. For tools
// and tests.
void e3dPack_ClearSelection();

// With a pack selected that holds the file's base name: the pack's name, the member's offset
// and size. Otherwise the file name itself, offset 0 and the file's own length.
const char *e3dPack_ResolvePath(const char *fileName);
uint32_t e3dPack_ResolveOffset(const char *fileName);
uint32_t e3dPack_ResolveSize(const char *fileName);
// All three at once: true with the member's place when the selected pack holds the file's base
// name (*packName stays valid until the selection changes), false for a loose file.
bool e3dPack_ResolveMember(const char *fileName, const char **packName, uint32_t *offset,
                           uint32_t *size);
