#pragma once
// Band-parallel drawing behind the 3D device: draws and clears are queued with a copy of
// everything they read (vertices, states, the texture's description, the target) and replayed
// by a few worker threads, each owning a fixed band of the target's rows. Every worker replays
// every job in the order queued, cut to its band, so each pixel sees the same operations in the
// same order as with one thread and the pictures are bit-identical.
//
// One thread queues and waits at a time (the device serialises them). Texels and target memory
// are the caller's: they must stay as they are until Finish returns.

#include "platform/raster/raster.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace device3d {

// The number of drawing threads a device takes: VESKAR_RASTER_THREADS (1 draws on the calling
// thread alone, up to 64), else the machine's hardware threads, at most 4.
int RasterThreadsSetting();

class BandQueue {
public:
    // threads of at least 2; they start here and end in the destructor, which finishes the
    // queued work first.
    explicit BandQueue(int threads);
    ~BandQueue();
    BandQueue(const BandQueue &) = delete;
    BandQueue &operator=(const BandQueue &) = delete;

    int Threads() const { return threads_; }
    // Queues count / 3 triangles, as raster::DrawTriangles would draw them now.
    void Draw(const raster::State &state, const raster::Target &target, const raster::Vertex *vertices,
              int count);
    // Queues a clear, as raster::Clear would do it now.
    void Clear(const raster::Target &target, int x0, int y0, int x1, int y1, bool colour, uint32_t argb,
               bool depth, float z);
    // Waits until every queued job is done, drawing bands itself meanwhile, and adds what they
    // counted (as raster::Stats of one thread: triangles given, pixels written) since the
    // last call.
    void Finish(uint64_t *triangles, uint64_t *pixels);

private:
    struct Job {
        bool clear = false;
        raster::State state;
        raster::Texture texture; // state.texture points here when set
        bool textured = false;
        raster::Target target;
        size_t first = 0; // vertices
        int count = 0;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool colour = false, depth = false;
        uint32_t argb = 0;
        float z = 0.0f;
    };
    // Rows [h x index / bands, h x (index + 1) / bands) of every target h rows high. One
    // thread at a time replays a band's jobs, in order; any thread may take a free band.
    struct alignas(64) Band {
        std::atomic<bool> busy{false};
        std::atomic<uint64_t> done{0}; // jobs replayed, counted from the first ever
        uint64_t triangles = 0, pixels = 0;
        std::vector<raster::Vertex> picked; // the triangles of a job that may reach the band
    };

    Job &Next(const raster::Target &target, size_t vertices);
    void Publish();
    bool Idle() const;      // every band has replayed every published job
    bool Claimable() const; // a free band has jobs to replay
    bool Help(int first);   // replays the jobs of free bands; true when it took one
    void WaitAll();
    void Run(int index);
    void Replay(const Job &job, int index);

    const int threads_, bands_;
    std::vector<Job> jobs_;              // jobs base_ .. base_ + size, written before they are published
    std::vector<raster::Vertex> vertices_; // vertices of the queued draws
    size_t used_ = 0;                    // vertices taken
    uint64_t queued_ = 0, done_ = 0;     // jobs queued and known finished, by the queueing thread
    uint64_t triangles_ = 0, pixels_ = 0; // counted by finished jobs not yet handed out
    std::atomic<uint64_t> base_{0};      // sequence number of jobs_[0]
    std::atomic<uint64_t> published_{0}; // jobs the bands may replay
    std::unique_ptr<Band[]> band_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::atomic<int> sleepers_{0};
    std::atomic<bool> waiting_{false}, stop_{false};
};

} // namespace device3d
