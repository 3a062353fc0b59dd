// Animation sets: the set block, the slot table, the step-event table and the step sounds.

#include "game/people/anim_set.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio.h"
#include "game/core/user_notes.h"
#include "game/people/character.h"
#include "game/people/character_block_tokens.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/entity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keywords that fill one or two slots with sequences looked up by name.
struct SlotKeyword {
    // Compared with the word from the stream including its colon.
    const char *word;
    int32_t slot;        // the first slot; a second name goes into slot + 1
    int32_t names;       // 1 or 2
    bool secondList;     // looked up among the entity's engine sequences
    const char *missing; // what the error line calls the sequence
    // Null in the rows that take one name, where it is not read.
    const char *missingSecond;
};

constexpr const char *kGeneric = "anim";

// A row with two names also takes the slot after its own, so "turn:" fills slots 7 and 8. A new
// row must leave those second slots free.
const SlotKeyword kSlotKeywords[] = {
    {"standby:", 0, 2, false, "standby anim", "standby after run anim"},
    {"Blend:", 55, 2, false, "blend start anim", "blend end anim"},
    {"backstep:", 2, 1, true, "backstep animseq", nullptr},
    {"jump:", 3, 1, false, "jump anim", nullptr},
    {"HitFrontUp:", 65, 1, false, "HitFrontUp anim", nullptr},
    {"HitFrontMid:", 66, 1, false, "HitFrontMid anim", nullptr},
    {"HitFrontDown:", 67, 1, false, "HitFrontDown anim", nullptr},
    {"HitRearUp:", 68, 1, false, kGeneric, nullptr},
    {"HitRearMid:", 69, 1, false, kGeneric, nullptr},
    {"HitRearDown:", 70, 1, false, kGeneric, nullptr},
    {"HitFrontUpStay:", 71, 1, false, kGeneric, nullptr},
    {"HitFrontMidStay:", 72, 1, false, kGeneric, nullptr},
    {"HitFrontDownStay:", 73, 1, false, kGeneric, nullptr},
    {"HitRearUpStay:", 74, 1, false, kGeneric, nullptr},
    {"HitRearMidStay:", 75, 1, false, kGeneric, nullptr},
    {"HitRearDownStay:", 76, 1, false, kGeneric, nullptr},
    {"StartAttack:", 81, 1, false, "start attack anim", nullptr},
    {"LoopAttack:", 82, 1, false, "loop attack anim", nullptr},
    {"StopAttack:", 83, 1, false, "stop attack anim", nullptr},
    {"Dief:", 77, 1, false, "die front anim", nullptr},
    {"Dieb:", 78, 1, false, "die back anim", nullptr},
    {"kof:", 79, 1, false, "ko front anim", nullptr},
    {"kob:", 80, 1, false, "ko back anim", nullptr},
    {"Combo:", 36, 1, false, "combo anim", nullptr},
    {"StayComb:", 39, 1, false, "stay combat anim", nullptr},
    {"StayToComb:", 37, 1, false, "stay to combat anim", nullptr},
    {"CombToStay:", 38, 1, false, "combat to stay anim", nullptr},
    {"sword:", 6, 1, false, "sword anim", nullptr},
    {"turn:", 7, 2, false, "turn left anim", "turn right anim"},
    {"CollisionFront:", 57, 1, false, kGeneric, nullptr},
    {"CollisionBack:", 58, 1, false, kGeneric, nullptr},
    {"Strafe:", 59, 2, false, kGeneric, kGeneric},
    {"AdditionalStrafe:", 61, 2, false, kGeneric, kGeneric},
    {"walk:", 10, 1, true, "walk animseq", nullptr},
    {"run:", 11, 1, true, "run animseq", nullptr},
    {"JumpBack:", 4, 1, true, "jump back animseq", nullptr},
    {"JumpBackFromStayComb:", 5, 1, false, "jump back animation", nullptr},
    {"StepFront_Combat:", 40, 1, false, kGeneric, nullptr},
    {"StepBack_Combat:", 41, 1, false, kGeneric, nullptr},
    {"TurnLeft_Combat:", 42, 1, false, kGeneric, nullptr},
    {"TurnRight_Combat:", 43, 1, false, kGeneric, nullptr},
};

