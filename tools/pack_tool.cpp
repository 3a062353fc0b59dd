// pack_tool: makes and takes apart packs and packed (RFX1) files for game data.
//
//   pack_tool create PACK FILE...      new pack file holding the files (by base name)
//   pack_tool add PACK FILE...         adds files to a pack, or appends a pack to any file
//   pack_tool list PACK                one line per member: size, offset, name (tabs)
//   pack_tool extract PACK DIR [NAME...]  writes members (all, or the named) into DIR
//   pack_tool strip PACK               removes the pack from its host file
//   pack_tool pack IN OUT              writes IN as a packed file OUT
//   pack_tool unpack IN OUT            writes the unpacked content of packed file IN to OUT

#include "base/core/path.h"
#include "base/files/mapped_file.h"
#include "base/files/pack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char *ResultText(int32_t code) {
    switch (code) {
    case E3D_PACK_OK:
        return "ok";
    case E3D_PACK_NOT_A_PACK:
        return "not a pack";
    case E3D_PACK_CANNOT_OPEN_RW:
        return "cannot open for reading and writing";
    case E3D_PACK_NO_MEMORY:
        return "out of memory";
    case E3D_PACK_CANNOT_OPEN:
        return "cannot open";
    case E3D_PACK_READ_ERROR:
        return "read error";
    case E3D_PACK_WRITE_ERROR:
        return "write error";
    case E3D_PACK_CANNOT_TRUNCATE:
        return "cannot truncate";
    case E3D_PACK_CANNOT_DELETE:
        return "cannot delete";
    case E3D_PACK_BAD_NAME:
        return "member name empty or longer than 31 characters";
    case E3D_PACK_BAD_DIRECTORY:
        return "bad directory";
    case E3D_PACK_OTHER_VERSION:
        return "pack of another version";
    case E3D_PACK_NOT_FOUND:
        return "no such member";
    default:
        return "unknown error";
    }
}

int Fail(const char *what, const char *name, int32_t code) {
    fprintf(stderr, "pack_tool: %s %s: %s\n", what, name, ResultText(code));
    return 1;
}

bool WriteFileBytes(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || fwrite(data, size, 1, f) == 1;
    return fclose(f) == 0 && ok;
}

