// The compiler: one block of command words into a program, the argument letters and the operand
// rule.

#include "base/core/osi_log.h"
#include "game/core/keys.h"
#include "game/core/script_world.h"
#include "game/core/user_notes.h"
#include "game/script/script_local.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Restores the stream's maximum token length on every way out.
class TokenLimit {
public:
    TokenLimit(e3dTokenStream &s, int32_t limit) : s_(s), saved_(s.maxTokenLength) {
        s.maxTokenLength = limit;
    }
    ~TokenLimit() { s_.maxTokenLength = saved_; }

private:
    e3dTokenStream &s_;
    int32_t saved_;
};

// Gives a malloc copy that the argument slot keeps; for the letters it resolves, the link pass
// releases it with free, so the two must stay paired. A failed allocation gives null, which
// linking treats as an empty slot.
char *CopyText(const char *text) {
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

// A decimal element number; anything outside int32 is held at its ends (no number: 0).
int32_t ElementToken(const char *token) {
    // Where long has 64 bits the value can exceed int32, so it is clamped before the cast:
    // 3000000000 becomes 2147483647, which the callers' range test refuses, instead of a wrapped
    // number.
    long v = strtol(token, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool IsSayCommand(const ge_ScriptCommand *c) {
    return ge_NameEquals(c->name, "say") || ge_NameEquals(c->name, "sayn") ||
           ge_NameEquals(c->name, "csay");
}

// Index zero with a count of 1 makes ge_ScriptResolveOperand settle the slot as a fixed operand on
// the shared null variable, so the instruction still has a record to read and write.
void BindNull(ge_ScriptArg &a) {
    a.index = &ge_ScriptZeroVariable;
    a.base = &ge_ScriptNullVariable;
    a.count = 1;
}

// Element k of arr as a fixed operand; the null variable (logged) outside the array.
void BindElement(ge_ScriptArg &a, ge_ScriptArray *arr, int32_t k, const ge_ScriptCommand *c) {
    if (k < 0 || k >= arr->count) {
        osi_ErrorLog("ge_Script: element %d outside array %s (%d elements) in command %s", k,
                     arr->name, arr->count, c->name);
        BindNull(a);
        return;
    }
    // The element number is added here once, so base points straight at the element and counts as
    // an array of one: element 3 of 10 gives elements + 3, index zero, count 1.
    a.index = &ge_ScriptZeroVariable;
    a.base = arr->elements + k;
    a.count = 1;
}

class Compiler {
public:
    Compiler(e3dTokenStream &s, ge_Scene *scene, ge_Character *owner, ge_ScriptInstruction *ins)
        : s_(s), scene_(scene), owner_(owner), ins_(ins), world_(ge_ScriptGetWorld()) {}

    // Fills the slots from left to right and stops at the first failure, leaving the later slots
    // unread. The order matters because some letters use slots filled before them. A command
    // without letters takes no arguments and succeeds.
    int32_t Letters() {
        const char *letters = ins_->command->letters;
        if (!letters)
            return 1;
        for (int slot = 0; letters[slot]; ++slot) {
            if (slot == GE_SCRIPT_ARGS)
                return 0;
            if (!Letter(letters[slot], slot))
                return 0;
        }
        return 1;
    }

private:
    bool Token(uint8_t lineMode = 0) {
        int32_t r = s_.ReadToken(lineMode, token_);
        if (r < 0) {
            osi_ErrorLog("Errore nel parsing %d", r);
            return false;
        }
        return true;
    }

    ge_ScriptVariable *Variable(const char *n) const {
        return scene_ ? scene_->FindVariable(n) : nullptr;
    }
    ge_ScriptArray *Array(const char *n) const { return scene_ ? scene_->FindArray(n) : nullptr; }

    // Variables are tried before arrays, so a variable hides an array of the same name. After an
    // array name comes its subscript: tab 5 is a fixed element, tab i uses the value of variable i
    // at run time, and tab idx 2 uses the value held in element 2 of idx.
    bool Operand(ge_ScriptArg &a, bool mustBeVariable) {
        if (!Token())
            return false;
        if (ge_ScriptVariable *v = Variable(token_)) {
            a.index = &ge_ScriptZeroVariable;
            a.base = v;
            a.count = 1;
            return true;
        }
        ge_ScriptArray *arr = Array(token_);
        if (!arr) {
            // A v operand needs a record to store into, so an unknown name is reported and bound
            // to the null variable. For n the same token is read as a number, and text that is no
            // number gives 0.
            if (mustBeVariable) {
                osi_ShowMessage("Can't FIND variable/array %s compiling command %s in a script",
                                token_, ins_->command->name);
                BindNull(a);
            } else {
                // A null index is what marks the slot as a literal for ge_ScriptResolveOperand.
                a.index = nullptr;
                a.literal = static_cast<float>(atof(token_));
            }
            return true;
        }
        if (!Token())
            return false;
        if (ge_ScriptVariable *v = Variable(token_)) {
            // Only the index record is bound, since its value can change; count goes along so that
            // the subscript can be checked when the operand is used.
            a.index = v;
            a.base = arr->elements;
            a.count = arr->count;
            return true;
        }
        if (ge_ScriptArray *arr2 = Array(token_)) {
            if (!Token())
                return false;
            int32_t k = ElementToken(token_);
            if (k < 0 || k >= arr2->count) {
                osi_ErrorLog("ge_Script: element %d outside array %s (%d elements) in command %s",
                             k, arr2->name, arr2->count, ins_->command->name);
                BindNull(a);
                return true;
            }
            a.index = arr2->elements + k;
            a.base = arr->elements;
            a.count = arr->count;
            return true;
        }
        BindElement(a, arr, ElementToken(token_), ins_->command);
        return true;
    }

    void SayHook() {
        if (IsSayCommand(ins_->command) && !ge_GetGame().speechTracingOnlyCutScene)
            world_->RegisterSaySpeech(ins_, owner_, token_);
    }

    // Reads a name and then numbers up to a closing bracket or the end of the stream, skipping
    // opening ones, so tab { 1 2 3 } gives three values. This happens during compiling, so later
    // words in the same block can already use the array as an operand.
    bool ArrayLiteral() {
        if (!Token())
            return false;
        char arrayName[GE_NAME_MAX];
        ge_CopyName(arrayName, token_);
        float values[GE_SCRIPT_ARRAY_LITERAL_MAX];
        int32_t n = 0;
        while (s_.ReadToken(1, token_) >= 0) {
            if (token_[0] == '}' || token_[0] == ']')
                break;
            if (token_[0] == '{' || token_[0] == '[')
                continue;
            if (n == GE_SCRIPT_ARRAY_LITERAL_MAX) {
                osi_ShowMessage("Array %s has too many element..max is 128", arrayName);
                n = 0;
            }
            values[n++] = static_cast<float>(atof(token_));
        }
        if (!scene_)
            return true;
        ge_ScriptArray *arr = scene_->FindArray(arrayName);
        if (!arr) {
            arr = new ge_ScriptArray(arrayName, n);
            scene_->arrays.Append(arr);
        }
        // An existing array keeps its size: values past its end are dropped.
        for (int32_t k = 0; k < n && k < arr->count; ++k)
            arr->elements[k].value = values[k];
        return true;
    }

    bool Letter(char letter, int slot) {
        ge_ScriptArg &a = ins_->args[slot];
        // Letters resolved here need something that exists during compiling; l, e, a, c, r and $
        // only keep their text for the link pass. Letters without a case, such as *, read no
        // token.
        switch (letter) {
        case 'n':
        case 'v':
            return Operand(a, letter == 'v');
        case 'f':
            if (!Token())
                return false;
            a.f = ge_ScriptFloatToken(token_);
            return true;
        case 'i':
            if (!Token())
                return false;
            a.i = ge_ScriptIntToken(token_);
            return true;
        case 'b':
            if (!Token())
                return false;
            a.i = ge_NameEquals(token_, "true") ? 1 : 0;
            return true;
        case 'd':
            if (!Token())
                return false;
            // Keeps the code of the first character only, sign-extended from 8 bits: A gives 65,
            // and byte 0xE9 gives -23.
            a.i = static_cast<int8_t>(token_[0]);
            return true;
        case 's':
            if (!Token())
                return false;
            SayHook();
            a.text = CopyText(token_);
            return true;
        case 'l':
        case 'e':
        case 'a':
        case 'c':
        case 'r':
        case '$':
            if (!Token())
                return false;
            a.text = CopyText(token_);
            return true;
        case 'k':
            if (!Token())
                return false;
            a.ptr = ge_KeyStateByteFor(token_);
            return true;
        case 'S':
            if (!Token())
                return false;
            a.ptr = world_->FindSound(token_);
            if (!a.ptr) {
                osi_ErrorLog("non trovo il sample %s", token_);
                return false;
            }
            return true;
        case 'o':
            if (!Token())
                return false;
            a.ptr = world_->FindObject(owner_, token_);
            if (!a.ptr) {
                osi_ErrorLog("non trovo l'object %s", token_);
                return false;
            }
            return true;
        case 'Z':
            if (!Token())
                return false;
            a.ptr = Array(token_);
            return true;
        case 'A': {
            if (!Token())
                return false;
            int32_t index = -1;
            if (!world_->LastAnimSetSequence(owner_, token_, &index))
                return false;
            a.i = index;
            return true;
        }
        case 'N':
            return ArrayLiteral();
        case '.': {
            // Reads no token: the source and clone names come from the two slots before, so with
            // letters ss. slot 2 uses slots 0 and 1. It must run before linking, which empties the
            // text of several letters.
            const char *source = slot >= 2 ? ins_->args[slot - 2].text : nullptr;
            const char *clone = slot >= 1 ? ins_->args[slot - 1].text : nullptr;
            if (source && clone)
                a.ptr = world_->CloneEntity(scene_, source, clone);
            return true;
        }
        default:
            return true;
        }
    }

    e3dTokenStream &s_;
    ge_Scene *scene_;
    ge_Character *owner_;
    ge_ScriptInstruction *ins_;
    ge_ScriptWorld *world_;
    char token_[GE_SCRIPT_TOKEN_MAX + 1];
};

// Keeps the text from start up to the terminator word (cutAt, the position before it was read),
// or to the end of the stream when cutAt is negative.
void KeepSource(ge_ScriptProgram *program, e3dTokenStream &stream, int32_t start, int32_t cutAt) {
    int32_t end = stream.Tell();
    free(program->sourceText);
    program->sourceText = nullptr;
    if (end < start)
        return;
    int32_t length = end - start;
    char *text = static_cast<char *>(malloc(static_cast<size_t>(length) + 2));
    if (!text)
        return;
    stream.SeekAbsolute(start);
    if (!stream.Read(text, length)) {
        free(text);
        stream.SeekAbsolute(end);
        return;
    }
    int32_t cut = length;
    // The bytes read include the terminator, so it is cut off: with start 100, cutAt 240 and end
    // 244, 144 bytes are read and the zero goes to text[140].
    if (cutAt >= start && cutAt - start < length)
        cut = cutAt - start;
    text[cut] = 0;
    program->sourceText = text;
    stream.SeekAbsolute(end);
}

} // namespace

// The token reader's float rules: "%" x 0.01, "%%" x 0.001, "c" x 1/255.
float ge_ScriptFloatToken(char *token) {
    // Strips the suffixes from the caller's buffer while finding the factor: 50% gives 0.5, 5%%
    // gives 0.005 and 51c gives 0.2.
    size_t len = strlen(token);
    float factor = 1.0f;
    if (len && token[len - 1] == '%') {
        token[--len] = 0;
        factor = 0.01f;
        if (len && token[len - 1] == '%') {
            token[--len] = 0;
            factor = 0.001f;
        }
    }
    if (len && token[len - 1] == 'c') {
        token[--len] = 0;
        factor = 1.0f / 255.0f;
    }
    return static_cast<float>(atof(token)) * factor;
}

// "0x" or "0X" as second character: hexadecimal from the third; else unsigned decimal.
int32_t ge_ScriptIntToken(const char *token) {
    // Testing token[0] first keeps an empty token from being read past its end. 0x1F gives 31, and
    // 4294967295 becomes -1 in the cast.
    if (token[0] && (token[1] == 'x' || token[1] == 'X'))
        return static_cast<int32_t>(strtoul(token + 2, nullptr, 16));
    return static_cast<int32_t>(strtoul(token, nullptr, 10));
}

int32_t ge_ScriptCompileArgs(const ge_ScriptCommand *command, e3dTokenStream &stream,
                             ge_Scene *scene, ge_Character *owner,
                             ge_ScriptInstruction *instruction, ge_ScriptProgram *program) {
    instruction->command = command;
    instruction->owner = owner;
    instruction->scene = scene;
    instruction->program = program;
    // A store through a null-bound operand lands in the shared null variable, so both shared
    // records are put back to 0 before each instruction is compiled.
    ge_ScriptZeroVariable.value = 0.0f;
    ge_ScriptNullVariable.value = 0.0f;
    TokenLimit limit(stream, GE_SCRIPT_TOKEN_MAX);
    Compiler c(stream, scene, owner, instruction);
    return c.Letters();
}

int32_t ge_ScriptCompile(ge_ScriptProgram *program, e3dTokenStream &stream, ge_Scene *scene,
                         ge_Character *owner, const char *terminator, int32_t audioClass) {
    // Sorts the table before the first block.
    ge_ScriptFindCommand("end");
    const int32_t start = stream.Tell();
    ge_ScriptProgramRegisterT &reg = ge_ScriptProgramRegister;
    // The program's number is its index in the register, and each compile takes a new one, even
    // for a program compiled before. Once the register is full the program gets -1 but is still
    // compiled and queued.
    if (reg.count < GE_SCRIPT_PROGRAMS_MAX) {
        reg.entries[reg.count] = program;
        program->programNumber = reg.count++;
    } else {
        osi_ErrorLog("ge_Script: more than %d programs, saved games cannot name this one",
                     GE_SCRIPT_PROGRAMS_MAX);
        program->programNumber = -1;
    }
    program->audioClass = audioClass;

    static char word[GE_SCRIPT_TOKEN_MAX + 1];
    bool atTerminator = false;
    int32_t terminatorAt = -1;
    ge_UnknownWords unknown;
    for (;;) {
        const int32_t before = stream.Tell();
        int32_t r;
        {
            // The word buffer holds GE_SCRIPT_TOKEN_MAX characters, whatever the caller's limit.
            int32_t limit = stream.maxTokenLength < 0 ? 1024 : stream.maxTokenLength;
            // The guard lives only for this read, so the caller's limit is back before any
            // arguments are read: 9000 is bounded to 4096 here, while 200 stays as it is.
            TokenLimit bound(stream, limit > GE_SCRIPT_TOKEN_MAX ? GE_SCRIPT_TOKEN_MAX : limit);
            r = stream.ReadToken(0, word);
        }
        if (r < 0)
            break;
        // Arguments are consumed by ge_ScriptCompileArgs, so the terminator word used as an
        // argument does not end the block.
        if (terminator && ge_NameEquals(word, terminator)) {
            atTerminator = true;
            terminatorAt = before;
            break;
        }
        unknown.Next();
        const ge_ScriptCommand *command = ge_ScriptFindCommand(word);
        if (!command) {
            // A misspelt command is skipped, and its operands after it.
            unknown.Unknown(stream, word);
            continue;
        }
        ge_ScriptInstruction *instruction = new ge_ScriptInstruction();
        instruction->source = ge_DataLineOf(stream);
        // An instruction whose arguments failed stays in the program, and the next word is read
        // from wherever its arguments stopped.
        ge_ScriptCompileArgs(command, stream, scene, owner, instruction, program);
        ge_ScriptAppend(program, instruction);
    }
    if (!atTerminator && terminator)
        osi_WarningLog("ge_Script: block of program %d ends without %s", program->programNumber,
                       terminator);
    if (ge_GetGame().toolMode)
        KeepSource(program, stream, start, terminatorAt);
    // Names kept as text stay unresolved until ge_ScriptLinkAll takes the program from this queue.
    ge_ScriptQueue(program);
    return 1;
}
