/*
 * Turns key states into a compact byte tape and back, and moves that tape to and from files that
 * can hold several recordings in a row. Recording appends frames at length_, while playback walks
 * the same buffer with play_, so one tape serves one recording at a time. A file is first read
 * whole into memory, then Load is called with an offset and hands back the offset of the next
 * recording. Numbers are written byte by byte, which keeps the format independent of the machine's
 * byte order.
 */
#include "game/core/key_recorder.h"

#include "base/core/osi_log.h"

#include <cstdio>
#include <cstring>

namespace {

// At most 31 characters are copied over a zeroed field, so byte 31 stays zero as the terminator.
void PutName(uint8_t *out, const char *name) {
    memset(out, 0, 32);
    const size_t n = strnlen(name, 31);
    memcpy(out, name, n);
}

void GetName(const uint8_t *in, char *name) {
    memcpy(name, in, 31);
    name[31] = 0;
}

void PutFloat(uint8_t *out, float f) {
    uint32_t bits;
    // memcpy gets at the bits without breaking the aliasing rules; 1.0f is 0x3F800000 and goes out
    // as 00 00 80 3F.
    memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(bits >> (8 * i));
}

float GetFloat(const uint8_t *in) {
    // Each byte is widened to unsigned before shifting, since a promoted int shifted by 24 could
    // overflow into the sign bit.
    const uint32_t bits = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                          uint32_t(in[3]) << 24;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

} // namespace

void ge_KeyRecordHeader_Encode(const ge_KeyRecordHeader &header, uint8_t *out) {
    PutName(out, header.character);
    PutName(out + 32, header.world);
    PutName(out + 64, header.room);
    // Three names of 32 bytes end at 96, three floats at 108 and nine more at 144, the header
    // size.
    for (int i = 0; i < 3; ++i)
        PutFloat(out + 96 + 4 * i, header.position[i]);
    for (int i = 0; i < 9; ++i)
        PutFloat(out + 108 + 4 * i, header.orientation[i]);
}

void ge_KeyRecordHeader_Decode(const uint8_t *in, ge_KeyRecordHeader *header) {
    GetName(in, header->character);
    GetName(in + 32, header->world);
    GetName(in + 64, header->room);
    for (int i = 0; i < 3; ++i)
        header->position[i] = GetFloat(in + 96 + 4 * i);
    for (int i = 0; i < 9; ++i)
        header->orientation[i] = GetFloat(in + 108 + 4 * i);
}

// Allocates once; later calls keep both the buffer and its contents.
void ge_KeyTape::Reserve() {
    if (data_.size() != GE_KEY_TAPE_BYTES)
        data_.assign(GE_KEY_TAPE_BYTES, 0);
}

void ge_KeyTape::StartRecording() {
    Reserve();
    // The old bytes stay in the buffer, but length_ marks them as no longer part of the tape.
    length_ = 0;
    play_ = 0;
    warnedFull_ = false;
}

bool ge_KeyTape::RecordFrame(const uint8_t *state) {
    Reserve();
    // With the eight control keys left out, n is at most 248, so it fits the count byte and cannot
    // be mistaken for the end mark 255.
    uint8_t codes[256];
    int n = 0;
    for (int code = 0; code < 256; ++code)
        if ((state[code] & 0x80) && !ge_KeyRecorderControlKey(code))
            codes[n++] = uint8_t(code);
    // The last byte stays free for the end mark, so what is saved can be loaded again.
    if (length_ + 1 + size_t(n) > GE_KEY_TAPE_BYTES - 1) {
        if (!warnedFull_)
            osi_WarningLog("Keyboard recording full: later frames are not recorded");
        warnedFull_ = true;
        return false;
    }
    data_[length_++] = uint8_t(n);
    memcpy(data_.data() + length_, codes, size_t(n));
    length_ += size_t(n);
    return true;
}

bool ge_KeyTape::PlayFrame(uint8_t *state) {
    if (data_.empty() || play_ >= length_ || data_[play_] == GE_KEY_TAPE_END)
        return false;
    const size_t n = data_[play_];
    // Tested before state is touched, so a truncated frame leaves the live keys as they were.
    if (play_ + 1 + n > length_)
        return false;
    for (int code = 0; code < 256; ++code)
        if (!ge_KeyRecorderControlKey(code))
            state[code] = 0;
    for (size_t i = 0; i < n; ++i)
        state[data_[play_ + 1 + i]] = 0x80;
    // Steps over the count and its codes: for the bytes 2, 30, 31 play_ moves from 0 to 3.
    play_ += 1 + n;
    return true;
}

ge_KeyTapeLoad ge_KeyTape::Load(const uint8_t *file, size_t size, size_t offset,
                                ge_KeyRecordHeader *header, size_t *next, const char *name) {
    // Must precede the subtraction below, which would wrap around for an offset past the end.
    if (offset >= size)
        return ge_KeyTapeLoad::AtEnd;
    const size_t left = size - offset;
    if (left < GE_KEY_RECORD_HEADER + 4) {
        osi_ErrorLog("Keyboard recording in %s is cut short", name);
        return ge_KeyTapeLoad::Bad;
    }
    const uint8_t *at = file + offset;
    const uint32_t length = uint32_t(at[144]) | uint32_t(at[145]) << 8 | uint32_t(at[146]) << 16 |
                            uint32_t(at[147]) << 24;
    // left is at least 148 here, so the subtraction cannot wrap, whereas adding to a length taken
    // from the file might.
    if (length > left - GE_KEY_RECORD_HEADER - 4) {
        osi_ErrorLog("Keyboard recording in %s is cut short", name);
        return ge_KeyTapeLoad::Bad;
    }
    // Leaves a byte for the end mark: the longest accepted length is 4999999, which puts the mark
    // in the last byte of the buffer.
    if (length > GE_KEY_TAPE_BYTES - 1) {
        osi_ErrorLog("Keyboard recording in %s is longer than the tape", name);
        return ge_KeyTapeLoad::Bad;
    }
    // All checks are done by now, so a Bad result leaves the tape, header and next unchanged.
    Reserve();
    ge_KeyRecordHeader_Decode(at, header);
    memcpy(data_.data(), at + GE_KEY_RECORD_HEADER + 4, length);
    data_[length] = GE_KEY_TAPE_END;
    length_ = length;
    play_ = 0;
    *next = offset + GE_KEY_RECORD_HEADER + 4 + length;
    return ge_KeyTapeLoad::Loaded;
}

bool ge_KeyTape::Save(const char *path, bool append, const ge_KeyRecordHeader &header) const {
    FILE *f = fopen(path, append ? "ab+" : "wb+");
    if (!f) {
        osi_ErrorLog("Can't open file to save keyboard status");
        return false;
    }
    uint8_t head[GE_KEY_RECORD_HEADER + 4];
    ge_KeyRecordHeader_Encode(header, head);
    const uint32_t length = uint32_t(length_);
    for (int i = 0; i < 4; ++i)
        head[GE_KEY_RECORD_HEADER + i] = uint8_t(length >> (8 * i));
    bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
    // An empty recording is valid and consists of the header and a zero length.
    if (ok && length_ > 0)
        ok = fwrite(data_.data(), 1, length_, f) == length_;
    // fclose stands first so that it runs even after a failed write; buffered data may also fail
    // to reach the disk only at this point.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        osi_ErrorLog("Can't open file to save keyboard status");
    return ok;
}

bool ge_KeyTape_ReadFile(const char *path, std::vector<uint8_t> *bytes) {
    // Cleared before opening, so a failed open leaves the vector empty rather than holding an
    // earlier file.
    bytes->clear();
    FILE *f = fopen(path, "rb");
    if (!f) {
        osi_ErrorLog("Can't open file to load keyboard status");
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

// Counts the control keys too, unlike RecordFrame.
bool ge_AnyKeyDown(const uint8_t *state) {
    for (int i = 0; i < 256; ++i)
        if (state[i] & 0x80)
            return true;
    return false;
}
