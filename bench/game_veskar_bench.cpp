// veskar on the sample place, headless: the time from the start of the process (spawned
// straight, with no shell in between) to its first presented frame (noted by a preloaded
// probe; the run closes after it), and whole runs of many
// frames, whose rate is the frames per second: standing, and driving (GAS held and the steering
// swung by scripted keys, each frame one tick of car physics). At least 500 frames a second
// driving is the aim on one core. Run from the build: it starts ../bin/veskar in ../data.
//
// The band threads: whole frames through the band queue at 1, 2 and 4 threads
// (VESKAR_RASTER_THREADS) on Track01 (driving) and Track02 (fill-bound; the intro skipped, the
// hero walking), where 4 threads aim at 2.5 and 3 times the frames of one on free cores (the
// ratio itself from runs taken in turns: BM_BandSpeedup); and
// the processor time of a run paced at its 70 frames a second, over its real time ("cpu", in
// cores, "sys" the system part), where the default threads aim at no more than one thread and
// system time under a tenth of it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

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

// Seconds of one veskar run that closes after the given frame, with the scripted keys, in the
// data folder (the build's by default) and with more settings (words "NAME=VALUE "); < 0 when
// it failed. cpu and sys, when given, get the processor and system seconds it used.
double RunSeconds(int frames, const std::string &keys = "", const std::string &data = "",
                  const std::string &settings = "VESKAR_TICK_PER_FRAME=1 ", double *cpu = nullptr,
                  double *sys = nullptr) {
    const std::string build = BuildDir();
    const std::string command =
        "cd '" + (data.empty() ? build + "/data" : data) + "' && VESKAR_HEADLESS=1 " + settings +
        "VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(frames) + " VESKAR_KEYS='" + keys + "' '" +
        build + "/bin/veskar' -w > /dev/null 2>&1";
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_CHILDREN, &after);
    if (status != 0)
        return -1.0;
    const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
    if (cpu)
        *cpu = user + system;
    if (sys)
        *sys = system;
    return std::chrono::duration<double>(end - start).count();
}

// The steady clock's time the probe noted at the first frame, in seconds; < 0 without one.
double FirstFrameAt(const std::string &file) {
    std::ifstream in(file);
    long long nanoseconds = -1;
    if (!(in >> nanoseconds))
        return -1.0;
    return double(nanoseconds) / 1e9;
}

