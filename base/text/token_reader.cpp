/*
 * Reads tokens, keywords, numbers and typed records from an e3dTokenStream. The scanning calls
 * work on a small source interface (AtEnd, Get, Unget), and WithSource picks at each call whether
 * that goes straight to the cursor or through the stream's operations. Number readers take a token
 * from a text stream and four raw bytes from a binary one; the clamped and array forms build on
 * the single-value readers. A positive token result is the token's length plus one, so lengths are
 * tested as r - 1.
 */
#include "base/text/token_reader.h"

#include "base/text/token_reader_local.h"
#include "base/text/token_scan_local.h"
#include "base/text/token_stream.h"

#include <strings.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Mapped and memory sources are read straight from the active source's cursor, which is
// what their read operation does; this keeps the per-byte cost down.
struct CursorSource {
    // Points at the stream's own source, so each cursor move takes effect in the stream at once
    // and nothing has to be written back after a scan.
    e3dStreamSource *src;
    bool AtEnd() const { return src->cursor >= src->base + src->size; }
    // Has no bounds check: AtEnd must have returned false first.
    unsigned char Get() { return *src->cursor++; }
    void Unget() {
        // At the first byte there is nothing to step back over, so the cursor stays at base.
        if (src->cursor > src->base)
            --src->cursor;
    }
};

// Any other stream goes through its operations.
struct OpSource {
    e3dTokenStream *s;
    bool AtEnd() { return s->AtEnd(); }
    unsigned char Get() {
        // Starts at 0 so that a Read that stores nothing yields a zero byte rather than an
        // indeterminate one.
        unsigned char c = 0;
        s->Read(&c, 1);
        return c;
    }
    void Unget() { s->SeekRelative(-1); }
};

bool ReadsByCursor(const e3dTokenStream &s) {
    e3dStreamMode m = s.Mode();
    return (m == E3D_MODE_MAPPED || m == E3D_MODE_MEMORY) && s.source;
}

// fn is instantiated once for each source type, so it must take its source as auto & and return
// the same type for both.
template <class Fn> auto WithSource(e3dTokenStream &s, Fn fn) {
    if (ReadsByCursor(s)) {
        CursorSource src{s.source};
        return fn(src);
    }
    OpSource src{&s};
    return fn(src);
}

constexpr int32_t kNumberChars = e3dTokenStream::NUMBER_CHARS;
constexpr int32_t kRecordValueChars = 1023;

} // namespace

int32_t e3dTokenStream::ReadRawToken(uint8_t lineMode, char *out) {
    token_scan::Options opt{(flags & E3D_STREAM_COMMENTS) != 0, (flags & E3D_STREAM_ESCAPES) != 0,
                            false};
    bool inQuote = false;
    int32_t r = WithSource(*this, [&](auto &src) {
        return token_scan::ReadRawToken(src, lineMode != 0, out, TokenLimit(), opt, eolPending,
                                        inQuote);
    });
    // Set or cleared on every call, so the flag describes only the token read last.
    if (inQuote)
        flags |= E3D_STREAM_IN_QUOTES;
    else
        flags &= ~uint32_t(E3D_STREAM_IN_QUOTES);
    return r;
}

bool e3dTokenStream::SkipPast(uint8_t stopAtLf, const char *terminator) {
    return WithSource(*this, [&](auto &src) {
        return token_scan::SkipPast(src, stopAtLf != 0, terminator ? terminator : "");
    });
}

bool e3dTokenStream::ReadUntil(char *out, int32_t outSize, char terminator) {
    return WithSource(*this, [&](auto &src) {
        return token_scan::ReadUntil(src, out, outSize, [terminator](auto &, unsigned char c) {
            // c is unsigned, so a terminator above 127 held in a signed char would compare as
            // negative and never match without the cast.
            return c == static_cast<unsigned char>(terminator);
        });
    });
}

bool e3dTokenStream::ReadLine(char *out, int32_t outSize) {
    return WithSource(*this, [&](auto &src) {
        return token_scan::ReadUntil(src, out, outSize, [](auto &s, unsigned char c) {
            if (c == '\r' && !s.AtEnd())
                s.Get(); // the LF of a CR LF pair
            return c == '\n' || c == '\r';
        });
    });
}

