/*
 * Keeps many files in one pack whose positions are all counted back from the end of the file, so a
 * pack reads the same alone or behind a host file. Reading goes from the trailer to the directory
 * header to the entries, with ParseDirectory checking both disk and memory sources. e3dPack_Open
 * caches one decoded directory in mutex-guarded state; FindMember uses it when the pack name
 * matches and otherwise reads the disk. The resolve functions start from the name recorded by
 * e3dPack_Select. Adding replaces the old directory with the new member and a longer directory,
 * and stripping truncates at the first member.
 */
#include "base/files/pack.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ASCII comparison without regard to case; 0 when equal.
int CompareNoCase(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        // Stops at the first difference or at a shared end: "A.Txt" and "a.txt" give 0, while "ab"
        // against "abc" gives 0 - 'c', which is negative.
        if (ca != cb || !ca)
            return ca - cb;
    }
}

// Assembles the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters: 01 02 00 00 reads as 513.
uint32_t ReadU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void PutU32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The pack that opens resolve through, and the one whose directory is kept in memory.
struct PackState {
    // Guards all the fields below. It is not recursive, so code holding it must not call the
    // e3dPack functions that take it themselves.
    std::mutex lock;
    bool current = false;
    std::string currentName;
    // Length of the file when its directory was read; a member's offset is this minus its
    // distance.
    uint32_t currentLength = 0;
    std::vector<e3dPackEntry> entries;
    bool selected = false;
    // A copy separate from currentName, so opening or closing another pack leaves the selection as
    // it was.
    std::string selectedName;
};

// A function-local static is built on first use, exactly once even with several threads, so it
// also works for calls made during static initialization.
PackState &State() {
    static PackState state;
    return state;
}

// Reads len bytes at offset from wherever the pack lives; false when they do not come.
struct ByteSource {
    virtual bool ReadAt(uint64_t offset, void *dst, size_t len) = 0;
};

// Borrows the open file: whoever made the source closes it. Each read seeks first, so the position
// left by earlier calls does not matter.
struct FileSource : ByteSource {
    FILE *file;
    explicit FileSource(FILE *f) : file(f) {}
    bool ReadAt(uint64_t offset, void *dst, size_t len) override {
        if (offset > (uint64_t)INT64_MAX || fseek(file, (long)offset, SEEK_SET) != 0)
            return false;
        // Reading one element of len bytes gives 1 only when all of them arrive, so a short read
        // is a failure. A zero-length read would return 0 from fread, hence the separate test.
        return len == 0 || fread(dst, len, 1, file) == 1;
    }
};

struct MemorySource : ByteSource {
    const uint8_t *bytes;
    uint64_t size;
    MemorySource(const uint8_t *b, uint64_t s) : bytes(b), size(s) {}
    bool ReadAt(uint64_t offset, void *dst, size_t len) override {
        // Compares len with the room left instead of adding it to offset, because the sum could
        // wrap around.
        if (offset > size || len > size - offset)
            return false;
        if (len > 0)
            memcpy(dst, bytes + offset, len);
        return true;
    }
};

