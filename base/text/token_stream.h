#pragma once
// The one stream every text and binary loader reads through: a buffered file, a read-only
// mapped file (also how pack members and packed files arrive) or a memory block, behind six
// source operations chosen by the mode bits of the flags. The token reader and the macro
// preprocessor are methods of the same class, declared in their own section below.
//
// A stream belongs to one thread at a time.

#include <cstdint>
#include <cstdio>

struct e3dMappedFile;

// Bits of e3dTokenStream::flags.
enum e3dStreamFlag : uint32_t {
    E3D_STREAM_OPEN = 0x1,       // a buffered or mapped file is attached and Close releases it
    E3D_STREAM_COMMENTS = 0x2,   // the token reader recognises comments
    E3D_STREAM_ESCAPES = 0x4,    // escapes inside quoted strings
    E3D_STREAM_MACROS = 0x8,     // tokens pass through the macro preprocessor
    E3D_STREAM_IN_QUOTES = 0x10, // the reader is (or last was) inside a quoted string
    E3D_STREAM_MODE_MASK = 0xE0, // the mode number, bits 5 to 7
    E3D_STREAM_TEXT = 0x100,
    E3D_STREAM_BINARY = 0x200,
};
constexpr uint32_t E3D_STREAM_INITIAL_FLAGS = 0x10E; // comments, escapes, macros, text
constexpr int E3D_STREAM_MODE_SHIFT = 5;
constexpr int32_t E3D_STREAM_MAX_TOKEN = 1024;

// The mode number held in the mode bits.
enum e3dStreamMode : uint32_t {
    E3D_MODE_NONE = 0,
    E3D_MODE_FILE = 1,   // buffered file of the runtime library
    E3D_MODE_MAPPED = 2, // read-only mapped file
    E3D_MODE_MEMORY = 3, // memory block owned by the caller
};

// One source of bytes.
struct e3dStreamSource {
    e3dMappedFile *mappedFile; // the mapped file of a mapped source, else null
    FILE *file;                // the file of a buffered-file source, else null
    uint8_t *base;             // first byte of a mapped or memory source
    uint8_t *cursor;           // next byte of a mapped or memory source
    int32_t size;              // bytes of the source
};

class e3dTokenStream {
public:
    // The six source operations; null while no source is attached.
    using ReadOp = bool (*)(e3dTokenStream *stream, void *dst, int32_t count);
    using WriteOp = bool (*)(e3dTokenStream *stream, const void *src, int32_t count);
    using SeekOp = void (*)(e3dTokenStream *stream, int32_t value);
    using TellOp = int32_t (*)(e3dTokenStream *stream);
    using AtEndOp = bool (*)(e3dTokenStream *stream);

    uint32_t flags;         // e3dStreamFlag bits; initially E3D_STREAM_INITIAL_FLAGS
    int32_t maxTokenLength; // longest token the reader accepts; negative means 1024
    // The active source: normally &ownSource; the macro preprocessor points it at the source of
    // an include or call frame while that frame is read.
    e3dStreamSource *source;
    uint8_t *tempBuffer; // block of GetData for a buffered-file source, or null
    e3dStreamSource ownSource;
    ReadOp read;
    WriteOp write;
    SeekOp seekRelative;
    SeekOp seekAbsolute;
    TellOp tell;
    AtEndOp atEnd;
    uint8_t eolPending; // the last token read ended its line
    // Tokens and calls that macros have produced for this stream since its source was
    // attached (E3D_MACRO_MAX_FILE_OUTPUT bounds them); 0 after Init and Close.
    int32_t macroOutput;

    e3dTokenStream();
    ~e3dTokenStream();
    e3dTokenStream(const e3dTokenStream &) = delete;
    e3dTokenStream &operator=(const e3dTokenStream &) = delete;

    // Back to the constructed state (does not close; call Close first when a file is open).
    void Init();

    // Opens a file for reading as a mapped source: the name resolves through the current pack,
    // "\" and "/" both separate folders, a missing name falls back to a case-insensitive match,
    // and packed content arrives expanded. The text and binary bits stay as they were.
    // False when the file does not open; the stream is then unchanged. Copies the file into the
    // dump directory when one is set.
    bool OpenRead(const char *fileName);
    // Creates (or truncates) a file for writing as a buffered-file source. False when it
    // cannot be opened.
    bool OpenWrite(const char *fileName);
    // Uses an open file as a buffered-file source of size bytes (negative: measured, the
    // position kept). The stream owns the file afterwards. False for a null file.
    bool AttachFile(FILE *file, int32_t size);
    // Reads a caller-owned block as text; a negative length means strlen + 1 (the terminating
    // zero is part of the source). The block must outlive the reading; it is never freed here.
    bool OpenString(const void *block, int32_t length);
    // As OpenString, then binary.
    bool OpenMemory(const void *block, int32_t length);
    // Releases an open buffered or mapped file; nothing for a memory source.
    void Close();
    // Installs the six operations for the mode in flags (modes 4 to 7 leave them as they are).
    void SetMode();

