#pragma once
// The keyboard recorder's modes over the key tape (key_recorder.h): 0 read the keyboard, 1
// record a frame, 2 play a frame, 3 save the recording, 4 play from the first recording,
// 5 and 7 start recording (5 appends to the file at the save, 7 writes it anew), 6 load the
// next recording. The recorder file and character come from the scene's Move_Rec: line.
// Game thread.

#include "game/core/key_recorder.h"

#include <cstdint>

// Where the recorded character stands: the world fills and applies it. The base has no
// character: a recording starts with the names given and the origin, and a loaded one moves
// nobody.
class ge_KeyRecorderWorld {
public:
    virtual ~ge_KeyRecorderWorld() = default;
    // Fills header's world and room names, position and orientation for the character named
    // in header. False when there is no such character (the recording then starts from the
    // origin, logged).
    virtual bool DescribeCharacter(ge_KeyRecordHeader *header) { return false; }
    // Puts the character of a loaded recording into its room at its position and turns it;
    // that room becomes the place and its camera the active one.
    virtual void PlaceCharacter(const ge_KeyRecordHeader &header) {}
};
// Installs the world's hooks (null: the base); returns the previous ones.
ge_KeyRecorderWorld *ge_SetKeyRecorderWorld(ge_KeyRecorderWorld *world);

// Runs one mode on the key state; 1 for success, 0 for failure or an unknown mode. At the end
// of playback and after a save the recorder state (ge_Game::keyRecorderMode) becomes 0.
int32_t ge_KeyRecorder(uint8_t *state, int32_t mode);

// A key down on the keyboard itself (the input layer), whatever a playback put in the key
// state. Any thread.
bool ge_RealKeyDown();

// Recorder state for tests and the hot keys.
struct ge_KeyRecorderStateT {
    ge_KeyTape tape;
    ge_KeyRecordHeader header;
    int32_t startMode;  // 5 or 7: the mode that started the recording
    size_t fileOffset;  // where the next recording to load starts
    char file[256];     // the recorder file; the game's Move_Rec: file when empty
    char character[32]; // the recorded character; the game's when empty
};
extern ge_KeyRecorderStateT ge_Recorder;
