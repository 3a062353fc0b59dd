// pack_tool started on a 1-byte file, from the start of the process to its end: what a data
// build pays per file for the tool's start-up (its libraries, its static set-up). The aim is
// at most 3 ms on a free core. Started straight, with no shell in between.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

extern char **environ;

namespace {

// Seconds of one run of pack_tool with the arguments; < 0 when it failed.
double RunSeconds(const std::string &tool, const std::string &in, const std::string &out) {
    const char *argv[] = {tool.c_str(), "pack", in.c_str(), out.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1.0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PackToolOneByte(benchmark::State &state) {
    const std::string base = "/tmp/tool_pack_bench_" + std::to_string(getpid());
    const std::string in = base + ".bin", out = base + ".rfx";
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f || std::fputc('x', f) == EOF || std::fclose(f) != 0) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string tool = std::string(VESKAR_BIN_DIR) + "/pack_tool";
    for (auto _ : state) {
        const double s = RunSeconds(tool, in, out);
        if (s < 0) {
            state.SkipWithError("pack_tool failed");
            break;
        }
        state.SetIterationTime(s);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_PackToolOneByte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