// The four attack slots that hold two sequences with parameters and a byte list.
struct AttackKeyword {
    const char *word;
    int32_t slot;
    const char *kind; // of the "over than" line
    const char *missing;
};
const AttackKeyword kAttackKeywords[] = {
    {"Attack_Up:", 32, "up", "attack up anim"},
    {"Attack_Mid:", 33, "mid", "attack mid anim"},
    {"Attack_Down:", 34, "down", "attack down anim"},
    {"Attack_Parata:", 35, "parata", "parata anim"},
};

// One set block.
class SetReader : ge_BlockTokens {
public:
    // The set, the character and the stream are held by reference and must outlive the reader;
    // ge_AnimSet::Read uses it as a temporary.
    SetReader(ge_AnimSet &set, ge_Character &character, e3dTokenStream &stream)
        : ge_BlockTokens(stream), set_(set), character_(character) {}

    int32_t Run();

private:
    int32_t Find(const char *name, bool secondList) const {
        // Without an entity each lookup gives -1, which callers treat like an unknown name.
        if (!set_.entity)
            return -1;
        return secondList ? set_.entity->FindSecondarySequence(name)
                          : set_.entity->FindSequence(name);
    }
    // A sequence name read and looked up; false after the error line ("Cant enum <missing>
    // ..."; null: the short form).
    bool Sequence(bool secondList, const char *missing, int32_t *out) {
        if (!Token())
            return false;
        *out = Find(token_, secondList);
        if (*out < 0) {
            if (missing)
                osi_ErrorLog("Cant enum %s %s for character %s in animset %s", missing, token_,
                             character_.name, set_.name);
            else
                osi_ErrorLog("Cant enum anim %s for character %s in animset", token_,
                             character_.name);
            return false;
        }
        return true;
    }
    bool Keyword();
    bool SlotWord(const SlotKeyword &k);
    bool AttackWord(const AttackKeyword &k);
    bool SensorEvents();
    bool SensorDefinition();

    ge_AnimSet &set_;
    ge_Character &character_;
    // The keyword has its own buffer because its arguments are read into token_ while Keyword
    // still compares against the word.
    char word_[E3D_STREAM_MAX_TOKEN + 1];
    // Offset of the next special standby slot. It starts at 0 for each set block, since each block
    // gets a new reader.
    int32_t specialStandby_ = 0;
};

bool SetReader::SlotWord(const SlotKeyword &k) {
    for (int32_t n = 0; n < k.names; ++n) {
        int32_t index = -1;
        if (!Sequence(k.secondList, n == 0 ? k.missing : k.missingSecond, &index))
            return false;
        // Each index is stored before the next name is read, so when a second name fails the first
        // slot has already changed.
        set_.slots[k.slot + n].sequence[0] = index;
    }
    return true;
}

