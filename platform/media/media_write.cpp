// AVI files: the raw frame writer and the film encoder, both over libavformat's AVI muxer.

#include "platform/media/media.h"
#include "platform/media/media_local.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace media {

namespace {

// Writes AVI files in two ways over one shared Muxer: AviWriter stores the caller's bottom-up
// frames as they come, and Encoder takes top-down 32-bit pictures, makes MPEG-4 or raw frames of
// them and can add a sine tone. The order is fixed: Muxer::Open, then the stream parameters and
// AddTone, then Start for the header, then packets, then Finish. Frame numbers serve as timestamps
// in units of one picture. A failed packet write sets Muxer::failed, which stops later writes and
// makes the close report false.
constexpr int kToneRate = 22050;

// The AVI file with its video stream and an optional mono 16-bit PCM stream.
struct Muxer {
    AVFormatContext *format = nullptr;
    AVStream *video = nullptr;
    AVStream *sound = nullptr;
    AVPacket *packet = nullptr;
    // The length of one picture in seconds, used as the time base in which frame numbers are
    // timestamps.
    AVRational rate{1, 25};
    // The number of the next picture, counted from 0.
    int64_t frames = 0;
    // The trailer may be written only after a header; Finish goes by this flag.
    bool headerDone = false;
    bool failed = false;

    // Also the way out after a failed open: it closes the file without a trailer. After Finish, pb
    // is already null and is not closed again.
    ~Muxer() {
        av_packet_free(&packet);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool Open(const char *path, int fps, std::string *error) {
        MediaQuietLogs();
        rate = AVRational{1, fps};
        if (avformat_alloc_output_context2(&format, nullptr, "avi", path) < 0 || !format) {
            *error = "the AVI muxer is missing";
            return false;
        }
        packet = av_packet_alloc();
        video = avformat_new_stream(format, nullptr);
        if (!packet || !video) {
            *error = "out of memory";
            return false;
        }
        // Only a wish: writing the header may change a stream's time base, which is why Send
        // rescales its times.
        video->time_base = rate;
        video->avg_frame_rate = AVRational{fps, 1};
        if (avio_open(&format->pb, path, AVIO_FLAG_WRITE) < 0) {
            *error = "the file cannot be created";
            return false;
        }
        return true;
    }

    // Describes the stream by hand, since raw frames pass through no encoder that could supply
    // these parameters.
    void RawVideo(int width, int height) {
        AVCodecParameters *par = video->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->codec_tag = 0; // BI_RGB
        par->format = AV_PIX_FMT_BGR24;
        par->bits_per_coded_sample = 24;
        par->width = width;
        par->height = height;
    }

    // Must come before Start, because the header lists the streams. One mono sample is 2 bytes, so
    // the bit rate is 22050 x 16 = 352,800.
    bool AddTone() {
        sound = avformat_new_stream(format, nullptr);
        if (!sound)
            return false;
        AVCodecParameters *par = sound->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->format = AV_SAMPLE_FMT_S16;
        par->sample_rate = kToneRate;
        av_channel_layout_default(&par->ch_layout, 1);
        par->bits_per_coded_sample = 16;
        par->block_align = 2;
        par->bit_rate = int64_t(kToneRate) * 16;
        sound->time_base = AVRational{1, kToneRate};
        return true;
    }

    bool Start(std::string *error) {
        // Raw frames come as a DIB holds them, last row first: the header says so.
        AVDictionary *options = nullptr;
        if (video->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO)
            av_dict_set(&options, "flipped_raw_rgb", "1", 0);
        const int r = avformat_write_header(format, &options);
        // Options the muxer did not take are left in the dictionary, which is freed on both
        // outcomes.
        av_dict_free(&options);
        if (r < 0) {
            *error = "the AVI header cannot be written";
            return false;
        }
        headerDone = true;
        return true;
    }

    // Sends packet (its data and size set) on stream st at pts in the given time base.
    bool Send(AVStream *st, int64_t pts, int64_t duration, AVRational tb, bool key) {
        packet->stream_index = st->index;
        // Picture 3 at 25 a second is 3 in units of 1/25; on a stream counting milliseconds it
        // becomes 120.
        packet->pts = av_rescale_q(pts, tb, st->time_base);
        // Decoding and display order are the same here: raw frames and PCM have no reordering, and
        // the encoder is set to make no B-frames.
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(duration, tb, st->time_base);
        if (key)
            packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer takes over the packet's data and may hold it until the other stream catches
        // up. The packet itself comes back blank, ready for reuse.
        const bool ok = av_interleaved_write_frame(format, packet) >= 0;
        av_packet_unref(packet);
        if (!ok)
            failed = true;
        return ok;
    }

    // Copies the data, so the caller may reuse its buffer at once although the muxer may still
    // hold the packet. Raw frames and PCM stand alone, so they go out as key packets.
    bool SendCopy(AVStream *st, const uint8_t *data, size_t size, int64_t pts, int64_t duration,
                  AVRational tb) {
        // A packet's size is an int, so larger sizes are refused before the cast. The return both
        // sets failed and gives false.
        if (size > size_t(INT32_MAX) || av_new_packet(packet, int(size)) < 0)
            return !(failed = true);
        std::memcpy(packet->data, data, size);
        return Send(st, pts, duration, tb, true);
    }

    // The trailer is written even after a failed packet, so the file is finished as far as it got,
    // yet the result stays false. Closing is checked too, since buffered data may reach the disk
    // only then.
    bool Finish() {
        bool ok = headerDone && !failed;
        if (headerDone && av_write_trailer(format) < 0)
            ok = false;
        if (format && format->pb && avio_closep(&format->pb) < 0)
            ok = false;
        return ok;
    }
};

// At the limit a raw frame is 24,576 x 8192 = 201,326,592 bytes, which fits the int size of a
// packet.
bool SizeOk(int width, int height) {
    return width > 0 && height > 0 && width <= MaxFilmSide && height <= MaxFilmSide;
}

} // namespace

struct AviWriter {
    Muxer mux;
    // The exact size each frame must have, padding included.
    size_t frameBytes = 0;
};

namespace ffmpeg {

AviWriter *AviWriter_Open(const char *path, int width, int height, int rate, std::string *error) {
    std::string why;
    // With a null error the text goes to a local string, so the code below can write through error
    // without testing it.
    if (!error)
        error = &why;
    if (!path || !*path || !SizeOk(width, height) || rate <= 0) {
        *error = "no file name, or a size or rate out of range";
        return nullptr;
    }
    auto *w = new AviWriter;
    w->frameBytes = Avi_DibSize(width, height);
    if (!w->mux.Open(path, rate, error)) {
        // Deleting closes the file if it was made, but does not remove it from disk.
        delete w;
        return nullptr;
    }
    w->mux.RawVideo(width, height);
    if (!w->mux.Start(error)) {
        delete w;
        return nullptr;
    }
    return w;
}

bool AviWriter_Write(AviWriter *writer, const uint8_t *dib, size_t size) {
    // A size that differs by even one byte is refused, and after a failed write nothing more is
    // sent.
    if (!writer || !dib || size != writer->frameBytes || writer->mux.failed)
        return false;
    const int64_t n = writer->mux.frames++;
    return writer->mux.SendCopy(writer->mux.video, dib, size, n, 1, writer->mux.rate);
}

// The writer is freed whatever the result, so the pointer must not be used again even after false.
bool AviWriter_Close(AviWriter *writer) {
    if (!writer)
        return false;
    const bool ok = writer->mux.Finish();
    delete writer;
    return ok;
}

} // namespace ffmpeg

// ---- the encoder ----

struct Encoder {
    Muxer mux;
    EncoderOptions options;
    // Null in raw mode; Encoder_Write and Encoder_Close choose their path by it.
    AVCodecContext *codec = nullptr;
    AVFrame *picture = nullptr;
    SwsContext *sws = nullptr;
    // The raw mode's frame, built anew from each picture.
    std::vector<uint8_t> dib;
    // Tone samples made so far, which is also the position of the next one in the track.
    int64_t toneSamples = 0;

