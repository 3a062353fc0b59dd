// Rooms: the room block reader, the set-up after loading, unloading and writing back.

#include "game/world/room.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "game/core/script_world.h"
#include "game/core/user_notes.h"
#include "game/state/game.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"

#include <cstdio>
#include <cstring>

namespace {

// The hint a room block starts with (the last "hint:" or "nohint" of the file), and the last
// hint the writer wrote.
char carriedHint[GE_ROOM_HINT_SIZE] = {};
// The two hints mirror each other: a block without a hint line inherits the hint before it, so the
// writer puts out a line only where the hint changes. Both outlive the rooms and stay until
// ge_Room_ForgetCarriedHints.
char lastWrittenHint[GE_ROOM_HINT_SIZE] = {};

// N is the size of the destination array and includes the ending zero: with N = 64, a text of 64
// characters is logged and cut to 63.
template <size_t N>
void CopyBounded(char (&dst)[N], const char *text, const char *what, const char *room) {
    if (std::strlen(text) >= N)
        osi_WarningLog("room %s: %s cut to %d characters: %.40s", room, what, int(N - 1), text);
    std::snprintf(dst, N, "%s", text);
}

// A quoted token is never a keyword, so a quoted "}" stays data. The flag describes the token read
// last, so the test must come before the next read.
bool IsWord(const e3dTokenStream &s, const char *token, const char *word) {
    return (s.flags & E3D_STREAM_IN_QUOTES) == 0 && ge_NameEquals(token, word);
}

// A single space counts as no name, just like an empty one.
bool Blank(const char *name) { return !name[0] || std::strcmp(name, " ") == 0; }

void FreeSet(ge_EntitySet *&set) {
    delete set;
    set = nullptr;
}

// A walk-area file of the place's gameplay folder, or the bare name under AllInRoot.
void MapPath(const char *file, char *out, size_t size) {
    const ge_Game &game = ge_GetGame();
    if (game.allInRoot)
        std::snprintf(out, size, "%s", file);
    else
        std::snprintf(out, size, "%s/%s/gameplay/%s", game.gamePath, game.place, file);
}

// A new set of the world's entities matching pattern (replacing *set); progress grows by
// perEntity for each member.
void MakeSet(ge_Scene &scene, ge_EntitySet *&set, const char *pattern, int32_t perEntity) {
    // The old set is freed first, so a repeated line in a block replaces the earlier set and does
    // not add to it.
    FreeSet(set);
    set = ge_GetSceneEngine()->MakeEntitySet(scene.world, pattern, "createdset");
    // With perEntity 6, a background of 10 entities adds 60 to the progress count.
    if (set && perEntity)
        ge_GetGame().progress += perEntity * set->memberCount;
}

// The reader of one room block.
class RoomReader {
public:
    // Keeps references only, so the room, scene and stream must outlive the reader; Load uses it
    // as a temporary.
    RoomReader(ge_Room &room, ge_Scene &scene, e3dTokenStream &stream)
        : room_(room), scene_(scene), stream_(stream) {}
    int32_t Run();

private:
    // The next token into token_; false after the line "error nella room: NAME" and what.
    bool Next(const char *what = "") {
        // Each call overwrites token_, so an operand that is still needed must be copied out
        // before the next one is read.
        if (stream_.ReadToken(0, token_) >= 0)
            return true;
        osi_ErrorLog("error nella room: %s%s", room_.name, what);
        return false;
    }
    bool NextOrParseError() {
        const int32_t r = stream_.ReadToken(0, token_);
        if (r >= 0)
            return true;
        osi_ErrorLog("Errore nel parsing %d", r);
        return false;
    }
    int32_t Line(const char *word);
    int32_t Door();
    int32_t Portal();
    int32_t Camera();

