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
    bool IsText() const { return (flags & (E3D_STREAM_TEXT | E3D_STREAM_BINARY)) == E3D_STREAM_TEXT; }

    // ---- token reader and macro preprocessor (token_reader.cpp, macro.cpp) ----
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