// Decodes and checks the directory of a pack of length bytes.
int32_t ParseDirectory(ByteSource &src, uint64_t length, uint32_t *count, uint32_t *directoryOffset,
                       e3dPackEntry **entries) {
    // Distances are 32-bit: a longer file cannot be a pack we can address.
    if (length < E3D_PACK_TRAILER_SIZE || length > 0xFFFFFFFFull)
        return E3D_PACK_BAD_DIRECTORY;
    uint8_t trailer[E3D_PACK_TRAILER_SIZE];
    // The trailer is the only part at a known place, the last 12 bytes, so decoding has to begin
    // there.
    if (!src.ReadAt(length - E3D_PACK_TRAILER_SIZE, trailer, sizeof trailer))
        return E3D_PACK_READ_ERROR;
    if (memcmp(trailer, "RPK1", 4) != 0)
        return memcmp(trailer, "RPK", 3) == 0 ? E3D_PACK_OTHER_VERSION : E3D_PACK_NOT_A_PACK;
    // Counts from the end of the file back to the directory header, so it covers header, entries
    // and trailer. The smallest legal value is 24, an empty directory; one above length would make
    // the subtraction for dirPos wrap.
    uint64_t dist = ReadU32(trailer + 4);
    if (dist < E3D_PACK_HEADER_SIZE + E3D_PACK_TRAILER_SIZE || dist > length) {
        osi_ErrorLog("pack: directory distance %llu outside a file of %llu bytes",
                     (unsigned long long)dist, (unsigned long long)length);
        return E3D_PACK_BAD_DIRECTORY;
    }
    uint64_t dirPos = length - dist;
    uint8_t header[E3D_PACK_HEADER_SIZE];
    if (!src.ReadAt(dirPos, header, sizeof header))
        return E3D_PACK_READ_ERROR;
    if (memcmp(header, "RDIR", 4) != 0) {
        osi_ErrorLog("pack: no directory header");
        return E3D_PACK_BAD_DIRECTORY;
    }
    uint64_t n = ReadU32(header + 4);
    // The entry count must account for the directory size exactly: one entry needs 12 + 40 + 12 =
    // 64 bytes. The sum is 64-bit so a huge count cannot wrap, and since dist is at most length,
    // passing this test also bounds the allocations below by the file's size.
    if (E3D_PACK_HEADER_SIZE + n * E3D_PACK_ENTRY_SIZE + E3D_PACK_TRAILER_SIZE != dist) {
        osi_ErrorLog("pack: %llu entries do not fill a directory of %llu bytes",
                     (unsigned long long)n, (unsigned long long)dist);
        return E3D_PACK_BAD_DIRECTORY;
    }
    std::vector<uint8_t> raw(n * E3D_PACK_ENTRY_SIZE);
    // At least one element is allocated, so an empty pack still hands back a real array. Until
    // release() at the end, every early return frees it and leaves the caller's outputs unset.
    std::unique_ptr<e3dPackEntry[]> list(new (std::nothrow) e3dPackEntry[n ? n : 1]);
    if (!list)
        return E3D_PACK_NO_MEMORY;
    if (!src.ReadAt(dirPos + E3D_PACK_HEADER_SIZE, raw.data(), raw.size()))
        return E3D_PACK_READ_ERROR;
    for (uint64_t i = 0; i < n; i++) {
        const uint8_t *p = raw.data() + i * E3D_PACK_ENTRY_SIZE;
        e3dPackEntry &e = list[i];
        size_t nameLen = strnlen(reinterpret_cast<const char *>(p), E3D_PACK_NAME_SIZE);
        // The 32-byte field must contain its own zero, or later string calls on the name would run
        // past it.
        if (nameLen == E3D_PACK_NAME_SIZE) {
            osi_ErrorLog("pack: entry %llu has no name end", (unsigned long long)i);
            return E3D_PACK_BAD_DIRECTORY;
        }
        // Clears the whole field first, so bytes stored after the name's end are not carried into
        // the decoded entry.
        memset(e.name, 0, sizeof e.name);
        memcpy(e.name, p, nameLen);
        e.distance = ReadU32(p + 32);
        // The first test keeps the start inside the file, the second keeps the end at or before
        // the directory. With a file of 164 bytes and a directory of 64, a member of 100 bytes
        // fits only at distance 164, which is offset 0.
        e.size = ReadU32(p + 36);
        // The member must lie between the start of the file and the directory.
        if (e.distance > length || (uint64_t)e.distance < (uint64_t)e.size + dist) {
            osi_ErrorLog("pack: member %s lies outside the file", e.name);
            return E3D_PACK_BAD_DIRECTORY;
        }
    }
    *count = (uint32_t)n;
    if (directoryOffset)
        *directoryOffset = (uint32_t)dirPos;
    *entries = list.release();
    return E3D_PACK_OK;
}

// Leaves the position at the end of the file, so callers must seek before they read or write.
bool FileLength(FILE *f, uint64_t *length) {
    if (fseek(f, 0, SEEK_END) != 0)
        return false;
    long len = ftell(f);
    if (len < 0)
        return false;
    *length = (uint64_t)len;
    return true;
}

