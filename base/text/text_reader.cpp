/*
 * Reads tokens, numbers and raw bytes from one process-wide source: a mapped file, a stdio file or
 * a string held by the caller. Token reading reaches the source through three functions in the
 * shared state (read, unread, at end), which OpSource hands to the scanner; the number, keyword,
 * record and pattern readers are built on those tokens. The byte-level calls choose between string
 * and stream themselves. Opening a file for reading stacks the stream before it and closing brings
 * that back, while SetString moves the three functions to the string until E3D_TR_RESET returns
 * them to the stream.
 */
#include "base/text/text_reader.h"

#include "base/core/path.h"
#include "base/files/lzhuf.h"
#include "base/files/mapped_file.h"
#include "base/text/text_reader_local.h"
#include "base/text/token_reader_local.h"
#include "base/text/token_scan_local.h"
#include "base/text/token_stream.h"
#include "base/text/wildcard.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace text_reader {

namespace {

State state = {nullptr,
               nullptr,
               0,
               0,
               StreamRead,
               StreamUnread,
               StreamAtEnd,
               nullptr,
               0,
               0,
               E3D_TR_DEFAULT_MAX_TOKEN,
               1,
               1,
               1,
               1,
               0,
               0};

constexpr int32_t kStackBlock = 16;

void Push(e3dTextReaderStream *s) {
    State &g = state;
    if (g.stackCount == g.stackCapacity) {
        int32_t cap = g.stackCapacity + kStackBlock;
        void *bigger = realloc(g.stack, sizeof(*g.stack) * static_cast<size_t>(cap));
        if (!bigger)
            return;
        g.stack = static_cast<e3dTextReaderStream **>(bigger);
        g.stackCapacity = cap;
    }
    // The entry may be null: the first file opened stacks the empty state, which its Close then
    // restores.
    g.stack[g.stackCount++] = s;
}

int32_t Remaining() {
    State &g = state;
    if (InStringMode())
        return g.textPos < g.textSize ? g.textSize - g.textPos : 0;
    e3dTextReaderStream *s = g.current;
    if (s && s->isMapped)
        return static_cast<int32_t>(s->data + s->size - s->cursor);
    return 0;
}

} // namespace

State &S() { return state; }

// The end gives 0, the same as a zero byte; StreamAtEnd tells the two apart. The cursor does not
// move at the end, so StreamUnread should follow only a read that delivered a character: in "ab"
// at position 2 a read gives 0, and an unread would step back over 'b'.
int StreamRead() {
    e3dTextReaderStream *s = state.current;
    if (!s)
        return 0;
    if (s->isMapped)
        return s->cursor < s->data + s->size ? *s->cursor++ : 0;
    int c = s->file ? fgetc(s->file) : EOF;
    return c == EOF ? 0 : c;
}

void StreamUnread() {
    e3dTextReaderStream *s = state.current;
    if (!s)
        return;
    if (s->isMapped) {
        if (s->cursor > s->data)
            --s->cursor;
    } else if (s->file) {
        fseek(s->file, -1, SEEK_CUR);
    }
}

bool StreamAtEnd() {
    e3dTextReaderStream *s = state.current;
    if (!s)
        return true;
    if (s->isMapped)
        return s->cursor >= s->data + s->size;
    if (!s->file)
        return true;
    // stdio knows the end of a file only after a read has failed, so one character is read and put
    // back.
    int c = fgetc(s->file);
    if (c == EOF)
        return true;
    ungetc(c, s->file);
    return false;
}

int StringRead() {
    State &g = state;
    // The cast keeps characters above 127 positive, as fgetc and the mapped bytes are.
    return g.textPos < g.textSize ? static_cast<unsigned char>(g.text[g.textPos++]) : 0;
}

void StringUnread() {
    if (state.textPos > 0)
        --state.textPos;
}

bool StringAtEnd() { return state.textPos >= state.textSize; }

} // namespace text_reader

using text_reader::S;

