/*
 * Common groundwork for the test programs: a scratch folder to work in, whole-file reads and
 * writes, deliberate damage to byte strings, a copy of the sample data and free UDP ports. A
 * static object sets headless defaults in the environment during start-up, and programs a test
 * starts inherit them. TempDir moves the whole process into its folder, so relative paths depend
 * on which TempDir is alive, and nested ones must end in reverse order. fatalCount and fatalText
 * are process-wide too, and nothing here resets them between tests.
 */
#include "test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Tests never need a display or a sound card.
struct HeadlessByDefault {
    HeadlessByDefault() {
        // The final 0 keeps a value that is already set, so a run can still choose another driver
        // from outside.
        setenv("VESKAR_HEADLESS", "1", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} headlessByDefault;

} // namespace

namespace test {

TempDir::TempDir() {
    char buf[4096];
    if (getcwd(buf, sizeof buf))
        previous_ = buf;
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/veskar-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable string of its own.
    std::string b = tmpl;
    if (mkdtemp(b.data()))
        path_ = b;
    // An empty path_ marks failure, and the destructor then removes nothing.
    if (!path_.empty() && chdir(path_.c_str()) != 0)
        path_.clear();
}

TempDir::~TempDir() {
    // Leave the folder before deleting it; if the way back fails, it stays on disk.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        return;
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string FlipBit(std::string bytes, size_t at, int bit) {
    // at must be below bytes.size(), as the index is unchecked. Bit 0 is the lowest: 0x41 with bit
    // 1 flipped becomes 0x43.
    bytes[at] = char(bytes[at] ^ (1 << bit));
    return bytes;
}

std::string WithU32(std::string bytes, size_t at, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. All four bytes must already exist,
    // since the string does not grow.
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (8 * i));
    return bytes;
}

std::string SdlLeakEnv(const TempDir &dir) {
    WriteFile(dir.File("lsan.supp"), "leak:libdbus-1.so\n");
    return "LSAN_OPTIONS=suppressions='" + dir.File("lsan.supp") + "'";
}

bool CopyDataStartingAt(const TempDir &dir, const std::string &place) {
    namespace fs = std::filesystem;
    // Without an error_code argument a failed copy throws, so false is left to mean the missing
    // start line.
    fs::copy(SourceDir() + "/data", dir.File("data"), fs::copy_options::recursive);
    fs::create_directories(dir.File("frames"));
    const std::string configFile = dir.File("data/Config.gsc");
    std::string config = ReadFile(configFile);
    const std::string start = "StartMainplace: Track01";
    const size_t at = config.find(start);
    if (at == std::string::npos)
        return false;
    config.replace(at, start.size(), "StartMainplace: " + place);
    WriteFile(configFile, config);
    return true;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

int fatalCount = 0;
std::string fatalText;

// The 0 in the attribute says the arguments come as a va_list, so the compiler checks just the
// format string.
__attribute__((format(printf, 1, 0))) int CountFatal(const char *format, va_list args) {
    char text[512];
    // Longer messages are cut to 511 characters and the closing zero.
    vsnprintf(text, sizeof text, format, args);
    fatalText = text;
    return ++fatalCount, 0;
}

std::string SourceDir() { return VESKAR_SOURCE_DIR; }

bool UdpFree(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // Binding is the probe: it fails while another socket holds the port. Closing releases it
    // again, so the answer holds for this moment and reserves nothing.
    const bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

uint16_t FreeUdpPort() {
    // From a block of ports of this process's own (by its number), below the kernel's
    // ephemeral range: test processes running side by side, and the ports the kernel hands
    // out to connections, then seldom take one another's between the look and the use.
    constexpr int First = 20000, Blocks = 400, PerBlock = 25;
    // Counts on across calls, so two calls in a row start at different ports even if the first is
    // not bound yet.
    static std::atomic<int> next{0};
    const int block = int(getpid() % Blocks);
    for (int tries = 0; tries < PerBlock; ++tries) {
        // Process 1234 gets block 34, ports 20850 to 20874; the last block ends at 29999.
        const uint16_t port = uint16_t(First + block * PerBlock + next++ % PerBlock);
        if (UdpFree(port))
            return port;
    }
    // The whole block is taken: binding to port 0 lets the kernel pick one, and getsockname reads
    // back which.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

std::string BinDir() { return VESKAR_BIN_DIR; }

} // namespace test
