/*
 * Composes file names and finds loose files on disk whatever letter case or slash style a name was
 * written in. e3dPath_SetBaseDir stores a directory that e3dPath_Directory puts in front of names;
 * e3dPath_LocateFile ignores it, so relative names there start from the working directory.
 * e3dPath_ChangeDir and e3dFileLength resolve their argument through e3dPath_LocateFile, so a
 * successful change of directory alters what later relative names find.
 */
#include "base/core/path.h"

#include "base/core/osi_log.h"
#include "platform/os/os.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t BASE_DIR_MAX = 991;
constexpr size_t MARKER_MAX = 15;
constexpr size_t PATH_MAX_TEXT = 4096;

char baseDir[BASE_DIR_MAX + 1] = "";
char marker[MARKER_MAX + 1] = "";
char nameBuffer[PATH_MAX_TEXT]; // ChangeExtension and Directory
char extensionBuffer[PATH_MAX_TEXT];

// dst must hold max + 1 bytes, since the zero follows up to max copied ones; src is read no
// further than max.
void CopyCut(char *dst, size_t max, const char *src) {
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index of the last separator after the first character, or -1.
long LastSeparator(const char *text) {
    // Stopping above index 0 makes "/a" give -1 while "/a/b" gives 2; an empty text starts at -1
    // and skips the loop.
    for (long i = (long)strlen(text) - 1; i > 0; i--)
        if (IsSeparator(text[i]))
            return i;
    return -1;
}

} // namespace

const char *e3dPath_GetCwd() {
    static char buf[PATH_MAX_TEXT];
    if (!os::GetCurrentDirectory(buf, sizeof buf))
        snprintf(buf, sizeof buf, ".");
    return buf;
}

int32_t e3dPath_SetBaseDir(const char *dir) {
    if (!dir)
        dir = "";
    CopyCut(baseDir, BASE_DIR_MAX, dir);
    // Counted on the whole of dir: 1000 characters return 1001 although 991 are stored.
    return (int32_t)strlen(dir) + 1;
}

const char *e3dPath_BaseDir() { return baseDir; }

void e3dPath_SetNoChangeDirMarker(const char *text) {
    CopyCut(marker, MARKER_MAX, text ? text : "");
}

const char *e3dPath_NoChangeDirMarker() { return marker; }

int32_t e3dPath_ChangeDir(const char *dir) {
    if (!dir)
        return 0;
    if (marker[0])
        return 1;
    char cut[2048];
    CopyCut(cut, sizeof cut - 1, dir);
    std::string path = e3dPath_LocateFile(cut);
    if (!os::SetCurrentDirectory(path.c_str())) {
        osi_ShowMessage("non trovo il path %s", cut);
        return 0;
    }
    return 1;
}

const char *e3dPath_ChangeExtension(const char *name, const char *ext) {
    if (!name)
        name = "";
    snprintf(nameBuffer, sizeof nameBuffer, "%s", name);
    char *dot = strrchr(nameBuffer, '.');
    if (dot) {
        *dot = 0;
        if (ext) {
            // The new extension may use only what is left from the dot on: for "map.txt", 4096 - 3
            // = 4093 bytes with the zero.
            size_t used = (size_t)(dot - nameBuffer);
            snprintf(dot, sizeof nameBuffer - used, "%s", ext);
        }
    } else if (ext) {
        size_t used = strlen(nameBuffer);
        snprintf(nameBuffer + used, sizeof nameBuffer - used, "%s", ext);
    }
    return nameBuffer;
}

void e3dPath_ToBackslashes(char *text) {
    for (; text && *text; text++)
        if (*text == '/')
            *text = '\\';
}

const char *e3dPath_Directory(const char *name) {
    if (!name)
        return nullptr;
    // With no base directory the name stands alone: a leading "/" would make it absolute.
    if (baseDir[0])
        snprintf(nameBuffer, sizeof nameBuffer, "%s/%s", baseDir, name);
    else
        snprintf(nameBuffer, sizeof nameBuffer, "%s", name);
    // The search covers the joined text, so with base "data" the name "a.txt" yields "data/", but
    // with no base it yields null.
    long sep = LastSeparator(nameBuffer);
    if (sep < 0)
        return nullptr;
    nameBuffer[sep + 1] = 0;
    for (char *p = nameBuffer; *p; p++)
        if (*p == '\\')
            *p = '/';
    return nameBuffer;
}

const char *e3dPath_BaseName(const char *name) {
    if (!name)
        return nullptr;
    long sep = LastSeparator(name);
    return sep < 0 ? name : name + sep + 1;
}

const char *e3dPath_Extension(const char *name) {
    if (!name)
        return nullptr;
    const char *dot = strrchr(name, '.');
    if (!dot)
        return name;
    snprintf(extensionBuffer, sizeof extensionBuffer, "%s", dot);
    return extensionBuffer;
}

std::string e3dPath_LocateFile(const char *name) {
    std::string path = name ? name : "";
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || os::PathExists(path.c_str()))
        return path;
    // Data made on Windows names files in any letter case: match each part in turn.
    std::string found = path[0] == '/' ? "/" : "";
    // Each round settles one part on its real spelling: "Maps/A.TXT" may grow found to "maps/" and
    // then "maps/a.txt".
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        // A leading or doubled slash gives an empty part; the root slash is already in found.
        if (part.empty())
            continue;
        std::string candidate = found + part;
        if (!os::PathExists(candidate.c_str())) {
            char real[1024];
            std::string dir = found.empty() ? "." : found;
            // Giving up returns the whole normalised name, not the half-corrected found, so the
            // caller sees the name it asked for.
            if (part == "." || part == ".." ||
                !os::FindNameNoCase(dir.c_str(), part.c_str(), real, sizeof real))
                return path;
            candidate = found + real;
        }
        found = candidate;
        if (end < path.size())
            found += '/';
    }
    return found;
}

uint32_t e3dFileLength(const char *fileName) {
    if (!fileName)
        return 0;
    std::string path = e3dPath_LocateFile(fileName);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        len = ftell(f);
    fclose(f);
    // A failed seek leaves len at -1, so it gives 0, as do an empty file and a length beyond 32
    // bits.
    return len < 0 || (unsigned long)len > 0xFFFFFFFFul ? 0 : (uint32_t)len;
}