namespace {

// The scanner's view of the reader's operations.
struct OpSource {
    text_reader::State &g;
    // A missing function counts as the end, which stops the scanner instead of calling null.
    bool AtEnd() { return !g.atEnd || g.atEnd(); }
    unsigned char Get() { return g.read ? static_cast<unsigned char>(g.read()) : 0; }
    void Unget() {
        if (g.unread)
            g.unread();
    }
};

char dumpDirectory[1024];
constexpr int32_t kShortTokenChars = 255; // number tokens and pattern words

// One number token; false for none or one over 255 characters. With numbers off the
// caller succeeds without reading.
bool NumberToken(uint8_t lineMode, token_read::TokenBuffer &buf) {
    // The result is taken as the length plus one: 256 stands for 255 characters and passes, 257
    // fails. The overlong token has been consumed by then.
    int32_t r = e3dTextReader_ReadToken(lineMode, buf.Data());
    return r > 0 && r - 1 <= kShortTokenChars;
}

// "%x": an optional sign and "0x" prefix before the hexadecimal digits.
bool ScanHex(const char *t, uint32_t *out) {
    bool negative = false;
    if (*t == '+' || *t == '-')
        negative = *t++ == '-';
    if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && token_read::ParseHex(t + 2, out)) {
    } else if (!token_read::ParseHex(t, out)) {
        return false;
    }
    // 16 becomes 4294967280, whose bits are -16 when ReadInt turns the result into an int32_t.
    if (negative)
        *out = 0u - *out;
    return true;
}

// False means that no usable token came. A token that is not a number still returns true and
// leaves *out as it was, so the caller's value acts as the default.
bool ReadInteger(uint32_t *out, uint8_t lineMode) {
    if (!S().numbersOn)
        return true;
    token_read::TokenBuffer buf(S().maxToken);
    if (!NumberToken(lineMode, buf))
        return false;
    const char *t = buf.Data();
    uint32_t v;
    // "0x1F" goes to ScanHex because of its second character and gives 31; "12" goes to
    // ParseUnsigned. The test of t[0] keeps an empty token from being read past its terminator.
    bool ok = (t[0] && (t[1] == 'x' || t[1] == 'X')) ? ScanHex(t, &v)
                                                     : token_read::ParseUnsigned(t, &v);
    if (ok)
        *out = v;
    return true;
}

} // namespace

e3dTextReaderStream *e3dTextReader_Open(const char *fileName) {
    if (!fileName)
        return nullptr;
    e3dMappedFile *mapped = e3dMappedFile_Open(fileName);
    if (!mapped)
        return nullptr;
    auto *s = static_cast<e3dTextReaderStream *>(calloc(1, sizeof(e3dTextReaderStream)));
    if (!s) {
        e3dMappedFile_Close(mapped);
        return nullptr;
    }
    s->mapped = mapped;
    s->data = s->cursor = mapped->data;
    s->size = mapped->size;
    s->isMapped = 1;
    text_reader::Push(S().current);
    S().current = s;
    text_reader::StartSource();
    e3dTextReader_DumpFile(fileName);
    return s;
}

void e3dTextReader_Close(e3dTextReaderStream *stream) {
    if (!stream)
        return;
    if (stream->mapped)
        e3dMappedFile_Close(stream->mapped);
    if (stream->file)
        fclose(stream->file);
    free(stream);
    text_reader::State &g = S();
    // Pops whichever stream was closed, so nested files are closed innermost first. After opening
    // A and then B the stack holds null and A: closing B makes A current, closing A leaves none.
    g.current = g.stackCount > 0 ? g.stack[--g.stackCount] : nullptr;
}

e3dTextReaderStream *e3dTextReader_OpenWrite(const char *fileName) {
    if (!fileName)
        return nullptr;
    FILE *f = fopen(e3dPath_LocateFile(fileName).c_str(), "wb");
    if (!f)
        return nullptr;
    auto *s = static_cast<e3dTextReaderStream *>(calloc(1, sizeof(e3dTextReaderStream)));
    if (!s) {
        fclose(f);
        return nullptr;
    }
    s->file = f;
    S().current = s;
    return s;
}

// The stack is left alone. Each stream keeps its own position, so switching back goes on where it
// stopped.
void e3dTextReader_SetCurrent(e3dTextReaderStream *stream) { S().current = stream; }
e3dTextReaderStream *e3dTextReader_GetCurrent() { return S().current; }

