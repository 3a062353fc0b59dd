#pragma once
// Dialogs: conversations owned by a character, read from its block. Sentences are said in turn
// by the characters their nick names give, then the player picks one of the answers; an answer
// ends the conversation or starts another dialog of the owner. Game thread only.

#include "game/core/named_list.h"
#include "game/script/script.h"

#include <cstdint>

class e3dTokenStream;
class ge_Character;
class ge_Scene;

// Answer flags.
enum : int32_t {
    GE_ANSWER_FIX = 1,  // stays offered after it was chosen
    GE_ANSWER_EXIT = 2, // choosing it ends the conversation
    GE_ANSWER_OFF = 4,  // not offered
};

class ge_DialogSentence : public ge_NamedRecord {
public:
    ~ge_DialogSentence() override;
    ge_Character *speaker = nullptr;
    char *text = nullptr; // owned, normalised, with room for the speech tag
    int32_t length = 0;   // before the tag was added
    ge_ScriptProgram doProgram;
};

class ge_DialogAnswer : public ge_NamedRecord {
public:
    ~ge_DialogAnswer() override;
    int32_t flags = 0;
    char *text = nullptr; // owned, normalised, with room for the speech tag
    char nextDialog[GE_NAME_MAX] = {};
};

class ge_Dialog : public ge_NamedRecord {
public:
    explicit ge_Dialog(const char *name) : ge_NamedRecord(name) {}
    ~ge_Dialog() override;
    // Reads the block after the dialog's name (macros off meanwhile). 1, or 0 when the stream
    // ends inside a sentence or an answer block.
    int32_t Parse(ge_Scene &scene, ge_Character *owner, e3dTokenStream &stream);
    // Deletes every sentence and answer.
    void Clear();

    ge_Character *interlocutor = nullptr;
    ge_NamedList<ge_DialogSentence> sentences;
    ge_NamedList<ge_DialogAnswer> answers;
    ge_ScriptProgram beforeProgram;
    ge_ScriptProgram afterProgram;
    ge_DialogAnswer *chosen = nullptr;
};

// Characters added to the speech tag's length when a text is normalised.
constexpr int32_t GE_DIALOG_TEXT_SPARE = 47;

// A new copy of text (malloc, GE_DIALOG_TEXT_SPARE characters longer) with every run of
// blanks, tabs, CR and LF made one blank.
char *ge_Dialog_NormaliseText(const char *text);
// The owner's dialog of that name, or null.
ge_Dialog *ge_Character_FindDialog(ge_Character *owner, const char *name);
// Makes the owner's dialog of that name current from its first sentence. 1, or 0 with an
// error line (no dialog is current then).
int32_t ge_Character_StartDialog(ge_Character *owner, const char *name);
// Sentence n (modulo the sentence count, never negative) of the owner's dialog gets a copy of
// line m of the text table. 1, or 0 after an error line.
int32_t ge_Character_ModifyDialogSentence(ge_Character *owner, const char *dialog, int32_t n,
                                          const char *table, int32_t m);
// The owner's current dialog, or null.
ge_Dialog *ge_Character_CurrentDialog(ge_Character *owner);

// One step of the owner's running dialog: the current dialog, or null once it has ended.
ge_Dialog *ge_DialogFrame(ge_Character *owner);
// The answer selection back to its start state (a new pass).
void ge_DialogResetSelection();
// Whether a dialog listed its answers in this frame's step of the characters (the list sits
// at the foot of the screen, in the demo banner's rows).
bool ge_DialogAnswersListed();
