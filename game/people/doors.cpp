// Doors: the opening sequence and its commands, the names it derives, the leaf callbacks that
// turn the room's door, the tuning commands and the door set.

#include "game/people/doors.h"

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_place.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/shadows.h"
#include "game/wrappers/world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

constexpr float kDeg = 0.017453292519943295f;
constexpr const char *kDoorSoundFolder = "sound/doors";
constexpr int32_t kDoorSoundSlot = 8;
constexpr float kDoorSoundVolume = 60.0f;
constexpr int32_t kHidden = 4; // entity state that hides a body

// These tables and the tuning tables are indexed by the kind that KindOf returns: 0 for l, 1 for
// b, 2 for r, 3 for f. A change in that order has to be made in all of them.
const char *const kAnimation[4] = {"tira", "spinge", "spinge", "tira"};
const char *const kLetter[4] = {"t", "s", "s", "t"};
const char kOpposite[4] = {'r', 'f', 'l', 'b'};

// Returns -1 for any other letter; ge_DoorNamesFor then keeps the kind of the previous door.
int32_t KindOf(char side) {
    switch (side) {
    case 'l':
        return 0;
    case 'b':
        return 1;
    case 'r':
        return 2;
    case 'f':
        return 3;
    default:
        return -1;
    }
}

// name with its last two digits plus one ("%s%02d"); "" when it does not end in two digits.
void NextNumbered(const char *name, char (&out)[GE_NAME_MAX]) {
    out[0] = 0;
    const size_t n = std::strlen(name);
    if (n < 2 || !std::isdigit(static_cast<unsigned char>(name[n - 2])) ||
        !std::isdigit(static_cast<unsigned char>(name[n - 1])))
        return;
    const int number = (name[n - 2] - '0') * 10 + (name[n - 1] - '0');
    char text[GE_NAME_MAX + 8];
    // Two digits are the minimum width: 07 becomes 08, while 99 becomes 100 and makes the name one
    // character longer.
    std::snprintf(text, sizeof text, "%.*s%02d", int(n - 2), name, number + 1);
    ge_CopyName(out, text);
}

// The back door of a door entity: the target prefix and the text after the first "_" with
// the side letter (third from the end) replaced.
void BackDoorName(const char *prefix, const char *doorName, char opposite,
                  char (&out)[GE_NAME_MAX]) {
    out[0] = 0;
    const char *u = doorName ? std::strchr(doorName, '_') : nullptr;
    // The text after the underscore needs at least three characters, or there is no side letter to
    // replace. The result is then the empty name, which the lookups treat as missing.
    if (!u || std::strlen(u + 1) < 3)
        return;
    char rest[GE_NAME_MAX];
    ge_CopyName(rest, u + 1);
    // With prefix "k", door "x_s1_1ar01" and opposite l, the rest "s1_1ar01" becomes "s1_1al01"
    // and the result "ks1_1al01".
    rest[std::strlen(rest) - 3] = opposite;
    char text[2 * GE_NAME_MAX];
    std::snprintf(text, sizeof text, "%s%s", prefix ? prefix : "", rest);
    ge_CopyName(out, text);
}

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format.
void Name(char (&out)[GE_NAME_MAX], const char *fmt, ...) __attribute__((format(printf, 2, 3)));

void Name(char (&out)[GE_NAME_MAX], const char *fmt, ...) {
    char text[2 * GE_NAME_MAX];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    ge_CopyName(out, text);
}

} // namespace

// Shared by the set-up, the leaf callbacks and the tuning commands. A change made by script stays
// until the next reset.
ge_DoorTables ge_DoorTuning;

float ge_StandingY(const ge_Character &c) { return c.placed[1] + c.offset[1]; }

void ge_DoorTuning_Reset() {
    // The values are matched to the fields by position, so they depend on the declaration order of
    // ge_DoorTables. Each row holds one value per kind, and angles are in radians.
    ge_DoorTuning = {{90 * kDeg, 180 * kDeg, -90 * kDeg, 0},
                     {90 * kDeg, 180 * kDeg, -90 * kDeg, 0},
                     {1, 1, 1, 1},
                     {0, 0, 0, 0},
                     {-90 * kDeg, 180 * kDeg, -90 * kDeg, 0},
                     {0, 3.141593f, 0, 3.141593f},
                     {-1, 1, 1, 1},
                     {1, 1, -1, 1},
                     180 * kDeg};
}

