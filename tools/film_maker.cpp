// film_maker: makes small test and sample films, a second of one solid colour after another.
//   film_maker [--codec mpeg4|raw] [--size WxH] [--fps N] [--tone HZ] OUT.avi RRGGBB...
// mpeg4 (the default) compresses with MPEG-4, raw stores uncompressed 24-bit frames; the size
// defaults to 320x240, the rate to 25 pictures a second and the sound to a 440 Hz sine tone
// (--tone 0: no sound).

#include "platform/media/media.h"
#include "tools/tool_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives back 2 so that main can write `return Usage(...)` for a bad command line; failures to open
// or write the film return 1 instead.
int Usage(const char *why) {
    std::fprintf(stderr,
                 "film_maker: %s\n"
                 "usage: film_maker [--codec mpeg4|raw] [--size WxH] [--fps N] [--tone HZ] "
                 "OUT.avi RRGGBB...\n",
                 why);
    return 2;
}

// Both checks are needed because strtoul alone would accept signs, leading spaces, an 0x prefix or
// trailing junk. FF8000 becomes 0xFF8000, red in bits 16 to 23, with the top byte zero; on failure
// *out is left unset.
bool Colour(const char *text, uint32_t *out) {
    if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6)
        return false;
    *out = uint32_t(std::strtoul(text, nullptr, 16));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    media::EncoderOptions o;
    int i = 1;
    // Options come in name and value pairs, hence the step of 2. The first argument without a
    // leading "--" ends the loop and is taken as the output file, so options must stand before it.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return Usage(("no value after " + opt).c_str());
        const char *value = argv[i + 1];
        if (opt == "--codec") {
            if (std::strcmp(value, "mpeg4") == 0)
                o.codec = media::Codec::Mpeg4;
            else if (std::strcmp(value, "raw") == 0)
                o.codec = media::Codec::Raw;
            else
                return Usage("the codec is mpeg4 or raw");
        } else if (opt == "--size") {
            // Splits at the first x: for 320x240 the width needs its own terminated copy "320",
            // while the height "240" already ends with the argument.
            const char *x = std::strchr(value, 'x');
            if (!x ||
                !toolargs::Number(std::string(value, x).c_str(), 1, media::MaxFilmSide, &o.width) ||
                !toolargs::Number(x + 1, 1, media::MaxFilmSide, &o.height))
                return Usage("the size is WxH, each 1 to 8192");
        } else if (opt == "--fps") {
            if (!toolargs::Number(value, 1, 1000, &o.rate))
                return Usage("the rate is 1 to 1000");
        } else if (opt == "--tone") {
            if (!toolargs::Number(value, 0, 11025, &o.toneHz))
                return Usage("the tone is 0 to 11025 Hz");
        } else {
            return Usage(("unknown option " + opt).c_str());
        }
    }
    // Checked only after the loop, since --codec and --size may come in either order.
    if (o.codec == media::Codec::Mpeg4 && (o.width % 2 || o.height % 2))
        return Usage("MPEG-4 films need an even width and height");
    if (argc - i < 2)
        return Usage("a file name and at least one colour are needed");
    const char *out = argv[i++];
    std::vector<uint32_t> colours;
    // Every colour is parsed before the encoder is opened, so a mistyped one ends the run before
    // any output starts.
    for (; i < argc; ++i) {
        uint32_t c;
        if (!Colour(argv[i], &c))
            return Usage((std::string("not a colour RRGGBB: ") + argv[i]).c_str());
        colours.push_back(c);
    }
    std::string error;
    media::Encoder *e = media::Encoder_Open(out, o, &error);
    if (!e) {
        std::fprintf(stderr, "film_maker: %s: %s\n", out, error.c_str());
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(o.width) * size_t(o.height));
    bool ok = true;
    for (uint32_t c : colours) {
        std::fill(pixels.begin(), pixels.end(), c);
        // One second per colour is o.rate pictures: three colours at 25 make 75. After a failed
        // write, ok stops this loop for the remaining colours too.
        for (int n = 0; n < o.rate && ok; ++n)
            ok = media::Encoder_Write(e, pixels.data());
    }
    // Encoder_Close stands on the left so that it runs even after a failed write; with ok first,
    // && would skip it.
    ok = media::Encoder_Close(e) && ok;
    if (!ok) {
        std::fprintf(stderr, "film_maker: %s could not be written\n", out);
        return 1;
    }
    return 0;
}