bool SetReader::AttackWord(const AttackKeyword &k) {
    ge_AnimSlot &slot = set_.slots[k.slot];
    if (!Token())
        return false;
    // An attack slot gathers its two sequences from repeated keywords: the first "Attack_Up:"
    // fills entry 0, the second entry 1, and a third is an error that stops the set.
    if (slot.count >= 2) {
        osi_ErrorLog("Can't set over than %d anims for attack %s in animset %s in character %s", 2,
                     k.kind, set_.name, character_.name);
        return false;
    }
    const int32_t index = Find(token_, false);
    if (index < 0) {
        osi_ErrorLog("Cant enum %s %s for character %s in animset %s", k.missing, token_,
                     character_.name, set_.name);
        return false;
    }
    slot.sequence[slot.count] = index;
    // On the same line: an optional parameter, then an optional brace list of bytes.
    bool more = stream_.ReadToken(1, token_) >= 0;
    // For "Attack_Up: punch 12 { 3 5 }" the sequence goes to entry 0, 12 becomes its parameter and
    // 3 and 5 the byte list. With the brace directly after the name the parameter keeps its old
    // value.
    if (more && !ge_IsBareWord(stream_, token_, "{")) {
        slot.param[slot.count] = static_cast<int32_t>(strtol(token_, nullptr, 10));
        more = stream_.ReadToken(1, token_) >= 0;
    }
    if (more && ge_IsBareWord(stream_, token_, "{")) {
        // The byte list belongs to the slot, not to one of its two sequences, so a list given with
        // the second replaces the first one's.
        delete[] slot.bytes;
        slot.bytes = new uint8_t[GE_ANIM_SLOT_BYTES];
        slot.byteCount = 0;
        // The end of the line closes the list as well as the brace does.
        while (stream_.ReadToken(1, token_) >= 0 && !ge_IsBareWord(stream_, token_, "}")) {
            // Surplus values are still read, so that the loop reaches the closing brace and does
            // not leave them to be taken for keywords.
            if (slot.byteCount >= GE_ANIM_SLOT_BYTES) {
                osi_WarningLog("animset %s: attack byte %s dropped, at most %d", set_.name, token_,
                               GE_ANIM_SLOT_BYTES);
                continue;
            }
            // Just the low eight bits are kept: 300 is stored as 44. A word that is no number
            // gives 0.
            slot.bytes[slot.byteCount++] = static_cast<uint8_t>(strtol(token_, nullptr, 10));
        }
    }
    // Raised last, because the sequence and the parameter above are both stored at the old count.
    slot.count++;
    return true;
}

bool SetReader::SensorEvents() {
    if (!Token())
        return false;
    ge_SensorEventList *list = nullptr;
    if (ge_NameEquals(token_, "Default")) {
        list = &set_.defaultEvents;
    } else {
        const int32_t index = Find(token_, false);
        // SequenceEvents returns null for a negative index too, so an unknown name and a set
        // without event lists end in the same error line.
        list = set_.SequenceEvents(index);
        if (!list) {
            osi_ErrorLog("Cant enum %s %s for character %s in animset %s", kGeneric, token_,
                         character_.name, set_.name);
            return false;
        }
    }
    for (;;) {
        if (stream_.ReadToken(0, token_) < 0) {
            osi_ErrorLog("Error in animset: %s", set_.name);
            // The end of the stream is logged but does not fail the block.
            return true;
        }
        if (ge_IsBareWord(stream_, token_, "}"))
            return true;
        // Opening braces are skipped wherever they stand, so the block's first one is not
        // demanded.
        if (ge_IsBareWord(stream_, token_, "{"))
            continue;
        // The word just read names the event, and its Read takes the rest from the stream. Until
        // Append the event belongs to this function, which is why the failure path deletes it.
        auto *event = new ge_SensorEvent(token_);
        if (!event->Read(&character_, &set_, stream_, 0)) {
            osi_ErrorLog("Error reading SensorEvent %s for character %s in animset %s", event->name,
                         character_.name, set_.name);
            delete event;
            return false;
        }
        list->Append(event);
    }
}

bool SetReader::SensorDefinition() {
    if (!Token())
        return false;
    // A name that is already defined is read into again, so one set does not hold two definitions
    // of the same name.
    ge_SensorDef *def = set_.sensorDefs.Find(token_);
    if (!def) {
        def = new ge_SensorDef(token_);
        // Appended before it is read: if Read fails, the list already owns the definition and
        // Clear deletes it, so there is nothing to free on the error path.
        set_.sensorDefs.Append(def);
    }
    if (!def->Read(&character_, &set_, stream_, 0)) {
        osi_ErrorLog("Error reading SensorDef %s for character %s in animset %s", def->name,
                     character_.name, set_.name);
        return false;
    }
    return true;
}

