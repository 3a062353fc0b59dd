// The key recorder's view of the characters: a recording starts from the recorded
// character's room, position and orientation, and a loaded one puts him back there.

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "game/core/key_recorder.h"
#include "game/input/recorder.h"
#include "game/people/character.h"
#include "game/people/character_seams.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cstdio>
#include <cstring>

namespace {

// Connects the key recorder to the live scene. DescribeCharacter copies the game's place name and
// the character's room name, position and orientation into the recording header, and
// PlaceCharacter applies the room, position and orientation from a header back to the character.
// Both look the character up by name on each call, so no character pointer is kept between them.
// The single static instance must be installed through ge_Character_InstallRecorderHooks before
// the recorder can reach it.
class CharacterRecorderWorld : public ge_KeyRecorderWorld {
public:
    bool DescribeCharacter(ge_KeyRecordHeader *header) override {
        ge_Game &game = ge_GetGame();
        ge_Character *c =
            ge_FindCharacter(game.world, header->character[0] ? header->character : nullptr);
        if (!c || !c->entity)
            return false;
        Copy(header->world, game.place);
        Copy(header->room, c->place ? c->place->name : "");
        c->entity->GetVector(header->position, GE_VEC_POSITION);
        // Starting from identity gives the header a valid rotation even if GetOrientation leaves
        // the matrix untouched.
        e3dMatrix m;
        m.SetIdentity();
        c->entity->GetOrientation(m);
        std::memcpy(header->orientation, m.m, sizeof header->orientation);
        return true;
    }

    void PlaceCharacter(const ge_KeyRecordHeader &header) override {
        ge_Scene &scene = ge_GetGame().world;
        // One byte longer than the header field and zeroed, so a name filling the whole field
        // still ends in a terminator. The room name below gets the same treatment.
        char name[sizeof header.character + 1] = {};
        std::memcpy(name, header.character, sizeof header.character);
        ge_Character *c = ge_FindCharacter(scene, name[0] ? name : nullptr);
        if (!c || !c->entity) {
            osi_WarningLog("Key recorder: no character \"%s\" to place", name);
            return;
        }
        char roomName[sizeof header.room + 1] = {};
        std::memcpy(roomName, header.room, sizeof header.room);
        ge_Room *room = scene.FindRoom(roomName);
        e3dMatrix m;
        std::memcpy(m.m, header.orientation, sizeof header.orientation);
        c->entity->SetVectorV(header.position, GE_VEC_POSITION);
        c->entity->SetOrientation(3, m);
        c->StorePosition(header.position);
        // An unknown room still leaves the character at the recorded position and orientation;
        // only the room and camera changes are dropped.
        if (!room)
            return;
        c->setplace(room);
        if (c != scene.mainCharacter)
            return;
        scene.SetPlace(room, 0);
        if (room->camera) {
            scene.currentCamera = room->camera;
            if (scene.world)
                scene.world->SelectCamera(room->camera);
        }
        scene.cameraRefresh = 1;
    }

private:
    // Clears the whole field first, so no old bytes remain behind a shorter text. Texts over 31
    // characters are cut, and null is stored as an empty text.
    static void Copy(char (&field)[32], const char *text) {
        std::memset(field, 0, sizeof field);
        std::snprintf(field, sizeof field, "%s", text ? text : "");
    }
};

} // namespace

void ge_Character_InstallRecorderHooks() {
    static CharacterRecorderWorld world;
    ge_SetKeyRecorderWorld(&world);
}
