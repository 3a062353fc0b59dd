#pragma once
// A mono 16-bit PCM WAV file of a sine, written field by field in little-endian order, for the
// tests and benchmarks that need a sound file without libsndfile.

#include <cmath>
#include <cstdint>
#include <string>

namespace wavtest {

inline void Put16(std::string &s, uint32_t v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

inline void Put32(std::string &s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// seconds of a sine of hz at amplitude, sampled at rate.
inline std::string SineWav(int rate, double hz, double seconds, double amplitude = 16000) {
    int frames = (int)(rate * seconds);
    std::string s = "RIFF";
    Put32(s, 36 + (uint32_t)frames * 2);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1); // PCM
    Put16(s, 1); // mono
    Put32(s, (uint32_t)rate);
    Put32(s, (uint32_t)rate * 2);
    Put16(s, 2);
    Put16(s, 16);
    s += "data";
    Put32(s, (uint32_t)frames * 2);
    for (int i = 0; i < frames; i++)
        Put16(s, (uint16_t)(int16_t)(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

} // namespace wavtest