    ge_Room &room_;
    ge_Scene &scene_;
    e3dTokenStream &stream_;
    char token_[E3D_STREAM_MAX_TOKEN + 1];
    // The keyword has its own buffer because operands are read into token_ while Line still holds
    // a pointer to the keyword.
    char word_[E3D_STREAM_MAX_TOKEN + 1];
    ge_UnknownWords unknown_;
};

// Reads keyword lines until the closing brace or the end of the stream, then lets Init open the
// files and link the shapes the lines named. A line that returns 0 ends the reading at once and
// Init is not run.
int32_t RoomReader::Run() {
    ge_Game &game = ge_GetGame();
    // The spot camera comes from the scene, not from the block: a "cameraspot:" line does not set
    // it.
    if (ge_NodeHandle *spot = scene_.cameras[GE_CAM_SPOT])
        room_.spotCamera = spot;
    if (!game.allInRoot)
        e3dPath_ChangeDir(game.gamePath);
    // Starts from the hint of the block before; a "hint:" or "nohint" line in this block replaces
    // it.
    std::snprintf(room_.hint, sizeof room_.hint, "%s", carriedHint);
    while (stream_.ReadToken(0, word_) >= 0) {
        game.progress += 1;
        if (IsWord(stream_, word_, "{"))
            continue;
        if (IsWord(stream_, word_, "}"))
            break;
        if (!Line(word_))
            return 0;
    }
    return room_.Init(scene_);
}

// Handles one keyword and its operands. The result is 1 to go on and 0 to give up the block. Words
// not matched here end up with the sound set's parser at the bottom.
int32_t RoomReader::Line(const char *word) {
    auto is = [&](const char *w) { return IsWord(stream_, word, w); };
    unknown_.Next();
    if (is("hint:")) {
        if (!Next())
            return 0;
        // The speaker is copied because reading the hint text overwrites token_.
        char speaker[GE_NAME_MAX];
        ge_CopyName(speaker, token_);
        if (!Next())
            return 0;
        if (std::strlen(token_) >= GE_ROOM_HINT_TEXT)
            osi_WarningLog("room %s: hint cut to %d characters", room_.name, GE_ROOM_HINT_TEXT - 1);
        // The text is held to GE_ROOM_HINT_TEXT although RegisterHint is then given the size of
        // the whole buffer.
        std::snprintf(room_.hint, GE_ROOM_HINT_TEXT, "%s", token_);
        if (!ge_GetGame().speechTracingOnlyCutScene)
            ge_GetSceneReaders()->RegisterHint(scene_, speaker, room_.hint, sizeof room_.hint);
        // Copied after RegisterHint, so the following rooms inherit the hint as that call left it.
        std::snprintf(carriedHint, sizeof carriedHint, "%s", room_.hint);
        return 1;
    }
    if (is("nohint")) {
        room_.hint[0] = 0;
        carriedHint[0] = 0;
        return 1;
    }
    if (is("Prefix:")) {
        if (!Next(" in back"))
            return 0;
        CopyBounded(room_.prefix, token_, "prefix", room_.name);
        return 1;
    }
    if (is("backgrd:")) {
        if (!Next(" in back"))
            return 0;
        MakeSet(scene_, room_.background, token_, 6);
        return 1;
    }
    if (is("door:"))
        return Door();
    if (is("portal:"))
        return Portal();
    if (is("objects:")) {
        if (!Next())
            return 0;
        MakeSet(scene_, room_.objects, token_, 0);
        return 1;
    }
    if (is("map:")) {
        if (room_.mapCount >= GE_ROOM_MAPS) {
            osi_ShowMessage("Too many maps in room %s (Max %d maps for room, other maps were "
                            "discarded)!",
                            room_.name, GE_ROOM_MAPS);
            return 1;
        }
        if (!Next())
            return 0;
        // The source line is stored before mapCount grows, so it shares its index with the map
        // name; Init names that line when the map cannot be read.
        room_.mapSources[room_.mapCount] = ge_DataLineOf(stream_);
        CopyBounded(room_.maps[room_.mapCount++], token_, "map name", room_.name);
        return 1;
    }
    if (is("cameramap:")) {
        if (!Next())
            return 0;
        CopyBounded(room_.cameraMap, token_, "camera map name", room_.name);
        return 1;
    }
    if (is("camera:"))
        return Camera();
    if (is("code:")) {
        // Cleared first, so a second "code:" in the block replaces the first. The compiler reads
        // from the same stream up to the word "end".
        ge_ScriptClear(&room_.code);
        if (!ge_ScriptCompile(&room_.code, stream_, &scene_, nullptr, "end", GE_AUDIO_GAME_EVENTS))
            return osi_ErrorLog("Error Compiling Code");
        return 1;
    }
    if (is("DinamicLights:")) {
        if (!Next(", nella definizione dinamic lights"))
            return 0;
        MakeSet(scene_, room_.dynamicLights, token_, 0);
        return 1;
    }
    // "cameraspot:", which the room writer adds, is passed over quietly with its operand.
    if (!ge_SoundSet_IsLineWord(word))
        unknown_.Unknown(stream_, word, is("cameraspot:"));
    // An unknown word is reported above but still passed on, so this parser's result decides
    // whether the block continues.
    return ge_SoundSet_ParseLine(&room_.soundSet, &room_, &scene_, stream_, word);
}

// The operands are the door's name, the pattern of its first set, a room name and the pattern of
// its second set. The room is kept by name and not looked up here.
int32_t RoomReader::Door() {
    if (!Next(" door"))
        return 0;
    ge_RoomDoor *door = new ge_RoomDoor(token_);
    // Appended at once, so a line that fails leaves nothing unowned.
    scene_.doors.Append(door);
    if (!Next(" change"))
        return 0;
    MakeSet(scene_, door->first, token_, 0);
    if (!Next())
        return 0;
    ge_CopyName(door->room, token_);
    if (!Next())
        return 0;
    MakeSet(scene_, door->second, token_, 0);
    return 1;
}

// Five operands: name, target room, a word that is read and dropped, the entity pattern and the
// shape name. ge_Room::Write puts the shape name in the third place as well, so its lines have the
// same five.
int32_t RoomReader::Portal() {
    const char *const kError = " portal";
    if (!Next(kError))
        return 0;
    // A portal already in the room under this name is filled in again, so the list does not get a
    // second one.
    ge_Portal *portal = room_.FindPortal(token_);
    if (!portal) {
        portal = new ge_Portal(token_);
        room_.portals.Append(portal);
    }
    osi_ErrorLog("Portal %s", portal->name);
    if (!Next(kError))
        return 0;
    ge_CopyName(portal->targetRoom, token_);
    // Kept for ge_Room_WarnPortalsToNoRoom, which names the file and line of a portal that leads
    // nowhere.
    portal->source = ge_DataLineOf(stream_);
    if (!NextOrParseError())
        return 0;
    if (!Next(kError))
        return 0;
    MakeSet(scene_, portal->entities, token_, 2);
    if (!NextOrParseError())
        return 0;
    ge_CopyName(portal->shapeName, token_);
    return 1;
}

int32_t RoomReader::Camera() {
    if (!Next())
        return 0;
    // A camera that is not in the world is an error, not a line to pass over. One that is found is
    // also selected in the engine right away.
    ge_NodeHandle *camera = ge_GetSceneEngine()->FindEntity(scene_.world, token_);
    if (!camera)
        return osi_ErrorLog("error nella room: %s, manca la camera %s", room_.name, token_);
    room_.camera = camera;
    ge_GetSceneEngine()->SelectCamera(scene_.world, camera);
    return 1;
}

// The pattern a set was made from, when it has a first word.
const char *PatternOf(const ge_EntitySet *set) {
    if (!set)
        return nullptr;
    const char *p = set->pattern;
    // Only tests for a first word: the pattern is returned with its leading blanks, and one made
    // of blanks alone gives null, so Write leaves the line out.
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p ? set->pattern : nullptr;
}

} // namespace

