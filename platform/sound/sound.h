#pragma once
// The sound layer: the FSOUND calls the game makes, over a mixer of our own. Samples are
// decoded whole into memory; streams (the music) decode as they play. Each channel plays one
// sample or stream at its own volume (0 to 255) and frequency (Hz), without panning.
//
// Two outputs behind this header: the machine's sound device through SDL2 audio, and a null
// output that plays into nothing (headless runs, tests). FSOUND_SetOutput(OUTPUT_DEVICE), the
// default, means the null output when os::IsHeadless(). The null output moves its channels on
// with the os layer's clock, so sounds end in time; tests may switch that off and pull mixed
// frames with NullOutput_Mix instead.
//
// Channel numbers carry a generation count: the number of a sound that has ended, or was
// stopped, names nothing once the channel plays something else, so a stale number can never
// stop or silence a later sound.
//
// Threads: every call may come from any thread; the device's own thread mixes. Calls are
// serialised by one lock, held only briefly.

#include <cstdint>

#define SOUND_API __attribute__((visibility("default")))

namespace sound {

struct FSOUND_SAMPLE; // a decoded sample
struct FSOUND_STREAM; // an open file that decodes while it plays

// Outputs (FSOUND_SetOutput).
enum : int32_t {
    OUTPUT_NONE = 0,   // the null output
    OUTPUT_DEVICE = 2, // the machine's sound device; the null output when headless
};

// Mixers (FSOUND_SetMixer): the resolution of the mixed output.
enum : int32_t {
    MIXER_8BIT = 0,
    MIXER_16BIT = 4,
};

// Loop modes (FSOUND_Sample_SetLoopMode, FSOUND_Stream_OpenFile and the load modes).
enum : uint32_t {
    LOOP_OFF = 1,
    LOOP_NORMAL = 2,
};

// The channel argument of the play calls that asks for any free channel.
constexpr int32_t FSOUND_FREE = -1;

// Channel volumes and the frequencies a channel accepts.
constexpr int32_t MaxVolume = 255;
constexpr int32_t MinFrequency = 100;
constexpr int32_t MaxFrequency = 192000;
// Channels FSOUND_Init accepts at most.
constexpr int32_t MaxChannels = 256;

// ---- version, outputs and drivers ----

// The version the game checks: 3.40.
SOUND_API float FSOUND_GetVersion();
// Picks the output for the next FSOUND_Init (OUTPUT_NONE or OUTPUT_DEVICE). False for another
// value or while the mixer runs.
SOUND_API bool FSOUND_SetOutput(int32_t output);
// Drivers of the chosen output: the device's playback devices (0 when the machine has none or
// SDL audio does not start), or the one null driver.
SOUND_API int32_t FSOUND_GetNumDrivers();
// The driver's name, or null for an index out of range. The text lives until FSOUND_Close or
// the next FSOUND_SetOutput.
SOUND_API const char *FSOUND_GetDriverName(int32_t driver);
// Our outputs need no window; true.
SOUND_API bool FSOUND_SetHWND(void *window);
// Picks the driver for the next FSOUND_Init. False for an index out of range (the choice
// stays).
SOUND_API bool FSOUND_SetDriver(int32_t driver);
// Picks the mixer for the next FSOUND_Init (MIXER_8BIT, MIXER_16BIT); false for another value.
SOUND_API bool FSOUND_SetMixer(int32_t mixer);

// ---- the mixer ----

// Starts the mixer at rate Hz (8000 to 192000) with channels channels (1 to MaxChannels) on
// the chosen output and driver; flags are not used. False when the values are out of range or
// the device does not open. A running mixer is closed first.
SOUND_API bool FSOUND_Init(int32_t rate, int32_t channels, uint32_t flags);
// Stops the mixer and frees every sample and stream still loaded. Safe to call when closed.
SOUND_API void FSOUND_Close();

// ---- samples ----

// Decodes a whole file: ".wav" (any case) through libsndfile, any other name as MP3. index
// must be FSOUND_FREE; mode's loop bits set the loop mode (LOOP_OFF when neither); offset is
// not used. Mono and stereo files (further channels are dropped), any rate. Null when the file
// is missing, not audio, empty or too long. The caller frees it with FSOUND_Sample_Free.
// Works whether or not the mixer runs.
SOUND_API FSOUND_SAMPLE *FSOUND_Sample_Load(int32_t index, const char *path, uint32_t mode,
                                            int32_t offset);
// LOOP_OFF or LOOP_NORMAL for the plays that start after the call. False for another mode or
// an unknown sample.
SOUND_API bool FSOUND_Sample_SetLoopMode(FSOUND_SAMPLE *sample, uint32_t mode);
// Stops the channels that play it and frees it. Unknown samples are ignored.
SOUND_API void FSOUND_Sample_Free(FSOUND_SAMPLE *sample);
// Length in frames (a frame holds one value per channel of the file); 0 for an unknown sample.
SOUND_API uint32_t FSOUND_Sample_GetLength(FSOUND_SAMPLE *sample);
// The values a play starts with: the file's rate, volume 255, pan 128 (middle), priority 128.
// Any output may be null. False for an unknown sample (the outputs are then left alone).
SOUND_API bool FSOUND_Sample_GetDefaults(FSOUND_SAMPLE *sample, int32_t *frequency, int32_t *volume,
                                         int32_t *pan, int32_t *priority);

// ---- streams ----

// Opens a file to decode while it plays (the same formats as FSOUND_Sample_Load); mode's loop
// bits choose looping. Null on failure. The caller closes it with FSOUND_Stream_Close.
SOUND_API FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, uint32_t mode, int32_t length);
// Length in frames (as far as the decoder can tell without decoding all of it); 0 unknown.
SOUND_API int32_t FSOUND_Stream_GetLength(FSOUND_STREAM *stream);
// Play position in frames from the start of the file; 0 for an unknown stream.
SOUND_API uint32_t FSOUND_Stream_GetPosition(FSOUND_STREAM *stream);
// Plays the stream from its start on a free channel (channel must be FSOUND_FREE); a stream
// that plays already starts again. The channel number, or -1 when the mixer is not running,
// no channel is free or the stream is unknown.
SOUND_API int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM *stream);
// Stops its channel. False for an unknown stream.
SOUND_API bool FSOUND_Stream_Stop(FSOUND_STREAM *stream);
// Stops and frees it. Unknown streams are ignored.
SOUND_API void FSOUND_Stream_Close(FSOUND_STREAM *stream);

