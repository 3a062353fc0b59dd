// The FSOUND calls: the layer's state behind one lock, the registry of live samples and
// streams (a freed or unknown handle is refused, never followed), and the null output's clock.

#include "platform/os/os.h"
#include "platform/sound/sound_local.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace sound {

namespace {

// FSOUND_Init refuses rates outside these bounds. The lower one also keeps the rate above zero,
// which CatchUp divides by.
constexpr int32_t MinRate = 8000;
constexpr int32_t MaxRate = 192000;
// Frames mixed at a time, and the most the null output catches up at once.
constexpr int32_t RenderChunk = 4096;
// At 44100 Hz the cap is 2,646,000 frames, which RenderChunks mixes in 646 passes. Time beyond the
// cap is dropped rather than mixed later.
constexpr int32_t MaxCatchUpSeconds = 60;

// The lock guards every other field. The helpers in this namespace that take a State expect the
// caller to hold it. It is not recursive, so they must not lock it again, and a public call must
// not call another while holding it.
struct State {
    std::mutex lock;
    Mixer mixer;
    int32_t outputKind = OUTPUT_DEVICE;
    std::unique_ptr<OutputImpl> output;
    std::vector<std::string> drivers;
    // Tells an empty list from one not asked for yet, so a machine without drivers is not probed
    // on each call.
    bool driversListed = false;
    int32_t driver = 0;
    int32_t mixerKind = MIXER_16BIT;
    std::unordered_set<FSOUND_SAMPLE *> samples;
    std::unordered_set<FSOUND_STREAM *> streams;
    bool nullRunning = false;
    bool followClock = true;
    // The time up to which the null output has been mixed. It can lag the last CatchUp by less
    // than one frame, and that remainder counts towards the next one.
    uint64_t clockNs = 0;
};

// Never destroyed: a device thread may still call in while the process ends.
State &S() {
    static State *state = new State;
    return *state;
}

// Made on first use and kept until FSOUND_SetOutput changes the kind or FSOUND_Close runs. The
// headless test is made only at that moment.
OutputImpl &Output(State &s) {
    if (!s.output) {
        bool null = s.outputKind == OUTPUT_NONE || os::IsHeadless();
        s.output = null ? NewNullOutput() : NewSdlOutput();
    }
    return *s.output;
}

// May create the output as a side effect. The reference is good only under the lock, as
// FSOUND_SetOutput and FSOUND_Close clear the list.
const std::vector<std::string> &Drivers(State &s) {
    if (!s.driversListed) {
        s.drivers = Output(s).Drivers();
        s.driversListed = true;
    }
    return s.drivers;
}

// Mixes any length in pieces: 10000 frames become 4096, 4096 and 1808. With a null out the mixer
// still runs, so channels move on and end, but nothing is stored. Otherwise out needs room for two
// values a frame.
void RenderChunks(State &s, int16_t *out, int64_t frames) {
    while (frames > 0) {
        int32_t n = (int32_t)std::min<int64_t>(frames, RenderChunk);
        s.mixer.Render(out, n);
        if (out)
            out += 2 * n;
        frames -= n;
    }
}

// Moves the null output's channels on by the time passed since the last call.
void CatchUp(State &s) {
    if (!s.nullRunning || !s.followClock)
        return;
    uint64_t now = os::NowNanoseconds();
    if (now <= s.clockNs) {
        s.clockNs = now; // an injected clock may go back
        return;
    }
    const uint64_t rate = (uint64_t)s.mixer.rate;
    // 64 bits would not hold the product for long: at 192000 Hz it overflows after about 26.7
    // hours without a call.
    unsigned __int128 elapsed = now - s.clockNs;
    uint64_t frames = (uint64_t)(elapsed * rate / 1000000000u);
    // The clock stays put here, so calls closer together than one frame (about 22.7 microseconds
    // at 44100 Hz) still add up to frames.
    if (frames == 0)
        return;
    if (frames > MaxCatchUpSeconds * rate) {
        frames = MaxCatchUpSeconds * rate;
        s.clockNs = now;
    } else {
        // Advances by the time of the whole frames only. After 1,000,000 ns at 44100 Hz, 44 frames
        // are due and the clock moves 997,732 ns; the other 2,268 ns carry over, so rounding does
        // not slow playback.
        s.clockNs += (uint64_t)((unsigned __int128)frames * 1000000000u / rate);
    }
    RenderChunks(s, nullptr, (int64_t)frames);
}

// The live channel a number names, after the null output caught up.
Channel *Live(State &s, int32_t number) {
    // Catching up comes first so that a sound whose last frame is already due has ended before the
    // lookup.
    CatchUp(s);
    return s.mixer.Find(number);
}

// Compares the pointer's value without reading through it, so it must come before any access to
// the sample.
bool KnownSample(State &s, FSOUND_SAMPLE *sample) { return sample && s.samples.count(sample) != 0; }

bool KnownStream(State &s, FSOUND_STREAM *stream) { return stream && s.streams.count(stream) != 0; }

// One sample may play on several channels, so all are searched. A stream has at most one and keeps
// its number itself.
void StopSample(State &s, FSOUND_SAMPLE *sample) {
    for (Channel &c : s.mixer.channels)
        if (c.active && c.sample == sample)
            s.mixer.End(c);
}

void StopStream(State &s, FSOUND_STREAM *stream) {
    if (Channel *c = s.mixer.Find(stream->channel))
        s.mixer.End(*c);
    stream->channel = -1;
}

// Stops a running mixer and its device; samples and streams stay loaded.
void StopMixer() {
    State &s = S();
    OutputImpl *output = nullptr;
    {
        // Stopping takes three steps: mark the mixer stopped under the lock, stop the device
        // without it, then lock again to clear the mixer. If nothing was running, output stays
        // null and the device is left alone, so repeated calls do no harm.
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.mixer.running) {
            s.mixer.running = false; // the device thread mixes silence from here
            output = s.output.get();
        }
        s.nullRunning = false;
    }
    // The device thread takes the lock to mix, so the device stops without it.
    if (output)
        output->Stop();
    std::lock_guard<std::mutex> guard(s.lock);
    s.mixer.Stop();
}

} // namespace