    // printf-style text written (without its terminating zero) through write. False when no
    // source is attached or the write fails.
    bool Printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // The active source's size in bytes.
    int32_t Size() const;
    // The cursor of a mapped or memory source; null for other modes.
    uint8_t *DataPointer() const;
    // The next count bytes (negative: the whole source) without moving the cursor. A mapped or
    // memory source gives the cursor itself, or null when fewer bytes are left; a buffered
    // file gives tempBuffer (owned by the stream, freed by FreeData or the next GetData), or
    // null when the read fails.
    uint8_t *GetData(int32_t count);
    void FreeData();
    // Decodes the next packedSize bytes of LZHUF data into dst (unpackedSize bytes) and skips
    // them. False with the cursor unmoved when decoding fails.
    bool ReadPacked(void *dst, int32_t unpackedSize, int32_t packedSize);
    // LZHUF-encodes the bytes and writes them (no header); the packed size, 0 when nothing
    // was written.
    int32_t WritePacked(const void *data, int32_t length);

    // Calls through the operations; with no source attached Read, Write fail, AtEnd is true,
    // Tell is 0 and the seeks do nothing. Reads of a mapped or memory source are bounded: a
    // read past the end consumes the rest, leaves dst unchanged and returns false.
    bool Read(void *dst, int32_t count) { return read && read(this, dst, count); }
    bool Write(const void *src, int32_t count) { return write && write(this, src, count); }
    void SeekRelative(int32_t delta) {
        if (seekRelative)
            seekRelative(this, delta);
    }
    void SeekAbsolute(int32_t position) {
        if (seekAbsolute)
            seekAbsolute(this, position);
    }
    int32_t Tell() { return tell ? tell(this) : 0; }
    bool AtEnd() { return !atEnd || atEnd(this); }
    e3dStreamMode Mode() const {
        return e3dStreamMode((flags & E3D_STREAM_MODE_MASK) >> E3D_STREAM_MODE_SHIFT);
    }
    // True when numbers are read as text: text set and binary clear.
    bool IsText() const {
        return (flags & (E3D_STREAM_TEXT | E3D_STREAM_BINARY)) == E3D_STREAM_TEXT;
    }

    // ---- token reader and macro preprocessor (token_reader.cpp, macro.cpp) ----
    // Results of ReadRawToken and ReadToken other than a token's length + 1. Every caller
    // takes any negative result as "no token".
    enum TokenResult : int32_t {
        TOKEN_LINE_ENDED = -1,          // line mode: the previous token ended its line
        TOKEN_LINE_COMMENT_AT_END = -2, // a // comment ran to the end of the source
        TOKEN_LINE_COMMENT = -3,        // line mode: a // comment ended the line
        TOKEN_OPEN_COMMENT = -4,        // a /* comment is not closed (line mode: on its line)
        TOKEN_EMPTY_LINE = -6,          // line mode: the line ended before a token began
        TOKEN_TOO_LONG = -7,            // longer than TokenLimit()
        TOKEN_STRING_TOO_LONG = -8,     // a quoted string longer than TokenLimit()
        TOKEN_END = -9,                 // the source ended before a token began
    };

    // maxTokenLength, or 1024 when it is negative. Token buffers hold TokenLimit() + 1 bytes.
    int32_t TokenLimit() const {
        return maxTokenLength < 0 ? E3D_STREAM_MAX_TOKEN : maxTokenLength;
    }

