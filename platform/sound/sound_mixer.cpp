// The mixer: each channel resamples its sample or stream by linear interpolation to the mixing
// rate and adds it, scaled by its volume, into 32-bit sums that are clipped to 16 bits.

#include "platform/sound/sound_local.h"

#include <algorithm>
#include <cstring>

namespace sound {

namespace {

// Frames a stream decodes at a time.
constexpr int64_t StreamChunk = 4096;
// A looping stream's frame count is moved back to 0 past this, so 32.32 positions never wrap.
constexpr int64_t StreamRebase = int64_t(1) << 30;

// Goes f/32768 of the way from a to b: from 0 to 100 with f 16384 gives 50.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) {
    // f is 15 bits, so (b - a) * f stays inside 32 bits.
    return a + (((b - a) * f) >> 15);
}

// The top 15 of the 32 fraction bits, as Lerp wants them: half a frame, 0x80000000, gives 16384.
inline int32_t Fraction(uint64_t position) { return (int32_t)((position >> 17) & 0x7FFF); }

} // namespace

// Works in runs of output frames that need no end test inside the inner loops, then steps singly
// over the last data frame. It adds to acc, so the caller clears it first. position can come back
// at or past the end of the data; a looping caller leaves it there and the next call wraps it.
int32_t MixSpan(const int16_t *data, int32_t channels, int64_t len, bool loop, uint64_t &position,
                uint64_t step, int32_t gain, int32_t *acc, int32_t frames) {
    // A zero step would divide by zero in the run length below, and a zero len in the wrap.
    if (len <= 0 || step == 0)
        return 0;
    const uint64_t one = uint64_t(1) << 32;
    const uint64_t end = (uint64_t)len << 32;
    // Below safeEnd a frame's interpolation partner is the next frame in the data.
    const uint64_t safeEnd = end - one;
    int32_t n = 0;
    while (n < frames) {
        if (position >= end) {
            if (!loop)
                break;
            // The remainder rather than one subtraction, since a large step can pass a short loop
            // several times; the fraction is kept. With 4 frames, 9.5 becomes 1.5.
            position %= end;
        }
        if (position < safeEnd) {
            // Steps that start below safeEnd, rounded up. With 4 frames safeEnd is 3, so from 0 at
            // step 1.5 the run is 2 (0 and 1.5), and 3.0 falls to the last-frame case.
            uint64_t k = (safeEnd - position + step - 1) / step;
            int32_t run = (int32_t)std::min<uint64_t>(k, (uint64_t)(frames - n));
            if (!acc) {
                position += (uint64_t)run * step;
            } else if (channels == 1) {
                int32_t *out = acc + 2 * n;
                for (int32_t r = 0; r < run; r++) {
                    uint32_t i = (uint32_t)(position >> 32);
                    int32_t v = Lerp(data[i], data[i + 1], Fraction(position));
                    // The product fits in 32 bits only because gain stops at 65535: 32768 * 65535
                    // is just under 2^31.
                    v = (v * gain) >> 16;
                    out[0] += v;
                    out[1] += v;
                    out += 2;
                    position += step;
                }
            } else {
                int32_t *out = acc + 2 * n;
                for (int32_t r = 0; r < run; r++) {
                    const int16_t *p = data + 2 * (size_t)(position >> 32);
                    int32_t f = Fraction(position);
                    out[0] += (Lerp(p[0], p[2], f) * gain) >> 16;
                    out[1] += (Lerp(p[1], p[3], f) * gain) >> 16;
                    out += 2;
                    position += step;
                }
            }
            n += run;
            continue;
        }
        // The last frame: its partner is the first frame when looping, else itself.
        if (acc) {
            uint32_t i = (uint32_t)(position >> 32);
            uint32_t j = loop ? 0 : i;
            int32_t f = Fraction(position);
            int32_t *out = acc + 2 * n;
            if (channels == 1) {
                int32_t v = (Lerp(data[i], data[j], f) * gain) >> 16;
                out[0] += v;
                out[1] += v;
            } else {
                out[0] += (Lerp(data[2 * i], data[2 * j], f) * gain) >> 16;
                out[1] += (Lerp(data[2 * i + 1], data[2 * j + 1], f) * gain) >> 16;
            }
        }
        position += step;
        n++;
    }
    return n;
}

