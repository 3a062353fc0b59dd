/*
 * Supplies the token stream with bytes from a stdio file, a mapped file or a caller's memory
 * block, and opens and closes these sources. The mode bits in flags name the kind of source, and
 * SetMode turns them into the function pointers for reading, writing and seeking, so an opener
 * fills source, sets the bits and then calls SetMode. Mapped files and memory share one set of
 * cursor functions. On top of these sit formatted output, peeking at raw data and packed blocks. A
 * process-wide dump directory, when set, receives a copy of the files that OpenRead opens.
 */
#include "base/text/token_stream.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/lzhuf.h"
#include "base/files/mapped_file.h"
#include "platform/os/os.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- buffered-file source ----

bool FileRead(e3dTokenStream *s, void *dst, int32_t count) {
    if (count < 0 || !s->source->file)
        return false;
    // The count is passed as one item, so a partial read is a failure, though the file position
    // may have moved. Zero is handled apart because fread returns 0 for an item of size 0.
    return count == 0 || fread(dst, (size_t)count, 1, s->source->file) == 1;
}

bool FileWrite(e3dTokenStream *s, const void *src, int32_t count) {
    if (count < 0 || !s->source->file)
        return false;
    return count == 0 || fwrite(src, (size_t)count, 1, s->source->file) == 1;
}

void FileSeekRelative(e3dTokenStream *s, int32_t delta) {
    if (s->source->file)
        fseek(s->source->file, delta, SEEK_CUR);
}

void FileSeekAbsolute(e3dTokenStream *s, int32_t position) {
    if (s->source->file)
        fseek(s->source->file, position, SEEK_SET);
}

int32_t FileTell(e3dTokenStream *s) {
    if (!s->source->file)
        return 0;
    long pos = ftell(s->source->file);
    // A failed ftell and a position that does not fit 32 bits both come back as 0.
    return pos < 0 || pos > INT32_MAX ? 0 : (int32_t)pos;
}

bool FileAtEnd(e3dTokenStream *s) {
    FILE *f = s->source->file;
    if (!f)
        return true;
    // stdio reports the end only after a read has failed, so one byte is read and pushed back.
    // This lets a loop test for the end before it reads.
    int c = getc(f);
    if (c == EOF)
        return true;
    ungetc(c, f);
    return false;
}

// ---- mapped-file and memory sources ----

// Bytes left before the end; 0 when the cursor stands at or past it.
int64_t Remaining(const e3dStreamSource *src) {
    if (!src->base)
        return 0;
    // Seeking can put the cursor past the end: at position 14 of 10 bytes this gives 0, not -4.
    int64_t pos = src->cursor - src->base;
    return pos >= src->size ? 0 : src->size - pos;
}

bool CursorRead(e3dTokenStream *s, void *dst, int32_t count) {
    e3dStreamSource *src = s->source;
    if (count < 0)
        return false;
    if (count > Remaining(src)) {
        // A read past the end consumes the rest, so a loop testing atEnd always stops.
        if (src->base && src->cursor < src->base + src->size)
            src->cursor = src->base + src->size;
        return false;
    }
    if (count > 0)
        memcpy(dst, src->cursor, (size_t)count);
    src->cursor += count;
    return true;
}

bool CursorWrite(e3dTokenStream *s, const void *srcBytes, int32_t count) {
    e3dStreamSource *src = s->source;
    // The view of a mapped file is read-only, and a memory block ends at its size.
    if (count < 0 || src->mappedFile || count > Remaining(src))
        return false;
    if (count > 0)
        memcpy(src->cursor, srcBytes, (size_t)count);
    src->cursor += count;
    return true;
}

void CursorSeekRelative(e3dTokenStream *s, int32_t delta) {
    e3dStreamSource *src = s->source;
    if (!src->base)
        return;
    // Only the lower end is clamped: from position 3 a step of -5 lands on 0. Past the upper end,
    // atEnd is true and reads of one byte or more fail.
    int64_t pos = (int64_t)(src->cursor - src->base) + delta;
    src->cursor = src->base + (pos < 0 ? 0 : pos);
}

void CursorSeekAbsolute(e3dTokenStream *s, int32_t position) {
    e3dStreamSource *src = s->source;
    if (!src->base)
        return;
    src->cursor = src->base + (position < 0 ? 0 : position);
}

int32_t CursorTell(e3dTokenStream *s) {
    e3dStreamSource *src = s->source;
    return (int32_t)(src->cursor - src->base);
}

