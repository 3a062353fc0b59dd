// The header of a saved game: its magic word, place, image and date.

#include "game/state/game.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Files that did not open and were logged so: the menu's Save and Load lists read every slot's
// header each frame, and a missing slot is logged once, until the file opens again.
std::set<std::string> &ReportedMissing() {
    static std::set<std::string> paths;
    return paths;
}
std::mutex reportedMutex;

// The next word into out (cut to size); false when it cannot be read (logged).
bool ReadValue(e3dTokenStream &stream, char *out, size_t size) {
    char word[E3D_STREAM_MAX_TOKEN + 1];
    const int32_t r = stream.ReadToken(0, word);
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return false;
    }
    snprintf(out, size, "%s", word);
    return true;
}

} // namespace

int32_t ge_ReadSaveHeader(const char *path, ge_SaveHeader *header, int32_t isText) {
    if (!header)
        return 0;
    *header = {};
    if (!path)
        return 0;
    e3dTokenStream stream;
    if (!(isText ? stream.OpenString(path, -1) : stream.OpenRead(path))) {
        std::lock_guard<std::mutex> lock(reportedMutex);
        if (isText || ReportedMissing().insert(path).second)
            osi_ErrorLog("e3d: Cant open %s file!", path);
        return 0;
    }
    if (!isText) {
        std::lock_guard<std::mutex> lock(reportedMutex);
        ReportedMissing().erase(path);
    }
    // A saved game is data: no macro directive of it is carried out.
    stream.flags &= ~(uint32_t)E3D_STREAM_MACROS;
    char word[E3D_STREAM_MAX_TOKEN + 1];
    for (;;) {
        const int32_t r = stream.ReadToken(0, word);
        if (r == e3dTokenStream::TOKEN_END || r == e3dTokenStream::TOKEN_LINE_COMMENT_AT_END)
            break;
        if (r < 0) {
            osi_ErrorLog("Errore nel parsing %d", r);
            break;
        }
        if (strcmp(word, "End.") == 0)
            break;
        bool ok = true;
        if (strcmp(word, "KvreSaveGameFile") == 0)
            header->valid = 1;
        else if (strcmp(word, "MainPlace:") == 0)
            ok = ReadValue(stream, header->place, sizeof header->place);
        else if (strcmp(word, "Image:") == 0)
            ok = ReadValue(stream, header->image, sizeof header->image);
        else if (strcmp(word, "Date:") == 0)
            ok = ReadValue(stream, header->date, sizeof header->date);
        if (!ok)
            break;
    }
    stream.Close();
    return 1;
}
