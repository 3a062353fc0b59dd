#pragma once
// The speech table: every sentence a character can say is registered once per load as a
// numbered line of its speaker, and its text becomes "_", four digits and the sentence. The
// tag names the line's recording, loaded when the line is first spoken. Tracing mode writes
// each registered line with its recording's length to the tracer file. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>

class e3dTokenStream;
class ge_Sound;

constexpr int32_t GE_SPEECH_SPEAKERS = 32;
constexpr int32_t GE_SPEECH_LINES = 1024;
constexpr int32_t GE_SPEECH_TAG_LENGTH = 5; // "_" and four digits

struct ge_SpeechEntry {
    int32_t marked = 0;   // keeps the sample loaded after the line was spoken
    char *text = nullptr; // owned: the tagged text (untagged in tracing mode)
    ge_Sound *sample = nullptr;
};

struct ge_SpeechSpeaker {
    char name[GE_NAME_MAX] = {}; // empty: a free slot (the used slots come first)
    int32_t count = 0;
    ge_SpeechEntry *lines = nullptr; // GE_SPEECH_LINES entries from when the slot is first named
};

// The table's slot i (0 to GE_SPEECH_SPEAKERS - 1), or null.
ge_SpeechSpeaker *ge_Speech_Speaker(int32_t i);

// Registers text (a buffer of size bytes) as a line of speaker and, outside tracing mode,
// rewrites it to its tagged form. 1 when registered or already known; 0 for a null, empty or
// blank text, and, with a warning, when the buffer has no room for the tag or the speaker or
// its lines are full (the text then stays untagged).
int32_t ge_Speech_RegisterLine(const char *speaker, char *text, int32_t size);
// The speaker of that name (case ignored), else a new one in the first free slot; null when
// all slots are used.
ge_SpeechSpeaker *ge_Speech_FindSpeaker(const char *name);
// The speaker of that name, or null; never adds one.
ge_SpeechSpeaker *ge_Speech_LookupSpeaker(const char *name);
// The number of the speaker's line equal to text (case ignored), or -1.
int32_t ge_Speech_FindLine(const ge_SpeechSpeaker *speaker, const char *text);
// The line number of a tagged text: the four digits behind "_" when they are digits and name
// a line of speaker below its count; else -1.
int32_t ge_Speech_TagNumber(const ge_SpeechSpeaker *speaker, const char *text);
// The line's sample, loaded when it has none; sets its marked flag and hands the entry out.
// Null for an untagged text or a tag that names no line.
ge_Sound *ge_Speech_LoadLine(const char *speaker, const char *text, ge_SpeechEntry **entry,
                             int32_t marked);
// A new sound loaded from the line's speech file, or null (with a log line).
ge_Sound *ge_Speech_LoadSample(const ge_SpeechSpeaker *speaker, int32_t line);
// The speech file of a line into out.
void ge_Speech_FilePath(const char *speaker, int32_t line, char *out, int32_t size);
// The displayed form of text: the sentence behind the tag (the whole text with
// SpeechEnumeration on); an untagged text as it stands. With play set the line's sample plays
// once in the SPEECH class (entry, when given, is filled on first use).
const char *ge_Speech_GetLine(const char *speaker, const char *text, ge_SpeechEntry **entry,
                              int32_t play);
// Frees an unmarked entry's sample.
void ge_Speech_FreeEntrySample(ge_SpeechEntry *entry);
// Empties every speaker: texts and samples freed, names and counts cleared.
void ge_Speech_Reset();
// ge_Speech_Reset, then (tracing on) a fresh tracer file with its header.
void ge_Speech_StartTracer();
// Appends formatted text to the tracer file (tracing on and a tracer started). 1.
int32_t ge_Speech_Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Forgets the tracer path (tests).
void ge_Speech_StopTracer();

// The scene-file TextTable block: a new table of that name in the list of ge_TextTables
// (unless one is listed), then its lines read with TextTable::Load.
void ge_TextTable_Read(e3dTokenStream &stream, const char *name, const char *speaker);
