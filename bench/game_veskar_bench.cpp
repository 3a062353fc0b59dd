// veskar on the sample place, headless: the time from the start of the process to its first
// presented frame (the run closes after it), and whole runs of many frames, whose rate is the
// frames per second: standing, and driving (GAS held and the steering swung by scripted keys,
// each frame one tick of car physics). At least 500 frames a second driving is the aim on one
// core. Run from the build: it starts ../bin/veskar in ../data.

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string BuildDir() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    self[n] = 0;
    std::string path(self);
    path = path.substr(0, path.find_last_of('/')); // bench/
    return path.substr(0, path.find_last_of('/'));
}

// Seconds of one veskar run that closes after the given frame, with the scripted keys; < 0
// when it failed.
double RunSeconds(int frames, const std::string &keys = "") {
    const std::string build = BuildDir();
    const std::string command = "cd '" + build + "/data' && VESKAR_HEADLESS=1 " +
                                "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" +
                                std::to_string(frames) + " VESKAR_KEYS='" + keys + "' '" +
                                build + "/bin/veskar' -w > /dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (status != 0)
        return -1.0;
    return std::chrono::duration<double>(end - start).count();
}

void BM_StartToFirstFrame(benchmark::State &state) {
    for (auto _ : state) {
        double s = RunSeconds(1);
        if (s < 0) {
            state.SkipWithError("veskar failed");
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// GAS (Up, DirectInput 200) from the first frame; the steering (comma and full stop, 51 and
// 52) swung left and right every 100 frames.
std::string DrivingKeys(int frames) {
    std::string keys = "0:200+";
    for (int f = 100; f < frames; f += 200)
        keys += " " + std::to_string(f) + ":51+ " + std::to_string(f + 100) + ":51- " +
                std::to_string(f + 100) + ":52+ " + std::to_string(f + 200) + ":52-";
    return keys;
}

// The frames after the first: the difference of a long and a one-frame run.
void SampleFrames(benchmark::State &state, bool driving) {
    const int frames = static_cast<int>(state.range(0));
    const std::string keys = driving ? DrivingKeys(frames) : "";
    double first = RunSeconds(1, keys);
    for (auto _ : state) {
        double s = RunSeconds(frames, keys);
        if (s < 0 || first < 0) {
            state.SkipWithError("veskar failed");
            return;
        }
        state.SetIterationTime(s > first ? s - first : 1e-9);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames - 1) * state.iterations(),
                           benchmark::Counter::kIsRate);
}
void BM_SamplePlaceFrames(benchmark::State &state) { SampleFrames(state, false); }
BENCHMARK(BM_SamplePlaceFrames)
    ->Arg(701)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_DrivingFrames(benchmark::State &state) { SampleFrames(state, true); }
BENCHMARK(BM_DrivingFrames)
    ->Arg(701)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
