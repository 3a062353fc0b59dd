// Characters: the record, the character block of the scene file, the flag test, the place
// change and the release.

#include "game/people/character.h"

#include "base/core/osi_log.h"
#include "base/image/flic.h"
#include "base/text/token_stream.h"
#include "engine/abi/body_layout.h"
#include "game/audio/audio.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/character_block_tokens.h"
#include "game/people/interface.h"
#include "game/people/sensors.h"
#include "game/people/stats.h"
#include "game/script/random.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/flag_words.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/surfaces.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Fills a ge_Character from one block of a token stream and later takes the record apart. Load
// runs a CharacterReader, which offers each word to the statistics reader first and then to a
// keyword table whose readers write straight into the record. Order in the block matters, because
// some keywords use what earlier ones stored: start: needs an entity, InitialAnimSet: its AnimSet,
// TextureFILM: the face surface. When asked to append, Load then adds the character to the scene,
// positions its entity and binds the three shared text tables. Release drops what the record
// holds, and the scripts are cleared separately.
TextTable *ge_StandByTable = nullptr;
TextTable *ge_NullExamineDoTable = nullptr;
TextTable *ge_NullExamineWithObjTable = nullptr;

namespace {

// RunPathIncAngle: is written in degrees and kept in radians through this, so 90 in the block is
// stored as about 1.5708.
constexpr float kPi = 3.14159265358979f;

struct FlagWord {
    const char *word;
    int32_t flag;
};
// Serves both ReadKeyword and TestFlags, so a word added here becomes a block keyword and a
// testable flag at once. The keyword table is searched first, so a word that also stood there
// would never reach its flag.
const FlagWord kFlagWords[] = {
    {"LookAt", GE_CHAR_LOOKAT},   {"Collision", GE_CHAR_COLLISION},
    {"Alive", GE_CHAR_ALIVE},     {"CastShadows", GE_CHAR_CASTSHADOWS},
    {"Visible", GE_CHAR_VISIBLE}, {"Die", GE_CHAR_DIE},
    {"Fixed", GE_CHAR_FIXED},     {"StayCombat", GE_CHAR_STAYCOMBAT},
};

// One character block.
class CharacterReader : ge_BlockTokens {
public:
    // Only references are kept, so scene, character and stream must outlive the reader. Load uses
    // it as a temporary for a single Run.
    CharacterReader(ge_Scene &scene, ge_Character &c, e3dTokenStream &stream)
        : ge_BlockTokens(stream), scene_(scene), c_(c) {}
    // 1 at the end of the block, 0 after a failing keyword.
    int32_t Run();

private:
    // A scene without a world gives null, which the callers handle just like a name that is not
    // found.
    ge_NodeHandle *Entity(const char *name) const {
        return scene_.world ? ge_GetSceneEngine()->FindEntity(scene_.world, name) : nullptr;
    }
    // The program is cleared before compiling, so a keyword given twice leaves nothing of the
    // earlier script. The source comes from the block's own stream, and reading goes on from where
    // the compiler stops.
    bool Compile(ge_ScriptProgram *program, int32_t audioClass) {
        ge_ScriptClear(program);
        return ge_ScriptCompile(program, stream_, &scene_, &c_, "end", audioClass) != 0;
    }
    // A keyword of the character block (case ignored) and what reads it; false stops the block.
    struct Keyword {
        const char *word;
        // A plain function pointer: the table's lambdas capture nothing and reach the record only
        // through the reader passed in.
        bool (*read)(CharacterReader &);
    };
    static const Keyword kKeywords[];
    // The keyword w is, or null.
    static const Keyword *FindKeyword(const char *w);
    // word_ and what follows it: a keyword, a flag word of kFlagWords, or a word passed over.
    bool ReadKeyword();

    // The keywords' readers, each after its keyword.
    bool Speaker();
    bool Sample();
    bool ControlMode(int32_t mode);
    using SubBlockReader = int32_t (ge_SceneReaders::*)(ge_Scene &, ge_Character *,
                                                        e3dTokenStream &, const char *);
    // A named sub-block ("dialog", "object", "interface"): its name, then its reader.
    bool SubBlock(SubBlockReader read);
    bool EntityWord();
    bool AnimSet();
    bool InitialAnimSet();
    bool StartSequence();
    bool IndexedSequence(ge_GenericArray **slots, const char *what);
    bool Film();
    bool Surface(ge_Surface **slot);
    bool Place();
    bool LightOnTop();
    // A float into value, multiplied by scale unless scale is 0.
    bool Scaled(float *value, float scale);
    bool Energy();
    bool PathPoly();
    bool CloneEntity();
    bool Pair(int32_t *values);
    bool Flag(int32_t flag);
    bool EnergyLevel();
    bool StandbyTicks();

