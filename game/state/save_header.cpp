// The header of a saved game: its magic word, place, image and date. The menu's Save and Load
// pages read every slot's header each frame, so a read unpacks no more of a packed save than its
// header's words need, and a file that has not changed since its last read is not read again.

#include "base/core/osi_log.h"
#include "base/files/mapped_file.h"
#include "base/text/token_stream.h"
#include "game/state/game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex headerMutex; // the two records below

// Files that did not open and were logged so: a missing slot is logged once, until the file
// opens again.
std::set<std::string> &ReportedMissing() {
    static std::set<std::string> paths;
    return paths;
}

// The headers of the files read last, the latest first, each with the stamp its file had: one
// per slot of the sample's pages (four) and as many again.
struct KeptHeader {
    std::string path;
    e3dFileStamp stamp;
    ge_SaveHeader header;
    int32_t result;
};
constexpr size_t kKeptHeaders = 8;
std::list<KeptHeader> &Kept() {
    static std::list<KeptHeader> kept;
    return kept;
}

// The game writes the header's words first, in the first 160 bytes or so of its text: a read
// unpacks this much of a packed save first, and this many times more whenever the words run on.
constexpr int32_t kFirstUnpack = 256;
constexpr int32_t kUnpackGrowth = 16;

enum Found : unsigned { kMagic = 1, kPlace = 2, kImage = 4, kDate = 8, kAll = 15 };

// The header's words of one block of text. A block that is only the start of the text (partial)
// is cut where it ends: a token reaching its end may go on past it.
class HeaderWords {
public:
    HeaderWords(const void *text, int32_t length, bool partial) : size_(length), partial_(partial) {
        stream_.OpenString(text, length);
        // A saved game is data: no macro directive of it is carried out.
        stream_.flags &= ~(uint32_t)E3D_STREAM_MACROS;
    }

    // Reads words until "End.", the end of the text, or all four of the header's;
    // "KvreSaveGameFile" sets valid, "MainPlace:", "Image:" and "Date:" take the next word (cut to
    // fit). False when the block was cut before the header was read (nothing logged then).
    bool Read(ge_SaveHeader *header) {
        unsigned found = 0;
        while (found != kAll) {
            int32_t r = Next();
            if (cut_)
                return false;
            if (r == e3dTokenStream::TOKEN_END || r == e3dTokenStream::TOKEN_LINE_COMMENT_AT_END)
                break;
            if (r < 0 || strcmp(word_, "End.") == 0) {
                if (r < 0)
                    osi_ErrorLog("Errore nel parsing %d", r);
                break;
            }
            char *field = nullptr;
            size_t size = 0;
            if (strcmp(word_, "KvreSaveGameFile") == 0) {
                header->valid = 1;
                found |= kMagic;
            } else if (strcmp(word_, "MainPlace:") == 0) {
                field = header->place, size = sizeof header->place, found |= kPlace;
            } else if (strcmp(word_, "Image:") == 0) {
                field = header->image, size = sizeof header->image, found |= kImage;
            } else if (strcmp(word_, "Date:") == 0) {
                field = header->date, size = sizeof header->date, found |= kDate;
            }
            if (!field)
                continue;
            r = Next();
            if (cut_)
                return false;
            if (r < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                break;
            }
            snprintf(field, size, "%s", word_);
        }
        return true;
    }

private:
    int32_t Next() {
        const int32_t r = stream_.ReadToken(0, word_);
        cut_ = partial_ && stream_.Tell() >= size_;
        return r;
    }

    e3dTokenStream stream_;
    int32_t size_;
    bool partial_;
    bool cut_ = false;
    char word_[E3D_STREAM_MAX_TOKEN + 1];
};

const char *const kNoMagic = "it has no \"KvreSaveGameFile\" word before \"End.\"";
const char *const kDoesNotOpen = "it does not open";

// Why the words read leave the header not valid.
void NoteInvalid(ge_SaveHeader *header) {
    if (!header->valid)
        snprintf(header->why, sizeof header->why, "%s", kNoMagic);
}

