#pragma once
// The second reader of the token language: one process-wide reader (one per deliverable)
// with three replaceable character operations, a current stream, a stack of the streams
// that were current before it, a string mode over a text in memory and a preprocessor of its
// own ('%', '#', '$'; 64 frames). The developer console splits its lines with it, and the
// world model and entity sets test names with its matchers. One thread at a time.
//
// Differences from the token stream's reader: '|' separates too, the token limit is 256 by
// default (and never replaced), comments are always on, no flag marks a quoted token, a
// quoted token loses its quotes in a macro body, numbers have no suffixes and no binary mode.

#include "base/core/osi_log.h" // OSI_PRINTF

#include <cstdint>
#include <cstdio>

struct e3dMappedFile;

// One open file.
struct e3dTextReaderStream {
    e3dMappedFile *mapped; // null for a buffered file
    const uint8_t *data;   // first byte of a mapped file
    const uint8_t *cursor; // next byte of a mapped file
    FILE *file;            // a file opened for writing, else null
    int32_t isMapped;      // 1 for a mapped file, 0 for a buffered file
    int32_t size;          // bytes of a mapped file
};

// The three character operations.
using e3dTextReader_ReadFn = int (*)();    // the next byte (0 when none is left)
using e3dTextReader_UnreadFn = void (*)(); // steps back one byte
using e3dTextReader_AtEndFn = bool (*)();

// Options of e3dTextReader_SetOption.
enum e3dTextReaderOption : int32_t {
    E3D_TR_COMMENTS_ON = 1,
    E3D_TR_SET_READ = 2,   // value: an e3dTextReader_ReadFn
    E3D_TR_SET_UNREAD = 3, // value: an e3dTextReader_UnreadFn
    E3D_TR_SET_AT_END = 4, // value: an e3dTextReader_AtEndFn
    E3D_TR_MAX_TOKEN = 5,  // through e3dTextReader_SetMaxToken only
    E3D_TR_NUMBERS_OFF = 6,
    E3D_TR_NUMBERS_ON = 7,
    E3D_TR_RESET = 8, // numbers and comments on, the current stream's operations, escapes on
    E3D_TR_ESCAPES_ON = 9,
    E3D_TR_ESCAPES_OFF = 10,
    E3D_TR_MACROS_ON = 11,
    E3D_TR_MACROS_OFF = 12,
};

constexpr int32_t E3D_TR_DEFAULT_MAX_TOKEN = 256;
constexpr int32_t E3D_TR_MAX_FRAMES = 64;

// Opens a file for reading (through the current pack) and makes it current, pushing the
// previous current stream; copies it to the reader's dump directory when one is set. Null
// when it does not open. Freed by e3dTextReader_Close.
e3dTextReaderStream *e3dTextReader_Open(const char *fileName);
// Releases the stream's file and record and pops the previous current stream (none when the
// stack is empty). Null is ignored.
void e3dTextReader_Close(e3dTextReaderStream *stream);
// Creates a file for writing and makes it current (the previous one is not pushed); null on
// failure. Closed with e3dTextReader_Close.
e3dTextReaderStream *e3dTextReader_OpenWrite(const char *fileName);
void e3dTextReader_SetCurrent(e3dTextReaderStream *stream);
e3dTextReaderStream *e3dTextReader_GetCurrent();

// String mode: the operations read length bytes of text (kept by the caller) from 0.
void e3dTextReader_SetString(const char *text, int32_t length);
// Option 5 sets the token limit; other options are ignored.
void e3dTextReader_SetMaxToken(int32_t option, int32_t value);
// Options 1 to 12 (e3dTextReaderOption); others do nothing.
void e3dTextReader_SetOption(int32_t option, uintptr_t value);

// Byte access: the string in string mode, else the current stream (mapped reads are bounded;
// nothing happens without a stream).
int e3dTextReader_ReadChar();
int32_t e3dTextReader_Tell();
void e3dTextReader_Seek(int32_t position);
void e3dTextReader_Skip(int32_t delta);
// Copies count bytes; false (nothing copied) when fewer are left.
bool e3dTextReader_Read(void *dst, int32_t count);
// Decodes packedSize LZHUF bytes at the position into dst and moves on by packedSize. False
// when they are not all there or do not decode.
bool e3dTextReader_ReadPacked(void *dst, int32_t unpackedSize, int32_t packedSize);
bool e3dTextReader_AtEnd();
// Writing to the current stream's buffered file; false without one.
bool e3dTextReader_WriteChar(int c);
bool e3dTextReader_Write(const void *src, int32_t count);
bool e3dTextReader_Printf(const char *fmt, ...) OSI_PRINTF(1, 2);

