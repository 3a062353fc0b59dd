// Dialog blocks, starting a dialog and changing its sentences.

#include "game/story/dialog.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/text_table.h"
#include "game/people/character.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <cstdlib>
#include <cstring>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Dialog lines are traced and registered unless tracing is limited to cut-scenes.
bool Registering() { return !ge_GetGame().speechTracingOnlyCutScene; }

// Compares the nick, not the record's name; with a nick used twice the first character in the list
// wins.
ge_Character *FindNick(ge_Scene &scene, const char *nick) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (ge_NameEquals(c->nick, nick))
            return c;
    return nullptr;
}

// The buffer size reported for a text, closing zero included: "Ciao" gives 4 + 47 + 1 = 52. It
// never exceeds what ge_Dialog_NormaliseText allocated, as normalising can only shorten a text.
int32_t Room(const char *text) {
    return static_cast<int32_t>(strlen(text)) + GE_DIALOG_TEXT_SPARE + 1;
}

// One dialog block's reader: the stream's tokens into the dialog.
class DialogReader {
public:
    DialogReader(ge_Dialog &d, ge_Scene &scene, ge_Character *owner, e3dTokenStream &stream)
        : d_(d), scene_(scene), owner_(owner), s_(stream) {}

    // Takes the block word by word. Known words open an answer list or a program; any other word
    // is taken as the nick of a new sentence. The end of the stream between two items counts as
    // the end of the block and also gives 1.
    int32_t Read() {
        if (Registering())
            ge_Speech_Trace("\n\n// Dialog %s\n", d_.name);
        while (Token()) {
            if (Is("}")) {
                if (Registering())
                    ge_Speech_Trace("// --------\n");
                return 1;
            }
            if (Is("{") || Is("#exit"))
                continue;
            if (Is("Begin")) {
                if (!Answers())
                    return 0;
                continue;
            }
            if (Is("do")) {
                // A "do" program belongs to the sentence read just before it.
                ge_DialogSentence *last = static_cast<ge_DialogSentence *>(d_.sentences.last);
                if (!last) {
                    osi_ErrorLog("Error reanding do before a sentence declaration in dialog %s",
                                 d_.name);
                    // The program is compiled into a spare and thrown away, which moves the stream
                    // past its "end". Otherwise its words would be read as nicks and sentences.
                    ge_ScriptProgram spare;
                    Compile(&spare);
                    ge_ScriptClear(&spare);
                    continue;
                }
                Compile(&last->doProgram);
                continue;
            }
            if (!Sentence())
                return 0;
        }
        return 1;
    }

private:
    bool Token() { return s_.ReadToken(0, token_) >= 0; }
    bool Is(const char *word) const { return ge_NameEquals(token_, word); }
    // Reads up to the program's own "end", so that word does not close the answer list around it.
    void Compile(ge_ScriptProgram *p) {
        ge_ScriptCompile(p, s_, &scene_, owner_, "end", GE_AUDIO_GAME_EVENTS);
    }

    bool Sentence() {
        char nick[GE_NAME_MAX];
        // The next Token call overwrites token_, so the nick has to be copied out first.
        ge_CopyName(nick, token_);
        if (!Token()) {
            osi_ErrorLog("Error reading dialog %s sentence!", d_.name);
            return false;
        }
        auto *sentence = new ge_DialogSentence;
        sentence->text = ge_Dialog_NormaliseText(token_);
        sentence->length = static_cast<int32_t>(strlen(sentence->text));
        // An unknown nick is logged, but the sentence is still added, with a null speaker. Code
        // that walks the sentences has to allow for that.
        sentence->speaker = FindNick(scene_, nick);
        if (!sentence->speaker)
            osi_ErrorLog("Error searching the nick name %s", nick);
        else if (Registering())
            ge_Speech_RegisterLine(sentence->speaker->name, sentence->text, Room(sentence->text));
        d_.sentences.Append(sentence);
        return true;
    }

    // Reads from "Begin" to "end". Words starting with "#" or "@" change the answer before them,
    // the before and after words compile the dialog's programs, and the rest are answer texts.
    bool Answers() {
        if (Registering())
            ge_Speech_Trace("// --Dialog %s , Answares List:\n", d_.name);
        int32_t position = 0;
        for (;;) {
            if (!Token()) {
                osi_ErrorLog("Error reading dialog %s sentence!", d_.name);
                return false;
            }
            if (Is("end"))
                return true;
            ge_DialogAnswer *last = static_cast<ge_DialogAnswer *>(d_.answers.last);
            if (Is("afterchoice") || Is("after")) {
                Compile(&d_.afterProgram);
            } else if (Is("beforechoice") || Is("before")) {
                Compile(&d_.beforeProgram);
            } else if (token_[0] == '#') {
                // A mark in front of the first answer has nothing to apply to and is dropped; an
                // unknown mark is passed over as well.
                if (!last)
                    continue;
                if (ge_NameEquals(token_ + 1, "off"))
                    last->flags |= GE_ANSWER_OFF;
                else if (ge_NameEquals(token_ + 1, "fix"))
                    last->flags |= GE_ANSWER_FIX;
                else if (ge_NameEquals(token_ + 1, "exit"))
                    last->flags |= GE_ANSWER_EXIT;
            } else if (token_[0] == '@') {
                // "@shop" makes this answer lead on to the dialog "shop".
                if (last)
                    ge_CopyName(last->nextDialog, token_ + 1);
            } else {
                auto *answer = new ge_DialogAnswer;
                // Answers are named by their position in the block: "0", "1" and so on. Marks and
                // programs do not use up a number.
                snprintf(answer->name, sizeof answer->name, "%d", position++);
                answer->text = ge_Dialog_NormaliseText(token_);
                if (Registering() && owner_)
                    ge_Speech_RegisterLine(owner_->name, answer->text, Room(answer->text));
                d_.answers.Append(answer);
            }
        }
    }

