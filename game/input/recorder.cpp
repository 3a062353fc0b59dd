// The keyboard recorder's modes.

#include "game/input/recorder.h"

#include "base/core/osi_log.h"
#include "game/screen/console_line.h"
#include "game/state/game.h"
#include "game/wrappers/ge_display.h"

#include <cstring>
#include <vector>

// Runs the keyboard recorder one mode per call, all on the tape, header and file position kept in
// this object. Modes 5 and 7 fill the header and empty the tape, mode 1 adds frames, and mode 3
// saves them using the start mode remembered from the beginning. Modes 4 and 6 load a recording
// and mode 2 replays it frame by frame. The world hook describes the character at the start of a
// recording and places it again after a load.
ge_KeyRecorderStateT ge_Recorder = {};

namespace {

ge_KeyRecorderWorld baseWorld;
// Never null: baseWorld stands in when no hooks are installed, so calls through it need no test.
ge_KeyRecorderWorld *world = &baseWorld;

void EndRecorderState() {
    if (ge_Game *game = ge_GameIfBuilt())
        game->keyRecorderMode = 0;
}

const char *RecorderFile() {
    if (ge_Recorder.file[0])
        return ge_Recorder.file;
    ge_Game *game = ge_GameIfBuilt();
    return game ? game->recorderFile : "";
}

const char *RecorderCharacter() {
    if (ge_Recorder.character[0])
        return ge_Recorder.character;
    ge_Game *game = ge_GameIfBuilt();
    return game ? game->recorderCharacter : "";
}

void CopyField(char (&dst)[32], const char *src) {
    // Clearing all 32 bytes first and copying at most 31 keeps the field terminated and free of
    // leftovers from an earlier name.
    std::memset(dst, 0, sizeof dst);
    if (src)
        std::memcpy(dst, src, strnlen(src, sizeof dst - 1));
}

void StartRecording(int32_t mode) {
    ge_KeyRecordHeader &h = ge_Recorder.header;
    std::memset(&h, 0, sizeof h);
    // The name must be in the header before DescribeCharacter, which looks the character up by it.
    CopyField(h.character, RecorderCharacter());
    // Sets elements 0, 4 and 8, the diagonal of a 3x3 identity matrix, as the orientation for a
    // character that is not found.
    for (int i = 0; i < 3; ++i)
        h.orientation[i * 4] = 1.0f;
    if (!world->DescribeCharacter(&h))
        osi_WarningLog("Key recorder: no character \"%s\"; recording from the origin", h.character);
    ge_Recorder.startMode = mode;
    ge_Recorder.tape.StartRecording();
}

int32_t LoadNext() {
    std::vector<uint8_t> bytes;
    const char *file = RecorderFile();
    if (!ge_KeyTape_ReadFile(file, &bytes))
        return 0;
    size_t next = 0;
    ge_KeyRecordHeader header;
    switch (ge_Recorder.tape.Load(bytes.data(), bytes.size(), ge_Recorder.fileOffset, &header,
                                  &next, file)) {
    case ge_KeyTapeLoad::AtEnd:
        EndRecorderState();
        // Reaching the end empties the tape and rewinds, so the next load starts again at the
        // first recording.
        ge_Recorder.tape.StartRecording(); // length 0
        ge_Recorder.fileOffset = 0;
        return 1;
    case ge_KeyTapeLoad::Bad:
        return 0;
    case ge_KeyTapeLoad::Loaded:
        break;
    }
    // Header and file position change after a good load; a bad one returns earlier and leaves both
    // as they were.
    ge_Recorder.header = header;
    world->PlaceCharacter(header);
    ge_Recorder.fileOffset = next;
    return 1;
}

} // namespace

ge_KeyRecorderWorld *ge_SetKeyRecorderWorld(ge_KeyRecorderWorld *w) {
    // The base is reported as null, so a caller can hand the result back later to restore what was
    // there.
    ge_KeyRecorderWorld *old = world == &baseWorld ? nullptr : world;
    world = w ? w : &baseWorld;
    return old;
}

int32_t ge_KeyRecorder(uint8_t *state, int32_t mode) {
    switch (mode) {
    case 0:
        return ge_ReadKeyboard(state) ? 1 : 0;
    case 1:
        if (!state)
            return 0;
        ge_ReadKeyboard(state);
        ge_Recorder.tape.RecordFrame(state);
        return 1;
    case 2:
        // The control keys stay live: read first, then the frame overwrites the others.
        if (!state)
            return 0;
        ge_ReadKeyboard(state);
        if (!ge_Recorder.tape.PlayFrame(state))
            EndRecorderState();
        return 1;
    case 3: {
        const bool ok =
            ge_Recorder.tape.Save(RecorderFile(), ge_Recorder.startMode == 5, ge_Recorder.header);
        // The mode ends whether or not the save worked; the return value carries the outcome.
        EndRecorderState();
        return ok ? 1 : 0;
    }
    case 4:
        ge_Recorder.fileOffset = 0;
        return LoadNext();
    case 5:
    case 7:
        StartRecording(mode);
        return 1;
    case 6:
        return LoadNext();
    default:
        return 0;
    }
}

bool ge_RealKeyDown() {
    // A buffer of its own keeps this check apart from the key state a playback writes into.
    uint8_t state[256];
    ge_ReadPrivateKeyboard(state);
    return ge_AnyKeyDown(state);
}