// Reading, adding and creating all go through e3dPath_LocateFile, so one name leads to the same
// lookup everywhere. Mode "r+b" does not create a missing file, which e3dPack_Add relies on to
// choose between extending and creating.
FILE *OpenPackFile(const char *name, const char *mode) {
    return fopen(e3dPath_LocateFile(name).c_str(), mode);
}

// Index of the first entry named like member (same length, case ignored), or -1.
long FindEntry(const e3dPackEntry *entries, uint32_t count, const char *member) {
    size_t len = strlen(member);
    for (uint32_t i = 0; i < count; i++)
        if (strlen(entries[i].name) == len && CompareNoCase(entries[i].name, member) == 0)
            return (long)i;
    return -1;
}

// Finds a member's offset and size, in the cached directory when packName is current.
int32_t FindMember(const char *packName, const char *member, uint32_t *offset, uint32_t *size) {
    if (!packName || !member)
        return E3D_PACK_NOT_FOUND;
    PackState &s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Names are compared as text, not as files: another spelling of the path misses the cache
        // and takes the disk route below. The lock covers only this lookup, not the file reading.
        if (s.current && CompareNoCase(s.currentName.c_str(), packName) == 0) {
            long i = FindEntry(s.entries.data(), (uint32_t)s.entries.size(), member);
            if (i < 0)
                return E3D_PACK_NOT_FOUND;
            *offset = s.currentLength - s.entries[i].distance;
            *size = s.entries[i].size;
            return E3D_PACK_OK;
        }
    }
    // The directory read here serves this call alone and is not cached, so repeated lookups in a
    // pack that is not current reread it each time.
    uint32_t count = 0, dirOffset = 0;
    e3dPackEntry *entries = nullptr;
    FILE *f = OpenPackFile(packName, "rb");
    if (!f)
        return E3D_PACK_CANNOT_OPEN;
    uint64_t length = 0;
    // length is kept here as well because the entries hold distances, and turning one into an
    // offset needs the file's length.
    int32_t code = FileLength(f, &length)
                       ? e3dPack_ReadDirectory(nullptr, f, &count, &dirOffset, &entries)
                       : E3D_PACK_BAD_DIRECTORY;
    fclose(f);
    if (code != E3D_PACK_OK)
        return code;
    long i = FindEntry(entries, count, member);
    if (i >= 0) {
        *offset = (uint32_t)(length - entries[i].distance);
        *size = entries[i].size;
    }
    delete[] entries;
    return i < 0 ? E3D_PACK_NOT_FOUND : E3D_PACK_OK;
}

bool WriteAll(FILE *f, const void *data, size_t len) {
    // fwrite returns 0 for zero bytes, so an empty block has to be accepted before the call.
    return len == 0 || fwrite(data, len, 1, f) == 1;
}

} // namespace

int32_t e3dPack_ReadDirectory(const char *packName, FILE *file, uint32_t *count,
                              uint32_t *directoryOffset, e3dPackEntry **entries) {
    if (!count || !entries)
        return E3D_PACK_BAD_DIRECTORY;
    *entries = nullptr;
    *count = 0;
    FILE *f = file;
    if (packName) {
        f = OpenPackFile(packName, "rb");
        if (!f)
            return E3D_PACK_CANNOT_OPEN;
    }
    if (!f)
        return E3D_PACK_CANNOT_OPEN;
    uint64_t length = 0;
    int32_t code = E3D_PACK_BAD_DIRECTORY;
    if (FileLength(f, &length)) {
        FileSource src(f);
        code = ParseDirectory(src, length, count, directoryOffset, entries);
    }
    // Closes only a file opened here. A caller's own file stays open, with its position moved by
    // the reads.
    if (packName)
        fclose(f);
    return code;
}