    ge_Dialog &d_;
    ge_Scene &scene_;
    ge_Character *owner_;
    e3dTokenStream &s_;
    char token_[E3D_STREAM_MAX_TOKEN + 1] = {};
};

} // namespace

// The text comes from malloc, so it goes back through free, not delete.
ge_DialogSentence::~ge_DialogSentence() {
    free(text);
    ge_ScriptClear(&doProgram);
}

ge_DialogAnswer::~ge_DialogAnswer() { free(text); }

ge_Dialog::~ge_Dialog() { Clear(); }

void ge_Dialog::Clear() {
    sentences.DeleteAll();
    answers.DeleteAll();
    ge_ScriptClear(&beforeProgram);
    ge_ScriptClear(&afterProgram);
    // It points at one of the answers just deleted.
    chosen = nullptr;
}

int32_t ge_Dialog::Parse(ge_Scene &scene, ge_Character *owner, e3dTokenStream &stream) {
    // Only the macro bit is saved and put back, so a stream that came without it leaves without
    // it. It is restored on failure too.
    const uint32_t macros = stream.flags & E3D_STREAM_MACROS;
    stream.flags &= ~uint32_t(E3D_STREAM_MACROS);
    const int32_t result = DialogReader(*this, scene, owner, stream).Read();
    stream.flags |= macros;
    return result;
}

// A null text gives an empty string. Blanks at either end are reduced to one but not removed: " a
// \t b" becomes " a b". The caller owns the result and releases it with free.
char *ge_Dialog_NormaliseText(const char *text) {
    const size_t length = text ? strlen(text) : 0;
    // The output is never longer than the input, so the full length plus the spare characters is
    // enough.
    char *out = static_cast<char *>(malloc(length + GE_DIALOG_TEXT_SPARE + 1));
    size_t n = 0;
    bool inRun = false;
    for (size_t i = 0; i < length; ++i) {
        if (Blank(text[i])) {
            if (!inRun)
                out[n++] = ' ';
            inRun = true;
        } else {
            out[n++] = text[i];
            inRun = false;
        }
    }
    out[n] = 0;
    return out;
}

ge_Dialog *ge_Character_FindDialog(ge_Character *owner, const char *name) {
    return owner && name ? static_cast<ge_Dialog *>(owner->dialogs.FindRecord(name)) : nullptr;
}

ge_Dialog *ge_Character_CurrentDialog(ge_Character *owner) {
    return owner ? static_cast<ge_Dialog *>(owner->currentDialog) : nullptr;
}

// Only sets the state up; ge_DialogFrame does the steps. A failed start also clears the dialog
// that was current before.
int32_t ge_Character_StartDialog(ge_Character *owner, const char *name) {
    ge_Dialog *d = ge_Character_FindDialog(owner, name);
    if (!d) {
        osi_ErrorLog("non trovo il dialog %s per il char %s", name ? name : "",
                     owner ? owner->name : "");
        if (owner)
            owner->currentDialog = nullptr;
        return 0;
    }
    owner->currentDialog = d;
    owner->dialogSentence = d->sentences.First();
    owner->waitTicks = &owner->sentenceTicks;
    d->interlocutor = nullptr;
    d->chosen = nullptr;
    // The interlocutor is the first speaker other than the owner. In a monologue, or when no other
    // nick was found, it stays null.
    for (ge_DialogSentence *s = d->sentences.First(); s; s = d->sentences.Next(s)) {
        if (s->speaker && s->speaker != owner) {
            d->interlocutor = s->speaker;
            break;
        }
    }
    return 1;
}

int32_t ge_Character_ModifyDialogSentence(ge_Character *owner, const char *dialog, int32_t n,
                                          const char *table, int32_t m) {
    ge_Dialog *d = ge_Character_FindDialog(owner, dialog);
    if (!d) {
        osi_ErrorLog("Non trovo il dialog %s per il char %s", dialog ? dialog : "",
                     owner ? owner->name : "");
        return 0;
    }
    TextTable *t = ge_FindTextTable(table);
    if (!t) {
        osi_ErrorLog("Non trovo la textable %s", table ? table : "");
        return 0;
    }
    // A dialog without sentences, or a missing table line, changes nothing and still returns 1.
    // The count must be checked before the modulo below, which would divide by zero.
    const int32_t count = d->sentences.count;
    if (count < 1)
        return 1;
    const char *line = t->GetLine(m);
    if (!line)
        return 1;
    // C++ keeps the sign of n in the remainder, so a negative one is moved up. With 3 sentences, 5
    // gives 2, and -1 gives -1 + 3 = 2, the last sentence.
    int32_t k = n % count;
    if (k < 0)
        k += count;
    ge_DialogSentence *s = d->sentences.First();
    for (; k > 0; --k)
        s = d->sentences.Next(s);
    // The new text gets the same spare characters as a normalised one, but its blanks are taken
    // over as they are. The sentence owns the copy, and the old text is freed once the copy
    // exists.
    char *copy = static_cast<char *>(malloc(strlen(line) + GE_DIALOG_TEXT_SPARE + 1));
    strcpy(copy, line);
    free(s->text);
    s->text = copy;
    s->length = static_cast<int32_t>(strlen(copy));
    return 1;
}
