// Plays arbitrary bytes as a film file into 16 and 32-bit pictures, with a rewind, for a
// bounded number of pictures.
#include "fuzz_file.h"
#include "platform/media/media.h"

#include <cstdio>
#include <string>
#include <vector>

// Binds the media module (a name that opens nothing still binds it) before the first input,
// so its code counts for coverage from the start.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    media::Film_Open("", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::ProcessFile file("media_film_fuzz", ".avi");
    const std::string &path = file.path;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    media::Film *film = media::Film_Open(path.c_str(), nullptr);
    // Pictures of any side up to the limit decode; the fuzzer keeps to small ones for speed.
    if (film && int64_t(media::Film_Width(film)) * media::Film_Height(film) <= 1 << 20) {
        std::vector<uint8_t> px(48 * 36 * 4 + 16);
        for (int i = 0; i < 8; ++i) {
            const media::PixelKind kind = i % 2 ? media::PixelKind::R5G6B5
                                                : media::PixelKind::X8R8G8B8;
            if (media::Film_NextPicture(film, px.data(), 48, 36, 48 * 4, kind, nullptr) <= 0)
                break;
        }
        media::Film_TakeSound(film);
        if (media::Film_Rewind(film))
            media::Film_NextPicture(film, px.data(), 48, 36, 48 * 4, media::PixelKind::X8R8G8B8,
                                    nullptr);
    }
    media::Film_Close(film);
    return 0;
}