    ge_Scene &scene_;
    ge_Character &c_;
    // The keyword itself, kept apart from token_, which the readers overwrite with the keyword's
    // arguments.
    char word_[E3D_STREAM_MAX_TOKEN + 1];
};

// Sets the nick, colour and speaking rate of a character already in the scene's list, not
// necessarily the one being read. Load appends a character only after its block, so on a first
// load the target normally comes from an earlier block.
bool CharacterReader::Speaker() {
    if (!Token())
        return false;
    ge_Character *target = scene_.characters.Find(token_);
    if (!target) {
        osi_ErrorLog("Can't find character %s to assign nick name", token_);
        return false;
    }
    if (!Token())
        return false;
    char nick[GE_NAME_MAX];
    ge_CopyName(nick, token_);
    int32_t r = 0, g = 0, b = 0;
    float rate = 0.0f;
    if (!Int(&r) || !Int(&g) || !Int(&b) || !Float(&rate))
        return false;
    // Written only after all the values have been read, so a broken line leaves the target as it
    // was.
    ge_CopyName(target->nick, nick);
    // Packs opaque alpha, red, green and blue from the top byte down: 255, 128, 0 gives
    // 0xFFFF8000. The parts are added, not masked, so each has to lie in 0 to 255.
    target->speakerColour = 0xFF000000u + static_cast<uint32_t>(r) * 65536u +
                            static_cast<uint32_t>(g) * 256u + static_cast<uint32_t>(b);
    target->speakingRate = rate;
    return true;
}

bool CharacterReader::Sample() {
    // Comes on top of the 4 that Run adds for the word; cloning an entity adds 100 in the same
    // way.
    ge_GetGame().progress += 1;
    int32_t slot = 0;
    if (!Int(&slot) || !Token())
        return false;
    // Checked after both arguments are read, so a dropped line is fully consumed and the next word
    // read is a keyword again.
    if (slot < 0 || slot >= GE_CHARACTER_SAMPLES) {
        osi_WarningLog("character %s: sample slot %d outside 0-%d, %s dropped", c_.name, slot,
                       GE_CHARACTER_SAMPLES - 1, token_);
        return true;
    }
    ge_Sound *sound = ge_FindSound(token_, GE_SOUND_LIST_SAMPLES);
    if (!sound) {
        osi_ErrorLog("Can't find sample %s in scene", token_);
        // A missing sample does not stop the block; the slot keeps what it had.
        return true;
    }
    c_.samples[slot] = sound;
    // Counted afresh instead of incremented, so refilling a slot does not count twice: with slots
    // 0 and 3 filled the count is 2, and naming slot 3 again leaves it at 2. It is the number of
    // filled slots, not the highest one in use.
    c_.sampleCount = 0;
    for (ge_Sound *s : c_.samples)
        c_.sampleCount += s ? 1 : 0;
    return true;
}

// Takes the set's name, then the entity's name, and hands the rest of the block to the set. A set
// of that name already in the character's list is read again instead of being doubled.
bool CharacterReader::AnimSet() {
    if (!Token())
        return false;
    char setName[GE_NAME_MAX];
    // Both names are copied out because token_ is overwritten by the next Token call.
    ge_CopyName(setName, token_);
    if (!Token())
        return false;
    char entityName[E3D_STREAM_MAX_TOKEN + 1];
    snprintf(entityName, sizeof entityName, "%s", token_);
    ge_AnimSet *set = c_.animSets.Find(setName);
    if (!set) {
        set = new ge_AnimSet(setName);
        // Appended before it is read, so a set whose block fails is still in the list and goes
        // away with the others in Release.
        c_.animSets.Append(set);
    }
    return set->Read(entityName, &c_, stream_, 0) != 0;
}

// Shared by the labial and morph keywords; slots must have GE_CHARACTER_SEQUENCES entries, and
// what only names the keyword in the warning. An index out of range drops the line but lets the
// block go on.
bool CharacterReader::IndexedSequence(ge_GenericArray **slots, const char *what) {
    int32_t index = 0;
    if (!Int(&index) || !Token())
        return false;
    if (index < 0 || index >= GE_CHARACTER_SEQUENCES) {
        osi_WarningLog("character %s: %s %d outside 0-%d, %s dropped", c_.name, what, index,
                       GE_CHARACTER_SEQUENCES - 1, token_);
        return true;
    }
    slots[index] = scene_.FindGenericArray(token_);
    return true;
}

bool CharacterReader::Film() {
    int32_t index = 0, divider = 0;
    if (!Int(&index) || !Token())
        return false;
    char file[E3D_STREAM_MAX_TOKEN + 1];
    snprintf(file, sizeof file, "%s", token_);
    if (!Int(&divider))
        return false;
    if (index < 0 || index >= GE_CHARACTER_FILMS) {
        osi_WarningLog("character %s: TextureFILM %d outside 0-%d, %s dropped", c_.name, index,
                       GE_CHARACTER_FILMS - 1, file);
        return true;
    }
    // The film being replaced is closed first, since its slot holds the pointer that Release would
    // close.
    if (c_.films[index])
        e3dFlic_Close(c_.films[index]);
    // Films open on the face surface, so TextureFace: has to come before TextureFILM:. Without it
    // the slot becomes null, the divider is still stored and the block goes on.
    c_.films[index] = c_.faceSurface ? c_.faceSurface->OpenFilm(file, 1, 1) : nullptr;
    c_.filmDividers[index] = divider;
    return true;
}

// Makes sure the target entity exists, cloning it from the source if needed. The source must be
// found even when the target is already there.
bool CharacterReader::CloneEntity() {
    ge_GetGame().progress += 100;
    if (!Token())
        return false;
    ge_NodeHandle *source = Entity(token_);
    if (!source) {
        osi_ErrorLog("Can't find source entity to clone in character %s", c_.name);
        return false;
    }
    char sourceName[E3D_STREAM_MAX_TOKEN + 1];
    // The next Token call replaces token_ with the target's name, while the error line below still
    // needs the source's.
    snprintf(sourceName, sizeof sourceName, "%s", token_);
    if (!Token())
        return false;
    // An existing target counts as success, so reading the same block again does not make a second
    // clone.
    if (Entity(token_))
        return true;
    char prefix[GE_NAME_MAX];
    // The clone's prefix comes from the target's name, up to and with its first "_": "anna_body"
    // gives "anna_".
    ge_NamePrefix(token_, prefix);
    if (!ge_GetSceneEngine()->CloneEntity(scene_.world, source, prefix, token_)) {
        osi_ErrorLog("Can't clone entity %s with new prefix %s in character %s", sourceName, prefix,
                     c_.name);
        return false;
    }
    return true;
}

bool CharacterReader::EnergyLevel() {
    float level = 0.0f, periodAt = 0.0f, periodNext = 0.0f;
    if (!Float(&level) || !Token())
        return false;
    char sample[E3D_STREAM_MAX_TOKEN + 1];
    snprintf(sample, sizeof sample, "%s", token_);
    if (!Float(&periodAt) || !Float(&periodNext))
        return false;
    ge_Sound *sound = nullptr;
    // "none" asks for a level without sound and is not an error. An unknown sample is logged, and
    // its level is still added, also without sound.
    if (!ge_NameEquals(sample, "none")) {
        sound = ge_FindSound(sample, GE_SOUND_LIST_SAMPLES);
        if (!sound)
            osi_ErrorLog("Can't find sample %s for character %s", sample, c_.name);
    }
    // Created by the first EnergyLevel line, so a null table means the block had none; Release
    // deletes it.
    if (!c_.energyLevels)
        c_.energyLevels = new ge_EnergyLevelTable;
    if (!c_.energyLevels->Add(level, sound, periodAt, periodNext))
        osi_WarningLog("character %s: EnergyLevel %g dropped, at most %d", c_.name, level,
                       GE_ENERGY_LEVELS);
    return true;
}

// Three keywords share this and the last one in the block wins. Load looks at the result
// afterwards to decide whether the character starts alive.
bool CharacterReader::ControlMode(int32_t mode) {
    c_.controlMode = mode;
    return true;
}

bool CharacterReader::SubBlock(SubBlockReader read) {
    if (!Token())
        return false;
    char name[GE_NAME_MAX];
    // Copied because the sub-block's reader continues on the same stream and gets the name as an
    // argument.
    ge_CopyName(name, token_);
    return (ge_GetSceneReaders()->*read)(scene_, &c_, stream_, name) != 0;
}

bool CharacterReader::EntityWord() {
    if (!Token())
        return false;
    ge_NodeHandle *e = Entity(token_);
    if (!e) {
        osi_ErrorLog("Can't find Entity %s", token_);
        return false;
    }
    // entity and animTable have to change together, here and in InitialAnimSet:, because Load
    // checks an index against the entity's sequence count before using it in the table.
    c_.entity = e;
    e->PlaySequence(0, 0);
    c_.animTable = e->GetAnimTable(nullptr, nullptr, 0, 0);
    return true;
}

bool CharacterReader::InitialAnimSet() {
    if (!Token())
        return false;
    // Only sets already read for this character are searched, so the AnimSet block must come
    // earlier.
    if (ge_AnimSet *set = c_.animSets.Find(token_)) {
        c_.entity = set->entity;
        // Borrowed from inside the set, not copied, so it is valid only while the set lives;
        // Release resets it once the sets are deleted.
        c_.slots = set->slots;
        c_.currentAnimSet = set;
        c_.animTable = set->animTable;
        return true;
    }
    osi_ErrorLog("Can't find AnimSet %s", token_);
    return false;
}

bool CharacterReader::StartSequence() {
    if (!Token())
        return false;
    // Without an entity the result is -1 and the block fails, so entity: or InitialAnimSet: must
    // come before start:. The index counts in the entity current at this moment.
    c_.startSequence = c_.entity ? c_.entity->FindSequence(token_) : -1;
    if (c_.startSequence < 0) {
        osi_ErrorLog("Cant enum anim %s in character %s", token_, c_.name);
        return false;
    }
    return true;
}

bool CharacterReader::Surface(ge_Surface **slot) {
    if (!Token())
        return false;
    *slot = ge_GetSceneEngine()->MaterialSurface(scene_.world, token_);
    return true;
}

bool CharacterReader::Place() {
    // Two words follow place:. The second read overwrites the first in token_, so the second one
    // names the room.
    if (!Token() || !Token())
        return false;
    c_.place = scene_.FindRoom(token_);
    return true;
}

// Takes no argument: the entity's name is fixed, and the block stops if the world lacks it.
bool CharacterReader::LightOnTop() {
    c_.shadowOnTop = Entity("ge_LightOnTop");
    if (!c_.shadowOnTop) {
        osi_ErrorLog("Can't find Shadow on top entity %s", "ge_LightOnTop");
        return false;
    }
    return true;
}

// The breath keywords pass the frame rate to turn seconds into frames: 2 at a rate of 25 is stored
// as 50. A scale of 0 keeps the number as written.
bool CharacterReader::Scaled(float *value, float scale) {
    if (!Float(value))
        return false;
    if (scale != 0.0f)
        *value *= scale;
    return true;
}

bool CharacterReader::Energy() {
    if (!Float(&c_.initialEnergy))
        return false;
    // The current energy starts at the initial value, so an Energy: line read later through
    // LoadText refills it too.
    c_.energy = c_.initialEnergy;
    return true;
}

bool CharacterReader::PathPoly() {
    // Read straight from the stream, not through Token, so that the negative result can go into
    // the error line.
    const int32_t r = stream_.ReadToken(0, token_);
    if (r < 0) {
        osi_ErrorLog("Errore nel caricare il path polygon %d", r);
        return false;
    }
    c_.pathPolygon = scene_.polygons.Find(token_);
    // An unknown polygon is only logged; the character goes on with a null pathPolygon.
    if (!c_.pathPolygon)
        osi_ErrorLog("Can't enum path polygon %s for character %s", token_, c_.name);
    return true;
}

// values must have room for two numbers. The second is not read if the first fails, and the first
// stays written if the second fails.
bool CharacterReader::Pair(int32_t *values) { return Int(&values[0]) && Int(&values[1]); }

bool CharacterReader::Flag(int32_t flag) {
    if (!Token())
        return false;
    // Only FALSE or exactly 0 clears the flag; other words, a misspelt one included, set it.
    c_.SetFlags(flag, !(ge_NameEquals(token_, "FALSE") || strcmp(token_, "0") == 0));
    return true;
}

bool CharacterReader::StandbyTicks() {
    float base = 0.0f, range = 0.0f;
    if (!Float(&base) || !Float(&range))
        return false;
    // Seconds become whole frames, with the fraction cut off: 5 and 2 at a rate of 25 give 125 and
    // 50.
    c_.standbyBase = static_cast<int32_t>(base * ge_SceneFps);
    c_.standbyRange = static_cast<int32_t>(range * ge_SceneFps);
    // The running countdown was drawn from the former values, so it is drawn again from the new
    // ones.
    c_.ResetStandbyCountdown();
    return true;
}

// No two words are alike without regard to case, nor like a flag word, so the order decides
// nothing. The frame-rate scales are read when the keyword is.
const CharacterReader::Keyword CharacterReader::kKeywords[] = {
    {"speaker", [](CharacterReader &r) { return r.Speaker(); }},
    {"sample:", [](CharacterReader &r) { return r.Sample(); }},
    {"MainPlayer", [](CharacterReader &r) { return r.ControlMode(GE_CONTROL_MAIN_PLAYER); }},
    {"CPUPlayer", [](CharacterReader &r) { return r.ControlMode(GE_CONTROL_CPU_PLAYER); }},
    {"NetPlayer", [](CharacterReader &r) { return r.ControlMode(GE_CONTROL_NET_PLAYER); }},
    {"AutoWalk",
     [](CharacterReader &r) {
         r.c_.autoWalk = 1;
         return true;
     }},
    {"ge_Character",
     [](CharacterReader &r) {
         // The name after the word is read and dropped so that it is not taken for a keyword; the
         // record is named by its constructor or by Load. A failed read here is left to Run, whose
         // next read ends the block.
         r.stream_.ReadToken(0, r.token_);
         return true;
     }},
    {"dialog", [](CharacterReader &r) { return r.SubBlock(&ge_SceneReaders::ReadCharacterDialog); }},
    {"object", [](CharacterReader &r) { return r.SubBlock(&ge_SceneReaders::ReadCharacterObject); }},
    {"interface",
     [](CharacterReader &r) { return r.SubBlock(&ge_SceneReaders::ReadCharacterInterface); }},
    {"entity:", [](CharacterReader &r) { return r.EntityWord(); }},
    {"AnimSet", [](CharacterReader &r) { return r.AnimSet(); }},
    {"InitialAnimSet:", [](CharacterReader &r) { return r.InitialAnimSet(); }},
    {"start:", [](CharacterReader &r) { return r.StartSequence(); }},
    {"LabialSequence:",
     [](CharacterReader &r) { return r.IndexedSequence(r.c_.labialSequences, "LabialSequence:"); }},
    {"MorphSequence:",
     [](CharacterReader &r) { return r.IndexedSequence(r.c_.morphSequences, "MorphSequence:"); }},
    {"TextureFILM:", [](CharacterReader &r) { return r.Film(); }},
    {"TextureFace:", [](CharacterReader &r) { return r.Surface(&r.c_.faceSurface); }},
    {"TextureBody:", [](CharacterReader &r) { return r.Surface(&r.c_.bodySurface); }},
    {"place:", [](CharacterReader &r) { return r.Place(); }},
    {"initialize:",
     [](CharacterReader &r) {
         if (r.Compile(&r.c_.initProgram, GE_AUDIO_GAME_EVENTS))
             return true;
         osi_ErrorLog("Error Compiling Code");
         return false;
     }},
    {"LightOnTop", [](CharacterReader &r) { return r.LightOnTop(); }},
    {"TakeABreathStart:", [](CharacterReader &r) { return r.Scaled(&r.c_.breathStart, ge_SceneFps); }},
    {"TakeABreathMax:", [](CharacterReader &r) { return r.Scaled(&r.c_.breathMax, ge_SceneFps); }},
    {"TakeABreathIncRun:",
     [](CharacterReader &r) { return r.Scaled(&r.c_.breathIncRun, ge_SceneFps); }},
    {"TakeABreathIncRest:",
     [](CharacterReader &r) { return r.Scaled(&r.c_.breathIncRest, ge_SceneFps); }},
    {"HealthCriticalLevel:", [](CharacterReader &r) { return r.Float(&r.c_.criticalLevel); }},
    {"AddJumpRange:", [](CharacterReader &r) { return r.Float(&r.c_.addJumpRange); }},
    {"JumpLength:", [](CharacterReader &r) { return r.Float(&r.c_.jumpLength); }},
    {"BaseJumpLength:", [](CharacterReader &r) { return r.Float(&r.c_.baseJumpLength); }},
    {"PowerMul:", [](CharacterReader &r) { return r.Float(&r.c_.powerMul); }},
    {"CollisionRange:", [](CharacterReader &r) { return r.Float(&r.c_.collisionRange); }},
    {"AttackRange:", [](CharacterReader &r) { return r.Float(&r.c_.attackRange); }},
    {"PathRange:", [](CharacterReader &r) { return r.Float(&r.c_.pathRange); }},
    {"RunPathIncAngle:",
     [](CharacterReader &r) { return r.Scaled(&r.c_.runPathIncAngle, kPi / 180.0f); }},
    {"AddEnergy:", [](CharacterReader &r) { return r.Float(&r.c_.addEnergy); }},
    {"SkipHitSample:", [](CharacterReader &r) { return r.Float(&r.c_.skipHitSample); }},
    {"SkipHitJump:", [](CharacterReader &r) { return r.Float(&r.c_.skipHitJump); }},
    {"Energy:", [](CharacterReader &r) { return r.Energy(); }},
    {"PathPoly:", [](CharacterReader &r) { return r.PathPoly(); }},
    {"CloneEntityFrom:", [](CharacterReader &r) { return r.CloneEntity(); }},
    {"AttackDelay:", [](CharacterReader &r) { return r.Pair(r.c_.attackDelay); }},
    {"AttackJump:", [](CharacterReader &r) { return r.Pair(r.c_.attackJump); }},
    {"AttackPause:", [](CharacterReader &r) { return r.Pair(r.c_.attackPause); }},
    {"AttackPauseLength:", [](CharacterReader &r) { return r.Pair(r.c_.attackPauseLength); }},
    {"JumpDelay:", [](CharacterReader &r) { return r.Pair(r.c_.jumpDelay); }},
    {"ControlCode:",
     [](CharacterReader &r) {
         if (r.Compile(&r.c_.controlProgram, GE_AUDIO_CHARACTER_EVENTS))
             return true;
         osi_ErrorLog("Error compiling control code for character %s", r.c_.name);
         return false;
     }},
    {"EnergyLevel", [](CharacterReader &r) { return r.EnergyLevel(); }},
    {"NoJump",
     [](CharacterReader &r) {
         r.c_.noJump = 1;
         return true;
     }},
    {"StandbyTicks:", [](CharacterReader &r) { return r.StandbyTicks(); }},
};

// The whole word is compared, colon included, so "start:" is found and "start" is not.
const CharacterReader::Keyword *CharacterReader::FindKeyword(const char *w) {
    for (const Keyword &k : kKeywords)
        if (ge_NameEquals(w, k.word))
            return &k;
    return nullptr;
}

bool CharacterReader::ReadKeyword() {
    if (const Keyword *k = FindKeyword(word_))
        return k->read(*this);
    for (const FlagWord &f : kFlagWords)
        if (ge_NameEquals(word_, f.word))
            return Flag(f.flag);
    // Only the word itself is skipped. Its arguments come back as words of their own: an unknown
    // "Foo: 3" is passed over in two steps, but an argument that spells a keyword would be acted
    // on.
    return true; // other words are passed over
}

// Nesting is not counted, so each reader of a nested block must consume its own closing brace, or
// that brace would end the character's block here.
int32_t CharacterReader::Run() {
    ge_SceneReaders *readers = ge_GetSceneReaders();
    for (;;) {
        // The end of the stream is as good an end as a closing brace, which lets LoadText pass
        // bare keywords without braces.
        if (stream_.ReadToken(0, word_) < 0 || ge_IsBareWord(stream_, word_, "}"))
            return 1;
        ge_GetGame().progress += 4;
        if (ge_IsBareWord(stream_, word_, "{"))
            continue;
        // Asked before the keyword table, so a word the statistics reader accepts never reaches
        // ReadKeyword.
        if (readers->ReadStatisticsKey(&c_, stream_, word_))
            continue;
        if (!ReadKeyword())
            return 0;
    }
}

void BindTextTable(TextTable **global, const char *name) {
    ge_SceneReaders *readers = ge_GetSceneReaders();
    *global = readers->FindTextTable(name);
    // A table that is not found leaves the global null, so users of the three globals have to
    // allow for that.
    if (*global)
        readers->RewindTextTable(*global);
}

// The animation table of every set that has one, in the developer dump.
void DumpAnimTables(ge_Character &c) {
    // Writes into the caller's buffer and returns it, so that buffer can serve only one vector per
    // dump line.
    auto text = [](const e3dVector &v, char(&out)[64]) {
        std::snprintf(out, sizeof out, "%.4f,%.4f,%.4f", static_cast<double>(v.x),
                      static_cast<double>(v.y), static_cast<double>(v.z));
        return out;
    };
    for (ge_AnimSet *set = c.animSets.First(); set; set = c.animSets.Next(set)) {
        // Both are needed: the table holds the records and the entity tells how many there are.
        if (!set->animTable || !set->entity)
            continue;
        ge_Character_DumpLine("CHARACTER %s ANIM TABLE", c.name);
        // The table has a record per sequence of the set's entity.
        const int32_t records = set->entity->SequenceCount();
        for (int32_t k = 0; k < records; ++k) {
            const ge_AnimInfo &info = set->animTable[k];
            char v[64];
            ge_Character_DumpLine("[%d] %s frames %d len %f / %s ", k,
                                  info.animation ? info.animation->name : "", info.frames,
                                  static_cast<double>(info.travelDistance),
                                  text(info.travelDirection, v));
            ge_Character_DumpLine("\topos: %s ", text(info.startPosition, v));
            ge_Character_DumpLine("\torot: %s ", text(info.startForward, v));
        }
    }
}

} // namespace