void e3dTextReader_SetString(const char *text, int32_t length) {
    text_reader::State &g = S();
    // The text is not copied and must outlive the reading. Null or a length below 1 gives a source
    // that is at its end from the start.
    g.text = text;
    g.textPos = 0;
    g.textSize = text && length > 0 ? length : 0;
    g.read = text_reader::StringRead;
    g.unread = text_reader::StringUnread;
    g.atEnd = text_reader::StringAtEnd;
    text_reader::StartSource();
}

void e3dTextReader_SetMaxToken(int32_t option, int32_t value) {
    if (option == E3D_TR_MAX_TOKEN)
        S().maxToken = value;
}

void e3dTextReader_SetOption(int32_t option, uintptr_t value) {
    text_reader::State &g = S();
    switch (option) {
    case E3D_TR_COMMENTS_ON:
        g.commentsOn = 1;
        break;
    case E3D_TR_SET_READ:
        g.read = reinterpret_cast<e3dTextReader_ReadFn>(value);
        break;
    case E3D_TR_SET_UNREAD:
        g.unread = reinterpret_cast<e3dTextReader_UnreadFn>(value);
        break;
    case E3D_TR_SET_AT_END:
        g.atEnd = reinterpret_cast<e3dTextReader_AtEndFn>(value);
        break;
    case E3D_TR_NUMBERS_OFF:
        g.numbersOn = 0;
        break;
    case E3D_TR_NUMBERS_ON:
        g.numbersOn = 1;
        break;
    // macrosOn, the token limit, the current stream and the stack are not part of a reset;
    // functions set by a caller are dropped.
    case E3D_TR_RESET:
        g.numbersOn = 1;
        g.commentsOn = 1;
        g.read = text_reader::StreamRead;
        g.unread = text_reader::StreamUnread;
        g.atEnd = text_reader::StreamAtEnd;
        g.escapesOn = 1;
        break;
    case E3D_TR_ESCAPES_ON:
        g.escapesOn = 1;
        break;
    case E3D_TR_ESCAPES_OFF:
        g.escapesOn = 0;
        break;
    case E3D_TR_MACROS_ON:
        g.macrosOn = 1;
        break;
    case E3D_TR_MACROS_OFF:
        g.macrosOn = 0;
        break;
    default:
        break;
    }
}

// Goes past g.read, so a function set with E3D_TR_SET_READ is not asked here: whatever is not the
// string is read from the stream.
int e3dTextReader_ReadChar() {
    if (text_reader::InStringMode())
        return text_reader::StringRead();
    return text_reader::StreamRead();
}

int32_t e3dTextReader_Tell() {
    text_reader::State &g = S();
    if (text_reader::InStringMode())
        return g.textPos;
    e3dTextReaderStream *s = g.current;
    if (!s)
        return 0;
    if (s->isMapped)
        return static_cast<int32_t>(s->cursor - s->data);
    return s->file ? static_cast<int32_t>(ftell(s->file)) : 0;
}

void e3dTextReader_Seek(int32_t position) {
    text_reader::State &g = S();
    if (text_reader::InStringMode()) {
        // Positions out of range are clamped: with 100 characters, 150 becomes 100, which is the
        // end, and -5 becomes 0.
        g.textPos = position < 0 ? 0 : position > g.textSize ? g.textSize : position;
        return;
    }
    e3dTextReaderStream *s = g.current;
    if (!s)
        return;
    if (s->isMapped)
        s->cursor = s->data + (position < 0 ? 0 : position > s->size ? s->size : position);
    else if (s->file)
        fseek(s->file, position, SEEK_SET);
}

void e3dTextReader_Skip(int32_t delta) { e3dTextReader_Seek(e3dTextReader_Tell() + delta); }

bool e3dTextReader_Read(void *dst, int32_t count) {
    text_reader::State &g = S();
    if (count < 0)
        return false;
    if (text_reader::InStringMode() || (g.current && g.current->isMapped)) {
        // All or nothing: with too few bytes left, dst and the position stay untouched.
        if (text_reader::Remaining() < count)
            return false;
        const char *from = text_reader::InStringMode()
                               ? g.text + g.textPos
                               : reinterpret_cast<const char *>(g.current->cursor);
        memcpy(dst, from, static_cast<size_t>(count));
        e3dTextReader_Skip(count);
        return true;
    }
    // Unlike the memory case, fread may have filled part of dst and moved the position before this
    // fails.
    return g.current && g.current->file &&
           fread(dst, 1, static_cast<size_t>(count), g.current->file) == static_cast<size_t>(count);
}