namespace {
struct TuningInit {
    // Fills in the defaults during static initialisation, before any script can open or tune a
    // door.
    TuningInit() { ge_DoorTuning_Reset(); }
} tuningInit;
} // namespace

// Derives every name of an opening from the door's name without touching the scene. "x_s1_1ar01"
// with direction 0 gives base "s1_1a", side r, kind 2, position entity "d_s1_1apos", sequence
// "s1_1as" and sound "snd_s1_1as.mp3". The result stays invalid when fewer than three characters
// follow the first underscore.
ge_DoorNames ge_DoorNamesFor(const char *door, int32_t direction, const char *targetPrefix,
                             int32_t previousKind) {
    ge_DoorNames n = {};
    // Used as a table index below when the side letter is unknown, so previousKind must lie
    // between 0 and 3.
    n.kind = previousKind;
    const char *u = door ? std::strchr(door, '_') : nullptr;
    const size_t restLength = u ? std::strlen(u + 1) : 0;
    if (restLength < 3)
        return n;
    n.valid = true;
    const char *rest = u + 1;
    Name(n.base, "%.*s", int(restLength - 3), rest);
    // The side letter is the third character from the end, in either case, ahead of the two-digit
    // number.
    n.side = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[restLength - 3])));
    n.single = n.base[0] == 's' || n.base[0] == 'S';
    if (KindOf(n.side) >= 0)
        n.kind = KindOf(n.side);
    n.animation = kAnimation[n.kind];
    n.letter = kLetter[n.kind];
    const int32_t d = direction;
    const char s = n.side;
    // When direction and side match here, the position entity, the character's sequence and the
    // measuring leaf come from the "s1_2a" set instead of the door's own. Direction 0 matches
    // nothing, and the sound keeps the door's own base.
    const bool aMatch = (d == 2 && s == 'r') || (d == 1 && s == 'l') || (d == 4 && s == 'b') ||
                        (d == 3 && s == 'f');
    const bool bMatch = (d == 3 && s == 'b') || (d == 4 && s == 'f');
    const char *p = aMatch ? "s1_2a" : n.base;
    Name(n.pos, "d_%spos", p);
    Name(n.sequence, "%s%s", p, n.letter);
    Name(n.sound, "snd_%s%s.mp3", n.base, n.letter);
    if (n.single) {
        const char *opened = bMatch ? "s1_2a" : n.base;
        // The leaf that is measured and the leaf that plays can differ: direction 2 on side r
        // measures "d_s1_2adoor" but plays the door's own leaf.
        Name(n.measureLeaf, "d_%sdoor", p);
        Name(n.leaves[0], "d_%sdoor", opened);
        Name(n.dirNodes[0], "d_%sdir", opened);
        // Selects ge_DoorLeafRotate2, with its extra offset and its own sign, for a single door; a
        // double door uses that callback for its second leaf.
        n.secondCallback = (d == 2 && s == 'l') || (d == 1 && s == 'r');
    } else {
        for (int k = 0; k < 2; ++k) {
            Name(n.leaves[k], "d_%sdoor%d", n.base, k + 1);
            Name(n.dirNodes[k], "d_%sdir%d", n.base, k + 1);
        }
        // The second door's number follows the first's: 01 pairs with 02. Without two final digits
        // the name is empty and FindPrepared reports it.
        NextNumbered(door, n.secondDoor);
    }
    const char opposite = kOpposite[n.kind];
    BackDoorName(targetPrefix, door, opposite, n.backDoors[0]);
    if (!n.single)
        BackDoorName(targetPrefix, n.secondDoor, opposite, n.backDoors[1]);
    return n;
}

// ---- the sequence ----