    ~Encoder() {
        sws_freeContext(sws);
        av_frame_free(&picture);
        avcodec_free_context(&codec);
    }

    // Moves the finished packets from the codec to the file. Wanting more input and having reached
    // the end both count as success, so it serves after a picture and after the final flush.
    bool Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec, mux.packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            const int64_t pts = mux.packet->pts;
            if (!mux.Send(mux.video, pts, 1, codec->time_base,
                          (mux.packet->flags & AV_PKT_FLAG_KEY) != 0))
                return false;
        }
    }

    // Counts from the film's start instead of adding a fixed number per picture, so rounding never
    // builds up. At 24 pictures a second, picture 0 ends at sample 918 and picture 1 at 1837: 918
    // samples, then 919.
    bool Tone(int64_t frame) {
        if (!mux.sound)
            return true;
        // The samples up to the end of this picture's time.
        const int64_t end = (frame + 1) * kToneRate / options.rate;
        std::vector<int16_t> samples;
        // The angle comes from the running sample number, so the wave continues without a jump
        // between pictures. The peak of 8000 stays well inside 16 bits.
        for (; toneSamples < end; ++toneSamples)
            samples.push_back(int16_t(std::lround(
                8000.0 * std::sin(2.0 * M_PI * options.toneHz * double(toneSamples) / kToneRate))));
        if (samples.empty())
            return true;
        // toneSamples has moved past this block, so its start is found by going back over the
        // block's length.
        const int64_t start = toneSamples - int64_t(samples.size());
        return mux.SendCopy(mux.sound, reinterpret_cast<const uint8_t *>(samples.data()),
                            samples.size() * 2, start, int64_t(samples.size()),
                            AVRational{1, kToneRate});
    }
};