// Supplies the device thread's sound. The buffer is filled in either case, with zeros when the
// mixer is stopped, and must hold two 16-bit values a frame: 1024 frames take 4096 bytes.
void PullFrames(int16_t *out, int32_t frames) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.mixer.running) {
        std::memset(out, 0, sizeof(int16_t) * 2 * (size_t)frames);
        return;
    }
    RenderChunks(s, out, frames);
}

float FSOUND_GetVersion() { return 3.40f; }

bool FSOUND_SetOutput(int32_t output) {
    if (output != OUTPUT_NONE && output != OUTPUT_DEVICE)
        return false;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.mixer.running)
        return false;
    // Choosing the same kind again keeps the output, its driver list and the chosen driver. A
    // change drops them, because a driver index means something only within one output's list.
    if (output != s.outputKind) {
        s.output.reset();
        s.drivers.clear();
        s.driversListed = false;
        s.driver = 0;
    }
    s.outputKind = output;
    return true;
}

int32_t FSOUND_GetNumDrivers() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return (int32_t)Drivers(s).size();
}

const char *FSOUND_GetDriverName(int32_t driver) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::vector<std::string> &names = Drivers(s);
    if (driver < 0 || driver >= (int32_t)names.size())
        return nullptr;
    return names[(size_t)driver].c_str();
}

bool FSOUND_SetHWND(void *window) { return true; }

bool FSOUND_SetDriver(int32_t driver) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (driver < 0 || driver >= (int32_t)Drivers(s).size())
        return false;
    s.driver = driver;
    return true;
}

bool FSOUND_SetMixer(int32_t mixer) {
    if (mixer != MIXER_8BIT && mixer != MIXER_16BIT)
        return false;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.mixerKind = mixer;
    return true;
}

