#pragma once
// Band-parallel drawing behind the 3D device: draws and clears are queued with a copy of
// everything they read (vertices, states, the texture's description, the target) and replayed
// by a few worker threads, each owning a fixed band of the target's rows. Every worker replays
// every job in the order queued, cut to its band, so each pixel sees the same operations in the
// same order as with one thread and the pictures are bit-identical.
//
// One thread queues and waits at a time (the device serialises them). Texels and target memory
// are the caller's: they must stay as they are until Finish returns. Jobs reach the workers a
// few at a time (a copy, a large draw and any wait hand them over at once). Threads without
// work sleep on the queue's condition until jobs are handed over; none spins while the queue
// is idle.

#include "platform/raster/raster.h"
#include "platform/surface/surface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace device3d {

// The number of drawing threads a device takes: VESKAR_RASTER_THREADS (1 draws on the calling
// thread alone, up to 64), else the processors the process may run on, at most 4.
int RasterThreadsSetting();
// True when VESKAR_RASTER_THREADS names the count, false when the default is taken.
bool RasterThreadsAsked();
// The rule behind it: setting (the variable's text, or null when unset) and the processors of
// the affinity mask.
int RasterThreadsFor(const char *setting, int processors);

class BandQueue {
public:
    // threads of at least 2; they start here and end in the destructor, which finishes the
    // queued work first.
    explicit BandQueue(int threads);
    ~BandQueue();
    BandQueue(const BandQueue &) = delete;
    BandQueue &operator=(const BandQueue &) = delete;

    // Frames (each ended by a copy of the target) drawn at most while the next is queued.
    static constexpr int FramesDrawn = 4;

    int Threads() const { return threads_; }
    // Queues count / 3 triangles, as raster::DrawTriangles would draw them now.
    void Draw(const raster::State &state, const raster::Target &target,
              const raster::Vertex *vertices, int count);
    // Queues a clear, as raster::Clear would do it now.
    void Clear(const raster::Target &target, int x0, int y0, int x1, int y1, bool colour,
               uint32_t argb, bool depth, float z);
    // Queues a copy of the target's rows (all of them, whatever its clip rectangle) onto
    // memory of the same size and format with the given pitch.
    void Copy(const raster::Target &target, uint8_t *to, int pitch);
    // Queues runs (inside the target, whatever its clip rectangle) to paint onto it.
    void Paint(const raster::Target &target, const surface::PixelRun *runs, size_t count);
    // Waits until every queued job is done, drawing bands itself meanwhile, and adds what they
    // counted (as raster::Stats of one thread: triangles given, pixels written) since the
    // last call.
    void Finish(uint64_t *triangles, uint64_t *pixels);
    // Set-up lists the queue holds, in jobs and spare: bounded by the work in flight.
    // Queueing thread.
    size_t SetUpLists() const { return listsMade_; }

private:
    enum Kind : uint8_t { DRAW, CLEAR, COPY, PAINT };
    // On lines of its own: the bands write a job's claim and counts while the next is written.
    struct alignas(64) Job {
        Kind kind = DRAW;
        uint8_t *copyTo = nullptr;
        int copyPitch = 0;
        raster::State state;
        raster::Texture texture; // state.texture points here when set
        bool textured = false;
        raster::Target target;
        size_t first = 0; // vertices, or runs of a paint
        int count = 0;
        uint64_t vertexFirst = 0, runFirst = 0; // in the rings, counted from the first ever
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;     // a clear's rectangle; the rows a paint touches
        bool colour = false, depth = false;
        uint32_t argb = 0;
        float z = 0.0f;
        // A draw is set up in pieces, by any threads, before bands fill it. Threads looking for
        // pieces read a slot's claim word alone: its job's number (low 32 bits), pieces taken
        // and pieces in all (16 bits each), so a slot being filled with a later job is never
        // mistaken for the one they look for.
        int pieces = 0, pieceTriangles = 0;
        // One a piece, lent by the queue's spare lists from queueing until the job is done.
        std::vector<std::unique_ptr<raster::SetUpList>> lists;
        std::atomic<uint64_t> claim{0};
        std::atomic<int> ready{0};                       // pieces set up
        std::atomic<uint64_t> triangles{0};              // counted by their set-up
        std::unique_ptr<std::atomic<bool>[]> pieceReady; // each piece of lists set up
        size_t readySize = 0;                            // of pieceReady
    };
    // Rows [rows_[index], rows_[index + 1]) of the target. One thread at a time replays a
    // band's jobs, in order; any thread may take a free band.
    struct alignas(64) Band {
        std::atomic<bool> busy{false};
        std::atomic<uint64_t> done{0}; // jobs replayed, counted from the first ever
        uint64_t pixels = 0;
        int64_t nanoseconds = 0;  // spent replaying since the bands were last laid out
        raster::SetUpList redone; // a piece set up again, by the thread replaying the band
    };