// Reads the header of the file at path: 1 when its text was read, 0 when it was refused (logged,
// header->why says why), -1 when it does not open.
int32_t ReadFileHeader(const char *path, ge_SaveHeader *header) {
    e3dMappedFile *file = e3dMappedFile_OpenStored(path);
    if (!file)
        return -1;
    int32_t result = 1;
    if (ge_SaveTextRefusal(file->data, file->size, header->why, sizeof header->why)) {
        osi_ErrorLog("Saved game %s not read: %s", path, header->why);
        result = 0;
    } else if (!e3dPackedFile_IsPacked(file->data, file->size)) {
        HeaderWords(file->data, file->size, false).Read(header);
    } else {
        // The start of the text, longer each time the header's words run past it.
        for (int32_t count = kFirstUnpack;;) {
            int32_t expanded = 0, whole = 0;
            uint8_t *text =
                e3dPackedFile_ExpandStart(file->data, file->size, count, &expanded, &whole, path);
            if (!text) {
                result = -1;
                break;
            }
            *header = {};
            const bool read = HeaderWords(text, expanded, expanded < whole).Read(header);
            free(text);
            if (read)
                break;
            count = count > whole / kUnpackGrowth ? whole : count * kUnpackGrowth;
        }
    }
    e3dMappedFile_Close(file);
    if (result == 1)
        NoteInvalid(header);
    return result;
}

// The header kept for path while its file's stamp is unchanged.
bool FindKept(const char *path, const e3dFileStamp &stamp, ge_SaveHeader *header, int32_t *result) {
    std::list<KeptHeader> &kept = Kept();
    for (auto k = kept.begin(); k != kept.end(); ++k) {
        if (k->path != path)
            continue;
        if (!(k->stamp == stamp)) {
            kept.erase(k);
            return false;
        }
        kept.splice(kept.begin(), kept, k);
        *header = k->header;
        *result = k->result;
        return true;
    }
    return false;
}

void Keep(const char *path, const e3dFileStamp &stamp, const ge_SaveHeader &header,
          int32_t result) {
    std::list<KeptHeader> &kept = Kept();
    kept.remove_if([path](const KeptHeader &k) { return k.path == path; });
    kept.push_front({path, stamp, header, result});
    if (kept.size() > kKeptHeaders)
        kept.pop_back();
}

} // namespace

const char *ge_SaveTextRefusal(const uint8_t *bytes, int64_t size, char *why, size_t whySize) {
    uint32_t announced = 0;
    const int64_t text = e3dPackedFile_AnnouncedSize(bytes, size, &announced) &&
                                 e3dPackedFile_IsPacked(bytes, size)
                             ? (int64_t)announced
                             : size;
    if (text <= GE_SAVE_TEXT_MAX)
        return nullptr;
    snprintf(why, whySize, "its text of %lld bytes is more than a saved game holds (%d at most)",
             (long long)text, GE_SAVE_TEXT_MAX);
    return why;
}

void ge_ForgetSaveHeaders() {
    std::lock_guard<std::mutex> lock(headerMutex);
    Kept().clear();
}

int32_t ge_ReadSaveHeader(const char *path, ge_SaveHeader *header, int32_t isText) {
    if (!header)
        return 0;
    *header = {};
    if (!path)
        return 0;
    if (isText) {
        HeaderWords(path, -1, false).Read(header);
        NoteInvalid(header);
        return 1;
    }
    e3dFileStamp stamp;
    int32_t result = -1;
    const bool stamped = e3dMappedFile_Stamp(path, &stamp);
    if (stamped) {
        {
            std::lock_guard<std::mutex> lock(headerMutex);
            if (FindKept(path, stamp, header, &result))
                return result;
        }
        result = ReadFileHeader(path, header);
    }
    std::lock_guard<std::mutex> lock(headerMutex);
    if (result < 0) {
        *header = {};
        snprintf(header->why, sizeof header->why, "%s", kDoesNotOpen);
        if (ReportedMissing().insert(path).second)
            osi_ErrorLog("e3d: Cant open %s file!", path);
        result = 0;
    } else {
        ReportedMissing().erase(path);
    }
    if (stamped)
        Keep(path, stamp, *header, result);
    return result;
}
