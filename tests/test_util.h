#pragma once
// Helpers shared by the tests.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

// Makes a fresh folder under the system temp folder, changes into it, and on destruction
// changes back and removes it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &Path() const { return path_; }
    // Path of a file inside the folder.
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previous_;
};

// Whole file as a string; empty when it does not open.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
// The bytes with bit `bit` of byte `at` flipped, or with the 32-bit little-endian word at
// `at` set to v: damage of the kind a disk or a copy does.
std::string FlipBit(std::string bytes, size_t at, int bit);
std::string WithU32(std::string bytes, size_t at, uint32_t v);

// An environment word for a program that starts SDL video: SDL leaves a block of the
// system's D-Bus library behind at exit, which the sanitizer build's leak checker is told
// about through a suppression file written into dir.
std::string SdlLeakEnv(const TempDir &dir);

// Copies the source tree's data folder to dir/data, makes dir/frames, and has the copy's
// Config.gsc start at place instead of Track01. False when Config.gsc names no Track01 start
// (the copy is then left as it is).
bool CopyDataStartingAt(const TempDir &dir, const std::string &place);

// A fatal-error handler (for osi_ErrorHandler) that counts its calls in fatalCount and keeps
// the last message in fatalText; it returns 0, so the caller goes on.
extern int fatalCount;
extern std::string fatalText;
int CountFatal(const char *format, va_list args);

// The source tree and the folder of the built programs (set by the test runner).
std::string SourceDir();
std::string BinDir();

// A UDP port on 127.0.0.1 that nobody holds right now, from a block of ports of this process's
// own below the ephemeral range, so that tests running side by side do not race for it.
uint16_t FreeUdpPort();
// True when the UDP port on 127.0.0.1 can be taken (nobody holds it).
bool UdpFree(uint16_t port);

// A small repeatable random sequence for generated test cases.
struct Random {
    uint32_t seed;
    uint32_t Next() {
        seed = seed * 1664525u + 1013904223u;
        return seed ^ (seed >> 15);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    float Range(float lo, float hi) {
        return lo + (hi - lo) * float(Next() & 0xFFFFFF) / 16777215.0f;
    }
};

} // namespace test