bool SetReader::Keyword() {
    auto is = [&](const char *w) { return ge_NameEquals(word_, w); };
    // Both tables are tried before the special words, and the first match decides the result.
    // False from here stops the reading of the whole set.
    for (const SlotKeyword &k : kSlotKeywords)
        if (is(k.word))
            return SlotWord(k);
    for (const AttackKeyword &k : kAttackKeywords)
        if (is(k.word))
            return AttackWord(k);
    if (is("step_events")) {
        if (!set_.stepEvents.Read(set_.entity, stream_)) {
            osi_ErrorLog("Events errati per character %s in animset %s", character_.name,
                         set_.name);
            return false;
        }
        return true;
    }
    if (is("special_standby:")) {
        int32_t index = -1;
        if (!Sequence(false, nullptr, &index))
            return false;
        set_.slots[GE_SLOT_SPECIAL_STANDBY + specialStandby_].sequence[0] = index;
        // Wraps after 28 entries, so a 29th special standby replaces the first.
        specialStandby_ = (specialStandby_ + 1) % 28;
        return true;
    }
    if (is("Attack:")) {
        if (!Token())
            return false;
        // Tested before the lookup, so a set that is full reports the limit and not an unknown
        // name.
        if (set_.attackCount >= GE_ATTACKS_MAX) {
            osi_ErrorLog("Cant assign more than %d attack anims for character %s in animset at "
                         "attack field definition",
                         GE_ATTACKS_MAX, character_.name);
            return false;
        }
        const int32_t index = Find(token_, false);
        if (index < 0) {
            osi_ErrorLog("Cant enum anim %s for character %s in animset at attack field "
                         "definition",
                         token_, character_.name);
            return false;
        }
        // The count rises after a successful lookup, which keeps the attack slots contiguous from
        // GE_SLOT_ATTACKS.
        set_.slots[GE_SLOT_ATTACKS + set_.attackCount++].sequence[0] = index;
        return true;
    }
    // The order here is the order of the slots and of takeParams: "take_mid:" is entry 1 and goes
    // to GE_SLOT_TAKE_LOW + 1 and takeParams[1].
    static const char *const kTake[] = {"take_low:", "take_mid:", "take_high:"};
    for (int32_t t = 0; t < 3; ++t) {
        if (!is(kTake[t]))
            continue;
        if (!Token())
            return false;
        // The lookup result is stored as it is, so an unknown name puts -1 in the slot and reading
        // goes on. The number that follows replaces the default of 10 set by ge_AnimSet::Read.
        set_.slots[GE_SLOT_TAKE_LOW + t].sequence[0] = Find(token_, false);
        return Int(&set_.takeParams[t]);
    }
    struct FloatWord {
        const char *word;
        float *value;
    };
    // Built on each call because the pointers lead into the set being read.
    const FloatWord floats[] = {{"TurnSpeed_Stop:", &set_.turnSpeedStop},
                                {"TurnSpeed_Walk:", &set_.turnSpeedWalk},
                                {"TurnSpeed_Run:", &set_.turnSpeedRun},
                                {"TurnSpeed_Back:", &set_.turnSpeedBack}};
    for (const FloatWord &f : floats)
        if (is(f.word))
            return Float(f.value);
    if (is("lookat:")) {
        if (!Token())
            return false;
        // The node name must be copied out before the second Token, which reuses token_.
        ge_CopyName(set_.lookAtNode, token_);
        if (!Token())
            return false;
        // A missing entity gives null here and so ends in the same error as settings that cannot
        // be read.
        set_.lookAtSettings =
            set_.entity ? set_.entity->ge_Camera_ReadSettings(1, set_.lookAtNode, token_) : nullptr;
        if (!set_.lookAtSettings) {
            osi_ErrorLog("Error creating SubAnim LookAt of %s", set_.name);
            return false;
        }
        return true;
    }
    if (is("HideSubObject:") || is("UnHideSubObject:")) {
        const bool hide = is("HideSubObject:");
        if (!Token())
            return false;
        // The set has room for one hidden and one shown name; a repeated keyword replaces the
        // earlier one.
        ge_CopyName(hide ? set_.hiddenSubObject : set_.shownSubObject, token_);
        return true;
    }
    if (is("Anim"))
        return SensorEvents();
    if (is("SensorDef"))
        return SensorDefinition();
    if (is("Die:")) {
        // Cleared first, so a second "Die:" in the set replaces the earlier program.
        ge_ScriptClear(&set_.dieProgram);
        if (!ge_ScriptCompile(&set_.dieProgram, stream_, character_.scene, &character_, "end",
                              GE_AUDIO_FIGHTS)) {
            osi_ErrorLog("Error compiling die code of character %s in animset %s", character_.name,
                         set_.name);
            return false;
        }
        return true;
    }
    // The first number goes to handicap[3] and the second to handicap[1]. If the first cannot be
    // read, the second is not tried.
    if (is("Handicap:"))
        return Int(&set_.handicap[3]) && Int(&set_.handicap[1]);
    // The arguments of an unknown word are not skipped with it; they come back one by one as
    // keywords from Run.
    return true; // other words are passed over
}

