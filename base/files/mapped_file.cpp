/*
 * Opens files as read-only views and handles the RFX1 container: a four-byte tag, the unpacked
 * size, the packed size, then the LZHUF bits. An open resolves the name to a pack member or a
 * loose file, maps the file that holds it, checks the bounds, and replaces packed content by a
 * heap block unless the stored bytes were asked for. The expanding entry points share one routine,
 * which either tolerates a cut tail or demands whole data. The writing side wraps the encoder's
 * output in the same header. Blocks returned to callers come from malloc.
 */
#include "base/files/mapped_file.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/lzhuf.h"
#include "base/files/pack.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Assembles the value bytewise, low byte first, so neither the host's byte order nor the alignment
// of a member inside its pack matters: 10 27 00 00 (hex) reads as 10000.
uint32_t ReadU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void WriteU32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

} // namespace

// Looks at the tag alone. Tagged data shorter than the header still counts as packed, and
// expanding it then fails.
bool e3dPackedFile_IsPacked(const uint8_t *bytes, int64_t size) {
    return bytes && size >= 4 && memcmp(bytes, "RFX1", 4) == 0;
}

namespace {

// Expands the first count bytes of the text (all of them when it is shorter) into a new block.
uint8_t *Expand(const uint8_t *bytes, int64_t size, int64_t count, int32_t *expanded,
                int32_t *unpackedSize, const char *what, bool whole) {
    // Both results are cleared first and set again only at the end, so every failure leaves them
    // 0.
    if (unpackedSize)
        *unpackedSize = 0;
    if (expanded)
        *expanded = 0;
    if (!what)
        what = "packed data";
    if (!bytes || size < E3D_PACKED_HEADER_SIZE) {
        osi_ErrorLog("%s: packed header cut short", what);
        return nullptr;
    }
    uint32_t unpacked = ReadU32(bytes + 4);
    uint32_t packed = ReadU32(bytes + 8);
    int64_t present = size - E3D_PACKED_HEADER_SIZE;
    if (whole && packed != present) {
        osi_ErrorLog("%s: %u packed bytes announced, %lld present", what, packed,
                     (long long)present);
        return nullptr;
    }
    // Without whole, a cut tail is tolerated: with 500 bytes announced and 300 present, the
    // decoder gets 300 and reads the missing bits as 0.
    if (packed > present) {
        osi_WarningLog("%s: %u packed bytes announced, %lld present", what, packed,
                       (long long)present);
        packed = (uint32_t)present;
    }
    // Tested before the allocation, so a damaged header cannot demand a block its packed bytes
    // could never fill. It also keeps the casts of unpacked to int32_t in range.
    if (unpacked > (uint32_t)INT32_MAX - 1 ||
        (int64_t)unpacked > e3dLzhuf_MaxUnpackedSize(packed)) {
        osi_ErrorLog("%s: unpacked size %u does not fit its %u packed bytes", what, unpacked,
                     packed);
        return nullptr;
    }
    // A size of 0 skips the decoder below, so leftover packed bytes must be caught here.
    if (whole && !unpacked && packed) {
        osi_ErrorLog("%s: %u packed bytes for no unpacked byte", what, packed);
        return nullptr;
    }
    // Of 5000 unpacked bytes, a count of 100 gives 100, INT64_MAX gives 5000 and -1 gives 0.
    const uint32_t wanted = count < 0 ? 0 : count < (int64_t)unpacked ? (uint32_t)count : unpacked;
    // An unpacked size of 0 still gives a block, so the file opens as an empty source.
    uint8_t *block = static_cast<uint8_t *>(malloc(wanted ? wanted : 1));
    if (!block) {
        osi_ErrorLog("%s: no memory for %u unpacked bytes", what, wanted);
        return nullptr;
    }
    const uint8_t *data = bytes + E3D_PACKED_HEADER_SIZE;
    // The whole decode writes unpacked bytes into a block of wanted bytes, so a caller passing
    // whole must also pass a count that covers everything, as ExpandWhole does with INT64_MAX.
    if (wanted && !(whole ? e3dLzhuf_DecodeWhole(data, (int32_t)packed, block, (int32_t)unpacked)
                          : e3dLzhuf_Decode(data, (int32_t)packed, block, (int32_t)wanted))) {
        if (whole)
            osi_ErrorLog("%s: packed data damaged: its %u bytes do not decode to %u bytes whole",
                         what, packed, unpacked);
        else
            osi_ErrorLog("%s: packed data cannot be decoded", what);
        free(block);
        return nullptr;
    }
    if (unpackedSize)
        *unpackedSize = (int32_t)unpacked;
    if (expanded)
        *expanded = (int32_t)wanted;
    return block;
}

// The file that opening fileName maps: the selected pack holding its base name (true, with the
// member's place), else the loose file.
bool Resolve(const char *fileName, std::string *path, uint32_t *offset, uint32_t *memberSize) {
    const char *packName = nullptr;
    *offset = *memberSize = 0;
    const bool member = e3dPack_ResolveMember(fileName, &packName, offset, memberSize);
    *path = e3dPath_LocateFile(member ? packName : fileName);
    return member;
}

e3dMappedFile *Open(const char *fileName, bool expand) {
    if (!fileName || !*fileName)
        return nullptr;
    std::string path;
    uint32_t offset = 0, memberSize = 0;
    const bool member = Resolve(fileName, &path, &offset, &memberSize);

    os::MappedFile mapping;
    if (!os::MappedFile_Open(path.c_str(), &mapping))
        return nullptr;
    if (mapping.size == 0) {
        os::MappedFile_Close(&mapping);
        return nullptr;
    }
    // Kept in 64 bits so the sum below cannot wrap: offset 4294967000 plus size 1000 stays
    // 4294968000 and is compared as such.
    uint64_t size = member ? memberSize : mapping.size;
    // The pack may have changed since its directory was read: the member must lie inside.
    if ((uint64_t)offset + size > mapping.size || size > (uint64_t)INT32_MAX) {
        osi_ErrorLog("%s: does not fit in %s", fileName, path.c_str());
        os::MappedFile_Close(&mapping);
        return nullptr;
    }
    e3dMappedFile *file = new (std::nothrow) e3dMappedFile{};
    if (!file) {
        os::MappedFile_Close(&mapping);
        return nullptr;
    }
    file->mapping = mapping;
    // A non-null view marks the data as mapped; e3dMappedFile_Close chooses between unmapping and
    // free() by it.
    file->view = mapping.data;
    file->data = mapping.data + offset;
    file->size = (int32_t)size;
    if (expand && e3dPackedFile_IsPacked(file->data, file->size)) {
        int32_t unpacked = 0;
        uint8_t *block = e3dPackedFile_Expand(file->data, file->size, &unpacked, fileName);
        // The mapping may go only after expansion, which reads from it. The block is separate
        // memory, so from here neither outcome needs the mapping.
        os::MappedFile_Close(&file->mapping);
        if (!block) {
            delete file;
            return nullptr;
        }
        file->view = nullptr;
        file->data = block;
        file->size = unpacked;
    }
    return file;
}

} // namespace