namespace {

// One leaf callback: the animated leaf, the room's door entity it turns, the door kind.
struct LeafTurn {
    ge_NodeHandle *leaf = nullptr;
    ge_NodeHandle *door = nullptr;
    int32_t kind = 0;
    float spare[2] = {};
};

// Progress of the opening, kept between runs of the script instruction: 0 is idle, 2 the set-up, 3
// the wait for the animation. The entities it points to belong to the scene.
struct DoorSequence {
    int32_t state = 0;
    int32_t kind = 0;
    bool firstWait = false;
    bool backDoorsUsed = false;

    ge_DoorNames names = {};
    ge_Room *target = nullptr;
    ge_NodeHandle *door = nullptr;
    ge_NodeHandle *pos = nullptr;
    ge_NodeHandle *second = nullptr; // a double door's second door entity
    ge_NodeHandle *leaves[2] = {};
    ge_NodeHandle *backDoors[2] = {};
    // The set to put back afterwards, as the character opens the door in its "walk" set.
    ge_AnimSet *savedAnimSet = nullptr;
    LeafTurn turns[2];
};

// There is a single sequence, so only one door can be opening at a time.
DoorSequence seq;
ge_EntitySet *doorSet = nullptr;
// The world the set was made from; a different one in the scene makes ge_Doors_Collect build the
// set anew.
ge_World *doorSetWorld = nullptr;

ge_ShadowWorld ShadowWorldOf(ge_Scene &scene) { return {scene.world, nullptr, 0}; }

float Clamp1(float v) { return std::fmax(-1.0f, std::fmin(1.0f, v)); }

// The leaf callbacks: the room's door gets the heading measured from the leaf to its node.
void TurnDoor(e3dWord data, const e3dVector *node, bool second) {
    auto *t = reinterpret_cast<LeafTurn *>(data);
    // A reset of the sequence clears its turns, so a callback that still arrives afterwards finds
    // null pointers and does nothing.
    if (!t || !t->leaf || !t->door || !node)
        return;
    e3dVector l = {0, 0, 0};
    ge_NodeHandle_Position(t->leaf, &l);
    float dx = node->x - l.x, dz = node->z - l.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
    } else {
        // With the node exactly on the leaf there is no direction; the zero vector gives an angle
        // of 90 degrees from acos.
        dx = dz = 0.0f;
    }
    const ge_DoorTables &k = ge_DoorTuning;
    const int32_t i = t->kind;
    // acos only yields 0 to 180 degrees and cannot tell one side from the other, so the offsets
    // and the sign of the kind turn this angle into a heading.
    const float angle = std::acos(Clamp1(dx * k.ddx[i] + dz * k.ddz[i]));
    const float a = second ? (angle + k.ddaa[i] + k.dda[i]) * k.dds02[i]
                           : (angle + k.dda[i]) * k.dds01[i];
    e3dMatrix turn, orientation;
    turn.SetEuler(0.0f, a, 0.0f);
    orientation = turn;
    // The start orientation comes from the first entry of the leaf's table, whichever sequence is
    // playing.
    if (ge_AnimInfo *table = t->leaf->GetAnimTable(nullptr, nullptr, 0, 0))
        orientation.SetProduct(turn, table[0].startOrientation);
    t->door->SetOrientation(3, orientation);
}

} // namespace

// Called for the leaf's direction node while the leaf is animated. Only data, the address of a
// LeafTurn, and the node's position are used.
void ge_DoorLeafRotate(e3dWord data, e3dMatrix *, e3dVector *, e3dMatrix *, e3dVector *position,
                       int32_t, int32_t) {
    TurnDoor(data, position, false);
}

void ge_DoorLeafRotate2(e3dWord data, e3dMatrix *, e3dVector *, e3dMatrix *, e3dVector *position,
                        int32_t, int32_t) {
    TurnDoor(data, position, true);
}

