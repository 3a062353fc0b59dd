#pragma once
// What the sound layer's files share: decoders, the sample and stream records, the channels,
// the mixer and the output back ends.

#include "platform/sound/sound.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sound {

// Longest sample or stream buffer we decode: about 25 minutes of 44100 Hz.
constexpr int64_t MaxFrames = int64_t(1) << 26;

// ---- decoders (sound_decode.cpp) ----

// Reads a file as interleaved 16-bit frames of one or two channels.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int32_t Rate() const = 0;
    // 1 or 2: the values of one frame as Read delivers them.
    virtual int32_t Channels() const = 0;
    // Reads up to frames frames into out; fewer only at the end of the file or on an error.
    virtual int64_t Read(int16_t *out, int64_t frames) = 0;
    // Back to the first frame; false when the file cannot seek.
    virtual bool Rewind() = 0;
    // Frames in the file as far as known without decoding; 0 when unknown.
    virtual int64_t Length() const = 0;
};

// ".wav" (any case) opens as WAV (plain PCM read by the layer itself, any other kind through
// libsndfile), everything else as MP3. Null when the file is missing or not audio. Any thread.
std::unique_ptr<Decoder> OpenDecoder(const char *path);
// True when the name ends in ".wav" without regard to case.
bool HasWavExtension(const char *path);

// ---- the records behind the opaque handles of the public header ----

struct FSOUND_SAMPLE {
    std::vector<int16_t> data; // interleaved frames
    int32_t channels = 1;
    int64_t frames = 0;
    int32_t rate = 0;
    bool loop = false; // for plays that start from now on
};

struct FSOUND_STREAM {
    std::unique_ptr<Decoder> decoder;
    bool loop = false;
    int32_t channel = -1; // the channel playing it (a full number), -1 none
    // Decoded frames not yet played; buffer[0] is frame bufferStart of the endless run of
    // frames the stream plays (a looping stream counts on across its restarts).
    std::vector<int16_t> buffer;
    int64_t bufferStart = 0;
    int64_t bufferFrames = 0;
    int64_t fileStart = 0; // frame of that run where the file last started
    bool atEnd = false;    // the decoder has no more frames (not looping)
};

// ---- channels and the mixer (sound_mixer.cpp) ----

struct Channel {
    uint32_t generation = 0; // counts the plays that started on this channel
    bool active = false;
    bool paused = false;
    FSOUND_SAMPLE *sample = nullptr;
    FSOUND_STREAM *stream = nullptr;
    bool loop = false;
    uint64_t position = 0; // frames, 32.32 fixed point
    int32_t frequency = 0;
    int32_t volume = MaxVolume;
};

// A channel number: the channel's index in the low 8 bits, its generation above. Numbers stay
// non-negative so that callers can keep -1 for "none".
constexpr int32_t IndexBits = 8;
constexpr uint32_t GenerationLimit = 1u << (31 - IndexBits);
inline int32_t ChannelNumber(int32_t index, uint32_t generation) {
    return (int32_t)((generation << IndexBits) | (uint32_t)index);
}

// Mixes frames of one channel's data into acc (interleaved left, right), advancing position
// (32.32 frames) by step per output frame. data holds len frames of channels values. Without
// loop it stops at the end of the data. gain is 0 to 65535 (65535 = unchanged). A null acc
// only advances. Returns the output frames covered.
int32_t MixSpan(const int16_t *data, int32_t channels, int64_t len, bool loop, uint64_t &position,
                uint64_t step, int32_t gain, int32_t *acc, int32_t frames);

class Mixer {
public:
    bool running = false;
    int32_t rate = 0;
    int32_t bits = 16;
    std::vector<Channel> channels;

    void Start(int32_t rate, int32_t bits, int32_t channelCount);
    void Stop();
    // The channel a number names while it is still the play that number started; else null.
    Channel *Find(int32_t number);
    // A free channel's index, or -1.
    int32_t FreeChannel() const;
    // Starts a play on the channel and returns its number.
    int32_t Begin(int32_t index, FSOUND_SAMPLE *sample, FSOUND_STREAM *stream, int32_t rate);
    void End(Channel &c);
    // Mixes frames into out (interleaved 16-bit stereo); a null out only moves the channels on.
    void Render(int16_t *out, int32_t frames);
    // Refills a stream's buffer so that it holds frame last of the run (or what the file has).
    static void FillStream(FSOUND_STREAM &s, int64_t last);

private:
    std::vector<int32_t> acc_;
    void MixChannel(Channel &c, int32_t *acc, int32_t frames);
    void MixStream(Channel &c, int32_t *acc, int32_t frames);
};

// ---- outputs (sound_output.cpp) ----

// A back end that pulls mixed frames. Start and Stop run without the layer's lock held.
class OutputImpl {
public:
    virtual ~OutputImpl() = default;
    // The drivers' names.
    virtual std::vector<std::string> Drivers() = 0;
    // Starts pulling frames at rate through PullFrames; false when the device does not open.
    virtual bool Start(int32_t driver, int32_t rate) = 0;
    virtual void Stop() = 0;
    virtual bool IsNull() const = 0;
};

std::unique_ptr<OutputImpl> NewNullOutput();
std::unique_ptr<OutputImpl> NewSdlOutput();

// Called by a device's thread for the next frames (interleaved 16-bit stereo); silence when
// the mixer does not run. Takes the layer's lock.
void PullFrames(int16_t *out, int32_t frames);

} // namespace sound