bool Exists(const char *path) {
    FILE *f = fopen(path, "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

int AddFiles(const char *pack, int count, char **files) {
    for (int i = 0; i < count; i++) {
        int32_t code = e3dPack_AddFile(pack, files[i]);
        if (code != E3D_PACK_OK)
            return Fail("adding", files[i], code);
    }
    return 0;
}

int ReadEntries(const char *pack, std::vector<e3dPackEntry> *out, uint32_t *length) {
    uint32_t count = 0, dirOffset = 0;
    e3dPackEntry *entries = nullptr;
    int32_t code = e3dPack_ReadDirectory(pack, nullptr, &count, &dirOffset, &entries);
    if (code != E3D_PACK_OK)
        return Fail("reading", pack, code);
    out->assign(entries, entries + count);
    delete[] entries;
    *length = dirOffset + 24 + count * 40;
    return 0;
}

int List(const char *pack) {
    std::vector<e3dPackEntry> entries;
    uint32_t length = 0;
    if (ReadEntries(pack, &entries, &length))
        return 1;
    for (const e3dPackEntry &e : entries)
        printf("%u\t%u\t%s\n", e.size, length - e.distance, e.name);
    return 0;
}

// A member name is a base name; anything that could name another folder is refused.
bool SafeMemberName(const char *name) {
    return *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strpbrk(name, "/\\:");
}

int Extract(const char *pack, const char *dir, int count, char **names) {
    std::vector<std::string> wanted;
    if (count > 0) {
        wanted.assign(names, names + count);
    } else {
        std::vector<e3dPackEntry> entries;
        uint32_t length = 0;
        if (ReadEntries(pack, &entries, &length))
            return 1;
        // Lookups find the first of equal names, so each name is written once.
        std::set<std::string> seen;
        for (const e3dPackEntry &e : entries) {
            std::string lower = e.name;
            for (char &c : lower)
                c = (char)((c >= 'A' && c <= 'Z') ? c + 32 : c);
            if (seen.insert(lower).second)
                wanted.push_back(e.name);
        }
    }
    for (const std::string &name : wanted) {
        if (!SafeMemberName(name.c_str())) {
            fprintf(stderr, "pack_tool: member name %s refused\n", name.c_str());
            return 1;
        }
        uint32_t size = 0;
        uint8_t *data = e3dPack_LoadMember(pack, name.c_str(), &size);
        if (!data)
            return Fail("extracting", name.c_str(), E3D_PACK_NOT_FOUND);
        std::string path = std::string(dir) + "/" + name;
        bool ok = WriteFileBytes(path, data, size);
        free(data);
        if (!ok) {
            fprintf(stderr, "pack_tool: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// Maps a loose file as it is (no pack, no expanding); false when it does not open.
bool MapRaw(const char *name, os::MappedFile *raw) {
    if (os::MappedFile_Open(e3dPath_LocateFile(name).c_str(), raw))
        return true;
    fprintf(stderr, "pack_tool: cannot read %s\n", name);
    return false;
}

int PackFile(const char *in, const char *out) {
    os::MappedFile raw;
    if (!MapRaw(in, &raw))
        return 1;
    if (raw.size == 0 || raw.size > (size_t)INT32_MAX) {
        os::MappedFile_Close(&raw);
        fprintf(stderr, "pack_tool: %s is empty or too large\n", in);
        return 1;
    }
    int32_t size = (int32_t)raw.size;
    int32_t packed = osi_WritePackedFile(raw.data, size, out);
    os::MappedFile_Close(&raw);
    if (packed == 0) {
        fprintf(stderr, "pack_tool: cannot write %s\n", out);
        return 1;
    }
    printf("%d -> %d bytes\n", size, packed);
    return 0;
}

int UnpackFile(const char *in, const char *out) {
    os::MappedFile raw;
    if (!MapRaw(in, &raw))
        return 1;
    bool packed = e3dPackedFile_IsPacked(raw.data, (int64_t)raw.size);
    int32_t size = 0;
    uint8_t *block = packed ? e3dPackedFile_Expand(raw.data, (int64_t)raw.size, &size, in)
                            : nullptr;
    os::MappedFile_Close(&raw);
    if (!packed) {
        fprintf(stderr, "pack_tool: %s is not a packed file\n", in);
        return 1;
    }
    if (!block) {
        fprintf(stderr, "pack_tool: %s is damaged\n", in);
        return 1;
    }
    bool ok = WriteFileBytes(out, block, (size_t)size);
    free(block);
    if (!ok) {
        fprintf(stderr, "pack_tool: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int Usage() {
    fputs("usage: pack_tool create PACK FILE...\n"
          "       pack_tool add PACK FILE...\n"
          "       pack_tool list PACK\n"
          "       pack_tool extract PACK DIR [NAME...]\n"
          "       pack_tool strip PACK\n"
          "       pack_tool pack IN OUT\n"
          "       pack_tool unpack IN OUT\n",
          stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return Usage();
    std::string cmd = argv[1];
    const char *target = argv[2];
    if (cmd == "create" && argc >= 4) {
        if (Exists(target)) {
            fprintf(stderr, "pack_tool: %s exists already (use add)\n", target);
            return 1;
        }
        return AddFiles(target, argc - 3, argv + 3);
    }
    if (cmd == "add" && argc >= 4)
        return AddFiles(target, argc - 3, argv + 3);
    if (cmd == "list" && argc == 3)
        return List(target);
    if (cmd == "extract" && argc >= 4)
        return Extract(target, argv[3], argc - 4, argv + 4);
    if (cmd == "strip" && argc == 3) {
        int32_t code = e3dPack_Strip(target);
        return code == E3D_PACK_OK ? 0 : Fail("stripping", target, code);
    }
    if (cmd == "pack" && argc == 4)
        return PackFile(target, argv[3]);
    if (cmd == "unpack" && argc == 4)
        return UnpackFile(target, argv[3]);
    return Usage();
}