int32_t SetReader::Run() {
    for (;;) {
        // The end of the stream counts as success, just like the closing brace.
        if (stream_.ReadToken(0, word_) < 0 || ge_IsBareWord(stream_, word_, "}"))
            return 1;
        // Progress grows by 3 for each keyword or opening brace met here; the words read as
        // arguments do not add to it.
        ge_GetGame().progress += 3;
        if (ge_IsBareWord(stream_, word_, "{"))
            continue;
        if (!Keyword())
            return 0;
    }
}

} // namespace

// Takes the part of the name up to and including its first underscore: "hero_walk" gives "hero_".
// A name without one, or a null name, gives a single space, so out is never empty.
void ge_NamePrefix(const char *name, char (&out)[GE_NAME_MAX]) {
    const char *bar = name ? strchr(name, '_') : nullptr;
    if (!bar) {
        snprintf(out, sizeof out, " ");
        return;
    }
    size_t n = static_cast<size_t>(bar - name) + 1;
    // Leaves room for the terminator; a prefix that is too long is cut and loses its underscore.
    if (n > GE_NAME_MAX - 1)
        n = GE_NAME_MAX - 1;
    memcpy(out, name, n);
    out[n] = 0;
}

ge_AnimSet::ge_AnimSet(const char *name) : ge_NamedRecord(name) {}

// The die program and the step events are not part of Clear and so are released here.
ge_AnimSet::~ge_AnimSet() {
    Clear();
    ge_ScriptClear(&dieProgram);
    stepEvents.Free();
}

// Frees what the set block allocated for slots, events and sensor definitions. The pointers go
// back to null, so it can run again, as the destructor does, and a later Read makes new event
// lists.
void ge_AnimSet::Clear() {
    for (ge_AnimSlot &slot : slots) {
        delete[] slot.bytes;
        slot.bytes = nullptr;
        slot.byteCount = 0;
    }
    delete[] sequenceEvents;
    sequenceEvents = nullptr;
    // All definitions are cleared before the first one is deleted.
    for (ge_SensorDef *d = sensorDefs.First(); d; d = sensorDefs.Next(d))
        d->Clear();
    sensorDefs.DeleteAll();
    defaultEvents.DeleteAll();
}

ge_SensorEventList *ge_AnimSet::SequenceEvents(int32_t sequence) {
    // The null test comes first because sequenceCount can be 0 or left over from lists already
    // deleted.
    if (!sequenceEvents || sequence < 0 || sequence >= sequenceCount)
        return nullptr;
    return &sequenceEvents[sequence];
}

// Binds the set to its entity, lays down the defaults and then lets SetReader go through the
// block. The entity and the event lists must be in place before that, since the keywords look up
// sequences by name and attach events to them. Returns 0 when the entity is missing or a keyword
// fails; what was read up to then stays in the set.
int32_t ge_AnimSet::Read(const char *entityName, ge_Character *owner, e3dTokenStream &stream,
                         int32_t) {
    character = owner;
    ge_Scene *scene = owner->scene;
    // The scene and its world are tested first, so a character without either ends in the error
    // below.
    entity = scene && scene->world ? ge_GetSceneEngine()->FindEntity(scene->world, entityName)
                                   : nullptr;
    if (!entity) {
        osi_ErrorLog("Can't find Entity %s for character %s in animset %s", entityName, owner->name,
                     name);
        return 0;
    }
    entity->PlaySequence(0, 0);
    owner->entity = entity;
    ge_NamePrefix(entity->Name(), prefix);
    animTable = entity->GetAnimTable(nullptr, nullptr, 0, 0);
    // The count and the array are set together, because SequenceEvents checks indices against this
    // count. Lists from an earlier Read are kept until Clear drops them.
    if (!sequenceEvents) {
        sequenceCount = entity->SequenceCount();
        if (sequenceCount > 0)
            sequenceEvents = new ge_SensorEventList[sequenceCount];
    }
    static const char *const kPick[] = {"pickdw", "pickmd", "pickup"};
    for (int32_t t = 0; t < 3; ++t) {
        const int32_t index = entity->FindSequence(kPick[t]);
        // A missing pick sequence falls back to sequence 0. These defaults must come before Run,
        // so that the take words of the block can override them.
        slots[GE_SLOT_TAKE_LOW + t].sequence[0] = index < 0 ? 0 : index;
        takeParams[t] = 10;
    }
    // Set before the block is read, so it names this set even when the reading fails.
    owner->lastReadAnimSet = this;
    return SetReader(*this, *owner, stream).Run();
}

