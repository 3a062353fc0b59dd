// Interactive objects: the object block and its settings texts, the flag tests, the inside
// rule, the reference point and range, the radius, the writer and the door recognition.

#include "game/people/object.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "base/text/wildcard.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/character_block_tokens.h"
#include "game/people/stats.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/flag_words.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Reads interactive objects from text, answers range and flag questions about them and writes them
// back. A character's block enters through ReadCharacterObject and a settings text through
// ParseText; both meet in Parse, where ObjectReader applies the keywords one by one and Finish
// then fills in defaults, the entity and the door flag. Parsing, testing and writing share the
// table kFlags. Finish copies the flags to loadedFlags only after a block, and Write uses that
// copy, so flags changed by settings texts do not show in the written block.
const char *const ge_DoorPatterns = "*s1_2* *d1_2* *d15_2* *d2_2* *d22_3* *d2_25*";

namespace {

// A row added to kFlags is at once parsed, tested and written. The writer's word must match the
// keyword apart from case, or a written block would not read back.
struct FlagWord {
    const char *keyword; // the block keyword
    const char *writer;  // the writer's word
    int32_t flag;
};
// In bit order; the test words are the keywords in lower case.
const FlagWord kFlags[] = {
    {"pickable", "PICKABLE", GE_OBJ_PICKABLE},
    {"examinable", "EXAMINABLE", GE_OBJ_EXAMINABLE},
    {"operated", "OPERATED", GE_OBJ_OPERATED},
    {"examinated", "EXAMINATED", GE_OBJ_EXAMINATED},
    {"autocamera", "AUTOCAMERA", GE_OBJ_AUTOCAMERA},
    {"randompos", "RANDOMPOS", GE_OBJ_RANDOMPOS},
    {"combined", "COMBINED", GE_OBJ_COMBINED},
    {"assigned", "ASSIGNED", GE_OBJ_ASSIGNED},
    {"Enabled", "ENABLED", GE_OBJ_ENABLED},
    {"Inside", "INSIDE", GE_OBJ_INSIDE},
    {"Collision", "COLLISION", GE_OBJ_COLLISION},
    {"SoundState", "SOUNDSTATE", GE_OBJ_SOUNDSTATE},
};

// Without an owner, or with one outside a scene, names are looked up in the game's own world.
ge_Scene &SceneOf(const ge_Character *owner) {
    return owner && owner->scene ? *owner->scene : ge_GetGame().world;
}

// Block value to world units and back.
float ToWorld(float value) { return value * 100.0f * ge_WorldScale; }
// Undoes ToWorld: at a scale of 1, a block value of 1.5 is 150 in the world and comes back as 1.5.
// A zero scale gives 0 rather than a division by zero.
float ToBlock(float value) {
    return ge_WorldScale != 0.0f ? value / (100.0f * ge_WorldScale) : 0.0f;
}

float PlaneDistance(float ax, float az, float bx, float bz) {
    const float dx = ax - bx, dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

// One object block or settings text.
class ObjectReader : ge_BlockTokens {
public:
    ObjectReader(ge_Object &object, ge_Character *owner, e3dTokenStream &stream)
        : ge_BlockTokens(stream), o_(object), owner_(owner), scene_(SceneOf(owner)) {}
    // 1 at the end of the body, 0 after a failing keyword.
    int32_t Run();

private:
    bool is(const char *word) const { return ge_NameEquals(word_, word); }
    const char *OwnerName() const { return owner_ ? owner_->name : ""; }
    bool Keyword();
    bool Compile(ge_ScriptProgram &program) {
        // Clearing first means that a program word given again replaces the earlier program
        // instead of adding to it.
        ge_ScriptClear(&program);
        // The word "end" closes the program, as Write puts it after each one.
        if (!ge_ScriptCompile(&program, stream_, &scene_, owner_, "end", GE_AUDIO_CHARACTER_EVENTS))
            return osi_ErrorLog("Error Compiling Code") != 0;
        return true;
    }
    bool ExamineTexts(bool empty);

    ge_Object &o_;
    ge_Character *owner_;
    ge_Scene &scene_;
    char word_[E3D_STREAM_MAX_TOKEN + 1] = {};
};

int32_t ObjectReader::Run() {
    // The same loop serves a block in braces and a bare settings text: an opening brace is
    // skipped, and a closing one or the end of the stream finishes the body.
    while (stream_.ReadToken(0, word_) >= 0) {
        if (ge_IsBareWord(stream_, word_, "}"))
            break;
        if (ge_IsBareWord(stream_, word_, "{"))
            continue;
        // The statistics are offered the word first, so a keyword they take never reaches Keyword.
        if (o_.statistics && o_.statistics->OfferKeyword(word_))
            continue;
        if (!Keyword())
            return 0;
    }
    return 1;
}

bool ObjectReader::ExamineTexts(bool empty) {
    char tableName[GE_NAME_MAX];
    std::snprintf(tableName, sizeof tableName, "Examine_%s", o_.name);
    // examine_text: starts the table afresh while add_examine_text: keeps the lines already there.
    // The name is set after the clearing in both cases.
    if (empty)
        o_.examineTexts.Clear();
    ge_CopyName(o_.examineTexts.name, tableName);
    return o_.examineTexts.Load(stream_, owner_ ? owner_->name : nullptr) != 0;
}

bool ObjectReader::Keyword() {
    for (const FlagWord &f : kFlags) {
        if (!is(f.keyword))
            continue;
        if (!Token())
            return false;
        // Only FALSE and 0 clear the flag; whatever else follows the keyword sets it. The value
        // has to be present, as its token is read without a check for the next keyword.
        if (ge_NameEquals(token_, "FALSE") || std::strcmp(token_, "0") == 0)
            o_.flags &= ~f.flag;
        else
            o_.flags |= f.flag;
        return true;
    }
    if (is("entity:")) {
        if (!Token())
            return false;
        ge_NodeHandle *e = ge_GetSceneEngine()->FindEntity(scene_.world, token_);
        if (!e)
            return osi_ErrorLog("Can't create entity %s for object %s in character %s", token_,
                                o_.name, OwnerName()) != 0;
        o_.entity = e;
        return true;
    }
    if (is("polygon:")) {
        if (!Token())
            return false;
        ge_Polygon *p = scene_.polygons.Find(token_);
        if (!p)
            return osi_ErrorLog("Cant find definition of the polygon %s for object %s in "
                                "character %s",
                                token_, o_.name, OwnerName()) != 0;
        o_.polygon = p;
        return true;
    }
    if (is("range:") || is("oprange:")) {
        float v = 0.0f;
        if (!Float(&v))
            return false;
        (is("range:") ? o_.range : o_.operationRange) = ToWorld(v);
        return true;
    }
    if (is("rangeshape:")) {
        if (!Token())
            return false;
        ge_Shape *s = scene_.shapes.Find(token_);
        if (!s)
            return osi_ErrorLog("Cant find definition of the range %s for object %s in "
                                "character %s",
                                token_, o_.name, OwnerName()) != 0;
        // scene_.shapes holds shapes of other kinds too, and UpdateInside relies on this one
        // having a centre and a radius.
        if (s->kind != GE_SHAPE_RANGE)
            return osi_ErrorLog("Shape %s for object %s in character %s was found but is not "
                                "a range",
                                token_, o_.name, OwnerName()) != 0;
        o_.rangeShape = s;
        return true;
    }
    if (is("examine_text:") || is("add_examine_text:"))
        return ExamineTexts(is("examine_text:"));
    if (is("examine_anim:")) {
        if (!Token())
            return false;
        // The name was read above, so leaving here keeps the stream at the next keyword even
        // though there is no entity to search.
        if (!owner_ || !owner_->entity)
            return true;
        const int32_t index = owner_->entity->FindSequence(token_);
        if (index < 0)
            return osi_ErrorLog("Cant enum anim %s in character %s", token_, OwnerName()) != 0;
        o_.examineAnimation = index;
        return true;
    }
    struct ProgramWord {
        const char *word;
        ge_ScriptProgram *program;
    };
    const ProgramWord programs[] = {{"examine:", &o_.examine},
                                    {"operate:", &o_.operate},
                                    {"in:", &o_.in},
                                    {"out:", &o_.out},
                                    {"run:", &o_.run}};
    for (const ProgramWord &p : programs)
        if (is(p.word))
            return Compile(*p.program);
    if (is("size:")) {
        float v = 0.0f;
        if (!Float(&v))
            return false;
        o_.size[0] = o_.size[1] = o_.size[2] = v;
        return true;
    }
    struct TakeWord {
        const char *word;
        int32_t slot;
    };
    const TakeWord takes[] = {{"take_low", GE_SLOT_TAKE_LOW},
                              {"take_mid", GE_SLOT_TAKE_MID},
                              {"take_high", GE_SLOT_TAKE_HIGH},
                              {"take_none", 0}};
    for (const TakeWord &t : takes) {
        if (is(t.word)) {
            o_.takeAnimation = t.slot;
            return true;
        }
    }
    if (is("RoomScope:")) {
        if (stream_.ReadToken(0, token_) < 0)
            return osi_ErrorLog("error nell' oggetto: %s in roomscope", o_.name) != 0;
        std::snprintf(o_.roomScope, sizeof o_.roomScope, "%s", token_);
        return true;
    }
    // An unknown word is passed over without a message; whatever follows it is then read as a
    // keyword in its turn.
    return true;
}

} // namespace

// e3dListMatches gives 0 for a match, hence the comparison with 0.
bool ge_IsDoorName(const char *entityName) {
    return entityName && e3dListMatches(ge_DoorPatterns, entityName) == 0;
}

ge_Object::ge_Object(const char *objectName) : ge_NamedRecord(objectName) {
    // Equals a block value of 1.5, so an object without range: is written back with range:
    // 1.500000.
    range = 150.0f * ge_WorldScale;
    examineTexts.InitEmpty();
    statistics = ge_NewObjectProps(this);
}

// Frees only what the object owns: its statistics, texts and compiled programs. The entity,
// polygon and range shape were looked up elsewhere and are left alone.
ge_Object::~ge_Object() {
    delete statistics;
    examineTexts.Clear();
    for (ge_ScriptProgram *p : {&examine, &operate, &in, &out, &run})
        ge_ScriptClear(p);
}

int32_t ge_Object::Parse(ge_Character *owner, e3dTokenStream &stream, int32_t fromText) {
    ge_GetGame().progress += 2;
    // A failing keyword leaves the ones before it applied and skips Finish, so neither loadedFlags
    // nor the door flag is brought up to date.
    if (!ObjectReader(*this, owner, stream).Run())
        return 0;
    return Finish(owner, fromText);
}

int32_t ge_Object::ParseText(ge_Character *owner, const char *text) {
    if (!text)
        return 0;
    e3dTokenStream stream;
    stream.OpenString(text, -1);
    return Parse(owner, stream, 1);
}

int32_t ge_Object::Finish(ge_Character *owner, int32_t fromText) {
    // Taken before RecogniseDoor, so the copy holds what the block itself set.
    if (!fromText)
        loadedFlags = flags;
    // Without a current animation set the examine animation stays -1.
    if (examineAnimation == -1 && owner && owner->currentAnimSet)
        examineAnimation = owner->currentAnimSet->slots[GE_SLOT_STANDBY].sequence[0];
    // An object with none of the three is tied to the entity that bears its own name. Without that
    // one either it has no place in the world, and the parse fails.
    if (!entity && !polygon && !rangeShape) {
        entity = ge_GetSceneEngine()->FindEntity(SceneOf(owner).world, name);
        if (!entity) {
            osi_ShowMessage("Can't create entity %s for object %s in character %s", name, name,
                            owner ? owner->name : "");
            return 0;
        }
    }
    if (entity)
        RecogniseDoor(SceneOf(owner));
    return 1;
}

void ge_Object::RecogniseDoor(ge_Scene &scene) {
    const char *entityName = entity->Name();
    if (!ge_IsDoorName(entityName))
        return;
    // The letter after the first underscore tells the kinds apart: in a name like hall_s1_24 it is
    // s, a single door, and no second leaf is sought.
    const char *underscore = std::strchr(entityName, '_');
    const char letter = underscore ? underscore[1] : 0;
    const bool single = letter == 's' || letter == 'S';
    if (!single) {
        // A second leaf only for a name ending in two digits: the number plus one.
        const size_t n = std::strlen(entityName);
        if (n >= 2 && std::isdigit(static_cast<unsigned char>(entityName[n - 2])) &&
            std::isdigit(static_cast<unsigned char>(entityName[n - 1]))) {
            char leafName[GE_NAME_MAX + 8];
            const int number = (entityName[n - 2] - '0') * 10 + (entityName[n - 1] - '0');
            // The number keeps at least two digits: hall_d1_24 looks for hall_d1_25, and
            // hall_d1_08 for hall_d1_09. From 99 it grows to 100, for which the buffer has room to
            // spare.
            std::snprintf(leafName, sizeof leafName, "%.*s%02d", int(n - 2), entityName,
                          number + 1);
            secondLeaf = ge_GetSceneEngine()->FindEntity(scene.world, leafName);
        }
    }
    // Set for single and double doors alike, also when no second leaf was found; secondLeaf is
    // then null and GetPositionAndRange uses the one hinge. No row of kFlags has this flag: it is
    // worked out again from the name at each Finish.
    flags |= GE_OBJ_DOOR;
}

int32_t ge_Object::TestFlags(const char *text) const {
    return ge_TestFlagWords(text, flags, kFlags, &FlagWord::keyword, &FlagWord::flag);
}

// Modes other than 0 and 1 change nothing and just report the flag. The result is the flag's bit
// or 0, not 1 or 0.
int32_t ge_Object::SetInside(int32_t mode) {
    if (mode == 1)
        flags |= GE_OBJ_INSIDE;
    else if (mode == 0)
        flags &= ~GE_OBJ_INSIDE;
    return flags & GE_OBJ_INSIDE;
}

int32_t ge_Object::UpdateInside(float x, float y, float z) {
    // A polygon decides alone; the range shape and then the entity with range are used only
    // without one.
    if (polygon)
        return SetInside(polygon->Contains(x, y, z) ? 1 : 0);
    if (!entity && !rangeShape)
        return SetInside(0);
    float cx = 0.0f, cz = 0.0f, r = range;
    if (rangeShape) {
        cx = rangeShape->a.x;
        cz = rangeShape->a.z;
        r = rangeShape->Radius();
    } else {
        e3dVector p = {0, 0, 0};
        ge_NodeHandle_Position(entity, &p);
        cx = p.x;
        cz = p.z;
    }
    // Height plays no part: only x and z are measured, and a point exactly at the radius is
    // outside. With r 150, a point 90 along x and 120 along z lies at 150 and does not count.
    return SetInside(PlaneDistance(x, z, cx, cz) < r ? 1 : 0);
}

void ge_Object::GetPositionAndRange(float point[3], float *outRange) const {
    // A range shape takes precedence over the entity, with its own radius in place of range. A
    // polygon is not consulted, so an object that has only a polygon reports the origin.
    if (rangeShape) {
        point[0] = rangeShape->a.x;
        point[1] = rangeShape->a.y;
        point[2] = rangeShape->a.z;
        *outRange = rangeShape->Radius();
        return;
    }
    *outRange = range;
    point[0] = point[1] = point[2] = 0.0f;
    if (!entity)
        return;
    // A mesh entity stands at its pivot, a door's hinge: a door is found there, a double door
    // between its two leaves' hinges. (The engine's box centre is a point of the last drawn
    // view, not of the world.)
    e3dVector p = {0, 0, 0};
    ge_NodeHandle_Position(entity, &p);
    if (IsDoor() && secondLeaf) {
        e3dVector q = {0, 0, 0};
        ge_NodeHandle_Position(secondLeaf, &q);
        p = {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
    }
    point[0] = p.x;
    point[1] = p.y;
    point[2] = p.z;
}

// The radius is the greatest distance of a corner from the average of the corners. For corners
// (0,0,0), (4,0,0), (4,0,2) and (0,0,2) the average is (2,0,1) and the radius about 2.24. Without
// a polygon or points it is 0, which also avoids dividing by zero.
void ge_Object::ComputeRadius() {
    radius = 0.0f;
    if (!polygon || polygon->points.empty())
        return;
    const float k = 1.0f / static_cast<float>(polygon->points.size());
    float c[3] = {};
    for (const ge_ShapePoint &p : polygon->points) {
        c[0] += p.x;
        c[1] += p.y;
        c[2] += p.z;
    }
    for (float &v : c)
        v *= k;
    for (const ge_ShapePoint &p : polygon->points) {
        const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
}

namespace {

void Appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string &out, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf, which only measures, uses up its argument list, so it works on a copy
    // and args stays fresh for the second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n > 0) {
        const size_t at = out.size();
        // One character more than the text, because vsnprintf also writes a closing zero; the
        // second resize drops it again.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, fmt, args);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}

} // namespace

void ge_Object::Write(std::string &text) const {
    Appendf(text, "\nObject %s \n{", name);
    for (const FlagWord &f : kFlags)
        Appendf(text, "\n%s \t%s", f.writer, (loadedFlags & f.flag) ? "TRUE" : "FALSE");
    // The cases mirror the take words of the reader; a slot that has no word is left out.
    switch (takeAnimation) {
    case 0:
        text += "\ntake_none";
        break;
    case GE_SLOT_TAKE_LOW:
        text += "\ntake_low";
        break;
    case GE_SLOT_TAKE_MID:
        text += "\ntake_mid";
        break;
    case GE_SLOT_TAKE_HIGH:
        text += "\ntake_high";
        break;
    default:
        break;
    }
    if (entity)
        Appendf(text, "\nentity: %s", entity->Name());
    if (polygon)
        Appendf(text, "\npolygon: %s", polygon->name);
    if (rangeShape)
        Appendf(text, "\nrangeshape: %s", rangeShape->name);
    if (range != 0.0f)
        Appendf(text, "\nrange: %f", ToBlock(range));
    if (operationRange != 0.0f)
        Appendf(text, "\noprange: %f", ToBlock(operationRange));
    // A single blank counts as no scope, like an empty one.
    if (roomScope[0] && std::strcmp(roomScope, " ") != 0)
        Appendf(text, "\nroomscope: \"%s\"", roomScope);
    // One number is enough, since size: sets all three values alike.
    Appendf(text, "\nsize: %f", size[0]);
    struct ProgramWord {
        const char *word;
        const ge_ScriptProgram *program;
    };
    const ProgramWord programs[] = {
        {"operate", &operate}, {"examine", &examine}, {"in", &in}, {"out", &out}, {"run", &run}};
    for (const ProgramWord &p : programs)
        if (p.program->first)
            Appendf(text, "\n%s:\n%s\nend", p.word,
                    p.program->sourceText ? p.program->sourceText : "");
    if (examineTexts.count > 0)
        if (const char *lines = const_cast<TextTable &>(examineTexts).Render())
            Appendf(text, "\nexamine_text:\n%s\nNULL\n", lines);
    text += "\n}";
}

int32_t ge_GameReaders::ReadCharacterObject(ge_Scene &scene, ge_Character *character,
                                            e3dTokenStream &stream, const char *objectName) {
    if (!character)
        return ge_SceneReaders::ReadCharacterObject(scene, character, stream, objectName);
    ge_Object *object = character->objects.Find(objectName);
    // A second block of the same name is applied on top of the existing object, so values it
    // doesn't mention stay. A new object joins the list before it is parsed and remains there if
    // the parse fails.
    if (!object) {
        object = new ge_Object(objectName);
        character->objects.Append(object);
    }
    if (!object->Parse(character, stream, 0))
        return 0;
    // Links the object to the character that shares its entity, if there is one; the search does
    // not stop at the first match, so the last one counts.
    if (object->entity)
        for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
            if (c->entity == object->entity)
                object->character = c;
    return 1;
}

ge_Object *ge_GameScriptWorld::FindObject(ge_Character *owner, const char *objectName) {
    return owner && objectName ? owner->objects.Find(objectName) : nullptr;
}