uint8_t *e3dPackedFile_Expand(const uint8_t *bytes, int64_t size, int32_t *unpackedSize,
                              const char *what) {
    return Expand(bytes, size, INT64_MAX, nullptr, unpackedSize, what, false);
}

uint8_t *e3dPackedFile_ExpandWhole(const uint8_t *bytes, int64_t size, int32_t *unpackedSize,
                                   const char *what) {
    return Expand(bytes, size, INT64_MAX, nullptr, unpackedSize, what, true);
}

// For a count of 100 on a 5000-byte text, *expanded becomes 100 while *unpackedSize reports the
// full 5000.
uint8_t *e3dPackedFile_ExpandStart(const uint8_t *bytes, int64_t size, int32_t count,
                                   int32_t *expanded, int32_t *unpackedSize, const char *what) {
    return Expand(bytes, size, count, expanded, unpackedSize, what, false);
}

// Reads the header field as it stands, checking neither the tag nor whether the size is plausible.
bool e3dPackedFile_AnnouncedSize(const uint8_t *bytes, int64_t size, uint32_t *unpacked) {
    if (!bytes || size < E3D_PACKED_HEADER_SIZE)
        return false;
    if (unpacked)
        *unpacked = ReadU32(bytes + 4);
    return true;
}

// Resolves the name as an open does, so the stamp covers the file that would be mapped. Including
// the member's offset and size makes a member that moved within its pack stamp differently; both
// are 0 for a loose file.
bool e3dMappedFile_Stamp(const char *fileName, e3dFileStamp *stamp) {
    if (!stamp)
        return false;
    *stamp = {};
    if (!fileName || !*fileName)
        return false;
    std::string path;
    Resolve(fileName, &path, &stamp->offset, &stamp->size);
    return os::GetFileStamp(path.c_str(), &stamp->file);
}

e3dMappedFile *e3dMappedFile_Open(const char *fileName) { return Open(fileName, true); }

e3dMappedFile *e3dMappedFile_OpenStored(const char *fileName) { return Open(fileName, false); }

void e3dMappedFile_Close(e3dMappedFile *file) {
    if (!file)
        return;
    if (file->view)
        os::MappedFile_Close(&file->mapping);
    else
        free(const_cast<uint8_t *>(file->data));
    delete file;
}

// An empty input gives null, because the encoder returns none for it. *size is written only on
// success.
uint8_t *e3dPackedFile_Pack(const void *data, int32_t length, int32_t *size) {
    if (!data || !size)
        return nullptr;
    int32_t packedSize = 0;
    uint8_t *packed = e3dLzhuf_Encode(data, length, &packedSize);
    if (!packed)
        return nullptr;
    auto *block = (uint8_t *)malloc((size_t)E3D_PACKED_HEADER_SIZE + (size_t)packedSize);
    if (!block) {
        free(packed);
        return nullptr;
    }
    memcpy(block, "RFX1", 4);
    WriteU32(block + 4, (uint32_t)length);
    WriteU32(block + 8, (uint32_t)packedSize);
    memcpy(block + E3D_PACKED_HEADER_SIZE, packed, (size_t)packedSize);
    free(packed);
    *size = E3D_PACKED_HEADER_SIZE + packedSize;
    return block;
}

// Writes to the located path without consulting the packs. Returns the packed byte count without
// the header, or 0 on failure.
int32_t osi_WritePackedFile(const void *data, int32_t length, const char *fileName) {
    if (!fileName)
        return 0;
    int32_t size = 0;
    uint8_t *block = e3dPackedFile_Pack(data, length, &size);
    if (!block)
        return 0;
    std::string path = e3dPath_LocateFile(fileName);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        free(block);
        return 0;
    }
    bool ok = fwrite(block, (size_t)size, 1, f) == 1;
    // fclose comes first in the expression so the file is closed even after a failed write;
    // buffered bytes may fail only at this point.
    ok = fclose(f) == 0 && ok;
    free(block);
    if (!ok) {
        osi_ErrorLog("%s: packed file not written", fileName);
        return 0;
    }
    return size - E3D_PACKED_HEADER_SIZE;
}