bool FSOUND_Init(int32_t rate, int32_t channels, uint32_t flags) {
    // Runs before the arguments are checked, so a call with a bad rate or channel count still
    // closes a running mixer.
    StopMixer();
    if (rate < MinRate || rate > MaxRate || channels < 1 || channels > MaxChannels)
        return false;
    State &s = S();
    OutputImpl *output = nullptr;
    int32_t driver = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Drivers(s).empty())
            return false;
        output = &Output(s);
        driver = s.driver;
        // The mixer starts before the device, so the device's first request already finds it
        // running instead of getting silence.
        s.mixer.Start(rate, s.mixerKind == MIXER_8BIT ? 8 : 16, channels);
    }
    // The device thread takes the lock to mix, so the device starts without it.
    bool started = output->Start(driver, rate);
    std::lock_guard<std::mutex> guard(s.lock);
    if (!started) {
        s.mixer.Stop();
        return false;
    }
    if (output->IsNull()) {
        s.nullRunning = true;
        // Counting starts here, so time that passed before the start is not mixed.
        s.clockNs = os::NowNanoseconds();
    }
    return true;
}

void FSOUND_Close() {
    // Must come before the deletes: the device thread could otherwise still be mixing from a
    // sample or stream being freed.
    StopMixer();
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    for (FSOUND_SAMPLE *sample : s.samples)
        delete sample;
    for (FSOUND_STREAM *stream : s.streams)
        delete stream;
    s.samples.clear();
    s.streams.clear();
    // The next probe lists the drivers afresh.
    s.output.reset();
    s.drivers.clear();
    s.driversListed = false;
}

FSOUND_SAMPLE *FSOUND_Sample_Load(int32_t index, const char *path, uint32_t mode, int32_t offset) {
    if (index != FSOUND_FREE)
        return nullptr;
    // Opening and decoding run without the lock, so a long file does not hold up the device
    // thread. The lock is taken only to register the finished sample.
    std::unique_ptr<Decoder> decoder = OpenDecoder(path);
    if (!decoder)
        return nullptr;
    auto sample = std::make_unique<FSOUND_SAMPLE>();
    sample->channels = decoder->Channels();
    sample->rate = decoder->Rate();
    sample->loop = (mode & LOOP_NORMAL) != 0;
    const int64_t chunk = 65536;
    int64_t frames = 0;
    // Reads until a read comes up short, so the length need not be known beforehand. A file of
    // 100000 frames gives 65536, then 34464, and the buffer is then cut from 131072 frames to
    // 100000. An exact multiple of the chunk takes one more read that yields nothing.
    for (;;) {
        // Checked before the buffer grows, so a file is refused once a further full chunk could
        // pass the limit.
        if (frames + chunk > MaxFrames)
            return nullptr;
        sample->data.resize((size_t)((frames + chunk) * sample->channels));
        int64_t got = decoder->Read(sample->data.data() + frames * sample->channels, chunk);
        frames += got;
        if (got < chunk)
            break;
    }
    if (frames == 0)
        return nullptr;
    sample->data.resize((size_t)(frames * sample->channels));
    sample->data.shrink_to_fit();
    sample->frames = frames;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // From here the registry owns the sample, until FSOUND_Sample_Free or FSOUND_Close deletes it.
    FSOUND_SAMPLE *result = sample.release();
    s.samples.insert(result);
    return result;
}

bool FSOUND_Sample_SetLoopMode(FSOUND_SAMPLE *sample, uint32_t mode) {
    if (mode != LOOP_OFF && mode != LOOP_NORMAL)
        return false;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownSample(s, sample))
        return false;
    sample->loop = mode == LOOP_NORMAL;
    return true;
}

void FSOUND_Sample_Free(FSOUND_SAMPLE *sample) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownSample(s, sample))
        return;
    // Channels hold the bare pointer, so they must let go of the sample before it is deleted.
    StopSample(s, sample);
    s.samples.erase(sample);
    delete sample;
}

uint32_t FSOUND_Sample_GetLength(FSOUND_SAMPLE *sample) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return KnownSample(s, sample) ? (uint32_t)sample->frames : 0;
}

bool FSOUND_Sample_GetDefaults(FSOUND_SAMPLE *sample, int32_t *frequency, int32_t *volume,
                               int32_t *pan, int32_t *priority) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownSample(s, sample))
        return false;
    if (frequency)
        *frequency = sample->rate;
    if (volume)
        *volume = MaxVolume;
    if (pan)
        *pan = 128;
    if (priority)
        *priority = 128;
    return true;
}

FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, uint32_t mode, int32_t length) {
    std::unique_ptr<Decoder> decoder = OpenDecoder(path);
    if (!decoder)
        return nullptr;
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->decoder = std::move(decoder);
    stream->loop = (mode & LOOP_NORMAL) != 0;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    FSOUND_STREAM *result = stream.release();
    s.streams.insert(result);
    return result;
}