void ge_Doors_Collect(ge_Scene &scene) {
    // Nothing happens while the set still fits the scene's world, so ge_DoorOpen can call this on
    // every run. A set that could not be made is tried again next time.
    if (doorSet && doorSetWorld == scene.world)
        return;
    ge_Doors_Free();
    if (!scene.world)
        return;
    doorSet = ge_GetSceneEngine()->MakeEntitySet(scene.world, ge_DoorPatterns, "createdset");
    doorSetWorld = scene.world;
    if (!doorSet)
        return;
    doorSet->BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *e = doorSet->Next())
        e->GetAnimTable(nullptr, nullptr, 0, 0);
}

void ge_Doors_Free() {
    delete doorSet;
    doorSet = nullptr;
    doorSetWorld = nullptr;
    // The sequence holds entities of the world the set came from, so it is dropped together with
    // the set, the remembered kind included.
    seq = DoorSequence();
}

// Outside this code's own calls the value is 0 or 3; the set-up state 2 begins and ends within one
// call of ge_DoorOpen.
int32_t ge_DoorState() { return seq.state; }

void ge_GameParts::FreeDoors(ge_Scene &) { ge_Doors_Free(); }

namespace {

ge_NodeHandle *Prepared(const char *name) {
    // Looks only in the door set, not in the whole world, and gives null for an empty name or
    // without a set.
    return doorSet && name[0] ? doorSet->Find(name) : nullptr;
}

// The start position of the door animation in the entity's table; false without it.
bool AnimationStart(ge_NodeHandle *e, const char *animation, e3dVector *out) {
    // On failure the output is left alone, so callers that start from zeros keep them.
    const int32_t index = e ? e->FindSequence(animation) : -1;
    ge_AnimInfo *table = index >= 0 ? e->GetAnimTable(nullptr, nullptr, 0, 0) : nullptr;
    if (!table)
        return false;
    *out = table[index].startPosition;
    return true;
}

void SetHeading(ge_NodeHandle *e, float heading) {
    e3dMatrix m;
    m.SetEuler(0.0f, heading, 0.0f);
    e->SetOrientation(3, m);
}

// (x, z) turned by the heading, as the entities' orientation turns them.
void TurnOffset(float heading, float &x, float &z) {
    e3dMatrix m;
    m.SetEuler(0.0f, heading, 0.0f);
    // Both results are computed from the old x and z before either is written back.
    const float tx = m(0, 0) * x + m(0, 2) * z;
    const float tz = m(2, 0) * x + m(2, 2) * z;
    x = tx;
    z = tz;
}

void AddToRender(ge_Scene &scene, ge_NodeHandle *e) {
    if (e)
        ge_GetSceneEngine()->AddToRender(scene.world, e);
}

void ActivateSoundSet(ge_Room *room) {
    if (!room)
        return;
    ge_Audio().currentSet = nullptr;
    ge_SoundSet_Activate(&room->soundSet);
}

// Needs the leaves and node names still in the sequence, so it has to run before the sequence is
// reset.
void RemoveCallbacks() {
    for (int k = 0; k < 2; ++k)
        if (seq.leaves[k] && seq.names.dirNodes[k][0])
            seq.leaves[k]->SetChildCallback(seq.names.dirNodes[k], nullptr, 0);
}

// Undoes the hiding done in SetUp.
void ShowBackDoors() {
    for (ge_NodeHandle *b : seq.backDoors)
        if (b)
            b->SetState(kHidden, 0);
}

// Puts back what the start applied when the set-up cannot go on; the next instruction.
I *Abandon(ge_Scene &scene, ge_Character &main, I *i) {
    // Reached only before SetUp has changed the camera or the place, so it undoes just what
    // ge_DoorOpen did: sound set, animation set, shadows, door flag and frame rate.
    ge_Game &game = ge_GetGame();
    ActivateSoundSet(scene.currentRoom);
    if (seq.savedAnimSet && seq.savedAnimSet != main.currentAnimSet)
        main.SwitchEntity(seq.savedAnimSet);
    ge_ShadowWorld sw = ShadowWorldOf(scene);
    ge_SetShadowMode(&sw, game.shadowsType, game.shadowsQuality);
    game.doorFlag = 0;
    ge_SetFrameRate(ge_SceneFps);
    // The kind outlives the reset because the next door falls back on it when its side letter is
    // unknown.
    const int32_t kind = seq.kind;
    seq = DoorSequence();
    seq.kind = kind;
    return i->next;
}

I *Missing(ge_Scene &scene, ge_Character &main, I *i, const char *what) {
    osi_ErrorLog("OPENDOOR: %s is missing for the door %s", what, seq.door->Name());
    return Abandon(scene, main, i);
}

// The prepared entities, the second door and the back doors of the opening, looked up before
// anything changes; the failure's message and the next instruction when one is missing, else
// null.
I *FindPrepared(I *i, ge_Scene &scene, ge_Character &main, int32_t backDoors) {
    // All checks come first, so that a missing entity can still be handled by Abandon alone.
    const ge_DoorNames &n = seq.names;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    e3dVector start = {0, 0, 0};
    seq.pos = Prepared(n.pos);
    if (!seq.pos || !AnimationStart(seq.pos, n.animation, &start))
        return Missing(scene, main, i, n.pos);
    const int leafCount = n.single ? 1 : 2;
    for (int j = 0; j < leafCount; ++j) {
        ge_NodeHandle *leaf = Prepared(n.leaves[j]);
        // A leaf needs both the animation and the direction node the callback is attached to. The
        // leaves are only checked here; SetUp looks them up again.
        if (!leaf || !AnimationStart(leaf, n.animation, &start) || !leaf->FindNode(n.dirNodes[j]))
            return Missing(scene, main, i, leaf ? n.dirNodes[j] : n.leaves[j]);
    }
    if (n.single &&
        (!Prepared(n.measureLeaf) || !AnimationStart(Prepared(n.measureLeaf), n.animation, &start)))
        return Missing(scene, main, i, n.measureLeaf);
    // The second door is part of the scene's world, not of the prepared set, and so are the back
    // doors.
    seq.second = n.single ? nullptr : engine.FindEntity(scene.world, n.secondDoor);
    if (!n.single && !seq.second)
        return Missing(scene, main, i, n.secondDoor[0] ? n.secondDoor : "the second door");
    if (!backDoors)
        return nullptr;
    // A double door needs both back doors. When either is missing the opening is given up, and
    // only the message differs.
    for (int j = 0; j < leafCount; ++j) {
        seq.backDoors[j] = engine.FindEntity(scene.world, n.backDoors[j]);
        if (!seq.backDoors[j]) {
            if (n.single)
                osi_ShowMessage("OPENDOOR: Singola, Manca la backdoor %s per la porta %s",
                                n.backDoors[j], seq.door->Name());
            else if (j == 0)
                osi_ShowMessage("OPENDOOR: Doopia 01, Manca la backdoor01 %s per la porta %s",
                                n.backDoors[j], seq.door->Name());
            else
                osi_ShowMessage("OPENDOOR: Doopia 02, Manca la backdoor02 %s per la porta %s",
                                n.backDoors[j], seq.door->Name());
            seq.backDoors[0] = seq.backDoors[1] = nullptr;
            return Abandon(scene, main, i);
        }
    }
    return nullptr;
}

// State 2: the camera, the partial place, the leaves and back doors, the character's walk.
I *SetUp(P *p, I *i, ge_Scene &scene, ge_Character &main, int32_t backDoors) {
    if (I *failed = FindPrepared(i, scene, main, backDoors))
        return failed;
    const ge_DoorNames &n = seq.names;
    const ge_DoorTables &k = ge_DoorTuning;
    p->lastEntity = seq.pos;
    // Mode 3 is the door's own camera and is not remembered, or Wait would restore the camera to
    // it afterwards.
    if (scene.cameraMode != 3)
        ge_RememberedCameraMode = scene.cameraMode;
    scene.currentCamera = seq.pos;
    if (scene.world)
        scene.world->SelectCamera(seq.pos);
    scene.SetCameraMode(&main, 3);
    AddToRender(scene, seq.pos);
    // Shows the room behind the door while the character still belongs to the old one; Wait
    // completes the change with 0.
    scene.SetPlace(seq.target, 1);
    const float actang = k.actang[seq.kind];
    e3dVector posStart = {0, 0, 0};
    AnimationStart(seq.pos, n.animation, &posStart);
    // The height is the character's own. x and z are worked out below, and both the position
    // entity and the character are put on this point.
    float point[3] = {0, ge_StandingY(main), 0};
    if (!n.single) {
        seq.leaves[0] = Prepared(n.leaves[0]);
        seq.leaves[1] = Prepared(n.leaves[1]);
        e3dVector s1 = {0, 0, 0}, s2 = {0, 0, 0};
        AnimationStart(seq.leaves[0], n.animation, &s1);
        AnimationStart(seq.leaves[1], n.animation, &s2);
        // The offset from the middle of the animated leaves to the position entity's start, turned
        // with the scene and added to the middle of the real doors. With leaves at x -50 and 50,
        // the start at z -100, a heading of 0 and doors at x 950 and 1050, z 400, the point is x
        // 1000, z 300.
        float ox = posStart.x - (s1.x + s2.x) * 0.5f, oz = posStart.z - (s1.z + s2.z) * 0.5f;
        AddToRender(scene, seq.leaves[0]);
        AddToRender(scene, seq.leaves[1]);
        TurnOffset(actang, ox, oz);
        SetHeading(seq.pos, actang);
        SetHeading(seq.leaves[0], actang);
        SetHeading(seq.leaves[1], actang);
        for (ge_NodeHandle *b : seq.backDoors)
            if (b)
                b->SetState(kHidden, 1);
        e3dVector d1 = {0, 0, 0}, d2 = {0, 0, 0};
        ge_NodeHandle_Position(seq.door, &d1);
        ge_NodeHandle_Position(seq.second, &d2);
        point[0] = (d1.x + d2.x) * 0.5f + ox;
        point[2] = (d1.z + d2.z) * 0.5f + oz;
        seq.door->PlaySequence(0, 1);
        seq.second->PlaySequence(0, 1);
        // The callbacks receive the address of these entries, which stays valid because the
        // sequence is static. They are filled before the callbacks are attached.
        seq.turns[0] = {seq.leaves[0], seq.door, seq.kind, {}};
        seq.turns[1] = {seq.leaves[1], seq.second, seq.kind, {}};
        seq.leaves[0]->SetChildCallback(n.dirNodes[0], ge_DoorLeafRotate,
                                        reinterpret_cast<e3dWord>(&seq.turns[0]));
        seq.leaves[1]->SetChildCallback(n.dirNodes[1], ge_DoorLeafRotate2,
                                        reinterpret_cast<e3dWord>(&seq.turns[1]));
        seq.pos->SetVectorV(point, GE_VEC_POSITION);
        // The animated leaves are hidden but still play: their callbacks pass the movement on to
        // the room's own doors.
        for (ge_NodeHandle *leaf : seq.leaves) {
            leaf->PlaySequenceByName(n.animation, 0);
            leaf->SetState(kHidden, 1);
        }
    } else {
        e3dVector m = {0, 0, 0};
        // The offset is taken from the measuring leaf, which belongs to the same set of names as
        // the position entity, even when another leaf plays.
        AnimationStart(Prepared(n.measureLeaf), n.animation, &m);
        float ox = posStart.x - m.x, oz = posStart.z - m.z;
        TurnOffset(actang, ox, oz);
        SetHeading(seq.pos, actang);
        seq.leaves[0] = Prepared(n.leaves[0]);
        SetHeading(seq.leaves[0], actang);
        AddToRender(scene, seq.leaves[0]);
        e3dVector d = {0, 0, 0};
        ge_NodeHandle_Position(seq.door, &d);
        point[0] = d.x + ox;
        point[2] = d.z + oz;
        seq.pos->SetVectorV(point, GE_VEC_POSITION);
        if (seq.backDoors[0])
            seq.backDoors[0]->SetState(kHidden, 1);
        seq.door->PlaySequence(0, 1);
        seq.turns[0] = {seq.leaves[0], seq.door, seq.kind, {}};
        seq.leaves[0]->SetChildCallback(n.dirNodes[0],
                                        n.secondCallback ? ge_DoorLeafRotate2 : ge_DoorLeafRotate,
                                        reinterpret_cast<e3dWord>(&seq.turns[0]));
        seq.leaves[0]->PlaySequenceByName(n.animation, 0);
        seq.leaves[0]->SetState(kHidden, 1);
    }
    seq.backDoorsUsed = backDoors != 0;
    main.entity->SetVectorV(point, GE_VEC_POSITION);
    // The character's heading has its own table, apart from the one that turns the animated
    // entities.
    SetHeading(main.entity, k.chang[seq.kind]);
    main.entity->PlaySequenceByName(n.sequence, 0);
    // A sound that cannot be loaded does not stop the opening; it just runs silently.
    if (ge_Sound *sound = ge_LoadSound(n.sound, kDoorSoundFolder, GE_SOUND_LIST_SAMPLES)) {
        ge_Sound_SetVolume(sound, kDoorSoundVolume);
        ge_Sound_Play(sound, 0, kDoorSoundSlot);
    }
    seq.pos->PlaySequenceByName(n.animation, 0);
    seq.state = 3;
    seq.firstWait = true;
    // Returning the same instruction makes the script run it again, and state 3 then leads to
    // Wait.
    return i;
}

// State 3: until the pos entity's animation ends; then the full change of place.
I *Wait(I *i, ge_Scene &scene, ge_Character &main) {
    ge_Game &game = ge_GetGame();
    // The start set the frame rate to 0, and it comes back only here, on the first run after the
    // set-up.
    if (seq.firstWait) {
        ge_SetFrameRate(ge_SceneFps);
        seq.firstWait = false;
    }
    // Without a position entity the animation counts as finished, so the script cannot hang here.
    if (seq.pos && seq.pos->PlayState() == GE_PLAYSTATE_PLAYING) {
        game.busy = 1;
        game.playing = 1;
        // Drawn (and so animated) whatever rebuilt the render sets meanwhile.
        AddToRender(scene, seq.pos);
        return i;
    }
    // The callbacks go first, while the sequence still knows the leaves; only after the character
    // and scene have changed place is it reset.
    RemoveCallbacks();
    seq.state = 0;
    if (seq.backDoorsUsed)
        ShowBackDoors();
    main.setplace(seq.target);
    scene.SetPlace(seq.target, 0);
    // Takes the camera back from mode 3 to the mode SetUp remembered.
    scene.cameraMode = ge_RememberedCameraMode;
    if (seq.savedAnimSet && seq.savedAnimSet != main.currentAnimSet)
        main.SwitchEntity(seq.savedAnimSet);
    ge_ShadowWorld sw = ShadowWorldOf(scene);
    ge_SetShadowMode(&sw, game.shadowsType, game.shadowsQuality);
    game.doorFlag = 0;
    const int32_t kind = seq.kind;
    seq = DoorSequence();
    seq.kind = kind;
    return i->next;
}

// An instruction without a scene of its own works on the game's world.
ge_Scene &SceneOf(I *i) { return i->scene ? *i->scene : ge_GetGame().world; }

} // namespace