    static constexpr size_t JobSlots = 1024; // a power of two
    Job &Slot(uint64_t number) { return jobs_[number & (JobSlots - 1)]; }
    const Job &Slot(uint64_t number) const { return jobs_[number & (JobSlots - 1)]; }
    Job &Next(const raster::Target &target, size_t vertices, size_t runs);
    template <typename FirstOf>
    uint64_t Room(uint64_t head, size_t count, size_t capacity, FirstOf firstOf);
    // Counts the job at the head as queued; the bands see it once it is handed over.
    void Publish(int pieces, bool now);
    void HandOver();              // every queued job to the bands
    void WakeOne();               // a sleeping worker, if any
    void LendLists(Job &job);     // a list a piece, from the spare ones; queueing thread
    void TakeBackLists(Job &job); // once the job is done; queueing thread
    uint64_t
    Completed(); // jobs every band has replayed and whose pieces are set up; queueing thread
    const raster::SetUpList *PieceFor(Job &job, uint64_t number, int piece,
                                      raster::SetUpList *spare);
    uint64_t SetUpStart(uint64_t published) const; // the first job that may have pieces to set up
    // A piece to set up, or a free band with jobs to replay, among the jobs before limit.
    bool Claimable(uint64_t limit) const;
    // Sets up pieces and replays the jobs of free bands, those before limit; true when it did.
    bool Help(int first, uint64_t limit);
    // Sets up a piece of a published draw before limit; false when none is left.
    bool SetUpNext(uint64_t limit = UINT64_MAX);
    bool SetUpPiece(Job &job, uint64_t number); // sets up job number's next piece; false when none
    void WaitFor(uint64_t jobs);                // until the first jobs are done
    // Job number finished was replayed by a band, or had its last piece set up.
    void WakeWaiter(uint64_t finished, bool setUp);
    void WaitAll();
    void Run(int index);
    void Replay(Job &job, uint64_t number, int index);
    // Lays the bands out again, all idle: evenly over height rows, or with the time each took
    // since the last layout spread over its rows, so that each takes about the same next time.
    void LayOut(int height, bool even);

    const int threads_, bands_;
    // Rings: job n in slot n % size, written before it is published and kept until every band
    // has replayed it; the vertices of draws and runs of paints likewise.
    std::vector<Job> jobs_;
    std::vector<raster::Vertex> vertices_;
    std::vector<surface::PixelRun> runs_;
    uint64_t vertexHead_ = 0, runHead_ = 0; // items taken, counted from the first ever
    uint64_t queued_ = 0, done_ = 0; // jobs queued and known finished, by the queueing thread
    uint64_t handed_ = 0, handedPieces_ = 0; // jobs handed over; pieces queued since
    uint64_t seen_ = 0;                      // jobs the queueing thread last saw done
    uint64_t settled_ = 0;                   // jobs done with every piece set up
    uint64_t laidOut_ = 0;                   // jobs queued when the bands were last laid out
    uint64_t copyEnds_[FramesDrawn] =
        {};               // jobs up to each of the last copies, by copies_ % FramesDrawn
    uint64_t copies_ = 0; // copies queued
    uint64_t triangles_ = 0, pixels_ = 0; // counted by finished jobs not yet handed out
    // Each on a line of its own: every thread reads them while it looks for work.
    alignas(64) std::atomic<uint64_t> published_{0}; // jobs the bands may replay
    alignas(64) std::atomic<uint64_t> setUpFrom_{0}; // jobs before it have every piece taken
    // Lists of finished jobs, the last given back on top (its memory the likeliest cached).
    alignas(64) std::vector<std::unique_ptr<raster::SetUpList>> spareLists_;
    size_t listsMade_ = 0; // in jobs and spare
    std::unique_ptr<Band[]> band_;
    std::vector<int> rows_;     // bands_ + 1 row numbers, first 0, last the height
    std::vector<double> costs_; // time a row takes, as last measured
    int height_ = 0;            // of the target the bands are laid out for
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::atomic<int> sleepers_{0};
    std::atomic<uint64_t> waitingFor_{0}; // jobs the queueing thread sleeps for; 0 when it does not
    std::atomic<bool> stop_{false};
};

} // namespace device3d