bool e3dTextReader_ReadPacked(void *dst, int32_t unpackedSize, int32_t packedSize) {
    text_reader::State &g = S();
    if (packedSize < 0)
        return false;
    std::vector<uint8_t> fileBytes;
    const uint8_t *packed;
    if (text_reader::InStringMode() || (g.current && g.current->isMapped)) {
        if (text_reader::Remaining() < packedSize)
            return false;
        packed = text_reader::InStringMode() ? reinterpret_cast<const uint8_t *>(g.text + g.textPos)
                                             : g.current->cursor;
    } else {
        int32_t here = e3dTextReader_Tell();
        fileBytes.resize(static_cast<size_t>(packedSize));
        if (!e3dTextReader_Read(fileBytes.data(), packedSize))
            return false;
        // Back to the start of the packed data, so that the skip at the end serves all three
        // sources and a failed decode leaves the position where it was.
        e3dTextReader_Seek(here);
        packed = fileBytes.data();
    }
    if (!e3dLzhuf_Decode(packed, packedSize, dst, unpackedSize))
        return false;
    e3dTextReader_Skip(packedSize);
    return true;
}

bool e3dTextReader_AtEnd() {
    if (text_reader::InStringMode())
        return text_reader::StringAtEnd();
    return text_reader::StreamAtEnd();
}

bool e3dTextReader_WriteChar(int c) {
    e3dTextReaderStream *s = S().current;
    return s && s->file && fputc(c, s->file) != EOF;
}

bool e3dTextReader_Write(const void *src, int32_t count) {
    e3dTextReaderStream *s = S().current;
    return s && s->file && count >= 0 &&
           fwrite(src, 1, static_cast<size_t>(count), s->file) == static_cast<size_t>(count);
}

bool e3dTextReader_Printf(const char *fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    // A va_list can be walked once; the copy serves the second pass. For "%d" with 12345 the first
    // pass gives n = 5, the buffer takes 6 characters and 5 are written, without the terminator.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    bool ok = false;
    if (n >= 0) {
        std::vector<char> text(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), fmt, again);
        ok = e3dTextReader_Write(text.data(), n);
    }
    va_end(again);
    return ok;
}

int32_t e3dTextReader_ReadRawToken(uint8_t lineMode, char *out) {
    text_reader::State &g = S();
    token_scan::Options opt{g.commentsOn != 0, g.escapesOn != 0, true};
    OpSource src{g};
    bool inQuote = false;
    return token_scan::ReadRawToken(src, lineMode != 0, out, g.maxToken, opt, g.eolPending,
                                    inQuote);
}

bool e3dTextReader_SkipPast(uint8_t stopAtLf, const char *terminator) {
    OpSource src{S()};
    return token_scan::SkipPast(src, stopAtLf != 0, terminator ? terminator : "");
}

bool e3dTextReader_ReadUntil(char *out, int32_t outSize, char terminator) {
    OpSource src{S()};
    return token_scan::ReadUntil(src, out, outSize, [terminator](OpSource &, unsigned char c) {
        // Both sides are unsigned: a plain char of 0xFF could be -1 and would not equal 255.
        return c == static_cast<unsigned char>(terminator);
    });
}

int32_t e3dTextReader_ReadKeyword(char *out, ...) {
    // -1 here means that the read itself failed; otherwise the result is MatchKeyword's over the
    // words passed after out.
    if (e3dTextReader_ReadToken(0, out) < 0)
        return -1;
    va_list ap;
    va_start(ap, out);
    int32_t r = token_read::MatchKeyword(out, ap);
    va_end(ap);
    return r;
}

int32_t e3dTextReader_ReadKeywordEx(uint8_t lineMode, char *out, ...) {
    if (e3dTextReader_ReadToken(lineMode, out) < 0)
        return -1;
    va_list ap;
    va_start(ap, out);
    int32_t r = token_read::MatchKeyword(out, ap);
    va_end(ap);
    return r;
}

bool e3dTextReader_ReadInt(int32_t *out, uint8_t lineMode) {
    // Seeded with the old value, since ReadInteger may leave it unwritten; *out therefore has to
    // be initialised even when a number is expected.
    uint32_t v = static_cast<uint32_t>(*out);
    bool ok = ReadInteger(&v, lineMode);
    *out = static_cast<int32_t>(v);
    return ok;
}