// Seconds of one veskar run started straight, with no shell in between, in the build's data
// folder, with the settings ("NAME=VALUE") before this process's environment and its output
// thrown away; < 0 when it failed. started gets the steady clock's time, in seconds, at the
// spawn.
double SpawnSeconds(const std::vector<std::string> &settings, double *started) {
    const std::string build = BuildDir(), veskar = build + "/bin/veskar", data = build + "/data";
    std::vector<std::string> words(settings);
    for (char **e = environ; *e; ++e)
        words.emplace_back(*e);
    std::vector<char *> env;
    for (std::string &w : words)
        env.push_back(w.data());
    env.push_back(nullptr);
    const char *argv[] = {veskar.c_str(), "-w", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, data.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    *started = std::chrono::duration<double>(start.time_since_epoch()).count();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, veskar.c_str(), &actions, nullptr, const_cast<char **>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// From veskar's start (spawned straight, as a desktop or a launcher starts it) to the first
// frame shown, as a preloaded probe notes it; the whole run, closing included, is the run_ms
// counter.
void BM_StartToFirstFrame(benchmark::State &state) {
    const std::string note = "/tmp/veskar_bench_first_frame_" + std::to_string(getpid());
    const std::vector<std::string> settings = {"VESKAR_HEADLESS=1",
                                               "VESKAR_TICK_PER_FRAME=1",
                                               "VESKAR_CLOSE_AFTER_FRAME=1",
                                               "VESKAR_KEYS=",
                                               "LD_PRELOAD=" + BuildDir() +
                                                   "/bench/libveskar_first_frame_probe.so",
                                               "VESKAR_FIRST_FRAME_OUT=" + note};
    double runs = 0;
    for (auto _ : state) {
        std::remove(note.c_str());
        double start = 0.0;
        const double s = SpawnSeconds(settings, &start);
        const double shown = FirstFrameAt(note);
        if (s < 0 || shown < start) {
            state.SkipWithError(s < 0 ? "veskar failed" : "no first frame noted");
            break;
        }
        state.SetIterationTime(shown - start);
        runs += s;
    }
    std::remove(note.c_str());
    state.counters["run_ms"] = 1e3 * runs /
                               double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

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
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames - 1) * state.iterations(),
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

// A copy of the build's data folder that starts at Track02, made at the first use and removed
// with its temporary folder when the program ends (or at once when it cannot be made).
class Track02Copy {
public:
    Track02Copy() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/veskar_bench_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root_ = pattern;
        const std::string data = root_ + "/data";
        std::error_code failed;
        fs::copy(BuildDir() + "/data", data, fs::copy_options::recursive, failed);
        std::ifstream in(data + "/Config.gsc");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const size_t at = config.find("Track01");
        if (failed || at == std::string::npos) {
            Remove();
            return;
        }
        config.replace(at, 7, "Track02");
        std::ofstream(data + "/Config.gsc", std::ios::trunc) << config;
        data_ = data;
    }
    ~Track02Copy() { Remove(); }
    Track02Copy(const Track02Copy &) = delete;
    Track02Copy &operator=(const Track02Copy &) = delete;
    // The copy's data folder; empty when it could not be made.
    const std::string &Data() const { return data_; }

private:
    void Remove() {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
        root_.clear();
        data_.clear();
    }
    std::string root_, data_;
};

const std::string &Track02Data() {
    static const Track02Copy copy;
    return copy.Data();
}

// Place 1: Track01, driving; 2: Track02, Delete skipping the intro and Up walking from frame 10.
bool PlaceRun(int place, int frames, std::string *keys, std::string *data) {
    *keys = place == 1 ? DrivingKeys(frames) : "1:211+ 2:211- 10:200+";
    *data = place == 1 ? std::string() : Track02Data();
    return place == 1 || !data->empty();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0.0
           : v.size() % 2 ? v[v.size() / 2]
                          : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

std::string Threads(int threads) {
    return threads > 0 ? "VESKAR_RASTER_THREADS=" + std::to_string(threads) + " " : std::string();
}

// Frames after the first at the given threads: the difference of a long and a one-frame run.
void BM_BandFrames(benchmark::State &state) {
    const int place = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const int frames = 1501;
    std::string keys, data;
    if (!PlaceRun(place, frames, &keys, &data)) {
        state.SkipWithError("no Track02 data");
        return;
    }
    const std::string settings = "VESKAR_TICK_PER_FRAME=1 " + Threads(threads);
    double first = RunSeconds(1, keys, data, settings);
    for (auto _ : state) {
        double s = RunSeconds(frames, keys, data, settings);
        if (s < 0 || first < 0) {
            state.SkipWithError("veskar failed");
            return;
        }
        state.SetIterationTime(s > first ? s - first : 1e-9);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames - 1) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandFrames)
    ->ArgNames({"place", "threads"})
    ->ArgsProduct({{1, 2}, {1, 2, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Four threads against one, the runs taken in turns (a 1-thread run, then a 4-thread run, and
// so on): "speedup" is the median of the pairs' ratios of frames a second. On a host whose
// speed drifts from minute to minute, runs of one count all taken before the other's measure
// the drift as much as the threads.
void BM_BandSpeedup(benchmark::State &state) {
    const int place = static_cast<int>(state.range(0));
    const int frames = 1501;
    std::string keys, data;
    if (!PlaceRun(place, frames, &keys, &data)) {
        state.SkipWithError("no Track02 data");
        return;
    }
    const std::string one = "VESKAR_TICK_PER_FRAME=1 " + Threads(1),
                      four = "VESKAR_TICK_PER_FRAME=1 " + Threads(4);
    const double first1 = RunSeconds(1, keys, data, one), first4 = RunSeconds(1, keys, data, four);
    std::vector<double> ratios, fps1, fps4;
    for (auto _ : state) {
        const double s1 = RunSeconds(frames, keys, data, one),
                     s4 = RunSeconds(frames, keys, data, four);
        if (s1 < 0 || s4 < 0 || first1 < 0 || first4 < 0) {
            state.SkipWithError("veskar failed");
            return;
        }
        const double f1 = (frames - 1) / std::max(s1 - first1, 1e-9),
                     f4 = (frames - 1) / std::max(s4 - first4, 1e-9);
        fps1.push_back(f1);
        fps4.push_back(f4);
        ratios.push_back(f4 / f1);
        state.SetIterationTime(s1 + s4);
    }
    state.counters["speedup"] = Median(ratios);
    state.counters["fps1"] = Median(fps1);
    state.counters["fps4"] = Median(fps4);
}
BENCHMARK(BM_BandSpeedup)
    ->ArgNames({"place"})
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

// Five seconds of play paced at 70 frames a second, at one thread and at the default, the runs
// taken in turns (which goes first alternates): cpu1 and cpu0 are the processor time over the
// wall time of each (medians), "ratio" the median of the pairs' default-over-one ratios and
// "sys" the larger of the two system-time fractions. Runs minutes apart differ by a tenth on a
// host whose speed drifts; the pairs do not.
void BM_PacedCpu(benchmark::State &state) {
    const int place = static_cast<int>(state.range(0));
    const int frames = 351;
    std::string keys, data;
    if (!PlaceRun(place, frames, &keys, &data)) {
        state.SkipWithError("no Track02 data");
        return;
    }
    std::vector<double> one, byDefault, ratios;
    double sys[2] = {0.0, 0.0}, cpuSum[2] = {0.0, 0.0};
    for (auto _ : state) {
        double fraction[2] = {0.0, 0.0}, wall = 0.0;
        for (int k = 0; k < 2; ++k) {
            const int which = (one.size() % 2 == 0) ? k : 1 - k; // 0: one thread, 1: the default
            double c = 0.0, y = 0.0;
            const double s = RunSeconds(frames, keys, data, Threads(which == 0 ? 1 : 0), &c, &y);
            if (s <= 0) {
                state.SkipWithError("veskar failed");
                return;
            }
            fraction[which] = c / s;
            sys[which] += y;
            cpuSum[which] += c;
            wall += s;
        }
        state.SetIterationTime(wall);
        one.push_back(fraction[0]);
        byDefault.push_back(fraction[1]);
        ratios.push_back(fraction[0] > 0 ? fraction[1] / fraction[0] : 0.0);
    }
    state.counters["cpu1"] = Median(one);
    state.counters["cpu0"] = Median(byDefault);
    state.counters["ratio"] = Median(ratios);
    state.counters["sys"] = std::max(cpuSum[0] > 0 ? sys[0] / cpuSum[0] : 0.0,
                                     cpuSum[1] > 0 ? sys[1] / cpuSum[1] : 0.0);
}
BENCHMARK(BM_PacedCpu)
    ->ArgNames({"place"})
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
