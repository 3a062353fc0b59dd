// The speech table, line registration, samples and the tracer file.

#include "game/speech/speech.h"

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/script/script.h"
#include "game/state/game.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The table lives for the whole run; a slot's line array is allocated when the slot is first
// named and kept from then on (allocating all of them at start-up cost every run 0.75 MiB).
struct SpeechTable {
    ge_SpeechSpeaker speakers[GE_SPEECH_SPEAKERS];
    // At exit only the texts are freed: the audio layer may be gone by then.
    ~SpeechTable() {
        for (ge_SpeechSpeaker &s : speakers) {
            for (int32_t i = 0; i < s.count; ++i)
                free(s.lines[i].text);
            // Slots emptied by ge_Speech_Reset still hold their array, and never used ones hold
            // null, on which delete[] does nothing.
            delete[] s.lines;
        }
    }
};

SpeechTable table;
// Empty while no tracer is started; ge_Speech_Trace then writes nothing.
char tracerPath[GE_PATH_MAX * 2] = {};

bool Tracing() { return ge_GetGame().speechTracing != 0; }

bool HasToken(const char *text) {
    for (; *text; ++text)
        if (!isspace(static_cast<unsigned char>(*text)))
            return true;
    return false;
}

// Puts the tag of number in front of text (room checked by the caller).
void Tag(char *text, size_t length, int32_t number) {
    char tag[GE_SPEECH_TAG_LENGTH + 1];
    snprintf(tag, sizeof tag, "_%04d", number);
    // The sentence moves first, terminator included, or the tag would overwrite its beginning; the
    // two ranges may overlap, hence memmove.
    memmove(text + GE_SPEECH_TAG_LENGTH, text, length + 1);
    memcpy(text, tag, GE_SPEECH_TAG_LENGTH);
}

void FreeSample(ge_SpeechEntry &e) {
    if (!e.sample)
        return;
    ge_Sound_Free(e.sample);
    delete e.sample;
    // Cleared so that a second call does nothing and ge_Speech_LoadLine knows to load again.
    e.sample = nullptr;
}

// The recording's length in ticks of 1/70 s, or -1.
int32_t MeasureLine(const char *speaker, int32_t line) {
    char path[GE_PATH_MAX * 3];
    ge_Speech_FilePath(speaker, line, path, sizeof path);
    ge_Sound *s = ge_AudioNewSound();
    int32_t ticks = -1;
    int32_t frequency = 0;
    // Length divided by frequency gives seconds, and a part of a tick counts as a whole one: 66150
    // at 44100 Hz is 1.5 s, or 105 ticks. A failed load or an unusable frequency leaves -1. The
    // sound is only temporary and never enters the table.
    if (ge_Sound_Load(s, path, 0, GE_SOUND_SAMPLE) &&
        ge_Sound_Defaults(s, &frequency, nullptr, nullptr, nullptr) == 1 && frequency > 0)
        ticks = static_cast<int32_t>(
            std::ceil(static_cast<double>(ge_Sound_Length(s)) / frequency * 70.0));
    ge_Sound_Free(s);
    delete s;
    return ticks;
}

} // namespace

ge_SpeechSpeaker *ge_Speech_Speaker(int32_t i) {
    return i >= 0 && i < GE_SPEECH_SPEAKERS ? &table.speakers[i] : nullptr;
}

ge_SpeechSpeaker *ge_Speech_LookupSpeaker(const char *name) {
    char key[GE_NAME_MAX];
    // The key passes through the same ge_CopyName as the stored names, so both are compared in the
    // same form.
    ge_CopyName(key, name);
    for (ge_SpeechSpeaker &s : table.speakers) {
        // Slots fill from the front and are emptied only all together, so the first unnamed one
        // ends the search.
        if (!s.name[0])
            return nullptr;
        if (ge_NameEquals(s.name, key))
            return &s;
    }
    return nullptr;
}

ge_SpeechSpeaker *ge_Speech_FindSpeaker(const char *name) {
    if (ge_SpeechSpeaker *s = ge_Speech_LookupSpeaker(name))
        return s;
    for (ge_SpeechSpeaker &s : table.speakers) {
        if (!s.name[0]) {
            // The array outlives ge_Speech_Reset, so a reused slot already has one.
            if (!s.lines)
                s.lines = new ge_SpeechEntry[GE_SPEECH_LINES];
            ge_CopyName(s.name, name);
            s.count = 0;
            return &s;
        }
    }
    return nullptr;
}