bool CursorAtEnd(e3dTokenStream *s) { return Remaining(s->source) == 0; }

// ---- dump directory ----

char dumpDirectory[1024] = "";

// The name under which a file is copied: its relative name, or its base name when the name
// could leave the dump directory.
std::string DumpName(const char *fileName) {
    std::string name = fileName;
    // Backslashes are converted first so that the checks below see one kind of separator.
    for (char &c : name)
        if (c == '\\')
            c = '/';
    bool escapes = name.empty() || name[0] == '/' || name.find(':') != std::string::npos;
    for (size_t pos = 0; !escapes && pos <= name.size();) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos)
            end = name.size();
        // Whole path parts are compared: "a/../b.txt" is reduced to its base name, while
        // "a..b.txt" and "maps/a.txt" are kept.
        if (name.compare(pos, end - pos, "..") == 0)
            escapes = true;
        pos = end + 1;
    }
    if (escapes)
        name = e3dPath_BaseName(name.c_str());
    return name;
}

bool CopyLooseFile(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE *out = fopen(to.c_str(), "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    // fread returns 0 both at the end and on an error, so ferror tells them apart, and it must be
    // asked before the file is closed.
    ok = !ferror(in) && ok;
    fclose(in);
    // Buffered bytes may be written only at fclose, so its result counts too. It stands first in
    // the expression so that the file is closed even after a failure.
    ok = fclose(out) == 0 && ok;
    return ok;
}

} // namespace

e3dTokenStream::e3dTokenStream() { Init(); }

e3dTokenStream::~e3dTokenStream() {
    Close();
    // Close leaves tempBuffer alone, so it is freed separately.
    FreeData();
}

// Overwrites the source and tempBuffer without releasing them, so it suits only a stream that
// holds nothing.
void e3dTokenStream::Init() {
    flags = E3D_STREAM_INITIAL_FLAGS;
    maxTokenLength = E3D_STREAM_MAX_TOKEN;
    source = &ownSource;
    ownSource = e3dStreamSource{};
    tempBuffer = nullptr;
    eolPending = 0;
    macroOutput = 0;
    read = nullptr;
    write = nullptr;
    seekRelative = nullptr;
    seekAbsolute = nullptr;
    tell = nullptr;
    atEnd = nullptr;
    SetMode();
}

void e3dTokenStream::SetModeBits(e3dStreamMode mode) {
    // Changes flags only; the function pointers keep their old values until SetMode runs.
    flags = (flags & ~(uint32_t)E3D_STREAM_MODE_MASK) | ((uint32_t)mode << E3D_STREAM_MODE_SHIFT);
}

void e3dTokenStream::SetMode() {
    switch (Mode()) {
    case E3D_MODE_NONE:
        read = nullptr;
        write = nullptr;
        seekRelative = nullptr;
        seekAbsolute = nullptr;
        tell = nullptr;
        atEnd = nullptr;
        break;
    case E3D_MODE_FILE:
        read = FileRead;
        write = FileWrite;
        seekRelative = FileSeekRelative;
        seekAbsolute = FileSeekAbsolute;
        tell = FileTell;
        atEnd = FileAtEnd;
        break;
    case E3D_MODE_MAPPED:
    case E3D_MODE_MEMORY:
        read = CursorRead;
        write = CursorWrite;
        seekRelative = CursorSeekRelative;
        seekAbsolute = CursorSeekAbsolute;
        tell = CursorTell;
        atEnd = CursorAtEnd;
        break;
    default:
        break;
    }
}

bool e3dTokenStream::OpenRead(const char *fileName) {
    if (!fileName)
        return false;
    // The new file is opened before the old source is closed, so a failed open leaves the stream
    // as it was.
    e3dMappedFile *mapped = e3dMappedFile_Open(fileName);
    if (!mapped)
        return false;
    CloseKeepingKind();
    source->mappedFile = mapped;
    source->file = nullptr;
    // The cast only fits the shared cursor type: CursorWrite refuses to write while mappedFile is
    // set.
    source->base = source->cursor = const_cast<uint8_t *>(mapped->data);
    source->size = mapped->size;
    SetModeBits(E3D_MODE_MAPPED);
    flags |= E3D_STREAM_OPEN;
    if (dumpDirectory[0])
        e3dDumpFile(fileName);
    SetMode();
    return true;
}

