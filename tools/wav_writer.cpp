// wav_writer: makes the sample data's looping sounds as 16-bit mono PCM WAV files.
//   wav_writer engine OUT.wav   a buzzing engine tone, whole periods, so the loop has no seam
//   wav_writer skid OUT.wav     a squeal over filtered noise that ends where it starts
//   wav_writer step OUT.wav     a footstep: a short thud of low noise that dies away
//   wav_writer chime HZ OUT.wav a fifth of a second of a tone of HZ dying away (the ring's
//                               interface sounds)
// Both run at 22000 Hz: the game plays the engine sample at that rate at its EngineSampleRpm:.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 22000;
constexpr double kPi = 3.14159265358979323846;

void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool WriteWav(const char *path, const std::vector<int16_t> &samples) {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok;
}

int16_t Clip(double v) {
    if (v > 1.0)
        v = 1.0;
    if (v < -1.0)
        v = -1.0;
    return int16_t(std::lround(v * 30000.0));
}

// 100 periods of 220 samples (100 Hz): a few odd and even harmonics and a firing pulse.
std::vector<int16_t> Engine() {
    const int period = 220, periods = 100;
    std::vector<int16_t> s;
    for (int i = 0; i < period * periods; ++i) {
        const double t = 2.0 * kPi * (i % period) / period;
        double v = 0.45 * std::sin(t) + 0.25 * std::sin(2 * t + 0.4) +
                   0.15 * std::sin(3 * t + 1.1) + 0.08 * std::sin(5 * t + 0.3);
        v += 0.25 * std::exp(-8.0 * (i % period) / period); // the firing stroke
        s.push_back(Clip(v * 0.8));
    }
    return s;
}

// Half a second: noise through a one-pole filter plus a wavering 1.1 kHz squeal; the first and
// last 200 samples fade into each other, so the loop has no click.
std::vector<int16_t> Skid() {
    const int n = kRate / 2, fade = 200;
    std::vector<double> v(n + fade);
    uint32_t state = 123456;
    double low = 0.0;
    for (int i = 0; i < n + fade; ++i) {
        state = state * 214013u + 2531011u;
        const double noise = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.3 * (noise - low);
        const double t = double(i) / kRate;
        const double squeal = std::sin(2 * kPi * (1100.0 * t + 3.0 * std::sin(2 * kPi * 6.0 * t)));
        v[i] = 0.5 * low + 0.35 * squeal;
    }
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i) {
        double x = v[i];
        if (i < fade) {
            const double a = double(i) / fade;
            x = a * v[i] + (1.0 - a) * v[n + i];
        }
        s[i] = Clip(x);
    }
    return s;
}

// A tenth of a second of low-passed noise under a falling envelope, with a 90 Hz thump.
std::vector<int16_t> Step() {
    const int n = kRate / 10;
    std::vector<int16_t> s(n);
    uint32_t state = 654321;
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        state = state * 214013u + 2531011u;
        const double noise = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.15 * (noise - low);
        const double t = double(i) / kRate;
        const double envelope = std::exp(-t * 40.0);
        s[i] = Clip(envelope * (0.9 * low + 0.5 * std::sin(2 * kPi * 90.0 * t)));
    }
    return s;
}

// A fifth of a second of a tone and its octave under a falling envelope.
std::vector<int16_t> Chime(double hz) {
    const int n = kRate / 5;
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double tone = 0.6 * std::sin(2 * kPi * hz * t) + 0.2 * std::sin(4 * kPi * hz * t);
        s[i] = Clip(std::exp(-t * 15.0) * tone);
    }
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "chime") == 0) {
        const double hz = atof(argv[2]);
        if (!(hz > 0.0 && hz < kRate / 2)) {
            fprintf(stderr, "wav_writer: no tone of %s Hz\n", argv[2]);
            return 2;
        }
        if (!WriteWav(argv[3], Chime(hz))) {
            fprintf(stderr, "wav_writer: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    const char *kind = argc == 3 ? argv[1] : "";
    if (strcmp(kind, "engine") != 0 && strcmp(kind, "skid") != 0 && strcmp(kind, "step") != 0) {
        fprintf(stderr, "usage: wav_writer engine|skid|step OUT.wav | chime HZ OUT.wav\n");
        return 2;
    }
    const std::vector<int16_t> samples = strcmp(kind, "engine") == 0 ? Engine()
                                         : strcmp(kind, "skid") == 0 ? Skid()
                                                                     : Step();
    if (!WriteWav(argv[2], samples)) {
        fprintf(stderr, "wav_writer: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