int32_t e3dTokenStream::ReadKeyword(char *out, ...) {
    // Reading comes before va_start, so this early return owes no va_end.
    if (ReadToken(0, out) < 0)
        return -1;
    va_list ap;
    va_start(ap, out);
    int32_t r = token_read::MatchKeyword(out, ap);
    va_end(ap);
    return r;
}

int32_t e3dTokenStream::ReadKeywordEx(uint8_t lineMode, char *out, ...) {
    if (ReadToken(lineMode, out) < 0)
        return -1;
    va_list ap;
    va_start(ap, out);
    int32_t r = token_read::MatchKeyword(out, ap);
    va_end(ap);
    return r;
}

namespace {

// One number token into buf; false for no token or one over 255 characters.
bool ReadNumberToken(e3dTokenStream &s, uint8_t lineMode, char *buf) {
    int32_t r = s.ReadToken(lineMode, buf);
    // A result of 256 is a token of 255 characters and passes; 257 is refused. The length is
    // tested after the token is stored, so buf must have room for the stream's whole token limit.
    return r > 0 && r - 1 <= kNumberChars;
}

bool ReadRaw32(e3dTokenStream &s, uint32_t *out) {
    uint8_t b[4];
    // Assembled low byte first whatever the host's byte order: 01 02 00 00 gives 513. When Read
    // fails, *out keeps its value.
    if (s.Read(b, 4))
        *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadInt32(e3dTokenStream &s, uint32_t *out, uint8_t lineMode) {
    if (!s.IsText())
        return ReadRaw32(s, out);
    token_read::TokenBuffer buf(s.TokenLimit());
    if (!ReadNumberToken(s, lineMode, buf.Data()))
        return false;
    *out = static_cast<uint32_t>(e3dTokenStream::IntOfToken(buf.Data()));
    return true;
}

bool ReadRawFloat(e3dTokenStream &s, float *out) {
    uint32_t bits;
    uint8_t b[4];
    if (s.Read(b, 4)) {
        bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        memcpy(out, &bits, sizeof bits);
    }
    return true;
}

} // namespace

bool e3dTokenStream::ReadInt(int32_t *out, uint8_t lineMode) {
    // Seeded with the caller's value, so a failed read writes the same number back; *out must
    // therefore be initialised.
    uint32_t v = static_cast<uint32_t>(*out);
    bool ok = ReadInt32(*this, &v, lineMode);
    *out = static_cast<int32_t>(v);
    return ok;
}

bool e3dTokenStream::ReadUInt(uint32_t *out, uint8_t lineMode) {
    return ReadInt32(*this, out, lineMode);
}

bool e3dTokenStream::ReadFloat(float *out, uint8_t lineMode) {
    if (!IsText())
        return ReadRawFloat(*this, out);
    token_read::TokenBuffer buf(TokenLimit());
    char *t = buf.Data();
    if (!ReadNumberToken(*this, lineMode, t))
        return false;
    *out = FloatOfToken(t);
    return true;
}

int32_t e3dTokenStream::IntOfToken(const char *token) {
    uint32_t v = 0; // a token that is no number reads as 0
    token_read::ParseIntToken(token, &v);
    return static_cast<int32_t>(v);
}

// Strips suffixes from the end and scales what is left: "50%" gives 0.5, "5%%" gives 0.005 and
// "51c" gives 0.2. A 'c' found after stripping '%' replaces the percent factor instead of
// multiplying it.
float e3dTokenStream::FloatOfToken(const char *token) {
    float factor = 1.0f;
    std::string t(token);
    if (!t.empty() && t.back() == '%') {
        t.pop_back();
        factor = 0.01f;
        if (!t.empty() && t.back() == '%') {
            t.pop_back();
            factor = 0.001f;
        }
    }
    if (!t.empty() && t.back() == 'c') {
        t.pop_back();
        factor = 1.0f / 255.0f;
    }
    double d = 0.0; // a token that is no number, or a bare suffix, reads as 0
    token_read::ParseDecimal(t.c_str(), &d);
    return static_cast<float>(d) * factor;
}

bool e3dTokenStream::ReadFloatScaled(float *out, float divisor, uint8_t lineMode) {
    if (!IsText()) {
        // A failed raw read leaves this 0, so the result is then 0 divided by divisor.
        float v = 0.0f;
        ReadRawFloat(*this, &v);
        *out = v / divisor;
        return true;
    }
    token_read::TokenBuffer buf(TokenLimit());
    if (!ReadNumberToken(*this, lineMode, buf.Data()))
        return false;
    double d = 0.0;
    // Parses the token directly, without the '%' and 'c' handling of FloatOfToken: "3" with
    // divisor 2 gives 1.5.
    token_read::ParseDecimal(buf.Data(), &d);
    *out = static_cast<float>(d) / divisor;
    return true;
}

bool e3dTokenStream::ReadIntClamped(int32_t *out, int32_t min, int32_t max, uint8_t lineMode) {
    bool ok = ReadInt(out, lineMode);
    // Runs after a failed read too, so the old value is still brought into range while false is
    // returned.
    token_read::Clamp(out, min, max);
    return ok;
}

bool e3dTokenStream::ReadUIntClamped(uint32_t *out, uint32_t min, uint32_t max, uint8_t lineMode) {
    bool ok = ReadUInt(out, lineMode);
    token_read::Clamp(out, min, max);
    return ok;
}

bool e3dTokenStream::ReadFloatClamped(float *out, float min, float max, uint8_t lineMode) {
    bool ok = ReadFloat(out, lineMode);
    token_read::Clamp(out, min, max);
    return ok;
}

bool e3dTokenStream::ReadIntArray(int32_t *out, int32_t count, uint8_t lineMode) {
    // Results are not checked: in text, an element whose token cannot be read keeps its old value
    // and the loop goes on.
    for (int32_t i = 0; i < count; ++i)
        ReadInt(&out[i], lineMode);
    return true;
}

bool e3dTokenStream::ReadUIntArray(uint32_t *out, int32_t count, uint8_t lineMode) {
    for (int32_t i = 0; i < count; ++i)
        ReadUInt(&out[i], lineMode);
    return true;
}

bool e3dTokenStream::ReadFloatArray(float *out, int32_t count, uint8_t lineMode) {
    for (int32_t i = 0; i < count; ++i)
        ReadFloat(&out[i], lineMode);
    return true;
}

bool e3dTokenStream::ReadIntArrayClamped(int32_t *out, int32_t count, int32_t min, int32_t max,
                                         uint8_t lineMode) {
    // Stops at the first failure; that element has already been clamped, and later ones are
    // untouched.
    for (int32_t i = 0; i < count; ++i)
        if (!ReadIntClamped(&out[i], min, max, lineMode))
            return false;
    return true;
}

bool e3dTokenStream::ReadUIntArrayClamped(uint32_t *out, int32_t count, uint32_t min, uint32_t max,
                                          uint8_t lineMode) {
    for (int32_t i = 0; i < count; ++i)
        if (!ReadUIntClamped(&out[i], min, max, lineMode))
            return false;
    return true;
}

bool e3dTokenStream::ReadFloatArrayClamped(float *out, int32_t count, float min, float max,
                                           uint8_t lineMode) {
    for (int32_t i = 0; i < count; ++i)
        if (!ReadFloatClamped(&out[i], min, max, lineMode))
            return false;
    return true;
}

// The first token names the type, and filler receives the following tokens one by one. False is
// returned only when that first token is missing or refused by Begin.
bool e3dTokenStream::ReadRecord(void **record, int32_t) {
    token_read::TokenBuffer buf(TokenLimit());
    char *t = buf.Data();
    token_read::RecordFiller filler;
    if (ReadToken(0, t) < 0 || !filler.Begin(t, record))
        return false;
    for (;;) {
        int32_t r = ReadToken(0, t);
        // End of input and a value over 1023 characters end the record just as "}" does, keeping
        // what was fed so far.
        if (r < 0 || r - 1 > kRecordValueChars || strcasecmp(t, "}") == 0)
            return true;
        // An opening brace is skipped wherever it appears, so it never reaches the filler as a
        // value.
        if (strcmp(t, "{") != 0)
            filler.Feed(t);
    }
}

const char *e3dFirstToken(const char *text) {
    // The returned pointer refers to this buffer, so the next call overwrites the token and
    // callers must copy what they keep.
    static char buf[2048];
    if (!text || !*text)
        return nullptr;
    e3dTokenStream s;
    s.OpenString(text, static_cast<int32_t>(strlen(text)) + 1);
    int32_t r = s.ReadToken(0, buf);
    s.Close();
    // The text's terminating zero is part of the source; alone it is no token.
    return r > 1 && buf[0] ? buf : nullptr;
}
