// Decoders: WAV through libsndfile, MP3 through libmpg123. Both deliver interleaved 16-bit
// frames of one or two channels at the file's own rate; the mixer resamples.

#include "platform/sound/sound_local.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace sound {

namespace {

constexpr int32_t MaxFileRate = 384000;

class WavDecoder : public Decoder {
  public:
    ~WavDecoder() override {
        if (file_)
            sf_close(file_);
    }

    bool Open(const char *path) {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        file_ = sf_open(path, SFM_READ, &info);
        if (!file_)
            return false;
        if (info.channels < 1 || info.samplerate < 1 || info.samplerate > MaxFileRate ||
            info.frames < 1)
            return false;
        fileChannels_ = info.channels;
        rate_ = info.samplerate;
        frames_ = info.frames;
        return true;
    }

    int32_t Rate() const override { return rate_; }
    int32_t Channels() const override { return std::min(fileChannels_, 2); }

    int64_t Read(int16_t *out, int64_t frames) override {
        if (fileChannels_ <= 2)
            return std::max<sf_count_t>(0, sf_readf_short(file_, out, frames));
        // Keep the first two channels of a wider file.
        int64_t done = 0;
        while (done < frames) {
            int64_t want = std::min<int64_t>(frames - done, 1024);
            scratch_.resize((size_t)(want * fileChannels_));
            sf_count_t got = sf_readf_short(file_, scratch_.data(), want);
            if (got <= 0)
                break;
            for (sf_count_t i = 0; i < got; i++) {
                out[(done + i) * 2] = scratch_[(size_t)(i * fileChannels_)];
                out[(done + i) * 2 + 1] = scratch_[(size_t)(i * fileChannels_ + 1)];
            }
            done += got;
        }
        return done;
    }

    bool Rewind() override { return sf_seek(file_, 0, SEEK_SET) == 0; }
    int64_t Length() const override { return frames_; }

  private:
    SNDFILE *file_ = nullptr;
    int32_t fileChannels_ = 0;
    int32_t rate_ = 0;
    int64_t frames_ = 0;
    std::vector<int16_t> scratch_;
};

std::once_flag mpgInit;

class Mp3Decoder : public Decoder {
  public:
    ~Mp3Decoder() override {
        if (handle_) {
            if (open_)
                mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    bool Open(const char *path) {
        std::call_once(mpgInit, [] { mpg123_init(); });
        int err = MPG123_OK;
        handle_ = mpg123_new(nullptr, &err);
        if (!handle_)
            return false;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Decode to 16-bit at the file's own rate and channel count.
        mpg123_format_none(handle_);
        const long *rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; i++)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(handle_, path) != MPG123_OK)
            return false;
        open_ = true;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK)
            return false;
        if (rate < 1 || rate > MaxFileRate || channels < 1 || channels > 2 ||
            encoding != MPG123_ENC_SIGNED_16)
            return false;
        rate_ = (int32_t)rate;
        channels_ = channels;
        off_t length = mpg123_length(handle_);
        frames_ = length > 0 ? (int64_t)length : 0;
        return true;
    }

    int32_t Rate() const override { return rate_; }
    int32_t Channels() const override { return channels_; }

    int64_t Read(int16_t *out, int64_t frames) override {
        int64_t done = 0;
        const size_t frameBytes = sizeof(int16_t) * (size_t)channels_;
        while (done < frames) {
            size_t bytes = 0;
            int err = mpg123_read(handle_, (unsigned char *)(out + done * channels_),
                                  (size_t)(frames - done) * frameBytes, &bytes);
            done += (int64_t)(bytes / frameBytes);
            if (err == MPG123_NEW_FORMAT)
                continue;
            if (err != MPG123_OK || bytes == 0)
                break;
        }
        return done;
    }

    bool Rewind() override { return mpg123_seek(handle_, 0, SEEK_SET) == 0; }
    int64_t Length() const override { return frames_; }

  private:
    mpg123_handle *handle_ = nullptr;
    bool open_ = false;
    int32_t rate_ = 0;
    int32_t channels_ = 0;
    int64_t frames_ = 0;
};

} // namespace

bool HasWavExtension(const char *path) {
    size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".wav") == 0;
}

std::unique_ptr<Decoder> OpenDecoder(const char *path) {
    if (!path || !*path)
        return nullptr;
    if (HasWavExtension(path)) {
        auto d = std::make_unique<WavDecoder>();
        if (d->Open(path))
            return d;
        return nullptr;
    }
    auto d = std::make_unique<Mp3Decoder>();
    if (d->Open(path))
        return d;
    return nullptr;
}

} // namespace sound
