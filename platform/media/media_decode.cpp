// Films: demuxing, video and sound decoding, scaling onto the caller's memory.

#include "platform/media/media.h"
#include "platform/media/media_local.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace media {

namespace {

// The containers films may come in.
constexpr const char *kFilmFormats = "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,mpeg,mpegts,"
                                     "flv,asf,nut";

// Sound kept for a caller that does not take it: ten seconds, then the oldest goes.
constexpr size_t kSoundKeep = size_t(SoundRate) * 2 * 10;
// Sound is made at 768,000 samples a second at the most; the resampler's set-up for a rate
// far above it takes seconds, so such sound is left out.
constexpr int kMostSoundRate = 768000;

// Turns a film file into pictures on the caller's memory and 16-bit stereo sound. Film_Open builds
// a Film that owns the demuxer, decoders, packet and frames; Film_NextPicture pulls one picture
// through Film::NextFrame, then scales it with a cached scaler. Sound packets met on the way are
// decoded into the film's buffer, which Film_TakeSound empties, so sound arrives only as pictures
// are asked for. Film_Rewind seeks and resets the decoders, so reading can start again after the
// end. MediaQuietLogs and MediaScaler also serve the writer.
AVCodecContext *OpenDecoder(AVFormatContext *format, int stream) {
    const AVCodecParameters *par = format->streams[stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    // Must be set before avcodec_open2, which reads it when it sets the decoder up.
    ctx->thread_count = 1;
    // The stream's parameters (size, extra data and the like) go into the context first, since the
    // decoder needs them when it opens.
    if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

// Owns the FFmpeg objects of one open film. Pointers stay null until Film_Open fills them, so a
// half-built Film can be deleted at any step.
struct Film {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    // Indexes into format->streams; -1 matches no packet. audioStream can be set while audio is
    // null, when the sound has no usable decoder.
    int videoStream = -1, audioStream = -1;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *soundFrame = nullptr;
    SwsContext *sws = nullptr;
    // Made from the first decoded sound frame, because its real rate, layout and sample format are
    // known only then.
    SwrContext *swr = nullptr;
    // The scaler's current shape.
    int swsSrcW = 0, swsSrcH = 0, swsSrcFmt = -1, swsDstW = 0, swsDstH = 0;
    PixelKind swsKind = PixelKind::X8R8G8B8;
    bool drained = false; // the demuxer reached its end and the decoder was flushed
    // Interleaved left and right samples, so its size is twice the number of sample pairs.
    std::vector<int16_t> sound;
    std::vector<uint8_t> wide; // the 32-bit picture of a 16-bit destination

    // The FFmpeg free calls used here accept null, which lets Film_Open delete the film after a
    // failure at any stage.
    ~Film() {
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&frame);
        av_frame_free(&soundFrame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }

    // Appends the packet's sound to the buffer, converted to SoundRate stereo. A packet the
    // decoder refuses is dropped without ending the film.
    void DecodeSound(AVPacket *p) {
        if (!audio || avcodec_send_packet(audio, p) < 0)
            return;
        while (avcodec_receive_frame(audio, soundFrame) >= 0) {
            if (!swr &&
                (soundFrame->sample_rate <= 0 || soundFrame->sample_rate > kMostSoundRate)) {
                // Freeing also sets audio to null, so later packets return at the top and
                // Film_HasSound turns false. The return is needed because the loop would go on to
                // use the freed decoder.
                avcodec_free_context(&audio); // the picture plays on without sound
                return;
            }
            if (!swr) {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, SoundRate,
                                        &soundFrame->ch_layout, AVSampleFormat(soundFrame->format),
                                        soundFrame->sample_rate, 0, nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    // When only swr_init fails, swr is already allocated; it is freed here so that
                    // no unusable resampler stays behind.
                    swr_free(&swr);
                    avcodec_free_context(&audio); // the picture plays on without sound
                    return;
                }
            }
            // An upper bound in samples per channel, counting what the resampler still holds back;
            // hence the factor 2 for stereo when the buffer grows.
            const int room = swr_get_out_samples(swr, soundFrame->nb_samples);
            if (room <= 0)
                continue;
            const size_t at = sound.size();
            sound.resize(at + size_t(room) * 2);
            uint8_t *out = reinterpret_cast<uint8_t *>(sound.data() + at);
            const int got = swr_convert(swr, &out, room,
                                        const_cast<const uint8_t **>(soundFrame->extended_data),
                                        soundFrame->nb_samples);
            // Cuts the buffer back to what was really made. With room for 1100 pairs and 1024
            // returned, 2048 values stay; a negative result adds nothing.
            sound.resize(at + size_t(got > 0 ? got : 0) * 2);
            // The limit is 44100 x 2 x 10 = 882,000 values. Both it and the buffer's size are
            // even, so the cut falls between pairs and left and right never swap.
            if (sound.size() > kSoundKeep)
                sound.erase(sound.begin(), sound.begin() + ptrdiff_t(sound.size() - kSoundKeep));
        }
    }

    // The next decoded picture into frame: 1, 0 at the end, -1 when the film breaks.
    int NextFrame() {
        for (;;) {
            // The decoder is asked before it is fed, because one packet can yield several
            // pictures, and pictures held back come out only after the flush.
            const int r = avcodec_receive_frame(video, frame);
            if (r >= 0)
                return 1;
            if (r == AVERROR_EOF)
                return 0;
            // EAGAIN means the decoder wants more input; other errors end the call.
            if (r != AVERROR(EAGAIN))
                return -1;
            if (drained)
                return 0;
            const int read = av_read_frame(format, packet);
            // A read error counts as the end too. The null packet tells the decoder to give out
            // the pictures it still holds, and the loop goes round to fetch them.
            if (read < 0) {
                drained = true;
                avcodec_send_packet(video, nullptr);
                continue;
            }
            if (packet->stream_index == videoStream) {
                // A packet the decoder refuses is skipped; a broken stream ends at the demuxer.
                avcodec_send_packet(video, packet);
            } else if (packet->stream_index == audioStream) {
                DecodeSound(packet);
            }
            // The packet is reused for the next read, so its data is released whichever stream it
            // belonged to.
            av_packet_unref(packet);
        }
    }
};

namespace ffmpeg {

// Goes from container to streams to decoders, and deletes the partly built film at the first step
// that fails. Missing or undecodable sound is no failure: audio just stays null.
Film *Film_Open(const char *path, std::string *error) {
    auto fail = [&](const char *why) -> Film * {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!path || !*path)
        return fail("no file name");
    MediaQuietLogs();
    Film *film = new Film;
    // A film is one plain file: no other protocol, and only containers that hold their
    // streams themselves (no playlists or scripts that name other files).
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFilmFormats, 0);
    // The explicit prefix keeps a name with a colon in it from being read as another protocol.
    const std::string url = std::string("file:") + path;
    const int opened = avformat_open_input(&film->format, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        delete film;
        return fail("the file does not open as a film");
    }
    // Some containers carry little in their header; this reads ahead to fill in the sizes and
    // codec parameters checked below.
    if (avformat_find_stream_info(film->format, nullptr) < 0) {
        delete film;
        return fail("the film's streams cannot be read");
    }
    film->videoStream = av_find_best_stream(film->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (film->videoStream < 0) {
        delete film;
        return fail("the film has no video");
    }
    const AVCodecParameters *par = film->format->streams[film->videoStream]->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > MaxFilmSide ||
        par->height > MaxFilmSide) {
        delete film;
        return fail("the film's size is 0 or too large");
    }
    film->video = OpenDecoder(film->format, film->videoStream);
    if (!film->video) {
        delete film;
        return fail("no decoder for the film's video");
    }
    film->audioStream = av_find_best_stream(film->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (film->audioStream >= 0)
        film->audio = OpenDecoder(film->format, film->audioStream);
    film->packet = av_packet_alloc();
    film->frame = av_frame_alloc();
    film->soundFrame = av_frame_alloc();
    if (!film->packet || !film->frame || !film->soundFrame) {
        delete film;
        return fail("out of memory");
    }
    return film;
}

void Film_Close(Film *film) { delete film; }

// The size comes from the video decoder, which Film_Open guarantees is there; a null film gives 0.
int Film_Width(const Film *film) { return film ? film->video->width : 0; }
int Film_Height(const Film *film) { return film ? film->video->height : 0; }

double Film_FrameRate(const Film *film) {
    if (!film)
        return 0.0;
    // The average rate is preferred, then the stream's base rate, then 25. Both parts must be
    // above 0, which also keeps av_q2d from dividing by 0.
    AVRational r = film->format->streams[film->videoStream]->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = film->format->streams[film->videoStream]->r_frame_rate;
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 25.0;
}

bool Film_HasSound(const Film *film) { return film && film->audio; }

int Film_NextPicture(Film *film, uint8_t *dst, int width, int height, int pitch, PixelKind kind,
                     double *seconds) {
    // Checked before decoding, so a bad destination costs no picture. A row of 320 pixels needs a
    // pitch of at least 640 bytes for R5G6B5 and 1280 for X8R8G8B8; negative pitches are refused.
    if (!film || !dst || width <= 0 || height <= 0 || width > MaxFilmSide || height > MaxFilmSide ||
        pitch < width * (kind == PixelKind::R5G6B5 ? 2 : 4))
        return -1;
    const int got = film->NextFrame();
    if (got <= 0)
        return got;
    AVFrame *f = film->frame;
    // The decoder may change the picture's size in the stream: the checks hold for every one.
    if (f->width <= 0 || f->height <= 0 || f->width > MaxFilmSide || f->height > MaxFilmSide)
        return -1;
    // The scaler is rebuilt only when the source or destination shape changes. A failed build
    // leaves it null, which makes the next call try again.
    if (!film->sws || film->swsSrcW != f->width || film->swsSrcH != f->height ||
        film->swsSrcFmt != f->format || film->swsDstW != width || film->swsDstH != height ||
        film->swsKind != kind) {
        sws_freeContext(film->sws);
        // 16-bit pictures are made from 32-bit ones by cutting each channel (the scaler would
        // round, and dither at some sizes).
        film->sws = MediaScaler(f->width, f->height, AVPixelFormat(f->format), width, height,
                                AV_PIX_FMT_BGR0);
        film->swsSrcW = f->width;
        film->swsSrcH = f->height;
        film->swsSrcFmt = f->format;
        film->swsDstW = width;
        film->swsDstH = height;
        film->swsKind = kind;
    }
    if (!film->sws)
        return -1;
    uint8_t *planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {pitch, 0, 0, 0};
    if (kind == PixelKind::R5G6B5) {
        // Rows here are packed at width x 4 bytes, whatever the caller's pitch; the loop below
        // steps by pitch only on the output side.
        film->wide.resize(size_t(width) * size_t(height) * 4);
        planes[0] = film->wide.data();
        strides[0] = width * 4;
    }
    // sws_scale returns the rows it wrote; fewer than height means an incomplete picture.
    if (sws_scale(film->sws, f->data, f->linesize, 0, f->height, planes, strides) != height)
        return -1;
    if (kind == PixelKind::R5G6B5)
        for (int y = 0; y < height; ++y) {
            const uint8_t *in = film->wide.data() + size_t(y) * size_t(width) * 4;
            uint8_t *out = dst + size_t(y) * size_t(pitch);
            for (int x = 0; x < width; ++x, in += 4, out += 2) {
                // The bytes lie as blue, green, red, unused. Red 255, green 128, blue 8 become 31,
                // 32 and 1, packed as 0xFC01.
                const uint16_t v = uint16_t((in[2] >> 3) << 11 | (in[1] >> 2) << 5 | (in[0] >> 3));
                // Copied as bytes because dst need not be aligned for 16-bit writes.
                std::memcpy(out, &v, 2);
            }
        }
    if (seconds) {
        // Stream ticks counted from the stream's start: 3600 ticks at a time base of 1/90000 give
        // 0.04 seconds. A picture with no timestamp reports 0.
        const int64_t ts = f->best_effort_timestamp;
        const AVRational tb = film->format->streams[film->videoStream]->time_base;
        const int64_t start = film->format->streams[film->videoStream]->start_time;
        *seconds = ts == AV_NOPTS_VALUE
                       ? 0.0
                       : double(ts - (start == AV_NOPTS_VALUE ? 0 : start)) * av_q2d(tb);
    }
    av_frame_unref(f);
    return 1;
}

bool Film_Rewind(Film *film) {
    if (!film)
        return false;
    // First seeks the video stream to time 0 or the key frame before it; if that fails, the whole
    // file to any position at or before 0. Only when both fail is the film left as it was.
    if (av_seek_frame(film->format, film->videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(film->format, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    // A flushed decoder answers end of file until it is reset, so without this no picture would
    // follow a rewind at the end. It also drops pictures from before the seek.
    avcodec_flush_buffers(film->video);
    if (film->audio)
        avcodec_flush_buffers(film->audio);
    film->drained = false;
    film->sound.clear();
    return true;
}

// The swap hands the samples over without a copy and leaves the film an empty buffer; a null film
// gives an empty vector.
std::vector<int16_t> Film_TakeSound(Film *film) {
    std::vector<int16_t> out;
    if (film)
        out.swap(film->sound);
    return out;
}

} // namespace ffmpeg

// ---- shared with the writer ----

void MediaQuietLogs() {
    // The language runs a local static's initialiser once, even when several threads arrive
    // together.
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

SwsContext *MediaScaler(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                        AVPixelFormat dstFmt) {
    SwsContext *sws = sws_alloc_context();
    if (!sws)
        return nullptr;
    // No dither, so runs repeat. Pictures in RGB get exact rounding: a raw film comes through
    // unchanged. Compressed (YUV) pictures are not exact anyway: the fast path.
    av_opt_set_int(sws, "srcw", srcW, 0);
    av_opt_set_int(sws, "srch", srcH, 0);
    av_opt_set_int(sws, "src_format", srcFmt, 0);
    av_opt_set_int(sws, "dstw", dstW, 0);
    av_opt_set_int(sws, "dsth", dstH, 0);
    av_opt_set_int(sws, "dst_format", dstFmt, 0);
    // Only the source format decides: the encoder's RGB to YUV scaling is exact as well. An
    // unknown format has no descriptor and takes the fast path.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(srcFmt);
    const bool rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    av_opt_set_int(sws, "sws_flags",
                   rgb ? SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BILINEAR, 0);
    av_opt_set(sws, "dither", "none", 0);
    av_opt_set_int(sws, "threads", 1, 0);
    // The options above must be set first, since this call builds the scaler from them.
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

} // namespace media