int32_t ge_Speech_FindLine(const ge_SpeechSpeaker *speaker, const char *text) {
    if (!speaker || !text)
        return -1;
    const bool tracing = Tracing();
    for (int32_t i = 0; i < speaker->count; ++i) {
        const char *stored = speaker->lines[i].text;
        if (!stored)
            continue;
        // Outside tracing mode the stored text is tagged, so "_0003Hello" is compared as "Hello",
        // and the caller must pass the untagged sentence. The mode must be the same as when the
        // lines were registered.
        if (!tracing) {
            if (strlen(stored) < GE_SPEECH_TAG_LENGTH)
                continue;
            stored += GE_SPEECH_TAG_LENGTH;
        }
        if (strcasecmp(stored, text) == 0)
            return i;
    }
    return -1;
}

int32_t ge_Speech_RegisterLine(const char *speaker, char *text, int32_t size) {
    if (!text || !text[0] || !HasToken(text))
        return 0;
    const size_t length = strlen(text);
    // The tag needs five more characters and the terminator one: "Ciao" requires a buffer of at
    // least 10 bytes. A negative size is caught before the cast would turn it into a huge one.
    if (size < 0 || length + GE_SPEECH_TAG_LENGTH + 1 > static_cast<size_t>(size)) {
        osi_WarningLog("speech: no room for the tag of \"%.40s\"", text);
        return 0;
    }
    ge_SpeechSpeaker *s = ge_Speech_FindSpeaker(speaker);
    if (!s) {
        osi_WarningLog("speech: no room for speaker %s", speaker ? speaker : "");
        return 0;
    }
    const bool tracing = Tracing();
    // Searched while text is still untagged. A repeated sentence receives the number of its first
    // registration and so shares that recording.
    int32_t number = ge_Speech_FindLine(s, text);
    if (number >= 0) {
        if (!tracing)
            Tag(text, length, number);
        return 1;
    }
    // Tested only after the search, so a full speaker still accepts sentences it already knows.
    if (s->count >= GE_SPEECH_LINES) {
        osi_WarningLog("speech: speaker %s has no room for \"%.40s\"", s->name, text);
        return 0;
    }
    number = s->count;
    if (!tracing)
        Tag(text, length, number);
    ge_SpeechEntry &e = s->lines[number];
    free(e.text);
    // Copied after tagging, so the table holds the same form as the caller's buffer.
    e.text = strdup(text);
    e.sample = nullptr;
    e.marked = 0;
    if (tracing)
        ge_Speech_Trace(" %s: \t%s%04d \t( %d ) \t\"%s\"\n", s->name, s->name, number,
                        MeasureLine(s->name, number), text);
    // Raised last, because the count is what makes the new line visible to searches and tag
    // checks.
    s->count++;
    return 1;
}

int32_t ge_Speech_TagNumber(const ge_SpeechSpeaker *speaker, const char *text) {
    if (!speaker || !text || text[0] != '_')
        return -1;
    int32_t number = 0;
    // For "_0042Hi" number runs 0, 0, 4, 42. A text that is too short fails at its terminator,
    // which is no digit, so nothing behind it is read.
    for (int i = 1; i < GE_SPEECH_TAG_LENGTH; ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        number = number * 10 + (text[i] - '0');
    }
    return number < speaker->count ? number : -1;
}

void ge_Speech_FilePath(const char *speaker, int32_t line, char *out, int32_t size) {
    const ge_Game &game = ge_GetGame();
    snprintf(out, size, "%s/speech/%s/%s%04d.mp3", game.gamePath, game.place, speaker, line);
}

// The caller owns the returned sound; ge_Speech_LoadLine hands it to the line's entry.
ge_Sound *ge_Speech_LoadSample(const ge_SpeechSpeaker *speaker, int32_t line) {
    char path[GE_PATH_MAX * 3];
    ge_Speech_FilePath(speaker->name, line, path, sizeof path);
    ge_Sound *s = ge_AudioNewSound();
    if (ge_Sound_Load(s, path, 0, GE_SOUND_SAMPLE))
        return s;
    osi_ErrorLog("error reading speech sample: %s", path);
    delete s;
    return nullptr;
}