// The body of every opendoor command, run again until the door is open. The first run starts and
// sets up the sequence and returns the same instruction; later runs only wait, and the last one
// returns the next.
I *ge_DoorOpen(I *i, int32_t, int32_t direction, int32_t backDoors) {
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = SceneOf(i);
    game.busy = 1;
    game.playing = 1;
    // Comes before the state is read, since a changed world resets the sequence.
    ge_Doors_Collect(scene);
    ge_Character *main = scene.mainCharacter;
    if (seq.state == 3)
        return main ? Wait(i, scene, *main) : i->next;
    ge_NodeHandle *door = static_cast<ge_NodeHandle *>(i->args[0].ptr);
    ge_Room *target = static_cast<ge_Room *>(i->args[1].ptr);
    // Tested before the frame rate, shadows or sounds are changed, so going on to the next
    // instruction needs no Abandon.
    if (!main || !main->entity || !door || !target) {
        osi_ErrorLog("OPENDOOR: no main character, door entity or room to open into");
        return i->next;
    }
    // State 0: the start.
    game.doorFlag = 1;
    seq.leaves[0] = seq.leaves[1] = nullptr;
    seq.door = door;
    seq.target = target;
    ge_SetFrameRate(0.0f);
    ge_ShadowWorld sw = ShadowWorldOf(scene);
    ge_SetShadowMode(&sw, 0, 0);
    main->pathFlags = 0;
    ActivateSoundSet(target);
    // Uses the kind of the last door as the fallback for an unknown side letter.
    seq.names = ge_DoorNamesFor(door->Name(), direction, target->prefix, seq.kind);
    if (!seq.names.valid) {
        osi_ErrorLog("OPENDOOR: %s is no door entity name", door->Name());
        return Abandon(scene, *main, i);
    }
    seq.kind = seq.names.kind;
    i->program->lastEntity = main->entity;
    // Noted before the switch below, so that Wait or Abandon can return to it.
    seq.savedAnimSet = main->currentAnimSet;
    if (ge_AnimSet *walk = main->animSets.Find("walk"))
        if (walk != main->currentAnimSet)
            main->SwitchEntity(walk);
    seq.state = 2;
    return SetUp(i->program, i, scene, *main, backDoors);
}

