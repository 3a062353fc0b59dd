#pragma once
// The keyboard recorder's tape and file: which keys are down in each recorded frame, with where
// the recorded character stood, appended to a file of recordings and played back by
// overwriting the live key state frame by frame. The recorder's modes drive it from the input
// callback and the game frame on the game thread.
//
// A recording in the file: the 144-byte header (character, world and room name fields of 32
// bytes, position as three floats, orientation as nine floats row by row), the key data length
// L (32-bit little-endian), then L bytes: for each frame a count N and the N key codes down, in
// ascending order. The control keys (codes 63 to 70) are never recorded.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t GE_KEY_TAPE_BYTES = 5000000; // key data of one recording, with its end mark
constexpr size_t GE_KEY_RECORD_HEADER = 144;
constexpr uint8_t GE_KEY_TAPE_END = 255; // the end mark put after loaded key data

// True for the recorder's control keys (F5 to F10, Num Lock, Scroll Lock), which stay live.
inline bool ge_KeyRecorderControlKey(int code) { return code >= 63 && code <= 70; }

struct ge_KeyRecordHeader {
    char character[32]; // each name terminated within its field
    char world[32];
    char room[32];
    float position[3];
    float orientation[9]; // row by row
};

// The header as its 144 file bytes: each name up to its terminator, the rest of the field
// zero (no bytes of memory after the terminator reach the file); floats little-endian.
void ge_KeyRecordHeader_Encode(const ge_KeyRecordHeader &header, uint8_t *out);
// From 144 bytes; each name is cut to 31 characters so it is always terminated.
void ge_KeyRecordHeader_Decode(const uint8_t *in, ge_KeyRecordHeader *header);

// Result of reading the recording at a file offset.
enum class ge_KeyTapeLoad {
    Loaded, // the recording is on the tape; the next offset is set
    AtEnd,  // the file ends at or before the offset: nothing more to play
    Bad,    // the recording is cut short or longer than the tape (logged)
};

class ge_KeyTape {
public:
    // Empties the tape for a new recording.
    void StartRecording();
    // Appends one frame: a count byte and the code of every key down in state (bit 7), except
    // the control keys, in ascending order. False, recording nothing, when the frame would not
    // fit with room for the end mark (a warning line, once per recording).
    bool RecordFrame(const uint8_t *state);
    // Plays one frame into state: clears every key except the control keys and sets the
    // frame's codes down (128). False at the end mark, at the end of the loaded data, or for a
    // frame whose codes run past it; state is then untouched.
    bool PlayFrame(uint8_t *state);

    // Reads the recording at offset of a file's bytes onto the tape (the end mark put after
    // it) and rewinds play; next receives the offset after it. name is for the log line.
    ge_KeyTapeLoad Load(const uint8_t *file, size_t size, size_t offset, ge_KeyRecordHeader *header,
                        size_t *next, const char *name);
    // Writes header, length and key data to the file: appended when append is set, else the
    // file is written from scratch. False when the file cannot be opened or written (error
    // line "Can't open file to save keyboard status").
    bool Save(const char *path, bool append, const ge_KeyRecordHeader &header) const;

    size_t Length() const { return length_; }
    size_t PlayPosition() const { return play_; }
    const uint8_t *Data() const { return data_.data(); }

private:
    void Reserve();
    std::vector<uint8_t> data_; // GE_KEY_TAPE_BYTES once used
    size_t length_ = 0;         // key data recorded or loaded, without the end mark
    size_t play_ = 0;
    bool warnedFull_ = false;
};

// Reads a whole recorder file for ge_KeyTape::Load. False (error line "Can't open file to
// load keyboard status") when it does not open.
bool ge_KeyTape_ReadFile(const char *path, std::vector<uint8_t> *bytes);

// True when any of the 256 bytes has bit 7 set.
bool ge_AnyKeyDown(const uint8_t *state);
