#pragma once
// Lines for the person who edits the data or starts the game: mistakes in the data files named
// by file, line and word, and the reasons a start fails, in plain English, on standard error
// when someone reads it (a terminal or a file), as "veskar: " and the line.

#include <cstddef>
#include <cstdint>

class e3dTokenStream;

// The data file being read on this thread, for the lines below; restored when the scope ends.
// name is kept by pointer and must outlive the scope.
class ge_DataFileScope {
public:
    explicit ge_DataFileScope(const char *name);
    ~ge_DataFileScope();
    ge_DataFileScope(const ge_DataFileScope &) = delete;
    ge_DataFileScope &operator=(const ge_DataFileScope &) = delete;

private:
    const char *previous_;
};

// The file of the innermost scope on this thread, or "" outside one.
const char *ge_DataFile();
// The same name, copied once for the process, for records that name where they were read.
// Any thread.
const char *ge_DataFileKept();

// Where a record was read: its data file (kept for the process; "" for none) and line (0 when
// not known).
struct ge_DataLine {
    const char *file = "";
    int32_t line = 0;
};

// The line (from 1) of the stream's last token in its current source (at the source's end,
// its last line with text); 0 when the source is not one held in memory (a buffered file).
int32_t ge_StreamLine(const e3dTokenStream &stream);
// The current data file (kept) and the line of the stream's last token.
ge_DataLine ge_DataLineOf(const e3dTokenStream &stream);
// "FILE line N" into out (size bytes); "" when no file is known.
void ge_DataLine_Name(const ge_DataLine &at, char *out, size_t size);

// "FILE line N: unknown word "WORD" skipped", as ge_WarnUser; nothing for an empty word.
void ge_WarnUnknownWord(const e3dTokenStream &stream, const char *word);

// A reader's unknown words: the first of a run is named, the words after it (its operands,
// most likely) are skipped without a line of their own, up to the next word the reader knows.
class ge_UnknownWords {
public:
    // Before each word is looked up.
    void Next() {
        afterUnknown_ = unknown_;
        unknown_ = false;
    }
    // The word is unknown: named as ge_WarnUnknownWord unless quiet or one of a run.
    void Unknown(const e3dTokenStream &stream, const char *word, bool quiet = false);

private:
    bool unknown_ = false;
    bool afterUnknown_ = false;
};

// A number the whole text spells (blanks around it allowed); false for anything else, out
// unchanged.
bool ge_ParseNumber(const char *text, float *out);

// "FILE line N: SETTING "TEXT" WHY; USED used" of the stream's last token, as ge_WarnUser.
void ge_WarnBadNumber(const e3dTokenStream &stream, const char *setting, const char *text,
                      const char *why, double used);
// The same with "is not a number".
void ge_WarnNotANumber(const e3dTokenStream &stream, const char *setting, const char *text,
                       double used);

// printf-style: the line in the warning log and on standard error. Any thread.
void ge_WarnUser(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style: the line that states in full why a reader or the start stops, as ge_WarnUser:
// the lines logged before it are no longer named as the cause of the stop (osi_MarkCauses),
// and the scene loader adds no line of its own for the failure (ge_TakeFailureNamed).
void ge_NameCause(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// True once after ge_NameCause ran on this thread; the next call gives false.
bool ge_TakeFailureNamed();
// For a fatal stop with the given message, after its box: the cause lines logged since the
// last mark (osi_GetCauses) that are not the message itself, each once, on standard error
// unless shown there already, and in the error log, as "veskar: " and the line.
void ge_StateStopCause(const char *message);