// Call it once all rooms are read, since a portal may lead to a room further down the file. It
// only warns; the portal stays in its list.
void ge_Room_WarnPortalsToNoRoom(const ge_Scene &scene) {
    for (const ge_Room *room = scene.rooms.First(); room; room = ge_NamedList<ge_Room>::Next(room))
        for (const ge_Portal *p = room->portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p)) {
            if (scene.rooms.Find(p->targetRoom))
                continue;
            char names[512];
            ge_NamedList_Names(scene.rooms, names, sizeof names);
            ge_WarnUser("%s line %d: portal %s of room %s leads to \"%s\", which names no room, "
                        "so nobody passes it; the rooms: %s",
                        p->source.file, p->source.line, p->name, room->name, p->targetRoom, names);
        }
}

// The portal owns the set that MakeSet built for it, and a room door owns both of its sets in the
// same way.
ge_Portal::~ge_Portal() { FreeSet(entities); }

ge_RoomDoor::~ge_RoomDoor() {
    FreeSet(first);
    FreeSet(second);
}

// Both pointers refer into the room itself, so a room copied byte for byte would still point at
// the original's graphs.
ge_Room::ge_Room(const char *roomName) : ge_NamedRecord(roomName) {
    soundSet.owner = this;
    currentGraph = &graphs[0];
}