// channelCount must not pass 256, since a channel number holds the index in 8 bits.
void Mixer::Start(int32_t mixRate, int32_t mixBits, int32_t channelCount) {
    rate = mixRate;
    bits = mixBits;
    channels.assign((size_t)channelCount, Channel());
    running = true;
}

// Plays end before the vector is cleared, because End works out the index from the channel's place
// in it and releases the stream's channel field.
void Mixer::Stop() {
    for (Channel &c : channels)
        if (c.active)
            End(c);
    channels.clear();
    running = false;
    rate = 0;
}

// Number 515 is index 3, generation 2. Once channel 3 starts its next play its generation is 3, so
// 515 gives null instead of reaching the newer sound.
Channel *Mixer::Find(int32_t number) {
    if (number < 0)
        return nullptr;
    size_t index = (uint32_t)number & ((1u << IndexBits) - 1);
    uint32_t generation = (uint32_t)number >> IndexBits;
    if (index >= channels.size())
        return nullptr;
    Channel &c = channels[index];
    if (!c.active || c.generation != generation)
        return nullptr;
    return &c;
}

int32_t Mixer::FreeChannel() const {
    for (size_t i = 0; i < channels.size(); i++)
        if (!channels[i].active)
            return (int32_t)i;
    return -1;
}

// Needs a valid index, a channel already free (nothing here ends an earlier play) and a sample or
// a stream. A stream must come with bufferStart 0 to match position 0, and its channel field is
// left to the caller.
int32_t Mixer::Begin(int32_t index, FSOUND_SAMPLE *sample, FSOUND_STREAM *stream,
                     int32_t frequency) {
    Channel &c = channels[(size_t)index];
    c.generation = (c.generation + 1) % GenerationLimit;
    // Generation 0 is skipped on wrapping, so it marks only a channel that has not played yet.
    if (c.generation == 0)
        c.generation = 1;
    c.active = true;
    c.paused = false;
    c.sample = sample;
    c.stream = stream;
    // A sample's loop flag is copied, so later changes leave this play alone; for a stream,
    // FillStream reads the stream's own flag.
    c.loop = sample ? sample->loop : stream->loop;
    c.position = 0;
    c.frequency = std::clamp(frequency, MinFrequency, MaxFrequency);
    c.volume = MaxVolume;
    return ChannelNumber(index, c.generation);
}

// c must be an element of channels. The generation stays, so that the next Begin counts on from
// it.
void Mixer::End(Channel &c) {
    if (c.stream) {
        int32_t number = ChannelNumber((int32_t)(&c - channels.data()), c.generation);
        // The stream may already name a newer play on another channel, which must not be wiped.
        if (c.stream->channel == number)
            c.stream->channel = -1;
    }
    c.active = false;
    c.paused = false;
    c.sample = nullptr;
    c.stream = nullptr;
}

void Mixer::Render(int16_t *out, int32_t frames) {
    if (frames <= 0)
        return;
    int32_t *acc = nullptr;
    if (out) {
        acc_.assign((size_t)frames * 2, 0);
        acc = acc_.data();
    }
    for (Channel &c : channels) {
        if (!c.active || c.paused)
            continue;
        // A silent channel only moves on.
        MixChannel(c, c.volume > 0 ? acc : nullptr, frames);
    }
    if (!out)
        return;
    // 8-bit mixing still delivers 16-bit values, with the low byte cleared: 0x1234 becomes 0x1200.
    const int32_t mask = bits == 8 ? ~0xFF : ~0;
    // Clipping waits until every channel is added, so loud sounds of opposite sign can still
    // cancel.
    for (int32_t i = 0; i < frames * 2; i++)
        out[i] = (int16_t)(std::clamp(acc[i], -32768, 32767) & mask);
}

void Mixer::MixChannel(Channel &c, int32_t *acc, int32_t frames) {
    if (c.stream) {
        MixStream(c, acc, frames);
        return;
    }
    const FSOUND_SAMPLE &s = *c.sample;
    // Source frames per output frame in 32.32: 22050 Hz mixed at 44100 gives 0x80000000, half a
    // frame.
    uint64_t step = ((uint64_t)c.frequency << 32) / (uint64_t)rate;
    MixSpan(s.data.data(), s.channels, s.frames, c.loop, c.position, step, c.volume * 257, acc,
            frames);
    // A looping position may rest past the end between calls, so only a play without loop ends
    // here.
    if (!c.loop && c.position >= ((uint64_t)s.frames << 32))
        End(c);
}

