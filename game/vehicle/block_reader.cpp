// The shared block-reading loop.

#include "game/vehicle/block_reader.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/named_list.h"
#include "game/state/game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Feeds keyword-driven blocks from a borrowed stream or from a text it opens itself. A caller
// loops on Next, compares the token with Is, and reads the operands with the Read methods, which
// take the tokens that follow. A number that cannot be used does not stop the loop: the first one
// is noted with its keyword, and the caller asks RefusedNumber after the loop whether the block
// must fail.
ge_BlockReader::ge_BlockReader(const ge_BlockSource &source) : token_(1, 0) {
    if (source.stream) {
        stream_ = source.stream;
    } else if (source.text) {
        own_ = new e3dTokenStream;
        // If the text cannot be opened stream_ stays null, so Next reports an empty block, while
        // own_ is still freed by the destructor.
        if (own_->OpenString(source.text, -1))
            stream_ = own_;
    }
}

ge_BlockReader::~ge_BlockReader() {
    if (own_) {
        own_->Close();
        delete own_;
    }
}

int32_t ge_BlockReader::ReadInto(std::vector<char> &buffer) {
    // Sized from the stream each time: its owner may change the token limit between blocks.
    buffer.assign(size_t(stream_->TokenLimit()) + 1, 0);
    int32_t r = stream_->ReadToken(0, buffer.data());
    // An empty token matches no keyword, so nothing of a failed read is taken for one.
    if (r < 0)
        buffer[0] = 0;
    return r;
}

bool ge_BlockReader::Next() {
    if (!stream_)
        return false;
    for (;;) {
        if (ReadInto(token_) < 0)
            return false;
        // Counted before the brace tests, so "{" and "}" add to the progress too.
        if (ge_Game *game = ge_GameIfBuilt())
            game->progress += GE_BLOCK_TOKEN_PROGRESS;
        // Nesting is not counted: in "{ { A } B }" the loop gives A and stops at the first "}",
        // leaving the stream before B.
        if (strcmp(token_.data(), "}") == 0)
            return false;
        if (strcmp(token_.data(), "{") != 0)
            return true;
    }
}

bool ge_BlockReader::Is(const char *keyword) const { return ge_NameEquals(token_.data(), keyword); }

bool ge_BlockReader::ReadWord(char *out, size_t size) {
    std::vector<char> word;
    int32_t r = stream_ ? ReadInto(word) : int32_t(e3dTokenStream::TOKEN_END);
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return false;
    }
    if (size) {
        // With size 4, "Wheel" is stored as "Whe" and its zero. With size 0 nothing is written,
        // yet the token is consumed.
        size_t n = strnlen(word.data(), size - 1);
        memcpy(out, word.data(), n);
        out[n] = 0;
    }
    return true;
}

bool ge_BlockReader::ReadFloat(float *out) {
    const float limit = float(GE_BLOCK_NUMBER_LIMIT);
    return ReadFloat(out, -limit, limit);
}

int32_t ge_BlockReader::ReadNumber(std::vector<char> &number) {
    const int32_t r = ReadInto(number);
    // A token the stream cut at its limit goes on in the next token, which the block would
    // take for a keyword: the number is refused here, by its own key.
    if (r == e3dTokenStream::TOKEN_TOO_LONG || r == e3dTokenStream::TOKEN_STRING_TOO_LONG ||
        r - 1 > e3dTokenStream::NUMBER_CHARS) {
        char what[64];
        snprintf(what, sizeof what, "is a number too long to read (over %d characters)",
                 int(e3dTokenStream::NUMBER_CHARS));
        Refuse(what);
        return 0;
    }
    return r < 0 ? -1 : 1;
}

void ge_BlockReader::Refuse(const char *what) {
    if (!refusedKey_.empty())
        return;
    // Copied because the next call of Next overwrites token_. The buffer comes with its
    // terminating zero, so refusedKey_ is not empty even for an empty keyword.
    refusedKey_.assign(token_.begin(), token_.end());
    refusedWhat_ = what;
}

bool ge_BlockReader::ReadFloat(float *out, float min, float max) {
    if (!stream_)
        return false;
    float v = *out;
    if (!stream_->IsText()) {
        if (!stream_->ReadFloat(&v))
            return false;
    } else {
        std::vector<char> number;
        const int32_t r = ReadNumber(number);
        if (r <= 0)
            return r == 0;
        v = e3dTokenStream::FloatOfToken(number.data());
    }
    // Both limits are allowed values. A refused number still returns true, since its token was
    // consumed: with the range 0 to 10, -5 leaves *out alone and is only noted.
    if (std::isfinite(v) && v >= min && v <= max) {
        *out = v;
    } else {
        char what[64];
        snprintf(what, sizeof what, "%g is out of range", double(v));
        Refuse(what);
    }
    return true;
}

bool ge_BlockReader::ReadInt(int32_t *out) {
    if (!stream_)
        return false;
    if (!stream_->IsText())
        return stream_->ReadInt(out);
    std::vector<char> number;
    const int32_t r = ReadNumber(number);
    // Integers have no range check; only a token too long for a number is refused.
    if (r > 0)
        *out = e3dTokenStream::IntOfToken(number.data());
    return r >= 0;
}

bool ge_BlockReader::ReadFloats(float *out, int count) {
    const float limit = float(GE_BLOCK_NUMBER_LIMIT);
    return ReadFloats(out, count, -limit, limit);
}

bool ge_BlockReader::ReadFloats(float *out, int count, float min, float max) {
    bool all = true;
    // ReadFloat stands before && so that every operand is consumed even after a failure; otherwise
    // the remaining numbers would be read as keywords.
    for (int i = 0; i < count; ++i)
        all = ReadFloat(out + i, min, max) && all;
    return all;
}

bool ge_BlockReader::RefusedNumber(const char *kind, const char *name, const char *part,
                                   const char *partName) const {
    if (refusedKey_.empty())
        return false;
    char where[160] = "";
    if (part)
        snprintf(where, sizeof where, "%s %s%s", part, partName && partName[0] ? partName : "",
                 partName && partName[0] ? " " : "");
    osi_ErrorLog("%s %s: %s%s %s", kind ? kind : "", name ? name : "", where, refusedKey_.data(),
                 refusedWhat_.c_str());
    return true;
}