ge_Sound *ge_Speech_LoadLine(const char *speaker, const char *text, ge_SpeechEntry **entry,
                             int32_t marked) {
    if (!text || text[0] != '_')
        return nullptr;
    // Looks up without adding, so asking for a line never uses up a slot. An unknown speaker gives
    // null, which ge_Speech_TagNumber turns into -1.
    ge_SpeechSpeaker *s = ge_Speech_LookupSpeaker(speaker);
    const int32_t number = ge_Speech_TagNumber(s, text);
    if (number < 0)
        return nullptr;
    ge_SpeechEntry &e = s->lines[number];
    // A failed load leaves the sample null, so the next call tries the file again; the entry is
    // handed out either way.
    if (!e.sample)
        e.sample = ge_Speech_LoadSample(s, number);
    e.marked = marked;
    if (entry)
        *entry = &e;
    return e.sample;
}

const char *ge_Speech_GetLine(const char *speaker, const char *text, ge_SpeechEntry **entry,
                              int32_t play) {
    if (!text || text[0] != '_')
        return text;
    if (play) {
        ge_SpeechEntry *local = nullptr;
        // Works on the caller's entry if there is one, else on a local. An entry already filled
        // skips the lookup. It points into an array that ge_Speech_Reset reuses, so callers must
        // not carry it over a reset.
        ge_SpeechEntry **ref = entry ? entry : &local;
        if (!*ref)
            ge_Speech_LoadLine(speaker, text, ref, 0);
        if (*ref) {
            // With audio off the loaded object holds nothing: freed, not just forgotten.
            if (!ge_AudioIsOn())
                FreeSample(**ref);
            if ((*ref)->sample)
                ge_Sound_PlayInClass((*ref)->sample, 0, GE_AUDIO_SPEECH, nullptr);
        }
    }
    if (ge_GetGame().speechEnumeration)
        return text;
    // The four tag characters may be short only in a text that was never registered.
    for (int i = 1; i < GE_SPEECH_TAG_LENGTH; ++i)
        if (!text[i])
            return text + i;
    return text + GE_SPEECH_TAG_LENGTH;
}

void ge_Speech_FreeEntrySample(ge_SpeechEntry *entry) {
    // A marked sample stays until ge_Speech_Reset, or until ge_Speech_GetLine is asked to play it
    // with audio off.
    if (entry && !entry->marked)
        FreeSample(*entry);
}

void ge_Speech_Reset() {
    for (ge_SpeechSpeaker &s : table.speakers) {
        if (!s.name[0])
            break;
        for (int32_t i = 0; i < s.count; ++i) {
            free(s.lines[i].text);
            // Must be null, because ge_Speech_RegisterLine frees the old text when it reuses the
            // entry.
            s.lines[i].text = nullptr;
            FreeSample(s.lines[i]);
            s.lines[i].marked = 0;
        }
        s.name[0] = 0;
        s.count = 0;
    }
}

void ge_Speech_StartTracer() {
    ge_Speech_Reset();
    if (!Tracing())
        return;
    const ge_Game &game = ge_GetGame();
    snprintf(tracerPath, sizeof tracerPath, "%s/%s/gameplay/%s%s", game.gamePath, game.place,
             "speech", game.scriptExtension);
    // ge_Speech_Trace appends, so an older file has to go first. The path is set before the header
    // is written, since an empty path drops all output.
    remove(tracerPath);
    ge_Speech_Trace("//SpeechTracer File Map!MainPlace: %s ... %s // %s \n"
                    "//------------------------\n\n",
                    game.place, __DATE__, __TIME__);
}

void ge_Speech_StopTracer() { tracerPath[0] = 0; }

int32_t ge_Speech_Trace(const char *format, ...) {
    if (!Tracing() || !tracerPath[0])
        return 1;
    char text[4096];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 4095 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Opened and closed for each call, so earlier entries are already in the file if the run
    // breaks off. A file that cannot be opened is passed over silently.
    if (FILE *f = fopen(tracerPath, "a")) {
        fputs(text, f);
        fclose(f);
    }
    return 1;
}
