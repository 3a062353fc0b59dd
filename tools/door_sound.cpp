// door_sound: makes the sample data's door sound, an MPEG Layer III file written by libsndfile.
//   door_sound OUT.mp3   a second of a door: the latch's click, the hinge's creak, the thud
// Mono at 22050 Hz.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> Door() {
    std::vector<float> s(kRate);
    uint32_t state = 246810;
    double low = 0.0;
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        state = state * 214013u + 2531011u;
        const double noise = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.2 * (noise - low);
        // The latch: a short click at the start.
        double v = t < 0.02 ? 0.8 * noise * (1.0 - t / 0.02) : 0.0;
        // The hinge: a wavering tone that rises as the door swings (0.05 to 0.7 s).
        if (t > 0.05 && t < 0.7) {
            const double u = (t - 0.05) / 0.65;
            const double pitch = 300.0 + 250.0 * u + 30.0 * std::sin(2 * kPi * 9.0 * t);
            v += 0.3 * std::sin(2 * kPi * pitch * t) * std::sin(kPi * u);
        }
        // The thud as it stops.
        if (t > 0.7)
            v += std::exp(-(t - 0.7) * 25.0) * (0.6 * low + 0.4 * std::sin(2 * kPi * 70.0 * t));
        s[i] = float(std::fmax(-1.0, std::fmin(1.0, v)));
    }
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: door_sound OUT.mp3\n");
        return 2;
    }
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *f = sf_open(argv[1], SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "door_sound: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const std::vector<float> samples = Door();
    const sf_count_t written = sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    const bool ok = sf_close(f) == 0 && written == sf_count_t(samples.size());
    if (!ok) {
        std::fprintf(stderr, "door_sound: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