namespace {

template <int32_t Direction, int32_t BackDoors> I *Open(P *, I *i) {
    // The table below needs plain functions, so each pair of direction and back door use becomes
    // its own instance.
    return ge_DoorOpen(i, 0, Direction, BackDoors);
}

// Tuning: kind 0 to 3 gets the value; degrees become radians where marked.
template <float (ge_DoorTables::*Table)[4], bool Degrees> I *Tune(P *, I *i) {
    const int32_t kind = i->args[0].i;
    // A kind outside 0 to 3 is ignored without a message. opendoor_DDA with 2 and -90 stores about
    // -1.5708 for side r.
    if (kind >= 0 && kind < 4)
        (ge_DoorTuning.*Table)[kind] = i->args[1].f * (Degrees ? kDeg : 1.0f);
    return i->next;
}

I *opendoor_ASA(P *, I *i) {
    ge_DoorTuning.asa = i->args[0].f * kDeg;
    return i->next;
}

using T = ge_DoorTables;
// The second column has one letter per argument, and the functions rely on that order: the door
// entity and the room come first in "erb", the kind and then the value in "if". The nocr_ forms
// differ only in leaving the back doors alone. opendoor_DDAA takes its value unconverted, so in
// radians, unlike opendoor_DDA.
ge_ScriptCommand commands[] = {
    {"opendoor", "erb", Open<0, 1>},
    {"opendoor_su", "erb", Open<1, 1>},
    {"opendoor_sd", "erb", Open<2, 1>},
    {"opendoor_sl", "erb", Open<3, 1>},
    {"opendoor_sr", "erb", Open<4, 1>},
    {"nocr_opendoor", "erb", Open<0, 0>},
    {"nocr_opendoor_su", "erb", Open<1, 0>},
    {"nocr_opendoor_sd", "erb", Open<2, 0>},
    {"nocr_opendoor_sl", "erb", Open<3, 0>},
    {"nocr_opendoor_sr", "erb", Open<4, 0>},
    {"opendoor_DDX", "if", Tune<&T::ddx, false>},
    {"opendoor_DDZ", "if", Tune<&T::ddz, false>},
    {"opendoor_DDA", "if", Tune<&T::dda, true>},
    {"opendoor_DDAA", "if", Tune<&T::ddaa, false>},
    {"opendoor_DDS01", "if", Tune<&T::dds01, false>},
    {"opendoor_DDS02", "if", Tune<&T::dds02, false>},
    {"opendoor_actang", "if", Tune<&T::actang, true>},
    {"opendoor_chang", "if", Tune<&T::chang, true>},
    {"opendoor_ASA", "f", opendoor_ASA},
};

} // namespace

// The table is static, so its entries remain valid after registration.
void ge_DoorCommands_Register() { ge_ScriptRegisterCommands(commands); }
