// Token reading of the character-side block readers.

#include "game/people/character_block_tokens.h"

#include "base/core/osi_log.h"

#include <cstring>

// Checks bare words and reads single tokens or numbers from a borrowed stream, turning each failed
// read into one log line and a false result, so a caller can stop without logging again.
bool ge_IsBareWord(const e3dTokenStream &stream, const char *token, const char *word) {
    return (stream.flags & E3D_STREAM_IN_QUOTES) == 0 && strcmp(token, word) == 0;
}

bool ge_BlockTokens::Token() {
    const int32_t r = stream_.ReadToken(0, token_);
    // Zero counts as success here; only a negative result is logged, with its code.
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return false;
    }
    return true;
}

bool ge_BlockTokens::Int(int32_t *out) {
    if (!stream_.ReadInt(out)) {
        osi_ErrorLog("Errore nel parsing %d", -1);
        return false;
    }
    return true;
}

bool ge_BlockTokens::Float(float *out) {
    if (!stream_.ReadFloat(out)) {
        osi_ErrorLog("Errore nel parsing %d", -1);
        return false;
    }
    return true;
}