int32_t FSOUND_Stream_GetLength(FSOUND_STREAM *stream) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownStream(s, stream))
        return 0;
    return (int32_t)std::min<int64_t>(stream->decoder->Length(), INT32_MAX);
}

uint32_t FSOUND_Stream_GetPosition(FSOUND_STREAM *stream) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownStream(s, stream))
        return 0;
    Channel *c = Live(s, stream->channel);
    if (!c)
        return 0;
    // The upper 32 bits of position are whole frames, counted on across loops; fileStart is where
    // the newest pass begins in that count. In a file of 1000 frames, position 2300 with fileStart
    // 2000 gives 300. With fileStart already at 3000, position 2990 gives -10, which becomes 990.
    int64_t position = (int64_t)(c->position >> 32) - stream->fileStart;
    // Still playing the previous pass of a looping file.
    if (position < 0)
        position += stream->decoder->Length();
    // When the decoder reports length 0, a negative value stays negative, and is returned as 0.
    return (uint32_t)std::max<int64_t>(position, 0);
}

int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM *stream) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Catching up first frees channels whose sounds are over by now. It also keeps time that
    // passed before this call from being charged to the new sound.
    CatchUp(s);
    if (!s.mixer.running || channel != FSOUND_FREE || !KnownStream(s, stream))
        return -1;
    StopStream(s, stream);
    int32_t index = s.mixer.FreeChannel();
    if (index < 0)
        return -1;
    // The decoder and the buffer's bookkeeping are reset together, since leftover frames or
    // offsets from the earlier play would spoil both the sound and the reported position.
    stream->decoder->Rewind();
    stream->buffer.clear();
    stream->bufferStart = 0;
    stream->bufferFrames = 0;
    stream->fileStart = 0;
    stream->atEnd = false;
    stream->channel = s.mixer.Begin(index, nullptr, stream, stream->decoder->Rate());
    return stream->channel;
}

bool FSOUND_Stream_Stop(FSOUND_STREAM *stream) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownStream(s, stream))
        return false;
    StopStream(s, stream);
    return true;
}

void FSOUND_Stream_Close(FSOUND_STREAM *stream) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownStream(s, stream))
        return;
    StopStream(s, stream);
    s.streams.erase(stream);
    delete stream;
}

int32_t FSOUND_PlaySound(int32_t channel, FSOUND_SAMPLE *sample) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    CatchUp(s);
    if (!s.mixer.running || channel != FSOUND_FREE || !KnownSample(s, sample))
        return -1;
    int32_t index = s.mixer.FreeChannel();
    if (index < 0)
        return -1;
    // Each play takes a channel of its own, so the same sample can overlap itself.
    return s.mixer.Begin(index, sample, nullptr, sample->rate);
}

bool FSOUND_StopSound(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    if (!c)
        return false;
    s.mixer.End(*c);
    return true;
}

bool FSOUND_IsPlaying(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Asking also moves the null output on, so a loop that polls this sees the sound end as the
    // clock runs.
    return Live(s, channel) != nullptr;
}

uint32_t FSOUND_GetCurrentPosition(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    if (!c)
        return 0;
    if (c->stream) {
        int64_t position = (int64_t)(c->position >> 32) - c->stream->fileStart;
        return (uint32_t)std::max<int64_t>(position, 0);
    }
    return (uint32_t)(c->position >> 32);
}

bool FSOUND_SetVolume(int32_t channel, int32_t volume) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    if (!c)
        return false;
    c->volume = std::clamp(volume, 0, MaxVolume);
    return true;
}

int32_t FSOUND_GetVolume(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    // No real volume is negative, so -1 cannot be mistaken for one.
    return c ? c->volume : -1;
}

bool FSOUND_SetFrequency(int32_t channel, int32_t frequency) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    if (!c || frequency < MinFrequency || frequency > MaxFrequency)
        return false;
    // Live has already mixed the time up to now at the old frequency, so the new one applies from
    // this moment on.
    c->frequency = frequency;
    return true;
}

int32_t FSOUND_GetFrequency(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    return c ? c->frequency : -1;
}