    // One token without macros: words end at blanks, tabs, '(', ')', ',', CR and LF; quoted
    // strings (with escapes while E3D_STREAM_ESCAPES is set) join the token in progress;
    // comments count as nothing while E3D_STREAM_COMMENTS is set. With lineMode 1 the reader
    // stops at the end of the line. Returns length + 1 or a TokenResult. out holds
    // TokenLimit() + 1 bytes.
    int32_t ReadRawToken(uint8_t lineMode, char *out);
    // ReadRawToken with the "%" preprocessor in front (macro.cpp): directives are carried
    // out and never returned, "#" parameters are replaced, finished call and include frames
    // of this stream are closed.
    int32_t ReadToken(uint8_t lineMode, char *out);
    // Reads a token into out and compares it without regard to case with the words (a list
    // ended by null): the index of the last equal word, -2 when none is equal, -1 when no
    // token was read.
    int32_t ReadKeyword(char *out, ...) __attribute__((sentinel));
    int32_t ReadKeywordEx(uint8_t lineMode, char *out, ...) __attribute__((sentinel));
    // Skips bytes up to and including the terminator; with stopAtLf a line feed ends the
    // search. True when the terminator was found (an empty one counts at the end).
    bool SkipPast(uint8_t stopAtLf, const char *terminator);
    // Bytes up to the terminator (not stored; true) or the end of the source (false). At
    // most outSize - 1 bytes are stored; the rest up to the terminator is read and dropped.
    // out is always zero-terminated (outSize >= 1).
    bool ReadUntil(char *out, int32_t outSize, char terminator);
    // One line: ended by LF or CR LF (true) or the end of the source (false); the break is
    // not stored; stored and dropped as ReadUntil.
    bool ReadLine(char *out, int32_t outSize);
    // Reads a type string and then a braced record of values, "{" and "}" ignored and ending
    // it: F or f a float, I or i an int32, S or s a char * to a 256-byte block (texts over
    // 255 characters are cut). The record has the natural layout of a C struct with those
    // members; when *record is null it is calloc'd (the caller frees it and the text
    // blocks). False only when the type string cannot be read (or holds over 255
    // characters); values after a foreign letter are ignored; a value over 1023 characters
    // ends the record.
    bool ReadRecord(void **record, int32_t unused = 0);
    // Numbers. Text streams (IsText()) read one token: integers are decimal, or hexadecimal
    // after the first two characters when the second is 'x' or 'X'; "-5" gives the 32-bit
    // two's complement. Floats take the suffixes '%' (x 0.01), "%%" (x 0.001) and then 'c'
    // (x 1/255 in place of those). False when no token was read or it holds over 255
    // characters; the output is then unchanged. A token that is no number reads as 0.
    // Other streams read 4 raw little-endian bytes and return true.
    bool ReadInt(int32_t *out, uint8_t lineMode = 0);
    bool ReadUInt(uint32_t *out, uint8_t lineMode = 0);
    bool ReadFloat(float *out, uint8_t lineMode = 0);
    // The value the text readers above give a token once read: for a reader that reads the
    // token itself (to tell an over-long one from none). 0 for a token that is no number.
    static int32_t IntOfToken(const char *token);
    static float FloatOfToken(const char *token);
    // The longest token the number readers take; a longer one cannot be read as a number.
    static constexpr int32_t NUMBER_CHARS = 255;
    // The decimal value (no suffixes) divided by divisor.
    bool ReadFloatScaled(float *out, float divisor, uint8_t lineMode = 0);
    // Read, then raised to the minimum and lowered to the maximum (the maximum wins when
    // min > max), also when the read failed. The read's result.
    bool ReadIntClamped(int32_t *out, int32_t min, int32_t max, uint8_t lineMode = 0);
    bool ReadUIntClamped(uint32_t *out, uint32_t min, uint32_t max, uint8_t lineMode = 0);
    bool ReadFloatClamped(float *out, float min, float max, uint8_t lineMode = 0);
    // count values in order; a value that cannot be read keeps what its element held. True.
    bool ReadIntArray(int32_t *out, int32_t count, uint8_t lineMode = 0);
    bool ReadUIntArray(uint32_t *out, int32_t count, uint8_t lineMode = 0);
    bool ReadFloatArray(float *out, int32_t count, uint8_t lineMode = 0);
    // count clamped values in order; false at the first that cannot be read.
    bool ReadIntArrayClamped(int32_t *out, int32_t count, int32_t min, int32_t max,
                             uint8_t lineMode = 0);
    bool ReadUIntArrayClamped(uint32_t *out, int32_t count, uint32_t min, uint32_t max,
                              uint8_t lineMode = 0);
    bool ReadFloatArrayClamped(float *out, int32_t count, float min, float max,
                               uint8_t lineMode = 0);
    // Closes the macro call and include frames this stream opened and gives it back its own
    // source. Close and destruction do it, so no frame outlives its stream.
    void DropMacroFrames();

private:
    int32_t ReadExpanded(uint8_t lineMode, char *out);

public:
    // ---- end of token reader and macro preprocessor ----

private:
    void SetModeBits(e3dStreamMode mode);
    // Close before attaching a new file: the text and binary bits stay as they were.
    void CloseKeepingKind();
};

// Sets (or with null or "" clears) the process-wide dump directory: created when missing,
// kept as a full path. Set before loading; not thread-safe against opens.
void e3dSetDumpDirectory(const char *directory);
// The dump directory, "" when none.
const char *e3dGetDumpDirectory();
// Copies the named loose file into the dump directory when one is set, under the same
// relative name (a name with ".." or an absolute name is reduced to its base name); a copy
// that fails is ignored.
void e3dDumpFile(const char *fileName);