bool e3dTokenStream::OpenWrite(const char *fileName) {
    if (!fileName)
        return false;
    std::string path = e3dPath_LocateFile(fileName);
    // The file is created or emptied at once, before the old source is closed.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    CloseKeepingKind();
    *source = e3dStreamSource{};
    source->file = f;
    SetModeBits(E3D_MODE_FILE);
    flags |= E3D_STREAM_OPEN;
    SetMode();
    return true;
}

// The stream takes over the file, and Close will fclose it. A negative size asks for the length of
// the whole file, not of the part after the current position.
bool e3dTokenStream::AttachFile(FILE *file, int32_t size) {
    if (!file)
        return false;
    if (size < 0) {
        long here = ftell(file);
        long end = -1;
        if (fseek(file, 0, SEEK_END) == 0)
            end = ftell(file);
        // Measuring must not move the reader, so the starting position is restored.
        if (here >= 0)
            fseek(file, here, SEEK_SET);
        size = end < 0 || end > INT32_MAX ? 0 : (int32_t)end;
    }
    CloseKeepingKind();
    *source = e3dStreamSource{};
    source->file = file;
    source->size = size;
    SetModeBits(E3D_MODE_FILE);
    flags |= E3D_STREAM_OPEN;
    SetMode();
    return true;
}

// The block is used in place, so it must outlive its use by the stream. E3D_STREAM_OPEN stays
// clear because there is no handle for Close to release.
bool e3dTokenStream::OpenString(const void *block, int32_t length) {
    Close();
    if (!block)
        length = 0;
    else if (length < 0)
        length = (int32_t)strlen(static_cast<const char *>(block)) + 1;
    *source = e3dStreamSource{};
    source->base = source->cursor = static_cast<uint8_t *>(const_cast<void *>(block));
    source->size = length;
    flags &= ~(uint32_t)E3D_STREAM_BINARY;
    flags |= E3D_STREAM_TEXT;
    SetModeBits(E3D_MODE_MEMORY);
    SetMode();
    return true;
}

bool e3dTokenStream::OpenMemory(const void *block, int32_t length) {
    // A negative length keeps its meaning from OpenString, the string with its terminating zero:
    // "abc" gives 4 bytes.
    OpenString(block, length);
    flags &= ~(uint32_t)E3D_STREAM_TEXT;
    flags |= E3D_STREAM_BINARY;
    return true;
}

void e3dTokenStream::CloseKeepingKind() {
    // Close resets the kind to text, so a text or binary choice made before opening a file has to
    // be carried across it.
    uint32_t kind = flags & (E3D_STREAM_TEXT | E3D_STREAM_BINARY);
    Close();
    flags = (flags & ~(uint32_t)(E3D_STREAM_TEXT | E3D_STREAM_BINARY)) | kind;
}

void e3dTokenStream::Close() {
    // Call and include frames never outlive their stream's source.
    DropMacroFrames();
    macroOutput = 0;
    if (!(flags & E3D_STREAM_OPEN))
        return;
    // The mode decides which handle to release, so it is read before its bits are cleared.
    e3dStreamMode mode = Mode();
    if (mode == E3D_MODE_FILE && source->file)
        fclose(source->file);
    else if (mode == E3D_MODE_MAPPED && source->mappedFile)
        e3dMappedFile_Close(source->mappedFile);
    flags &= ~(uint32_t)(E3D_STREAM_OPEN | E3D_STREAM_MODE_MASK | E3D_STREAM_BINARY);
    flags |= E3D_STREAM_TEXT;
    *source = e3dStreamSource{};
}

bool e3dTokenStream::Printf(const char *fmt, ...) {
    if (!fmt)
        return false;
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy, made beforehand.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    bool ok = false;
    if (n >= 0) {
        // The extra byte holds the zero that vsnprintf adds; it is not written to the stream. For
        // "%d" with 42, n is 2, the buffer 3 bytes and the output 2.
        std::vector<char> text((size_t)n + 1);
        vsnprintf(text.data(), text.size(), fmt, again);
        ok = Write(text.data(), n);
    }
    va_end(again);
    return ok;
}

int32_t e3dTokenStream::Size() const { return source->size; }

uint8_t *e3dTokenStream::DataPointer() const {
    e3dStreamMode mode = Mode();
    return mode == E3D_MODE_MAPPED || mode == E3D_MODE_MEMORY ? source->cursor : nullptr;
}