bool FSOUND_SetPaused(int32_t channel, bool paused) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    if (!c)
        return false;
    c->paused = paused;
    return true;
}

bool FSOUND_GetPaused(int32_t channel) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Channel *c = Live(s, channel);
    return c && c->paused;
}

int32_t MixerRate() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.mixer.running ? s.mixer.rate : 0;
}

int32_t MixerBits() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.mixer.running ? s.mixer.bits : 0;
}

bool NullOutputActive() {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.nullRunning;
}

void NullOutput_FollowClock(bool follow) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Time spent switched off is not made up later. If the clock was followed already, it is left
    // alone, so the time owed since the last catch-up is not lost.
    if (follow && !s.followClock)
        s.clockNs = os::NowNanoseconds();
    s.followClock = follow;
}

int32_t NullOutput_Mix(int16_t *out, int32_t frames) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.nullRunning || !out || frames <= 0)
        return 0;
    // While the clock is followed, frames already due go into nothing first and out receives those
    // after them. With it switched off, successive calls return successive frames.
    CatchUp(s);
    RenderChunks(s, out, frames);
    return frames;
}

} // namespace sound

// ---- PCM streams ----

namespace sound {

namespace {

// The queue of a PCM stream, read by the mixer under the layer's lock.
class PcmQueue : public Decoder {
public:
    PcmQueue(int32_t rate, int32_t channels) : rate_(rate), channels_(channels) {}
    int32_t Rate() const override { return rate_; }
    int32_t Channels() const override { return channels_; }
    // What is queued; with nothing queued a short silence, so the stream plays on. A short
    // read makes the mixer read again (the stream "loops"), so silence fills only what is due.
    int64_t Read(int16_t *out, int64_t frames) override {
        // The queue counts single values: 6 values in stereo are 3 frames. FSOUND_Stream_OpenPcm
        // lets only 1 or 2 channels through, so the divisor is not zero.
        const int64_t have = int64_t(queue_.size()) / channels_;
        if (have == 0) {
            const int64_t n = std::min<int64_t>(frames, kSilence);
            std::fill(out, out + n * channels_, int16_t(0));
            return n;
        }
        const int64_t n = std::min(have, frames);
        std::copy(queue_.begin(), queue_.begin() + ptrdiff_t(n * channels_), out);
        queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(n * channels_));
        return n;
    }
    // Leaves the queue as it is, so frames pushed before FSOUND_Stream_Play are still heard.
    bool Rewind() override { return true; }
    int64_t Length() const override { return 0; }
    void Push(const int16_t *frames, int32_t count) {
        // Ten seconds in values: 882000 for stereo at 44100 Hz. With 880000 queued, a push of 3000
        // frames keeps its first 1000. The room is a whole number of frames, so left and right
        // never swap. The test below keeps the unsigned subtraction from wrapping.
        const size_t room = size_t(rate_) * size_t(channels_) * 10;
        const size_t values = std::min(size_t(count) * size_t(channels_),
                                       room > queue_.size() ? room - queue_.size() : 0);
        queue_.insert(queue_.end(), frames, frames + values);
    }

private:
    static constexpr int64_t kSilence = 64;
    int32_t rate_, channels_;
    std::vector<int16_t> queue_;
};

} // namespace

FSOUND_STREAM *FSOUND_Stream_OpenPcm(int32_t rate, int32_t channels) {
    if (rate < MinFrequency || rate > MaxFrequency || channels < 1 || channels > 2)
        return nullptr;
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->decoder = std::make_unique<PcmQueue>(rate, channels);
    // A short read ends a pass, not the stream, only because it loops. Without this an empty or
    // nearly empty queue would stop the channel.
    stream->loop = true;
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    FSOUND_STREAM *result = stream.release();
    s.streams.insert(result);
    return result;
}

bool FSOUND_Stream_PushPcm(FSOUND_STREAM *stream, const int16_t *frames, int32_t count) {
    State &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!KnownStream(s, stream) || !frames || count < 0)
        return false;
    // Streams opened from files share the registry but have another decoder, and the cast turns
    // them away. The lock is still held for the push, as the mixer's reads change the same queue.
    auto *queue = dynamic_cast<PcmQueue *>(stream->decoder.get());
    if (!queue)
        return false;
    queue->Push(frames, count);
    return true;
}

} // namespace sound
