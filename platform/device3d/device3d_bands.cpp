// The queue of band-parallel draws and its worker threads.

#include "platform/device3d/device3d_bands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace device3d {

namespace {

constexpr size_t JobCapacity = 1024;
constexpr int BandsPerThread = 2;
constexpr size_t VertexCapacity = size_t(1) << 16;
// A thread without work looks for more, first pausing, then giving its core to others
// between looks, and sleeps once nothing came for a while: the draws of a frame and the
// frames of a running game come closer together than that.
constexpr auto PauseTime = std::chrono::microseconds(50);
constexpr auto SleepAfter = std::chrono::milliseconds(2);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks until done() holds or it is time to sleep; true when it holds.
template <typename Done> bool SpinFor(Done done) {
    const auto start = std::chrono::steady_clock::now();
    bool yielding = false;
    for (int round = 1;; ++round) {
        if (done())
            return true;
        if (yielding) {
            std::this_thread::yield();
        } else {
            Pause();
        }
        if (round % 64 == 0 || yielding) {
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent > SleepAfter)
                return false;
            yielding = spent > PauseTime;
        }
    }
}

// Copies vertices past the caches: other threads read them, and writing lines that their
// caches hold would wait for each line to be taken back first.
void StreamCopy(raster::Vertex *to, const raster::Vertex *from, size_t count) {
#if defined(__SSE2__)
    static_assert(sizeof(raster::Vertex) == 32, "two 16-byte halves a vertex");
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        __m128i *d = reinterpret_cast<__m128i *>(to);
        const __m128i *s = reinterpret_cast<const __m128i *>(from);
        for (size_t i = 0; i < 2 * count; ++i)
            _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
        return;
    }
#endif
    std::memcpy(to, from, sizeof(raster::Vertex) * count);
}

} // namespace

int RasterThreadsSetting() {
    static const int threads = [] {
        if (const char *v = std::getenv("VESKAR_RASTER_THREADS")) {
            char *end = nullptr;
            long n = std::strtol(v, &end, 10);
            if (end != v && *end == '\0' && n >= 1)
                return int(std::min(n, 64L));
        }
        // A frame's own work on the game thread leaves little for more than four, and on a
        // busy machine more threads than free cores make every band wait for the slowest.
        unsigned hw = std::thread::hardware_concurrency();
        return int(std::min(std::max(hw, 1u), 4u));
    }();
    return threads;
}

BandQueue::BandQueue(int threads)
    : threads_(std::max(threads, 2)), bands_(BandsPerThread * threads_), jobs_(JobCapacity), vertices_(VertexCapacity) {
    band_.reset(new Band[size_t(bands_)]);
    for (int i = 0; i < threads_; ++i)
        workers_.emplace_back(&BandQueue::Run, this, i);
}

BandQueue::~BandQueue() {
    WaitAll();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_.store(true, std::memory_order_seq_cst);
    }
    wake_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

BandQueue::Job &BandQueue::Next(const raster::Target &target, size_t vertices) {
    const uint64_t base = base_.load(std::memory_order_relaxed);
    if (queued_ - base >= jobs_.size() || used_ + vertices > vertices_.size()) {
        // Full: once the bands are idle, the queue starts again at its beginning.
        WaitAll();
        base_.store(queued_, std::memory_order_relaxed);
        used_ = 0;
        if (vertices > vertices_.size())
            vertices_.resize(std::max(vertices, 2 * vertices_.size()));
    }
    Job &job = jobs_[queued_ - base_.load(std::memory_order_relaxed)];
    job.target = target;
    raster::Target &t = job.target;
    if (t.clipX0 == 0 && t.clipY0 == 0 && t.clipX1 == 0 && t.clipY1 == 0)
        t.clipX1 = t.width, t.clipY1 = t.height;
    return job;
}

void BandQueue::Draw(const raster::State &state, const raster::Target &target, const raster::Vertex *vertices,
                     int count) {
    if (!vertices || count < 3)
        return;
    Job &job = Next(target, size_t(count));
    job.clear = false;
    job.state = state;
    job.textured = state.texture != nullptr;
    if (job.textured)
        job.texture = *state.texture;
    job.first = used_;
    job.count = count;
    StreamCopy(&vertices_[used_], vertices, size_t(count));
    used_ += size_t(count);
    Publish();
}

void BandQueue::Clear(const raster::Target &target, int x0, int y0, int x1, int y1, bool colour, uint32_t argb,
                      bool depth, float z) {
    Job &job = Next(target, 0);
    job.clear = true;
    job.x0 = x0, job.y0 = y0, job.x1 = x1, job.y1 = y1;
    job.colour = colour;
    job.argb = argb;
    job.depth = depth;
    job.z = z;
    Publish();
}

void BandQueue::Publish() {
#if defined(__SSE2__)
    _mm_sfence(); // the streamed vertices before the jobs count
#endif
    ++queued_;
    published_.store(queued_, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        // Taking the lock waits for a worker between counting itself asleep and sleeping.
        { std::lock_guard<std::mutex> hold(mutex_); }
        wake_.notify_all();
    }
}