bool e3dTextReader_ReadUInt(uint32_t *out, uint8_t lineMode) { return ReadInteger(out, lineMode); }

bool e3dTextReader_ReadFloat(float *out, uint8_t lineMode) {
    if (!S().numbersOn)
        return true;
    token_read::TokenBuffer buf(S().maxToken);
    if (!NumberToken(lineMode, buf))
        return false;
    double d;
    if (token_read::ParseDecimal(buf.Data(), &d))
        *out = static_cast<float>(d);
    return true;
}

bool e3dTextReader_ReadIntClamped(int32_t *out, int32_t min, int32_t max, uint8_t lineMode) {
    bool ok = e3dTextReader_ReadInt(out, lineMode);
    // Runs after a failed read too, so a default is brought into range: limits 0 and 10 with 20 in
    // *out and no token left give false and 10.
    token_read::Clamp(out, min, max);
    return ok;
}

bool e3dTextReader_ReadUIntClamped(uint32_t *out, uint32_t min, uint32_t max, uint8_t lineMode) {
    bool ok = e3dTextReader_ReadUInt(out, lineMode);
    token_read::Clamp(out, min, max);
    return ok;
}

bool e3dTextReader_ReadFloatClamped(float *out, float min, float max, uint8_t lineMode) {
    bool ok = e3dTextReader_ReadFloat(out, lineMode);
    token_read::Clamp(out, min, max);
    return ok;
}

namespace {

template <class T, class Fn> bool ReadEach(T *out, int32_t count, Fn read) {
    // Stops at the first failure: elements before it have been read, those after it are untouched.
    // A count of 0 or less succeeds without reading.
    for (int32_t i = 0; i < count; ++i)
        if (!read(&out[i]))
            return false;
    return true;
}

} // namespace

bool e3dTextReader_ReadIntArray(int32_t *out, int32_t count, uint8_t lineMode) {
    return ReadEach(out, count, [=](int32_t *v) { return e3dTextReader_ReadInt(v, lineMode); });
}

bool e3dTextReader_ReadUIntArray(uint32_t *out, int32_t count, uint8_t lineMode) {
    return ReadEach(out, count, [=](uint32_t *v) { return e3dTextReader_ReadUInt(v, lineMode); });
}

bool e3dTextReader_ReadFloatArray(float *out, int32_t count, uint8_t lineMode) {
    return ReadEach(out, count, [=](float *v) { return e3dTextReader_ReadFloat(v, lineMode); });
}

bool e3dTextReader_ReadIntArrayClamped(int32_t *out, int32_t count, int32_t min, int32_t max,
                                       uint8_t lineMode) {
    return ReadEach(out, count, [=](int32_t *v) {
        return e3dTextReader_ReadIntClamped(v, min, max, lineMode);
    });
}

bool e3dTextReader_ReadUIntArrayClamped(uint32_t *out, int32_t count, uint32_t min, uint32_t max,
                                        uint8_t lineMode) {
    return ReadEach(out, count, [=](uint32_t *v) {
        return e3dTextReader_ReadUIntClamped(v, min, max, lineMode);
    });
}

bool e3dTextReader_ReadFloatArrayClamped(float *out, int32_t count, float min, float max,
                                         uint8_t lineMode) {
    return ReadEach(out, count, [=](float *v) {
        return e3dTextReader_ReadFloatClamped(v, min, max, lineMode);
    });
}

const char *e3dTextReader_FirstToken(const char *text) {
    // One buffer for all calls: the result lasts until the next call, and a token is cut to 511
    // characters.
    static char buf[512];
    if (!text || !*text)
        return nullptr;
    text_reader::State &g = S();
    // The caller may be in the middle of a string, so its source functions, text and position are
    // kept here and put back as soon as the token is read.
    text_reader::State saved = g;
    e3dTextReader_SetString(text, static_cast<int32_t>(strlen(text)));
    token_read::TokenBuffer tok(g.maxToken);
    int32_t r = e3dTextReader_ReadToken(0, tok.Data());
    g.read = saved.read;
    g.unread = saved.unread;
    g.atEnd = saved.atEnd;
    g.text = saved.text;
    g.textPos = saved.textPos;
    g.textSize = saved.textSize;
    if (r <= 1)
        return nullptr;
    snprintf(buf, sizeof buf, "%s", tok.Data());
    return buf;
}

