// Decoders: plain PCM WAV files read here, every other WAV through libsndfile, MP3 through
// libmpg123. All deliver interleaved 16-bit frames of one or two channels at the file's own
// rate; the mixer resamples. libsndfile is bound by name at the first WAV that needs it and
// libmpg123 at the first MP3, so a run whose sounds are all plain maps neither, nor the
// codecs they bring.

#include "platform/os/os.h"
#include "platform/sound/sound_local.h"

#include <mpg123.h>  // its types; the functions are bound at run time
#include <sndfile.h> // the same
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace sound {

namespace {

constexpr int32_t MaxFileRate = 384000;
constexpr int MaxFileChannels = 1024; // libsndfile opens no wider file

// libsndfile's functions we call, bound by name on first use; null when it does not bind (then
// only plain WAV files decode, and one line says why).
struct SndfileCalls {
    decltype(&::sf_open) open;
    decltype(&::sf_close) close;
    decltype(&::sf_readf_short) readfShort;
    decltype(&::sf_seek) seek;
};

// A library's functions bound by name into a new Calls through bind; null when the library does
// not load or bind fails, with one line saying why and what the layer does without it.
template <typename Calls, typename Bind>
const Calls *BindLibrary(const char *name, const char *without, Bind bind) {
    os::Library *lib = os::Library_Load(name);
    if (!lib) {
        std::fprintf(stderr, "sound: %s does not load (%s): %s\n", name, os::Library_Error(),
                     without);
        return nullptr;
    }
    auto *c = new Calls;
    if (bind(lib, c))
        return c;
    std::fprintf(stderr, "sound: %s lacks a function it should have or does not start: %s\n", name,
                 without);
    delete c;
    return nullptr;
}

const SndfileCalls *Sndfile() {
    static const SndfileCalls *calls = BindLibrary<SndfileCalls>(
        "libsndfile.so.1", "only plain PCM WAV files decode",
        [](os::Library *lib, SndfileCalls *c) {
            return os::Library_Bind(lib, c->open, "sf_open") &&
                   os::Library_Bind(lib, c->close, "sf_close") &&
                   os::Library_Bind(lib, c->readfShort, "sf_readf_short") &&
                   os::Library_Bind(lib, c->seek, "sf_seek");
        });
    return calls;
}

std::atomic<bool> sndfileAllowed{true};

uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// A RIFF WAVE file of PCM samples, 8-bit unsigned or 16-bit signed, whose format chunk comes
// before its data chunk and whose data lies wholly in the file: the frames libsndfile would
// give for it, read straight from the file. Open is false for any other file, which then goes
// to libsndfile as it is.
class PlainWavDecoder : public Decoder {
public:
    ~PlainWavDecoder() override {
        if (file_)
            std::fclose(file_);
    }

    bool Open(const char *path) {
        file_ = std::fopen(path, "rb");
        if (!file_ || std::fseek(file_, 0, SEEK_END) != 0)
            return false;
        const long size = std::ftell(file_);
        uint8_t head[12];
        if (size < 12 || std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fread(head, 1, 12, file_) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
            std::memcmp(head + 8, "WAVE", 4) != 0)
            return false;
        bool format = false;
        for (int64_t at = 12; at + 8 <= size;) {
            uint8_t chunk[8];
            if (std::fseek(file_, long(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, file_) != 8)
                return false;
            const int64_t length = Get32(chunk + 4), body = at + 8;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                uint8_t f[16];
                if (format || length < 16 || std::fread(f, 1, 16, file_) != 16)
                    return false;
                const uint16_t tag = Get16(f), channels = Get16(f + 2), align = Get16(f + 12),
                               bits = Get16(f + 14);
                const uint32_t rate = Get32(f + 4);
                if (tag != 1 || (bits != 8 && bits != 16) || channels < 1 ||
                    channels > MaxFileChannels || align != channels * bits / 8 || rate < 1 ||
                    rate > uint32_t(MaxFileRate))
                    return false;
                fileChannels_ = channels;
                bits_ = bits;
                align_ = align;
                rate_ = int32_t(rate);
                format = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (!format || body + length > size || length < align_)
                    return false;
                dataAt_ = body;
                frames_ = length / align_;
                return Rewind();
            }
            at = body + length + (length & 1);
        }
        return false;
    }

    int32_t Rate() const override { return rate_; }
    int32_t Channels() const override { return std::min(fileChannels_, 2); }

    int64_t Read(int16_t *out, int64_t frames) override {
        int64_t done = 0;
        const int channels = Channels();
        while (done < frames && next_ < frames_) {
            const int64_t want =
                std::min<int64_t>({frames - done, frames_ - next_, std::max(1, 65536 / align_)});
            bytes_.resize(size_t(want) * size_t(align_));
            const int64_t got =
                int64_t(std::fread(bytes_.data(), size_t(align_), size_t(want), file_));
            for (int64_t i = 0; i < got; ++i) {
                const uint8_t *frame = bytes_.data() + size_t(i) * size_t(align_);
                for (int c = 0; c < channels; ++c)
                    out[(done + i) * channels + c] = bits_ == 16 ? int16_t(Get16(frame + 2 * c))
                                                                 : int16_t((frame[c] - 0x80) * 256);
            }
            done += got;
            next_ += got;
            if (got < want)
                break;
        }
        return done;
    }

    bool Rewind() override {
        next_ = 0;
        return std::fseek(file_, long(dataAt_), SEEK_SET) == 0;
    }
    int64_t Length() const override { return frames_; }

private:
    std::FILE *file_ = nullptr;
    int32_t fileChannels_ = 0, bits_ = 0, align_ = 0, rate_ = 0;
    int64_t dataAt_ = 0, frames_ = 0, next_ = 0;
    std::vector<uint8_t> bytes_;
};

class WavDecoder : public Decoder {
public:
    ~WavDecoder() override {
        if (file_)
            sf_->close(file_);
    }

    bool Open(const char *path) {
        sf_ = sndfileAllowed.load(std::memory_order_relaxed) ? Sndfile() : nullptr;
        if (!sf_)
            return false;
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        file_ = sf_->open(path, SFM_READ, &info);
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
            return std::max<sf_count_t>(0, sf_->readfShort(file_, out, frames));
        // Keep the first two channels of a wider file.
        int64_t done = 0;
        while (done < frames) {
            int64_t want = std::min<int64_t>(frames - done, 1024);
            scratch_.resize((size_t)(want * fileChannels_));
            sf_count_t got = sf_->readfShort(file_, scratch_.data(), want);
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

    bool Rewind() override { return sf_->seek(file_, 0, SEEK_SET) == 0; }
    int64_t Length() const override { return frames_; }

private:
    const SndfileCalls *sf_ = nullptr;
    SNDFILE *file_ = nullptr;
    int32_t fileChannels_ = 0;
    int32_t rate_ = 0;
    int64_t frames_ = 0;
    std::vector<int16_t> scratch_;
};

// The name a libmpg123 function has in the library: its header may map a name to the one of
// its large-file interface.
#define VESKAR_MPG123_SYMBOL(f) VESKAR_MPG123_TEXT(f)
#define VESKAR_MPG123_TEXT(f) #f

// libmpg123's functions we call, bound by name on first use and initialised once; null when it
// does not bind (then no MP3 decodes, and one line says why).
struct Mpg123Calls {
    decltype(&::mpg123_new) make;
    decltype(&::mpg123_delete) destroy;
    decltype(&::mpg123_param) param;
    decltype(&::mpg123_format_none) formatNone;
    decltype(&::mpg123_rates) rates;
    decltype(&::mpg123_format) format;
    decltype(&::mpg123_open) open;
    decltype(&::mpg123_close) close;
    decltype(&::mpg123_getformat) getFormat;
    decltype(&::mpg123_length) length;
    decltype(&::mpg123_read) read;
    decltype(&::mpg123_seek) seek;
};

const Mpg123Calls *Mpg123() {
    static const Mpg123Calls *calls = BindLibrary<Mpg123Calls>(
        "libmpg123.so.0", "no MP3 file decodes", [](os::Library *lib, Mpg123Calls *c) {
            decltype(&::mpg123_init) init = nullptr;
#define VESKAR_MPG123_BIND(field, f) os::Library_Bind(lib, c->field, VESKAR_MPG123_SYMBOL(f))
            return VESKAR_MPG123_BIND(make, mpg123_new) &&
                   VESKAR_MPG123_BIND(destroy, mpg123_delete) &&
                   VESKAR_MPG123_BIND(param, mpg123_param) &&
                   VESKAR_MPG123_BIND(formatNone, mpg123_format_none) &&
                   VESKAR_MPG123_BIND(rates, mpg123_rates) &&
                   VESKAR_MPG123_BIND(format, mpg123_format) &&
                   VESKAR_MPG123_BIND(open, mpg123_open) &&
                   VESKAR_MPG123_BIND(close, mpg123_close) &&
                   VESKAR_MPG123_BIND(getFormat, mpg123_getformat) &&
                   VESKAR_MPG123_BIND(length, mpg123_length) &&
                   VESKAR_MPG123_BIND(read, mpg123_read) && VESKAR_MPG123_BIND(seek, mpg123_seek) &&
                   os::Library_Bind(lib, init, VESKAR_MPG123_SYMBOL(mpg123_init)) &&
                   init() == MPG123_OK;
#undef VESKAR_MPG123_BIND
        });
    return calls;
}

class Mp3Decoder : public Decoder {
public:
    ~Mp3Decoder() override {
        if (handle_) {
            if (open_)
                m_->close(handle_);
            m_->destroy(handle_);
        }
    }

    bool Open(const char *path) {
        m_ = Mpg123();
        if (!m_)
            return false;
        int err = MPG123_OK;
        handle_ = m_->make(nullptr, &err);
        if (!handle_)
            return false;
        m_->param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Decode to 16-bit at the file's own rate and channel count.
        m_->formatNone(handle_);
        const long *rates = nullptr;
        size_t count = 0;
        m_->rates(&rates, &count);
        for (size_t i = 0; i < count; i++)
            m_->format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (m_->open(handle_, path) != MPG123_OK)
            return false;
        open_ = true;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (m_->getFormat(handle_, &rate, &channels, &encoding) != MPG123_OK)
            return false;
        if (rate < 1 || rate > MaxFileRate || channels < 1 || channels > 2 ||
            encoding != MPG123_ENC_SIGNED_16)
            return false;
        rate_ = (int32_t)rate;
        channels_ = channels;
        off_t length = m_->length(handle_);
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
            int err = m_->read(handle_, (unsigned char *)(out + done * channels_),
                               (size_t)(frames - done) * frameBytes, &bytes);
            done += (int64_t)(bytes / frameBytes);
            if (err == MPG123_NEW_FORMAT)
                continue;
            if (err != MPG123_OK || bytes == 0)
                break;
        }
        return done;
    }

    bool Rewind() override { return m_->seek(handle_, 0, SEEK_SET) == 0; }
    int64_t Length() const override { return frames_; }

private:
    const Mpg123Calls *m_ = nullptr;
    mpg123_handle *handle_ = nullptr;
    bool open_ = false;
    int32_t rate_ = 0;
    int32_t channels_ = 0;
    int64_t frames_ = 0;
};

} // namespace

void WavThroughSndfile(bool allow) { sndfileAllowed.store(allow, std::memory_order_relaxed); }

bool HasWavExtension(const char *path) {
    size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".wav") == 0;
}

std::unique_ptr<Decoder> OpenDecoder(const char *path) {
    if (!path || !*path)
        return nullptr;
    if (HasWavExtension(path)) {
        if (auto plain = std::make_unique<PlainWavDecoder>(); plain->Open(path))
            return plain;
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