bool BandQueue::Idle() const {
    const uint64_t published = published_.load(std::memory_order_seq_cst);
    for (int i = 0; i < bands_; ++i)
        if (band_[i].done.load(std::memory_order_seq_cst) < published)
            return false;
    return true;
}

bool BandQueue::Claimable() const {
    const uint64_t published = published_.load(std::memory_order_seq_cst);
    for (int i = 0; i < bands_; ++i)
        if (band_[i].done.load(std::memory_order_seq_cst) < published && !band_[i].busy.load(std::memory_order_seq_cst))
            return true;
    return false;
}

bool BandQueue::Help(int first) {
    bool took = false;
    for (int k = 0; k < bands_; ++k) {
        const int index = (first + k) % bands_;
        Band &b = band_[index];
        uint64_t published = published_.load(std::memory_order_acquire);
        if (b.done.load(std::memory_order_acquire) >= published || b.busy.load(std::memory_order_relaxed) ||
            b.busy.exchange(true, std::memory_order_acquire))
            continue;
        for (uint64_t d = b.done.load(std::memory_order_relaxed); d < published;
             published = published_.load(std::memory_order_acquire)) {
            Replay(jobs_[d - base_.load(std::memory_order_relaxed)], index);
            b.done.store(++d, std::memory_order_seq_cst);
        }
        b.busy.store(false, std::memory_order_seq_cst);
        took = true;
        if (waiting_.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> hold(mutex_);
            idle_.notify_all();
        }
    }
    return took;
}

void BandQueue::WaitAll() {
    if (done_ == queued_)
        return;
    // Draw bands here too; sleep only when the rest are taken and slow to finish.
    for (;;) {
        if (Help(0))
            continue;
        if (SpinFor([this] { return Idle() || Claimable(); })) {
            if (Idle())
                break;
            continue;
        }
        std::unique_lock<std::mutex> hold(mutex_);
        waiting_.store(true, std::memory_order_seq_cst);
        while (!Idle() && !Claimable())
            idle_.wait(hold);
        waiting_.store(false, std::memory_order_seq_cst);
        if (Idle())
            break;
    }
    for (int i = 0; i < bands_; ++i) {
        triangles_ += band_[i].triangles;
        pixels_ += band_[i].pixels;
        band_[i].triangles = band_[i].pixels = 0;
    }
    done_ = queued_;
}

void BandQueue::Finish(uint64_t *triangles, uint64_t *pixels) {
    WaitAll();
    base_.store(queued_, std::memory_order_relaxed);
    used_ = 0;
    *triangles += triangles_;
    *pixels += pixels_;
    triangles_ = pixels_ = 0;
}

void BandQueue::Run(int index) {
    const int home = index * bands_ / threads_;
    for (;;) {
        if (Help(home))
            continue;
        if (stop_.load(std::memory_order_acquire))
            return;
        if (SpinFor([this] { return Claimable() || stop_.load(std::memory_order_acquire); }))
            continue;
        std::unique_lock<std::mutex> hold(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        while (!Claimable() && !stop_.load(std::memory_order_seq_cst))
            wake_.wait(hold);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
}

// A job cut to one band. A draw takes only the triangles that may have pixels in the band's
// rows (with a row to spare for rounding): those with all three vertices in front of the eye
// keep to their corners' rows, clipped or not; others go to every band. The band holding the
// clip rectangle's top row counts the triangles.
void BandQueue::Replay(const Job &job, int index) {
    raster::Target t = job.target;
    const int h = t.height;
    const int b0 = int(int64_t(h) * index / bands_), b1 = int(int64_t(h) * (index + 1) / bands_);
    const int top = std::max(t.clipY0, 0), bottom = std::min(t.clipY1, h);
    t.clipY0 = std::max(top, b0);
    t.clipY1 = std::min(bottom, b1);
    if (t.clipY0 >= t.clipY1)
        return;
    if (job.clear) {
        raster::Clear(t, job.x0, job.y0, job.x1, job.y1, job.colour, job.argb, job.depth, job.z);
        return;
    }
    Band &band = band_[index];
    if (top >= b0 && top < b1 && t.pixels && t.width > 0 && std::max(t.clipX0, 0) < std::min(t.clipX1, t.width))
        band.triangles += uint64_t(job.count / 3);
    const float low = float(t.clipY0) - 1.0f, high = float(t.clipY1) + 1.0f;
    const raster::Vertex *v = &vertices_[job.first];
    band.picked.clear();
    for (int i = 0; i + 3 <= job.count; i += 3, v += 3) {
        if (v[0].rhw > 0.0f && v[1].rhw > 0.0f && v[2].rhw > 0.0f) {
            const float lo = std::min(std::min(v[0].y, v[1].y), v[2].y);
            const float hi = std::max(std::max(v[0].y, v[1].y), v[2].y);
            if (hi < low || lo > high)
                continue;
        }
        band.picked.insert(band.picked.end(), v, v + 3);
    }
    if (band.picked.empty())
        return;
    raster::State s = job.state;
    s.texture = job.textured ? &job.texture : nullptr;
    raster::Stats stats;
    raster::DrawTriangles(s, t, band.picked.data(), int(band.picked.size()), &stats);
    band.pixels += stats.pixels;
}

} // namespace device3d