int32_t e3dTextReader_ReadRecord(e3dTextReaderStream *stream, void **record) {
    token_read::TokenBuffer buf(S().maxToken);
    char *t = buf.Data();
    token_read::RecordFiller filler;
    if (e3dTextReader_ReadToken(0, t) < 0 || !filler.Begin(t, record))
        return 0;
    // The opening token still came from the source in force at the call; the body is read with
    // stream as the current one, and it stays current afterwards.
    e3dTextReader_SetCurrent(stream);
    std::string last;
    for (;;) {
        int32_t r = e3dTextReader_ReadToken(0, t);
        if (r < 0) {
            osi_ErrorLog("Error %d Parsing in a Loader %s", r, last.c_str());
            return 0;
        }
        last = t;
        // The first closing brace ends the record, since opening braces are skipped without being
        // counted.
        if (strcasecmp(t, "}") == 0)
            return 1;
        if (strcmp(t, "{") != 0)
            filler.Feed(t);
    }
}

// Lowers the letters A to Z in the caller's own buffer, so name must be writable and "Door1" is
// left as "door1". 0 means a match.
int e3dTextReader_WildcardMatch(const char *pattern, char *name) {
    if (name)
        for (char *p = name; *p; ++p)
            if (*p >= 'A' && *p <= 'Z')
                *p = static_cast<char>(*p - 'A' + 'a');
    return e3dWildcardMatchNoCase(pattern, name);
}

int e3dTextReader_WildcardMatch2(const char *pattern, char *name) {
    return e3dTextReader_WildcardMatch(pattern, name);
}

namespace {

int ListMatches(const char *patterns, char *name, int (*match)(const char *, char *)) {
    // 1 means no match, which is also the answer for null patterns.
    int result = 1;
    if (patterns) {
        e3dTextReader_SetString(patterns, static_cast<int32_t>(strlen(patterns)));
        token_read::TokenBuffer tok(S().maxToken);
        for (int32_t r; (r = e3dTextReader_ReadToken(0, tok.Data())) >= 0;) {
            if (r - 1 <= kShortTokenChars && match(tok.Data(), name) == 0) {
                result = 0;
                break;
            }
        }
    }
    // Leaves the string for the stream functions on every path. It also turns numbers, comments
    // and escapes on, and a caller that was reading a string of its own has to set it again.
    e3dTextReader_SetOption(E3D_TR_RESET, 0);
    return result;
}

} // namespace

int e3dTextReader_ListMatches(const char *patterns, char *name) {
    return ListMatches(patterns, name, e3dTextReader_WildcardMatch2);
}

int e3dTextReader_ListMatches2(const char *patterns, char *name) {
    return ListMatches(patterns, name, e3dTextReader_WildcardMatch);
}

namespace {

// The text reader keeps a dump directory of its own; the copying is the token stream's,
// with that directory swapped in for the moment.
class DumpSwap {
public:
    // saved_ is a copy taken before the body runs, so it survives the changes to the shared
    // directory.
    explicit DumpSwap(const char *directory) : saved_(e3dGetDumpDirectory()) {
        e3dSetDumpDirectory(nullptr); // stays empty when directory cannot be made
        e3dSetDumpDirectory(directory);
    }
    ~DumpSwap() { e3dSetDumpDirectory(saved_.empty() ? nullptr : saved_.c_str()); }

private:
    std::string saved_;
};

} // namespace

void e3dTextReader_SetDumpDirectory(const char *directory) {
    if (!directory || !*directory) {
        dumpDirectory[0] = 0;
        return;
    }
    DumpSwap swap(directory);
    // Read back while swap is alive, for its destructor puts the token stream's directory back.
    // The text is empty when the directory could not be made, and dumping is then off.
    snprintf(dumpDirectory, sizeof dumpDirectory, "%s", e3dGetDumpDirectory());
}

void e3dTextReader_DumpFile(const char *fileName) {
    if (!dumpDirectory[0] || !fileName)
        return;
    DumpSwap swap(dumpDirectory);
    e3dDumpFile(fileName);
}