int32_t e3dPack_ParseDirectory(const uint8_t *bytes, uint64_t size, uint32_t *count,
                               uint32_t *directoryOffset, e3dPackEntry **entries) {
    if (!count || !entries)
        return E3D_PACK_BAD_DIRECTORY;
    *entries = nullptr;
    *count = 0;
    // Null bytes count as an empty pack image, which ParseDirectory refuses as shorter than a
    // trailer before touching the pointer.
    if (!bytes)
        size = 0;
    MemorySource src(bytes, size);
    return ParseDirectory(src, size, count, directoryOffset, entries);
}

int32_t e3dPack_Open(const char *packName) {
    PackState &s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Forgets the old pack before anything can fail. The lock is then released while the file
        // is read, so other threads' lookups go to disk in the meantime instead of waiting.
        s.current = false;
        s.currentName.clear();
        s.entries.clear();
    }
    if (!packName)
        return E3D_PACK_CANNOT_OPEN;
    FILE *f = OpenPackFile(packName, "rb");
    if (!f)
        return E3D_PACK_CANNOT_OPEN;
    uint64_t length = 0;
    uint32_t count = 0;
    e3dPackEntry *entries = nullptr;
    int32_t code = FileLength(f, &length)
                       ? e3dPack_ReadDirectory(nullptr, f, &count, nullptr, &entries)
                       : E3D_PACK_BAD_DIRECTORY;
    fclose(f);
    if (code != E3D_PACK_OK)
        return code;
    // The new directory is installed in one locked step, with current set last, so a lookup sees
    // either no current pack or a complete one.
    std::lock_guard<std::mutex> guard(s.lock);
    s.entries.assign(entries, entries + count);
    delete[] entries;
    s.currentName = packName;
    s.currentLength = (uint32_t)length;
    s.current = true;
    return E3D_PACK_OK;
}

int32_t e3dPack_Close(const char *packName) {
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only the cached directory is dropped. If this pack is also the selected one it stays
    // selected, and name resolution then reads its directory from disk on each lookup.
    if (!s.current || !packName || CompareNoCase(s.currentName.c_str(), packName) != 0)
        return E3D_PACK_CANNOT_OPEN;
    s.current = false;
    s.currentName.clear();
    s.entries.clear();
    return E3D_PACK_OK;
}

const char *e3dPack_CurrentName() {
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The pointer leads into the shared string, so it must not be kept across a call that opens,
    // closes or clears the current pack.
    return s.current ? s.currentName.c_str() : nullptr;
}

int32_t e3dPack_IsCurrent(const char *name) {
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.current && name && CompareNoCase(s.currentName.c_str(), name) == 0 ? 1 : 0;
}

int32_t e3dPack_FindOffset(const char *packName, const char *memberName, uint32_t *offset) {
    uint32_t off = 0, size = 0;
    int32_t code = FindMember(packName, memberName, &off, &size);
    // The output is written only on success, and a null output turns the call into a test for the
    // member's presence.
    if (code == E3D_PACK_OK && offset)
        *offset = off;
    return code;
}

int32_t e3dPack_FindSize(const char *packName, const char *memberName, uint32_t *size) {
    uint32_t off = 0, sz = 0;
    int32_t code = FindMember(packName, memberName, &off, &sz);
    if (code == E3D_PACK_OK && size)
        *size = sz;
    return code;
}

uint8_t *e3dPack_LoadMember(const char *packName, const char *memberName, uint32_t *size) {
    uint32_t offset = 0, len = 0;
    // Set before the lookup, so every failure reports size 0.
    if (size)
        *size = 0;
    if (FindMember(packName, memberName, &offset, &len) != E3D_PACK_OK)
        return nullptr;
    FILE *f = OpenPackFile(packName, "rb");
    if (!f)
        return nullptr;
    // An empty member gets a one-byte block, since malloc(0) may return null and would look like a
    // failure.
    uint8_t *buf = static_cast<uint8_t *>(malloc(len ? len : 1));
    bool ok = buf && fseek(f, (long)offset, SEEK_SET) == 0 &&
              (len == 0 || fread(buf, len, 1, f) == 1);
    fclose(f);
    if (!ok) {
        free(buf);
        return nullptr;
    }
    if (size)
        *size = len;
    return buf;
}

