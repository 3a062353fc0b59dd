// The game's reader of "Track" blocks.

#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/track.h"

// A block names its track: a new one is appended to the scene's list before it is read, a
// known one is read into again (its positions, gates and surface types are appended and its
// meshes built once more).
int32_t ge_GameReaders::ReadTrack(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    ge_Track *track = scene.FindTrack(name);
    if (!track) {
        track = new ge_Track(name);
        scene.tracks.Append(track);
    }
    return track->Read(scene, stream);
}