// Peeks at the next count bytes without moving the position. Cursor sources return a pointer into
// their own bytes; a file is read into tempBuffer, which stays valid until FreeData or the next
// call on a file.
uint8_t *e3dTokenStream::GetData(int32_t count) {
    // A negative count means the full source size, so a cursor source that is not empty can
    // satisfy it only from its start.
    if (count < 0)
        count = source->size;
    e3dStreamMode mode = Mode();
    if (mode == E3D_MODE_MAPPED || mode == E3D_MODE_MEMORY) {
        if (count > Remaining(source)) {
            osi_ErrorLog("stream: %d bytes asked, %d left", count, (int)Remaining(source));
            return nullptr;
        }
        return source->cursor;
    }
    if (mode != E3D_MODE_FILE || !source->file)
        return nullptr;
    FreeData();
    FILE *f = source->file;
    long here = ftell(f);
    long end = -1;
    if (here >= 0 && fseek(f, 0, SEEK_END) == 0)
        end = ftell(f);
    if (here < 0 || end < 0 || fseek(f, here, SEEK_SET) != 0 || count > end - here)
        return nullptr;
    // At least one byte is allocated, so that a count of 0 still gives a non-null result.
    tempBuffer = static_cast<uint8_t *>(malloc(count > 0 ? (size_t)count : 1));
    if (!tempBuffer)
        return nullptr;
    bool ok = count == 0 || fread(tempBuffer, (size_t)count, 1, f) == 1;
    fseek(f, here, SEEK_SET);
    if (!ok) {
        FreeData();
        return nullptr;
    }
    return tempBuffer;
}

void e3dTokenStream::FreeData() {
    free(tempBuffer);
    tempBuffer = nullptr;
}

bool e3dTokenStream::ReadPacked(void *dst, int32_t unpackedSize, int32_t packedSize) {
    if (!dst || packedSize < 0)
        return false;
    // Packed data cut short by the end of the source decodes from what is there.
    e3dStreamMode mode = Mode();
    int32_t present = packedSize;
    // With 60 bytes left of a packed size of 100, 60 are decoded and skipped. A file source is not
    // shortened here, so GetData returns null for it and the call fails.
    if ((mode == E3D_MODE_MAPPED || mode == E3D_MODE_MEMORY) && present > Remaining(source))
        present = (int32_t)Remaining(source);
    uint8_t *packed = GetData(present);
    if (!packed)
        return false;
    // An unpacked size of 0 skips the decoder, but the packed bytes are still passed over.
    bool ok = unpackedSize == 0 || e3dLzhuf_Decode(packed, present, dst, unpackedSize) != nullptr;
    // The packed bytes may lie in tempBuffer, so this must follow the decoding.
    FreeData();
    // GetData did not move the position, so a failed decode leaves the stream at the start of the
    // packed data.
    if (ok)
        SeekRelative(present);
    return ok;
}

// Returns the packed size, or 0 on failure. It adds no header of its own, so the caller must keep
// both sizes for ReadPacked.
int32_t e3dTokenStream::WritePacked(const void *data, int32_t length) {
    int32_t packedSize = 0;
    uint8_t *packed = e3dLzhuf_Encode(data, length, &packedSize);
    if (!packed)
        return 0;
    bool ok = Write(packed, packedSize);
    free(packed);
    return ok ? packedSize : 0;
}

void e3dSetDumpDirectory(const char *directory) {
    if (!directory || !*directory) {
        dumpDirectory[0] = 0;
        return;
    }
    // The directory is entered and its path read back with e3dPath_GetCwd, then the old one is
    // restored. The current directory belongs to the whole process and changes during this call.
    std::string saved = e3dPath_GetCwd();
    std::string dir = e3dPath_LocateFile(directory);
    if (!os::MakeDirectory(dir.c_str()) || !os::SetCurrentDirectory(dir.c_str())) {
        osi_ErrorLog("dump directory %s cannot be made", directory);
        // An earlier dump directory stays in force when the new one cannot be made or entered.
        return;
    }
    snprintf(dumpDirectory, sizeof dumpDirectory, "%s", e3dPath_GetCwd());
    os::SetCurrentDirectory(saved.c_str());
}

const char *e3dGetDumpDirectory() { return dumpDirectory; }

void e3dDumpFile(const char *fileName) {
    if (!dumpDirectory[0] || !fileName)
        return;
    std::string to = std::string(dumpDirectory) + "/" + DumpName(fileName);
    // The result is dropped, so a failed copy does not stop OpenRead. No folders are made here: a
    // name such as "maps/a.txt" is copied only if "maps" already exists in the dump directory.
    CopyLooseFile(e3dPath_LocateFile(fileName), to);
}
