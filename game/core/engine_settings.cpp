/*
 * Fills the engine settings from a stream of words, taken either from a file or from a string in
 * memory. One loop reads a word, matches it without regard to case, and either sets a switch
 * directly or reads one more word as the value. Values pass through helpers that leave the field
 * alone when they refuse the text, so earlier settings survive a bad entry. Defaults are therefore
 * to be set before reading, and when a keyword is repeated the last accepted value wins.
 */
#include "game/core/engine_settings.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

ge_EngineCfg *ge_EngineSettings = nullptr;

void ge_EngineCfg::SetDefaults() {
    // Has to come first, since it clears the whole struct, including the bytes after each string's
    // terminator.
    std::memset(this, 0, sizeof *this);
    std::strcpy(script, " ");
    std::strcpy(rundll, "renkor3d.dll");
    logs = 0;
    extralogs = 0;
    fps = 70.0f;
}

namespace {

// Reads the next token of a keyword's value. False (and a warning naming the keyword) when
// the file ends before one.
bool ReadValue(e3dTokenStream &stream, const char *source, const char *keyword, char *token) {
    // The value overwrites the keyword in the caller's buffer, which is why the keyword is passed
    // separately for the warning.
    if (stream.ReadToken(0, token) > 0)
        return true;
    osi_WarningLog("%s: \"%s\" without a value", source, keyword);
    return false;
}

// Copies a value into a fixed field, or leaves the field as it was when the value is too long.
void SetText(char *field, size_t size, const char *value, const char *source, const char *keyword) {
    size_t length = std::strlen(value);
    // The terminator needs a byte too: a field of 256 takes at most 255 characters.
    if (length >= size) {
        osi_WarningLog("%s: the value of \"%s\" is longer than %d characters; ignored", source,
                       keyword, (int)size - 1);
        return;
    }
    std::memcpy(field, value, length + 1);
}

// A frame rate: a finite number of 0 or more, read whole; anything else is refused.
bool ParseRate(const char *text, float *out) {
    char *end = nullptr;
    double value = std::strtod(text, &end);
    // "70" is accepted, while "70fps" is refused because end stops at the f. strtod also reads
    // "nan" and "inf", which isfinite rejects, and rates above 1000000 are refused as well.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e6)
        return false;
    *out = (float)value;
    return true;
}

} // namespace

void ge_EngineCfg::ge_ReadEngineCfg(const char *name, int32_t fromText) {
    if (!name)
        return;
    e3dTokenStream stream;
    bool opened = fromText ? stream.OpenString(name, -1) : stream.OpenRead(name);
    if (!opened)
        return;
    // With fromText set, name holds the settings themselves, so the log lines use a fixed label
    // instead.
    const char *source = fromText ? "engine settings" : name;
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (;;) {
        int32_t before = stream.Tell();
        int32_t result = stream.ReadToken(0, token);
        if (result == e3dTokenStream::TOKEN_TOO_LONG ||
            result == e3dTokenStream::TOKEN_STRING_TOO_LONG) {
            osi_WarningLog("%s: a word longer than %d characters; skipped", source,
                           stream.TokenLimit());
            // Going on only when the stream has moved keeps an overlong word from being read again
            // forever; otherwise control falls to the result test below.
            if (stream.Tell() > before)
                continue;
        }
        if (result <= 0)
            break;
        // Whatever follows this word is ignored.
        if (!strcasecmp(token, "end."))
            break;
        if (!strcasecmp(token, "rundll:")) {
            if (!ReadValue(stream, source, "rundll:", token))
                break;
            SetText(rundll, sizeof rundll, token, source, "rundll:");
        } else if (!strcasecmp(token, "script:")) {
            if (!ReadValue(stream, source, "script:", token))
                break;
            SetText(script, sizeof script, token, source, "script:");
        } else if (!strcasecmp(token, "logs")) {
            logs = 1;
        } else if (!strcasecmp(token, "nologs")) {
            logs = 0;
        } else if (!strcasecmp(token, "extralogs")) {
            extralogs = 1;
        } else if (!strcasecmp(token, "noextralogs")) {
            extralogs = 0;
        } else if (!strcasecmp(token, "fps:")) {
            if (!ReadValue(stream, source, "fps:", token))
                break;
            // ParseRate writes fps only on success, so a refused value keeps the previous rate.
            if (!ParseRate(token, &fps))
                osi_WarningLog("%s: \"fps:\" wants a number, not \"%s\"; ignored", source, token);
        } else {
            osi_WarningLog("%s: unknown word \"%s\" skipped", source, token);
        }
    }
    stream.Close();
}