ge_Room::~ge_Room() { Unload(); }

int32_t ge_Room::Load(ge_Scene &scene, e3dTokenStream &stream) {
    return RoomReader(*this, scene, stream).Run();
}

// Reads the walk maps, loads the camera map, links the portals to their shapes and puts the
// objects in their start poses. The portal shapes must already be in the scene, because a missing
// one fails the room.
int32_t ge_Room::Init(ge_Scene &scene) {
    char path[GE_PATH_MAX * 2 + 64];
    for (int32_t i = 0; i < GE_ROOM_MAPS; ++i) {
        if (Blank(maps[i]))
            continue;
        MapPath(maps[i], path, sizeof path);
        // Freed before reading, so running Init again replaces the old graph.
        graphs[i].Free();
        if (!ge_PathGraph_ReadFile(path, &graphs[i])) {
            osi_ErrorLog("Cant open %s%s", ge_GetGame().gamePath, path);
            ge_NameCause("%s line %d: the walk map \"%s\" of room %s cannot be read (%s); the "
                         "rest of the file is not read",
                         mapSources[i].file, mapSources[i].line, maps[i], name, path);
            return 0;
        }
    }
    // The first graph is the starting one, even when the room names no map; setmap can choose
    // another later.
    currentGraph = &graphs[0];
    if (!Blank(cameraMap)) {
        MapPath(cameraMap, path, sizeof path);
        if (!osi_FileExists(path))
            return osi_ErrorLog("SpotCamTest: error during initialization");
        spotWalker.Load(path, 0.0f, 0.0f, 0.0f);
    }
    for (ge_Portal *p = portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p)) {
        ge_Shape *shape = scene.shapes.Find(p->shapeName);
        if (!shape)
            return osi_ErrorLog("Cant Find Shape %s", p->shapeName);
        if (shape->kind != GE_SHAPE_PORTAL)
            return osi_ErrorLog("Non trovo il portale %s", p->shapeName);
        // The segment lies in the floor plane, so both heights are 0: ends (1, 2, 3) and (4, 5, 6)
        // give 1, 0, 3, 4, 0, 6.
        const float segment[6] = {shape->a.x, 0.0f, shape->a.z, shape->b.x, 0.0f, shape->b.z};
        std::memcpy(p->segment, segment, sizeof segment);
    }
    if (objects) {
        objects->BeginIteration(GE_SET_LIST, nullptr);
        while (ge_NodeHandle *entity = objects->Next()) {
            // An entity without animations has no start pose; it stays where it is.
            if (entity->SequenceCount() < 1)
                continue;
            ge_AnimInfo *table = entity->GetAnimTable(nullptr, nullptr, 0, 0);
            if (!table)
                continue;
            // The address of x is passed as the start of three floats, so x, y and z must stay
            // next to each other in startPosition.
            entity->SetVectorV(&table[0].startPosition.x, GE_VEC_POSITION);
            entity->SetOrientation(1, table[0].startOrientation);
            entity->PlaySequence(0, 0);
        }
    }
    return 1;
}

// Drops the portals, entity sets and sounds but keeps the names, maps, graphs, camera and code.
// FreeSet leaves null pointers behind, so the destructor can run this again after an explicit
// call.
void ge_Room::Unload() {
    portals.DeleteAll();
    FreeSet(background);
    FreeSet(objects);
    FreeSet(dynamicLights);
    ge_SoundSet_Clear(&soundSet);
}