// Appends chunks until frame last is buffered or atEnd is set. A restarted file follows straight
// on in the buffer, so interpolation runs across the seam.
void Mixer::FillStream(FSOUND_STREAM &s, int64_t last) {
    const int32_t ch = s.decoder->Channels();
    while (!s.atEnd && s.bufferStart + s.bufferFrames <= last) {
        s.buffer.resize((size_t)((s.bufferFrames + StreamChunk) * ch));
        int64_t got = s.decoder->Read(s.buffer.data() + s.bufferFrames * ch, StreamChunk);
        s.bufferFrames += got;
        s.buffer.resize((size_t)(s.bufferFrames * ch));
        if (got == StreamChunk)
            continue;
        // The end of the file: a looping stream starts it again, unless the file gave
        // nothing since its last start (it would never give anything).
        int64_t runEnd = s.bufferStart + s.bufferFrames;
        // A 10000-frame file reads 4096, 4096 and 1808; runEnd 10000 is past fileStart 0, so it
        // rewinds and fileStart becomes 10000.
        if (s.loop && runEnd > s.fileStart && s.decoder->Rewind())
            s.fileStart = runEnd;
        else
            s.atEnd = true;
    }
}

void Mixer::MixStream(Channel &c, int32_t *acc, int32_t frames) {
    FSOUND_STREAM &s = *c.stream;
    const int32_t ch = s.decoder->Channels();
    const uint64_t step = ((uint64_t)c.frequency << 32) / (uint64_t)rate;
    const int32_t gain = c.volume * 257;
    int32_t n = 0;
    while (n < frames) {
        // Drop the frames already played.
        int64_t first = (int64_t)(c.position >> 32);
        // Capped at what is buffered, as a large step can carry the position beyond it.
        int64_t drop = std::min(first - s.bufferStart, s.bufferFrames);
        if (drop > 0) {
            s.buffer.erase(s.buffer.begin(), s.buffer.begin() + drop * ch);
            s.bufferStart += drop;
            s.bufferFrames -= drop;
        }
        // Position, fileStart and bufferStart move by the same amount, so their distances hold.
        // fileStart may go negative, which its comparison in FillStream allows.
        if (s.bufferStart > StreamRebase) {
            uint64_t shift = (uint64_t)s.bufferStart;
            c.position -= shift << 32;
            s.fileStart -= (int64_t)shift;
            s.bufferStart = 0;
            first -= (int64_t)shift;
        }
        uint64_t target = c.position + (uint64_t)(frames - n) * step;
        // One frame beyond the target, as the interpolation partner of the last frame.
        FillStream(s, (int64_t)(target >> 32) + 1);
        // FillStream was asked for more than first, so falling short of it means the file has
        // ended.
        if (first >= s.bufferStart + s.bufferFrames) {
            End(c);
            return;
        }
        uint64_t rel = c.position - ((uint64_t)s.bufferStart << 32);
        int32_t want = frames - n;
        if (!s.atEnd) {
            // Keep each frame's interpolation partner inside what is decoded.
            uint64_t safeEnd = (uint64_t)(s.bufferFrames - 1) << 32;
            if (rel >= safeEnd)
                return;
            want = (int32_t)std::min<uint64_t>((uint64_t)want, (safeEnd - rel + step - 1) / step);
        }
        // loop is false even for a looping stream, because its repeats are already laid out in the
        // buffer. rel counts from buffer[0].
        int32_t done = MixSpan(s.buffer.data(), ch, s.bufferFrames, false, rel, step, gain,
                               acc ? acc + 2 * n : nullptr, want);
        c.position = rel + ((uint64_t)s.bufferStart << 32);
        n += done;
        if (done == 0) {
            if (s.atEnd)
                End(c);
            return;
        }
    }
    // Ends the play in the same call that uses up its last frame, rather than at the next Render.
    if (s.atEnd && (int64_t)(c.position >> 32) >= s.bufferStart + s.bufferFrames)
        End(c);
}

} // namespace sound