namespace ffmpeg {

Encoder *Encoder_Open(const char *path, const EncoderOptions &options, std::string *error) {
    std::string why;
    if (!error)
        error = &why;
    // The tone may reach half the sample rate, 11025 Hz, the highest that rate can carry. At 1000
    // pictures a second each still gets at least 22 samples.
    if (!path || !*path || !SizeOk(options.width, options.height) || options.rate <= 0 ||
        options.rate > 1000 || options.toneHz < 0 || options.toneHz > kToneRate / 2) {
        *error = "no file name, or a size, rate or tone out of range";
        return nullptr;
    }
    auto *e = new Encoder;
    e->options = options;
    if (!e->mux.Open(path, options.rate, error)) {
        delete e;
        return nullptr;
    }
    if (options.codec == Codec::Raw) {
        e->mux.RawVideo(options.width, options.height);
        // Zeroed once; the padding bytes at the row ends are never written later and so stay 0.
        e->dib.assign(Avi_DibSize(options.width, options.height), 0);
    } else {
        const AVCodec *c = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        e->codec = c ? avcodec_alloc_context3(c) : nullptr;
        e->picture = av_frame_alloc();
        if (!e->codec || !e->picture) {
            *error = "no MPEG-4 encoder";
            delete e;
            return nullptr;
        }
        e->codec->width = options.width;
        e->codec->height = options.height;
        e->codec->pix_fmt = AV_PIX_FMT_YUV420P;
        e->codec->time_base = AVRational{1, options.rate};
        e->codec->framerate = AVRational{options.rate, 1};
        e->codec->gop_size = 12;
        // Send gives packets equal decoding and display times, which holds only without B-frames.
        e->codec->max_b_frames = 0;
        e->codec->thread_count = 1;
        // Together with global_quality this asks for a fixed quantiser of 2 in place of a target
        // bit rate.
        e->codec->flags |= AV_CODEC_FLAG_QSCALE;
        e->codec->global_quality = FF_QP2LAMBDA * 2;
        // Some containers want the codec's headers once in the file header; the flag has to be set
        // before the codec opens.
        if (e->mux.format->oformat->flags & AVFMT_GLOBALHEADER)
            e->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        e->picture->format = AV_PIX_FMT_YUV420P;
        e->picture->width = options.width;
        e->picture->height = options.height;
        // 0RGB32 matches a 0x00RRGGBB integer in the machine's own byte order, as the callers'
        // pixels are.
        e->sws = MediaScaler(options.width, options.height, AV_PIX_FMT_0RGB32, options.width,
                             options.height, AV_PIX_FMT_YUV420P);
        // The stream's parameters are copied after the codec opens, so they include what opening
        // filled in.
        if (avcodec_open2(e->codec, c, nullptr) < 0 || av_frame_get_buffer(e->picture, 0) < 0 ||
            !e->sws || avcodec_parameters_from_context(e->mux.video->codecpar, e->codec) < 0) {
            *error = "the MPEG-4 encoder does not open";
            delete e;
            return nullptr;
        }
    }
    if (options.toneHz > 0 && !e->mux.AddTone()) {
        *error = "out of memory";
        delete e;
        return nullptr;
    }
    if (!e->mux.Start(error)) {
        delete e;
        return nullptr;
    }
    return e;
}

bool Encoder_Write(Encoder *e, const uint32_t *pixels) {
    if (!e || !pixels || e->mux.failed)
        return false;
    const int w = e->options.width, h = e->options.height;
    // The same number times the picture and its piece of the tone.
    const int64_t n = e->mux.frames++;
    bool ok;
    if (!e->codec) {
        // The padded row length: a width of 3 uses 9 bytes of a 12-byte row.
        const size_t row = e->dib.size() / size_t(h);
        for (int y = 0; y < h; ++y) {
            // The rows are turned over: with 240 of them, the top one goes to row 239.
            uint8_t *out = e->dib.data() + size_t(h - 1 - y) * row;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
                // Low byte first gives blue, green, red: 0x00112233 is stored as 33 22 11.
                out[3 * x] = uint8_t(p);
                out[3 * x + 1] = uint8_t(p >> 8);
                out[3 * x + 2] = uint8_t(p >> 16);
            }
        }
        ok = e->mux.SendCopy(e->mux.video, e->dib.data(), e->dib.size(), n, 1, e->mux.rate);
    } else {
        // The codec may still hold the last picture's buffer; this gives the frame one of its own
        // before it is drawn over.
        if (av_frame_make_writable(e->picture) < 0)
            return false;
        const uint8_t *src[4] = {reinterpret_cast<const uint8_t *>(pixels), nullptr, nullptr,
                                 nullptr};
        const int srcStride[4] = {w * 4, 0, 0, 0};
        sws_scale(e->sws, src, srcStride, 0, h, e->picture->data, e->picture->linesize);
        e->picture->pts = n;
        ok = avcodec_send_frame(e->codec, e->picture) >= 0 && e->Drain();
    }
    return ok && e->Tone(n);
}

bool Encoder_Close(Encoder *e) {
    if (!e)
        return false;
    bool ok = true;
    // A null frame makes the codec give out the packets it still holds; they must be in the file
    // before the trailer.
    if (e->codec)
        ok = avcodec_send_frame(e->codec, nullptr) >= 0 && e->Drain();
    // Finish stands first, so the file is finished and closed even when the flush failed.
    ok = e->mux.Finish() && ok;
    delete e;
    return ok;
}

} // namespace ffmpeg

} // namespace media