// ---- step events ----

void ge_AnimEvents::Free() {
    // Empty frames tell Read to build the tables anew. The animation table came from the entity
    // and is dropped without being deleted.
    frames.clear();
    codes.clear();
    lengths.clear();
    sequenceCount = 0;
    table = nullptr;
}

int32_t ge_AnimEvents::Read(ge_NodeHandle *owner, e3dTokenStream &stream) {
    // "5#1" is not macro syntax here.
    const uint32_t savedFlags = stream.flags & E3D_STREAM_MACROS;
    stream.flags &= ~uint32_t(E3D_STREAM_MACROS);
    struct Restore {
        e3dTokenStream &s;
        uint32_t f;
        ~Restore() { s.flags |= f; }
    } restore{stream, savedFlags};

    // The tables are built by the first block and kept for later ones, which then add or replace
    // single sequences. Each sequence owns GE_STEP_EVENTS entries in a row, so sequence 2 starts
    // at 2 * GE_STEP_EVENTS, and -1 marks an unused entry.
    if (frames.empty()) {
        entity = owner;
        table = owner ? owner->GetAnimTable(nullptr, nullptr, 0, 0) : nullptr;
        sequenceCount = owner ? owner->SequenceCount() : 0;
        frames.assign(static_cast<size_t>(sequenceCount) * GE_STEP_EVENTS, -1);
        codes.assign(frames.size(), -1);
        lengths.assign(static_cast<size_t>(sequenceCount), 0);
    }
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (;;) {
        if (stream.ReadToken(0, token) < 0 || ge_IsBareWord(stream, token, "}"))
            return 1;
        if (ge_IsBareWord(stream, token, "{"))
            continue;
        const int32_t sequence = owner ? owner->FindSequence(token) : -1;
        if (sequence < 0 || sequence >= sequenceCount) {
            // The cause is named before the fatal error is raised, so it can go with it.
            ge_NameCause("%s line %d: step_events: \"%s\" names no animation of %s", ge_DataFile(),
                         ge_StreamLine(stream), token,
                         owner ? owner->Name() : "the animation set (it has no entity)");
            osi_FatalError("Cant enum anim %s", token);
            return 0;
        }
        int32_t *f = &frames[static_cast<size_t>(sequence) * GE_STEP_EVENTS];
        int32_t *c = &codes[static_cast<size_t>(sequence) * GE_STEP_EVENTS];
        int32_t &n = lengths[static_cast<size_t>(sequence)];
        // Naming a sequence again discards its earlier events; they are not merged.
        n = 0;
        for (int32_t i = 0; i < GE_STEP_EVENTS; ++i)
            f[i] = c[i] = -1;
        for (;;) {
            if (stream.ReadToken(0, token) < 0) {
                osi_ErrorLog("Error reading event!");
                return 0;
            }
            if (ge_IsBareWord(stream, token, "}") || ge_NameEquals(token, "end"))
                break;
            if (ge_IsBareWord(stream, token, "{"))
                continue;
            int32_t stepNumber = 0, code = 0;
            // "5#1" gives step 5 and code 1. A bare "5" converts one number instead of two and is
            // dropped.
            if (sscanf(token, "%d#%d", &stepNumber, &code) != 2) {
                osi_WarningLog("step event %s dropped: not step#code", token);
                continue;
            }
            // The last entry of the row is kept free for the closing one written after the loop.
            if (n >= GE_STEP_EVENTS - 1) {
                osi_WarningLog("step event %s dropped: at most %d per sequence", token,
                               GE_STEP_EVENTS - 1);
                continue;
            }
            // Events keep the order of the file and are not sorted. Seek and Next walk them in
            // that order, so the steps should be written in rising order.
            f[n] = stepNumber;
            c[n] = code;
            ++n;
        }
        // The closing entry holds the sequence's frame count with code -1, which Next reports as
        // the end. "5#1 12#2" in a sequence of 20 frames becomes steps 5, 12, 20 with codes 1, 2,
        // -1, while the length stays 2.
        f[n] = table ? table[sequence].frames : 0;
        c[n] = -1;
    }
}