// Writes a block that RoomReader can read back. Keywords match without regard to case, so "Hint:"
// here is read as "hint:" there.
void ge_Room::Write(ge_Scene &scene, e3dTokenStream &out) {
    out.Printf("\n\tRoom %s \n\t{", name);
    // For three rooms with the hints A, A and none, the first writes the hint line, the second
    // nothing and the third "nohint"; reading back gives A, A and none again. The rooms must
    // therefore be written in the order they will be read.
    if (hint[0] && std::strcmp(hint, lastWrittenHint) != 0) {
        std::snprintf(lastWrittenHint, sizeof lastWrittenHint, "%s", hint);
        // Without a main character the default speaker, so the line reads back.
        const char *speaker = scene.mainCharacter
                                  ? ge_ScriptGetWorld()->CharacterName(scene.mainCharacter)
                                  : ge_DefaultTextTableSpeaker;
        out.Printf("\n\t\tHint: %s \"%s\"", speaker, hint);
    } else if (!hint[0] && lastWrittenHint[0]) {
        out.Printf("\n\t\tnohint");
        lastWrittenHint[0] = 0;
    }
    if (prefix[0] && prefix[0] != ' ')
        out.Printf("\n\t\tPrefix: %s", prefix);
    ge_SoundSet_Write(&soundSet, out, "\n\t\t");
    if (const char *p = PatternOf(background))
        out.Printf("\n\t\tbackgrd: \"%s\"", p);
    if (const char *p = PatternOf(objects))
        out.Printf("\n\t\tobjects: \"%s\"", p);
    for (ge_Portal *p = portals.First(); p; p = ge_NamedList<ge_Portal>::Next(p))
        out.Printf("\n\t\tportal: %s %s %s \"%s\" %s", p->name, p->targetRoom, p->shapeName,
                   p->entities ? p->entities->pattern : "", p->shapeName);
    for (int32_t i = 0; i < GE_ROOM_MAPS; ++i)
        if (!Blank(maps[i]))
            out.Printf("\n\t\tmap: %s", maps[i]);
    if (!Blank(cameraMap))
        out.Printf("\n\t\tcameramap: %s", cameraMap);
    if (camera) {
        out.Printf("\n\t\tcamera: %s", camera->Name());
        out.Printf("\n\t\tcameraspot: %s", spotCamera ? spotCamera->Name() : "");
    }
    if (const char *p = PatternOf(dynamicLights))
        out.Printf("\n\t\tDinamicLights: \"%s\"", p);
    // The source text is written, not the compiled code, and it is closed with "end", the word at
    // which the reader stops compiling.
    if (code.first && code.sourceText)
        out.Printf("\ncode:\n%s\nend", code.sourceText);
    out.Printf("\n\t}");
}

// The average of the start positions of the animated background meshes, each multiplied by the
// mesh's scale: x values of 10 at scale 1 and 15 at scale 2 give (10 + 30) / 2 = 20. Other
// entities are passed over.
void ge_Room::GetCentre(float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!background)
        return;
    int32_t n = 0;
    background->BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *entity = background->Next()) {
        if (entity->kind != GE_KIND_MESH || entity->SequenceCount() < 1)
            continue;
        ge_AnimInfo *table = entity->GetAnimTable(nullptr, nullptr, 0, 0);
        if (!table)
            continue;
        float scale[3];
        entity->GetScale(scale);
        out[0] += table[0].startPosition.x * scale[0];
        out[1] += table[0].startPosition.y * scale[1];
        out[2] += table[0].startPosition.z * scale[2];
        ++n;
    }
    // With no mesh counted, the result stays at the origin and there is no division by zero.
    if (n)
        for (int i = 0; i < 3; ++i)
            out[i] /= static_cast<float>(n);
}

// To be called between scene files; otherwise the first room read would inherit a hint from the
// file before, and the first room written could lose its hint line.
void ge_Room_ForgetCarriedHints() {
    carriedHint[0] = 0;
    lastWrittenHint[0] = 0;
}

ge_Room *ge_GameScriptWorld::FindRoom(ge_Scene *scene, const char *roomName) {
    return scene && roomName ? scene->rooms.Find(roomName) : nullptr;
}

namespace {

// A record of another class gives null, so the caller can use this as a test for a room.
ge_Room *AsRoom(ge_NamedRecord *record) { return dynamic_cast<ge_Room *>(record); }
const char *RoomName(ge_Room *room) { return room->name; }
ge_SoundSet *RoomSoundSet(ge_Room *room) { return &room->soundSet; }

} // namespace

// The audio code reaches rooms through these three pointers, so they must be set before it handles
// a room's sounds.
void ge_Room_InstallAudioHooks() {
    ge_AudioHooks.asRoom = AsRoom;
    ge_AudioHooks.roomName = RoomName;
    ge_AudioHooks.roomSoundSet = RoomSoundSet;
}
