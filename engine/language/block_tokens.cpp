// The token reads the block readers share, and "userdata:" records.

#include "engine/language/block_tokens.h"

#include "engine/core/object_list.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

// ---- shared token reads ----

bool e3dBlockTokens::Next() {
    std::int32_t lastFailAt = -1;
    for (;;) {
        before = stream->Tell();
        sourceBefore = stream->source;
        std::int32_t result = stream->ReadToken(0, token.data());
        if (result > 0)
            return true;
        if (result == e3dTokenStream::TOKEN_END || stream->AtEnd())
            return false;
        // A token too long or an open comment: go on after it while the stream moves.
        std::int32_t at = stream->Tell();
        if (at == lastFailAt)
            return false;
        lastFailAt = at;
    }
}

bool e3dBlockTokens::IsBrace(char brace) const {
    return token[0] == brace && token[1] == '\0' && !(stream->flags & E3D_STREAM_IN_QUOTES);
}

bool e3dBlockTokens::Is(const char *word) const { return e3dName_Compare(token.data(), word) == 0; }

bool e3dBlockTokens::Floats(float *out, int count) {
    bool all = true;
    for (int i = 0; i < count; ++i)
        if (!stream->ReadFloat(&out[i]))
            all = false;
    return all;
}

void e3dBlockTokens::PutBack() {
    if (stream->source == sourceBefore)
        stream->SeekAbsolute(before);
}

// ---- "userdata:" records ----

namespace {

// The type string of every record read, so its text blocks can be freed with it.
std::unordered_map<const void *, std::string> &RecordTypes() {
    static std::unordered_map<const void *, std::string> types;
    return types;
}

} // namespace

void e3dUserRecord_Read(e3dTokenStream *stream, void **record) {
    e3dUserRecord_Free(*record);
    *record = nullptr;
    // The type string is peeked first; ReadRecord reads it again.
    e3dBlockTokens tokens(stream);
    std::string type;
    if (tokens.Next()) {
        type = tokens.token.data();
        tokens.PutBack();
        if (stream->source != tokens.sourceBefore || stream->Tell() != tokens.before)
            type.clear();
    }
    stream->ReadRecord(record);
    if (*record)
        RecordTypes()[*record] = type;
}

void e3dUserRecord_Free(void *record) {
    if (!record)
        return;
    auto found = RecordTypes().find(record);
    if (found != RecordTypes().end()) {
        // The natural layout of the record: four-byte numbers and pointer-sized texts.
        std::size_t offset = 0;
        for (char c : found->second) {
            bool text = c == 'S' || c == 's';
            if (!text && c != 'F' && c != 'f' && c != 'I' && c != 'i')
                break;
            std::size_t size = text ? sizeof(char *) : 4;
            offset = (offset + size - 1) / size * size;
            if (text) {
                char *block;
                std::memcpy(&block, static_cast<char *>(record) + offset, sizeof block);
                std::free(block);
            }
            offset += size;
        }
        RecordTypes().erase(found);
    }
    std::free(record);
}