// Puts the cursor on the first event at or after the given step. With events at 5 and 12, seeking
// step 6 skips the first and stops at the second. A sequence out of range is still stored, which
// makes Next return -1.
void ge_AnimEvents::Seek(int32_t sequence, int32_t stepNumber) {
    current = sequence;
    step = stepNumber;
    cursor = 0;
    if (sequence < 0 || sequence >= sequenceCount)
        return;
    const int32_t *f = &frames[static_cast<size_t>(sequence) * GE_STEP_EVENTS];
    while (cursor < GE_STEP_EVENTS && f[cursor] != -1 && f[cursor] < stepNumber)
        ++cursor;
}

// Moves one step on per call and returns the code of an event that is due, -1 when none is, or -2
// at the end of the sequence. With steps 5, 12 and 20 after a Seek to 0, the first five calls give
// -1, the sixth gives the code of step 5 and the twenty-first gives -2.
int32_t ge_AnimEvents::Next() {
    if (frames.empty() || current < 0 || current >= sequenceCount)
        return -1;
    const size_t base = static_cast<size_t>(current) * GE_STEP_EVENTS;
    const int32_t f = cursor < GE_STEP_EVENTS ? frames[base + cursor] : -1;
    // An unused entry, or a cursor past the row, also counts as the end.
    if (f == -1) {
        ++step;
        return -2;
    }
    // An event whose step has passed (a second one on the same step) comes one step late.
    if (f > step) {
        ++step;
        return -1;
    }
    const int32_t code = codes[base + cursor];
    ++cursor;
    ++step;
    // Code -1 belongs to the closing entry and is turned into the end result, so it does not get
    // mixed up with "nothing due".
    return code == -1 ? -2 : code;
}

// Advances the step events by one step per call and plays the sample of an event that is due, so
// it has to be called once for each animation step. Returns 0 when the entity is not rendered and
// 1 in the other cases.
int32_t ge_Character::PlayAnimSounds() {
    if (!ge_GetGame().view3d)
        return 1;
    if (!entity)
        return 1;
    // Leaving here keeps the event cursor where it is while the entity is not rendered.
    if (!entity->TestProperty(GE_HANDLE_RENDERED))
        return 0;
    if (!currentAnimSet)
        return 1;
    const int32_t sequence = entity->CurrentSequenceNumber();
    // A change of sequence restarts the events from step 0; otherwise the cursor carries on from
    // the last call.
    if (sequence != lastStepSequence) {
        currentAnimSet->stepEvents.Seek(sequence, 0);
        lastStepSequence = sequence;
    }
    // Codes index the character's samples; one that is out of range or has no sample loaded plays
    // nothing.
    const int32_t code = currentAnimSet->stepEvents.Next();
    // At the end, forgetting the sequence number makes the next call seek to step 0 again, so a
    // looping animation repeats its sounds.
    if (code == -2)
        lastStepSequence = -1;
    else if (code >= 0 && code < GE_CHARACTER_SAMPLES && samples[code])
        ge_Sound_PlayInClass(samples[code], 0, GE_AUDIO_CHARACTER_EVENTS, entity);
    return 1;
}