// The nick starts as the name and stays so until a speaker line changes it.
ge_Character::ge_Character(const char *characterName) : ge_NamedRecord(characterName) {
    ge_CopyName(nick, characterName);
    statistics = ge_NewCharacterProps(this);
    // Defaults of 11 and 6 seconds at the current frame rate. At 25 that is 275 and 150 frames, so
    // a countdown starts between 275 and about 425.
    standbyBase = static_cast<int32_t>(11.0f * ge_SceneFps);
    standbyRange = static_cast<int32_t>(6.0f * ge_SceneFps);
    ResetStandbyCountdown();
}

// Release leaves the two scripts alone, so they are cleared here as well.
ge_Character::~ge_Character() {
    Release();
    ClearScripts();
}

// Draws a new wait of the base plus a random part of the range; a range of 0 gives exactly the
// base.
void ge_Character::ResetStandbyCountdown() {
    standbyCountdown =
        standbyBase + static_cast<int32_t>(ge_RandomFraction() * static_cast<double>(standbyRange));
}

// Returns 1, or 0 when a keyword fails. After a failure the record keeps what was read so far and
// has not been added to the scene's list by this call.
int32_t ge_Character::Load(ge_Scene &sceneRef, e3dTokenStream &stream, const char *blockName,
                           int32_t append, int32_t) {
    scene = &sceneRef;
    // A name given to the constructor wins; blockName only fills an empty one.
    if (!name[0] && blockName && blockName[0]) {
        ge_CopyName(name, blockName);
        ge_CopyName(nick, blockName);
    }
    if (!CharacterReader(sceneRef, *this, stream).Run())
        return 0;
    // Without append the block merely changes the record: no listing, no placing and no binding of
    // text tables.
    if (!append)
        return 1;
    sceneRef.characters.Append(this);
    // Comes after the block, so these two modes start alive even if it said Alive FALSE. A net
    // player keeps what its block set.
    if (controlMode == GE_CONTROL_MAIN_PLAYER || controlMode == GE_CONTROL_CPU_PLAYER)
        flags |= GE_CHAR_ALIVE;
    if (ge_GetGame().developerDump)
        DumpAnimTables(*this);
    // The index may have been looked up in an entity that a later keyword replaced, so it is
    // checked against the present one before it is used in the table.
    if (startSequence >= 0 && animTable && entity && startSequence < entity->SequenceCount()) {
        const ge_AnimInfo &info = animTable[startSequence];
        placed[0] = info.startPosition.x;
        placed[1] = info.startPosition.y;
        placed[2] = info.startPosition.z;
        entity->SetVectorV(placed, GE_VEC_POSITION);
        entity->SetOrientation(3, info.startOrientation);
    }
    // The place: reader only noted the room; the change is made here, once the entity has its
    // start position.
    setplace(place);
    // Until a script places it, the character stands and returns where its entity stands.
    if (entity) {
        entity->GetVector(saved, GE_VEC_POSITION);
        // With no start sequence the step above did not fill placed, so its height is taken from
        // the entity; x and z stay as they were.
        if (startSequence < 0)
            placed[1] = saved[1];
    }
    BindTextTable(&ge_StandByTable, "STAND_BY");
    BindTextTable(&ge_NullExamineDoTable, "NULLEXAMINEDO");
    BindTextTable(&ge_NullExamineWithObjTable, "NULLEXAMINEWITHOBJ");
    return 1;
}