int32_t e3dPack_CopyFileInto(const char *fileName, FILE *file) {
    if (!fileName || !file)
        return E3D_PACK_CANNOT_OPEN;
    FILE *in = OpenPackFile(fileName, "rb");
    if (!in)
        return E3D_PACK_CANNOT_OPEN;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[65536]);
    if (!buf) {
        fclose(in);
        return E3D_PACK_NO_MEMORY;
    }
    int32_t code = E3D_PACK_OK;
    size_t n;
    // Elements of one byte let the last, partial block report its true length: 150000 bytes arrive
    // as 65536, 65536 and 18928.
    while ((n = fread(buf.get(), 1, 65536, in)) > 0) {
        if (fwrite(buf.get(), 1, n, file) != n) {
            code = E3D_PACK_WRITE_ERROR;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    if (code == E3D_PACK_OK && ferror(in))
        code = E3D_PACK_READ_ERROR;
    fclose(in);
    return code;
}

int32_t e3dPack_Add(const char *packName, const char *memberName, const void *data,
                    uint32_t length) {
    if (!packName || !memberName)
        return E3D_PACK_CANNOT_OPEN;
    // Longer names would be cut and could collide with another member.
    const char *base = e3dPath_BaseName(memberName);
    size_t baseLen = strlen(base);
    if (baseLen == 0 || baseLen >= (size_t)E3D_PACK_NAME_SIZE)
        return E3D_PACK_BAD_NAME;
    // Serves only the size check made before anything is written. The entry's size is taken later
    // from the bytes that reached the pack.
    uint64_t size = data ? length : e3dFileLength(memberName);

    uint32_t oldCount = 0, dirOffset = 0;
    e3dPackEntry *old = nullptr;
    uint64_t position = 0;
    FILE *f = OpenPackFile(packName, "r+b");
    if (f) {
        if (e3dPack_ReadDirectory(nullptr, f, &oldCount, &dirOffset, &old) == E3D_PACK_OK) {
            // The new member starts where the old directory begins and overwrites it; the decoded
            // entries in memory are the source for the new one.
            position = dirOffset;
        } else {
            // Without a readable directory the file is treated as a host, and the pack starts at
            // its end with no earlier entries.
            oldCount = 0;
            if (!FileLength(f, &position)) {
                fclose(f);
                return E3D_PACK_READ_ERROR;
            }
        }
    } else {
        f = fopen(e3dPath_LocateFile(packName).c_str(), "w+b");
        if (!f)
            return E3D_PACK_CANNOT_OPEN;
    }
    // Owns the array from here on, so all the returns below free it. On the return above, the
    // directory read had failed and old was still null.
    std::unique_ptr<e3dPackEntry[]> oldEntries(old);
    uint64_t count = (uint64_t)oldCount + 1;
    uint64_t dirSize = E3D_PACK_HEADER_SIZE + count * E3D_PACK_ENTRY_SIZE + E3D_PACK_TRAILER_SIZE;
    // Distances and the directory offset are 32-bit, so the finished file must stay within that
    // range. Checking here refuses the member while the pack is still untouched.
    if (position + size + dirSize > 0xFFFFFFFFull) {
        fclose(f);
        return E3D_PACK_WRITE_ERROR;
    }
    std::vector<e3dPackEntry> entries;
    // The added reference below points into this vector; nothing may be pushed after it is taken,
    // as a reallocation would leave it dangling.
    entries.reserve(count);
    entries.assign(old, old + oldCount);
    entries.push_back(e3dPackEntry{});
    e3dPackEntry &added = entries.back();
    // The entry was created zeroed and baseLen is at most 31, so the name keeps its terminating
    // zero.
    memcpy(added.name, base, baseLen);

    int32_t code = E3D_PACK_OK;
    // Besides placing the member, the seek is required by C between reading and writing on a
    // stream opened for update.
    if (fseek(f, (long)position, SEEK_SET) != 0)
        code = E3D_PACK_BAD_DIRECTORY;
    else if (data)
        code = WriteAll(f, data, length) ? E3D_PACK_OK : E3D_PACK_WRITE_ERROR;
    else
        code = e3dPack_CopyFileInto(memberName, f);
    long end = ftell(f);
    if (code == E3D_PACK_OK && (end < 0 || (uint64_t)end < position))
        code = E3D_PACK_WRITE_ERROR;
    if (code != E3D_PACK_OK) {
        fclose(f);
        return code;
    }
    // The member is what actually arrived, should the file have changed meanwhile.
    uint64_t written = (uint64_t)end - position;
    if (position + written + dirSize > 0xFFFFFFFFull) {
        fclose(f);
        return E3D_PACK_WRITE_ERROR;
    }
    added.size = (uint32_t)written;
    // The file grows behind each old member by the new data plus one 40-byte entry, so every old
    // distance grows by that much. Adding 50 bytes to a pack holding one 100-byte member moves its
    // distance from 164 to 254, the new file length, so its offset stays 0.
    for (uint32_t i = 0; i < oldCount; i++)
        entries[i].distance += (uint32_t)(written + E3D_PACK_ENTRY_SIZE);
    // From the end back to the new member lie the trailer and header (24 bytes together), all the
    // entries and the member itself. In the same example that is 2 * 40 + 50 + 24 = 154, giving
    // offset 254 - 154 = 100.
    added.distance = (uint32_t)(count * E3D_PACK_ENTRY_SIZE + written + 24);

    std::vector<uint8_t> dir(dirSize);
    uint8_t *p = dir.data();
    memcpy(p, "RDIR", 4);
    PutU32(p + 4, (uint32_t)count);
    PutU32(p + 8, 0);
    p += E3D_PACK_HEADER_SIZE;
    // Old entries come first and the new one last. A name already present is not replaced:
    // FindEntry returns the first match, so the earlier member keeps winning.
    for (const e3dPackEntry &e : entries) {
        memset(p, 0, E3D_PACK_ENTRY_SIZE);
        memcpy(p, e.name, strnlen(e.name, E3D_PACK_NAME_SIZE - 1));
        PutU32(p + 32, e.distance);
        PutU32(p + 36, e.size);
        p += E3D_PACK_ENTRY_SIZE;
    }
    memcpy(p, "RPK1", 4);
    PutU32(p + 4, (uint32_t)dirSize);
    PutU32(p + 8, 0);
    // The new directory ends at least 40 bytes beyond the old one, so it covers the old trailer
    // and the file needs no truncation.
    bool ok = WriteAll(f, dir.data(), dir.size());
    // Buffered data may fail to reach the disk only at the close, so its result counts too. fclose
    // stands first so that it runs even after a failed write.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        return E3D_PACK_WRITE_ERROR;
    // A cached directory of this pack is stale now.
    if (e3dPack_IsCurrent(packName)) {
        // packName may be the pointer returned by e3dPack_CurrentName, and e3dPack_Open clears
        // that string before using its argument; the copy survives this.
        std::string name = packName;
        e3dPack_Open(name.c_str());
    }
    return E3D_PACK_OK;
}

int32_t e3dPack_AddData(const char *packName, const char *memberName, const void *data,
                        uint32_t length) {
    // e3dPack_Add takes null data as a request to read the file named memberName, so null is
    // refused here.
    if (!data)
        return E3D_PACK_WRITE_ERROR;
    return e3dPack_Add(packName, memberName, data, length);
}

int32_t e3dPack_AddFile(const char *packName, const char *fileName) {
    return e3dPack_Add(packName, fileName, nullptr, 0);
}

int32_t e3dPack_Strip(const char *packName) {
    if (!packName)
        return E3D_PACK_CANNOT_OPEN_RW;
    // The cached distances describe a file that is about to be cut or deleted, so they are dropped
    // first.
    if (e3dPack_IsCurrent(packName))
        e3dPack_Close(packName);
    std::string path = e3dPath_LocateFile(packName);
    // Opened for update although it is only read, so a file that cannot be written is refused
    // before any change. It is closed again before the truncation or deletion, which work by path.
    FILE *f = fopen(path.c_str(), "r+b");
    if (!f)
        return E3D_PACK_CANNOT_OPEN_RW;
    uint32_t count = 0, dirOffset = 0;
    e3dPackEntry *entries = nullptr;
    uint64_t length = 0;
    int32_t code = FileLength(f, &length)
                       ? e3dPack_ReadDirectory(nullptr, f, &count, &dirOffset, &entries)
                       : E3D_PACK_BAD_DIRECTORY;
    fclose(f);
    if (code != E3D_PACK_OK)
        return code;
    // The pack begins at its first member, or at its directory when it has none.
    uint64_t start = dirOffset;
    // Entries need not be in file order, so the smallest offset is searched for. For a 1000-byte
    // host with one 100-byte member the file has 1164 bytes and the distance is 164, so the cut
    // falls at 1000.
    for (uint32_t i = 0; i < count; i++)
        if (length - entries[i].distance < start)
            start = length - entries[i].distance;
    delete[] entries;
    // A pack starting at byte 0 has no host in front of it, so nothing would remain and the file
    // itself goes.
    if (start == 0)
        return remove(path.c_str()) == 0 ? E3D_PACK_OK : E3D_PACK_CANNOT_DELETE;
    return os::TruncateFile(path.c_str(), start) ? E3D_PACK_OK : E3D_PACK_CANNOT_TRUNCATE;
}

int32_t e3dPack_Select(const char *name) {
    if (!name)
        return E3D_PACK_CANNOT_OPEN;
    // This form opens no pack and leaves the current pack and any selection as they are.
    if (name[0] == '*') {
        e3dPath_SetNoChangeDirMarker(name + 1);
        return 1;
    }
    // A failed open leaves the earlier selection in place but without a cached directory, as
    // e3dPack_Open forgets the current pack first.
    int32_t code = e3dPack_Open(name);
    if (code != E3D_PACK_OK)
        return code;
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.selectedName = s.currentName;
    s.selected = true;
    return 1;
}

const char *e3dPack_SelectedName() {
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Points into shared state: the next e3dPack_Select or e3dPack_ClearSelection may change or
    // free the text.
    return s.selected ? s.selectedName.c_str() : nullptr;
}

void e3dPack_ClearSelection() {
    PackState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.selected = false;
    s.selectedName.clear();
    s.current = false;
    s.currentName.clear();
    s.entries.clear();
}

bool e3dPack_ResolveMember(const char *fileName, const char **packName, uint32_t *offset,
                           uint32_t *size) {
    const char *selected = e3dPack_SelectedName();
    if (!selected || !fileName)
        return false;
    uint32_t off = 0, len = 0;
    // Folders in fileName play no part in the match, so files with the same base name in different
    // folders resolve to the same member. On failure the outputs stay untouched.
    if (FindMember(selected, e3dPath_BaseName(fileName), &off, &len) != E3D_PACK_OK)
        return false;
    if (packName)
        *packName = selected;
    if (offset)
        *offset = off;
    if (size)
        *size = len;
    return true;
}

const char *e3dPack_ResolvePath(const char *fileName) {
    const char *pack = nullptr;
    // Each of these three helpers makes its own lookup; a caller needing several values gets them
    // from a single one through e3dPack_ResolveMember.
    return e3dPack_ResolveMember(fileName, &pack, nullptr, nullptr) ? pack : fileName;
}

uint32_t e3dPack_ResolveOffset(const char *fileName) {
    uint32_t offset = 0;
    // An offset of 0 does not prove a loose file: the first member of a pack without a host also
    // starts at 0.
    return e3dPack_ResolveMember(fileName, nullptr, &offset, nullptr) ? offset : 0;
}

uint32_t e3dPack_ResolveSize(const char *fileName) {
    uint32_t size = 0;
    return e3dPack_ResolveMember(fileName, nullptr, nullptr, &size) ? size
                                                                    : e3dFileLength(fileName);
}