// Tokens as e3dTokenStream::ReadRawToken and ReadToken (the same result codes); out holds
// the token limit + 1 bytes.
int32_t e3dTextReader_ReadRawToken(uint8_t lineMode, char *out);
int32_t e3dTextReader_ReadToken(uint8_t lineMode, char *out);
bool e3dTextReader_SkipPast(uint8_t stopAtLf, const char *terminator);
// As e3dTokenStream::ReadUntil, at most outSize - 1 bytes stored.
bool e3dTextReader_ReadUntil(char *out, int32_t outSize, char terminator);
int32_t e3dTextReader_ReadKeyword(char *out, ...) __attribute__((sentinel));
int32_t e3dTextReader_ReadKeywordEx(uint8_t lineMode, char *out, ...) __attribute__((sentinel));

// Numbers: with numbers off, success without reading. Otherwise one token of at most 255
// characters (false when none is read or it is longer); integers with "%x" when the second
// character is 'x' or 'X', else decimal; floats decimal, no suffixes. A token that is no
// number leaves the output unchanged. Clamps as the token stream's readers.
bool e3dTextReader_ReadInt(int32_t *out, uint8_t lineMode = 0);
bool e3dTextReader_ReadUInt(uint32_t *out, uint8_t lineMode = 0);
bool e3dTextReader_ReadFloat(float *out, uint8_t lineMode = 0);
bool e3dTextReader_ReadIntClamped(int32_t *out, int32_t min, int32_t max, uint8_t lineMode = 0);
bool e3dTextReader_ReadUIntClamped(uint32_t *out, uint32_t min, uint32_t max, uint8_t lineMode = 0);
bool e3dTextReader_ReadFloatClamped(float *out, float min, float max, uint8_t lineMode = 0);
// count values in order; false at the first that cannot be read.
bool e3dTextReader_ReadIntArray(int32_t *out, int32_t count, uint8_t lineMode = 0);
bool e3dTextReader_ReadUIntArray(uint32_t *out, int32_t count, uint8_t lineMode = 0);
bool e3dTextReader_ReadFloatArray(float *out, int32_t count, uint8_t lineMode = 0);
bool e3dTextReader_ReadIntArrayClamped(int32_t *out, int32_t count, int32_t min, int32_t max,
                                       uint8_t lineMode = 0);
bool e3dTextReader_ReadUIntArrayClamped(uint32_t *out, int32_t count, uint32_t min, uint32_t max,
                                        uint8_t lineMode = 0);
bool e3dTextReader_ReadFloatArrayClamped(float *out, int32_t count, float min, float max,
                                         uint8_t lineMode = 0);

// First token of text (read in string mode; the operations are restored) in a static
// 512-byte buffer, or null for a null or empty text or an empty token.
const char *e3dTextReader_FirstToken(const char *text);
// A typed record as e3dTokenStream::ReadRecord: the type string from the reader as it is,
// then stream becomes current and the values follow up to "}". 1, or 0 after logging
// "Error %d Parsing in a Loader %s" when reading fails before "}".
int32_t e3dTextReader_ReadRecord(e3dTextReaderStream *stream, void **record);

// Name tests: the name's letters A to Z are lowered in place (in the caller's text), then
// matched as e3dWildcardMatchNoCase. 0 for a match, 1 for none. The two are the same.
int e3dTextReader_WildcardMatch(const char *pattern, char *name);
int e3dTextReader_WildcardMatch2(const char *pattern, char *name);
// The words of patterns (each up to 255 characters) read in string mode; 0 as soon as one
// matches with e3dTextReader_WildcardMatch2 (the twin: e3dTextReader_WildcardMatch), 1 when
// none does. Both end with option 8, so the reader is back on the current stream.
int e3dTextReader_ListMatches(const char *patterns, char *name);
int e3dTextReader_ListMatches2(const char *patterns, char *name);

// As e3dSetDumpDirectory and e3dDumpFile, with the reader's own directory.
void e3dTextReader_SetDumpDirectory(const char *directory);
void e3dTextReader_DumpFile(const char *fileName);

// Macro frames open now, and macros defined (for tests); e3dTextReader_ResetMacros frees
// them all and closes the frames.
int32_t e3dTextReader_MacroDepth();
void e3dTextReader_ResetMacros();