// Applies keywords from a string to a character that already exists. What the text does not
// mention keeps its value, and null text returns 0 with nothing changed.
int32_t ge_Character::LoadText(ge_Scene &sceneRef, const char *text) {
    if (!text)
        return 0;
    e3dTokenStream stream;
    stream.OpenString(text, -1);
    return Load(sceneRef, stream, nullptr, 0, 1);
}

// The member pointers tell the shared test where this table keeps its word and its bit.
int32_t ge_Character::TestFlags(const char *text) const {
    return ge_TestFlagWords(text, flags, kFlagWords, &FlagWord::word, &FlagWord::flag);
}

// mask may hold several bits, and the bits outside it keep their state: flags 5 with mask 4 turned
// off leaves 1.
void ge_Character::SetFlags(int32_t mask, int32_t on) {
    if (on)
        flags |= mask;
    else
        flags &= ~mask;
}

// Measured on the ground plane, with height ignored: offsets of 3 in x and 4 in z give 5 at any
// difference in y. The -1 for a missing target is below every real distance, so callers must test
// for it before comparing with a range.
float ge_Character::DistanceTo(const ge_Character *other) const {
    if (!other || !other->entity)
        return -1.0f;
    // Measured to the other's entity: its control target is only written by the main
    // player's attacks.
    e3dVector p = {0, 0, 0}, q = {0, 0, 0};
    ge_NodeHandle_Position(entity, &p);
    ge_NodeHandle_Position(other->entity, &q);
    const float dx = p.x - q.x;
    const float dz = p.z - q.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Pointers are reset as their targets go, so a second call, such as the destructor's after an
// explicit one, finds nothing left to free.
void ge_Character::Release() {
    delete statistics;
    statistics = nullptr;
    delete interface;
    interface = nullptr;
    // Only forgotten here, not deleted.
    pathList = nullptr;
    for (ge_AnimSet *s = animSets.First(); s; s = animSets.Next(s))
        s->Clear();
    animSets.DeleteAll();
    // These and slots may point into the sets just deleted, so they must be reset with them.
    currentAnimSet = lastReadAnimSet = nullptr;
    slots = nullptr;
    objects.DeleteAll();
    inventory = ge_ObjList64();
    // Reset after the objects are deleted, so that none of them is left pointing at one.
    activeObjects = lookedAt = interaction = nullptr;
    dialogs.DeleteAll();
    delete energyLevels;
    energyLevels = nullptr;
    // A reference to the slot, so the null below is written into the array itself and not into a
    // copy.
    for (e3dFlic *&film : films) {
        if (film)
            e3dFlic_Close(film);
        film = nullptr;
    }
    lastHitOwn = lastHitOther = nullptr;
}

// Kept apart from Release so that the rest of the record can be dropped while its programs remain.
void ge_Character::ClearScripts() {
    ge_ScriptClear(&initProgram);
    ge_ScriptClear(&controlProgram);
}

ge_Character *ge_FindCharacter(ge_Scene &scene, const char *characterName) {
    if (!characterName)
        return nullptr;
    // "MainChar" is an alias resolved before the list, so a character actually given that name
    // could not be found by it. The result is whatever the scene holds as its main character, null
    // included.
    if (ge_NameEquals(characterName, "MainChar"))
        return scene.mainCharacter;
    return scene.characters.Find(characterName);
}