// ---- channels ----

// Plays the sample from its start on a free channel (channel must be FSOUND_FREE), at the
// sample's default volume and frequency. The channel number (never negative), or -1 when the
// mixer is not running, no channel is free or the sample is unknown.
SOUND_API int32_t FSOUND_PlaySound(int32_t channel, FSOUND_SAMPLE *sample);
// Stops what the channel plays. False for a stale or unknown channel.
SOUND_API bool FSOUND_StopSound(int32_t channel);
// True while the channel plays (a paused channel still plays); a sample that does not loop
// ends by itself after its last frame.
SOUND_API bool FSOUND_IsPlaying(int32_t channel);
// Play position of a sample's channel in frames of the sample; 0 when stale.
SOUND_API uint32_t FSOUND_GetCurrentPosition(int32_t channel);
// Channel volume, immediate. Values outside 0 to 255 are clamped. False when stale.
SOUND_API bool FSOUND_SetVolume(int32_t channel, int32_t volume);
SOUND_API int32_t FSOUND_GetVolume(int32_t channel); // -1 when stale
// Playback rate in Hz, immediate (the pitch follows). False when stale or out of
// MinFrequency..MaxFrequency (the rate stays).
SOUND_API bool FSOUND_SetFrequency(int32_t channel, int32_t frequency);
SOUND_API int32_t FSOUND_GetFrequency(int32_t channel); // -1 when stale
// Holds or resumes the channel where it is. False when stale.
SOUND_API bool FSOUND_SetPaused(int32_t channel, bool paused);
SOUND_API bool FSOUND_GetPaused(int32_t channel);

// ---- the layer's own queries and the null output ----

// The running mixer's rate in Hz and resolution in bits (8 or 16); 0 when not running.
SOUND_API int32_t MixerRate();
SOUND_API int32_t MixerBits();
// True while the mixer runs on the null output.
SOUND_API bool NullOutputActive();
// Whether the null output moves its channels on with the os layer's clock (the default).
// Switched off, only NullOutput_Mix moves them.
SOUND_API void NullOutput_FollowClock(bool follow);
// Mixes the next frames of the null output into out: interleaved left and right, 16-bit, at
// the mixer rate (quantised to 8 bits with MIXER_8BIT). The number of frames mixed: frames,
// or 0 when the null output is not running.
SOUND_API int32_t NullOutput_Mix(int16_t *out, int32_t frames);
// For tests: false leaves libsndfile out, so that only the plain PCM WAV files the layer reads
// itself load (true, the default, hands every other WAV file to it).
SOUND_API void WavThroughSndfile(bool allow);

// ---- PCM streams (films) ----

// A stream fed by its owner: 16-bit frames of channels values (1 or 2) at rate Hz, played
// with FSOUND_Stream_Play and closed with FSOUND_Stream_Close. While nothing is queued it plays
// silence; it never ends by itself. Null for a rate or channel count out of range.
SOUND_API FSOUND_STREAM *FSOUND_Stream_OpenPcm(int32_t rate, int32_t channels);
// Queues count frames (interleaved). At most ten seconds wait in the queue: what does not fit
// is dropped. False for an unknown stream or one not opened by FSOUND_Stream_OpenPcm.
SOUND_API bool FSOUND_Stream_PushPcm(FSOUND_STREAM *stream, const int16_t *frames, int32_t count);

} // namespace sound
