// The queue of band-parallel draws and its worker threads.

#include "platform/device3d/device3d_bands.h"

#include "platform/os/os.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace device3d {

namespace {

constexpr int PieceTriangles = 128; // at least; more in draws of over 65535 pieces
constexpr uint64_t Claim(uint64_t job, uint64_t taken, uint64_t pieces) {
    return uint64_t(uint32_t(job)) << 32 | taken << 16 | pieces;
}
constexpr int BandsPerThread = 2;
// Jobs are handed to the bands a few at a time: each hand-over is a locked write on a line
// that every band thread reads. A draw of many pieces, a copy and any wait hand over at once.
constexpr uint64_t HandOverJobs = 8, HandOverPieces = 4;
constexpr uint64_t LayOutAfter = 256; // jobs, at the least, between layouts made while idle
std::atomic<int64_t> redoAfter{200};  // microseconds
std::chrono::microseconds RedoAfter() {
    return std::chrono::microseconds(redoAfter.load(std::memory_order_relaxed));
}
// The frames in flight fit (about 7,000 vertices a frame on Track01); a larger draw grows it.
constexpr size_t VertexCapacity = size_t(1) << 15;
constexpr size_t RunCapacity = size_t(1) << 14;
// Spare set-up lists kept beyond the work in flight, and a job's own list of lists.
constexpr size_t MaxSpareLists = 512;
constexpr size_t MaxKeptPieces = 64;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void RedoSetUpAfter(int microseconds) {
    redoAfter.store(std::max(microseconds, 0), std::memory_order_relaxed);
}

namespace {
// The count a setting's text names (up to 64); 0 when it names none.
int NamedThreads(const char *setting) {
    if (!setting)
        return 0;
    char *end = nullptr;
    long n = std::strtol(setting, &end, 10);
    return end != setting && *end == '\0' && n >= 1 ? int(std::min(n, 64L)) : 0;
}
} // namespace

int RasterThreadsFor(const char *setting, int processors) {
    if (const int n = NamedThreads(setting))
        return n;
    // A frame's own work on the game thread leaves little for more than four, and more
    // threads than processors make every band wait for the slowest.
    return std::min(std::max(processors, 1), 4);
}

int RasterThreadsSetting() {
    static const int threads =
        RasterThreadsFor(std::getenv("VESKAR_RASTER_THREADS"), os::UsableProcessors());
    return threads;
}

bool RasterThreadsAsked() {
    static const bool asked = NamedThreads(std::getenv("VESKAR_RASTER_THREADS")) > 0;
    return asked;
}

BandQueue::BandQueue(int threads)
    : threads_(std::max(threads, 2)), bands_(BandsPerThread * threads_), jobs_(JobSlots),
      vertices_(VertexCapacity), runs_(RunCapacity) {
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

// Room for count items at the head of a ring of capacity items, counted from the first ever
// item (a stretch never wraps round the end: the rest of the ring is left out then); waits
// until the jobs whose items lay there are done. firstOf gives a job's first item, or the head
// when the job was queued.
template <typename FirstOf>
uint64_t BandQueue::Room(uint64_t head, size_t count, size_t capacity, FirstOf firstOf) {
    uint64_t at = head;
    if (at % capacity + count > capacity)
        at += capacity - at % capacity;
    if (at + count <= capacity)
        return at;
    // Jobs from the first whose items start at or after limit use none of the room. The jobs
    // from seen_ on still hold their slots (Next sees to it).
    const uint64_t limit = at + count - capacity;
    if (seen_ < queued_ && firstOf(Slot(seen_)) < limit)
        seen_ = Completed();
    uint64_t job = seen_;
    while (job < queued_ && firstOf(Slot(job)) < limit)
        ++job;
    if (job > seen_) {
        WaitFor(job);
        seen_ = job;
    }
    return at;
}

BandQueue::Job &BandQueue::Next(const raster::Target &target, size_t vertices, size_t runs) {
    if (target.height != height_ || vertices > vertices_.size() || runs > runs_.size()) {
        // Bands laid out again, or larger rings: once every band is idle.
        WaitAll();
        if (vertices > vertices_.size()) {
            vertices_.resize(std::max(vertices, 2 * vertices_.size()));
            vertexHead_ = 0;
        }
        if (runs > runs_.size()) {
            runs_.resize(std::max(runs, 2 * runs_.size()));
            runHead_ = 0;
        }
        if (target.height != height_)
            LayOut(target.height, true);
    }
    if (queued_ - seen_ >= JobSlots) {
        seen_ = Completed();
        if (queued_ - seen_ >= JobSlots) {
            WaitFor(queued_ - JobSlots + 1);
            seen_ = queued_ - JobSlots + 1;
        }
    }
    if (queued_ - laidOut_ >= LayOutAfter && queued_ % 16 == 0 && Completed() == queued_) {
        // Idle (looked for now and then): the bands are laid out again by the time they took.
        LayOut(height_, false);
        laidOut_ = queued_;
    }
    const uint64_t vertexAt = vertices ? Room(vertexHead_, vertices, vertices_.size(),
                                              [](const Job &j) { return j.vertexFirst; })
                                       : vertexHead_;
    const uint64_t runAt =
        runs ? Room(runHead_, runs, runs_.size(), [](const Job &j) { return j.runFirst; })
             : runHead_;
    // Rooms are found one after the other: the second wait may only let more jobs finish.
    Job &job = Slot(queued_);
    job.pieces = 0;
    job.ready.store(0, std::memory_order_relaxed);
    job.triangles.store(0, std::memory_order_relaxed);
    job.vertexFirst = vertexAt;
    job.runFirst = runAt;
    vertexHead_ = vertexAt + vertices;
    runHead_ = runAt + runs;
    job.first = vertices ? size_t(vertexAt % vertices_.size())
                : runs   ? size_t(runAt % runs_.size())
                         : 0;
    job.target = target;
    raster::Target &t = job.target;
    if (t.clipX0 == 0 && t.clipY0 == 0 && t.clipX1 == 0 && t.clipY1 == 0)
        t.clipX1 = t.width, t.clipY1 = t.height;
    return job;
}

void BandQueue::Draw(const raster::State &state, const raster::Target &target,
                     const raster::Vertex *vertices, int count) {
    if (!vertices || count < 3)
        return;
    Job &job = Next(target, size_t(count), 0);
    job.kind = DRAW;
    job.state = state;
    job.textured = state.texture != nullptr;
    if (job.textured)
        job.texture = *state.texture;
    job.count = count;
    const int triangles = count / 3;
    job.pieceTriangles = std::max(PieceTriangles, (triangles + 65534) / 65535);
    job.pieces = (triangles + job.pieceTriangles - 1) / job.pieceTriangles;
    LendLists(job);
    job.ready.store(0, std::memory_order_relaxed);
    std::memcpy(&vertices_[job.first], vertices, sizeof(raster::Vertex) * size_t(count));
    Publish(job.pieces, false);
}

void BandQueue::LendLists(Job &job) {
    // The slot's last job is wholly done, its pieces set up too, its lists given back.
    TakeBackLists(job);
    const size_t pieces = size_t(job.pieces);
    if (spareLists_.size() < pieces)
        Completed(); // gives back the lists of jobs done since the last look
    job.lists.reserve(pieces);
    for (size_t i = 0; i < pieces; ++i) {
        if (spareLists_.empty()) {
            job.lists.push_back(std::make_unique<raster::SetUpList>());
            ++listsMade_;
        } else {
            job.lists.push_back(std::move(spareLists_.back()));
            spareLists_.pop_back();
        }
    }
    if (job.readySize < pieces || job.readySize > std::max(pieces, MaxKeptPieces)) {
        job.pieceReady.reset(new std::atomic<bool>[pieces]);
        job.readySize = pieces;
    }
    for (size_t i = 0; i < pieces; ++i)
        job.pieceReady[i].store(false, std::memory_order_relaxed);
}

void BandQueue::TakeBackLists(Job &job) {
    for (std::unique_ptr<raster::SetUpList> &list : job.lists) {
        if (spareLists_.size() < MaxSpareLists) {
            spareLists_.push_back(std::move(list));
        } else {
            list.reset();
            --listsMade_;
        }
    }
    job.lists.clear();
    if (job.lists.capacity() > MaxKeptPieces)
        job.lists.shrink_to_fit();
}

void BandQueue::Clear(const raster::Target &target, int x0, int y0, int x1, int y1, bool colour,
                      uint32_t argb, bool depth, float z) {
    Job &job = Next(target, 0, 0);
    job.kind = CLEAR;
    job.x0 = x0, job.y0 = y0, job.x1 = x1, job.y1 = y1;
    job.colour = colour;
    job.argb = argb;
    job.depth = depth;
    job.z = z;
    Publish(0, false);
}

void BandQueue::Copy(const raster::Target &target, uint8_t *to, int pitch) {
    raster::Target whole = target;
    whole.clipX0 = 0, whole.clipY0 = 0, whole.clipX1 = target.width, whole.clipY1 = target.height;
    // FramesDrawn frames at most are drawn while the next is queued (with fewer, the bands
    // run out of work whenever a frame's start keeps the queueing thread from queueing): the
    // work in flight, and the memory its set-up holds, stay those of FramesDrawn + 1 frames
    // however far the queueing thread could run.
    uint64_t &oldest = copyEnds_[copies_ % FramesDrawn];
    if (oldest > Completed())
        WaitFor(oldest);
    Job &job = Next(whole, 0, 0);
    oldest = queued_ + 1;
    ++copies_;
    job.kind = COPY;
    job.copyTo = to;
    job.copyPitch = pitch;
    Publish(0, true);
}

void BandQueue::Paint(const raster::Target &target, const surface::PixelRun *runs, size_t count) {
    if (count == 0)
        return;
    raster::Target whole = target;
    whole.clipX0 = 0, whole.clipY0 = 0, whole.clipX1 = target.width, whole.clipY1 = target.height;
    Job &job = Next(whole, 0, count);
    job.kind = PAINT;
    job.count = int(count);
    job.y0 = runs[0].y, job.y1 = runs[0].y + 1;
    for (size_t i = 0; i < count; ++i) {
        job.y0 = std::min(job.y0, runs[i].y);
        job.y1 = std::max(job.y1, runs[i].y + 1);
    }
    std::memcpy(&runs_[job.first], runs, sizeof(surface::PixelRun) * count);
    Publish(0, false);
}

void BandQueue::Publish(int pieces, bool now) {
    Slot(queued_).claim.store(Claim(queued_, 0, uint64_t(pieces)), std::memory_order_release);
    ++queued_;
    // The next job's slot was last read by the bands: its lines are taken back now, while the
    // caller works out the next job, not when its fields are written.
    const char *next = reinterpret_cast<const char *>(&Slot(queued_));
    for (size_t line = 0; line < sizeof(Job); line += 64)
        __builtin_prefetch(next + line, 1);
    handedPieces_ += uint64_t(pieces);
    if (now || queued_ - handed_ >= HandOverJobs || handedPieces_ >= HandOverPieces)
        HandOver();
}

void BandQueue::WakeOne() {
    if (sleepers_.load(std::memory_order_seq_cst) == 0)
        return;
    // Taking the lock waits for a worker between counting itself asleep and sleeping.
    { std::lock_guard<std::mutex> hold(mutex_); }
    wake_.notify_one();
}

void BandQueue::HandOver() {
    if (handed_ == queued_)
        return;
    handed_ = queued_;
    handedPieces_ = 0;
    published_.store(queued_, std::memory_order_seq_cst);
    WakeOne();
}

uint64_t BandQueue::Completed() {
    uint64_t done = published_.load(std::memory_order_seq_cst);
    for (int i = 0; i < bands_; ++i)
        done = std::min(done, band_[i].done.load(std::memory_order_seq_cst));
    // A band may have set a piece up again while the thread that took it still works on it.
    while (settled_ < done &&
           Slot(settled_).ready.load(std::memory_order_acquire) == Slot(settled_).pieces) {
        Job &job = Slot(settled_++);
        triangles_ += job.triangles.load(std::memory_order_relaxed);
        TakeBackLists(job);
    }
    return settled_;
}

uint64_t BandQueue::SetUpStart(uint64_t published) const {
    // Jobs a whole ring before the last published are done.
    const uint64_t oldest = published > JobSlots ? published - JobSlots : 0;
    return std::max(setUpFrom_.load(std::memory_order_seq_cst), oldest);
}

bool BandQueue::Claimable(uint64_t limit) const {
    const uint64_t published = std::min(published_.load(std::memory_order_seq_cst), limit);
    for (uint64_t j = SetUpStart(published); j < published; ++j) {
        const uint64_t c = Slot(j).claim.load(std::memory_order_seq_cst);
        if (c >> 32 == uint32_t(j) && ((c >> 16) & 0xFFFF) < (c & 0xFFFF))
            return true;
    }
    for (int i = 0; i < bands_; ++i)
        if (band_[i].done.load(std::memory_order_seq_cst) < published &&
            !band_[i].busy.load(std::memory_order_seq_cst))
            return true;
    return false;
}

bool BandQueue::SetUpPiece(Job &job, uint64_t number) {
    uint64_t c = job.claim.load(std::memory_order_acquire);
    uint64_t piece;
    do {
        piece = (c >> 16) & 0xFFFF;
        if (c >> 32 != uint32_t(number) || piece >= (c & 0xFFFF))
            return false;
    } while (
        !job.claim.compare_exchange_weak(c, c + (uint64_t(1) << 16), std::memory_order_acq_rel));
    // A piece taken is one not yet set up, so the job's slot stays as it is until it is.
    const int first = int(piece) * job.pieceTriangles,
              end = std::min(job.count / 3, first + job.pieceTriangles);
    raster::State s = job.state;
    s.texture = job.textured ? &job.texture : nullptr;
    raster::Stats stats;
    raster::SetUpTriangles(s, job.target, &vertices_[job.first + 3 * size_t(first)],
                           3 * (end - first), job.lists[size_t(piece)].get(), &stats);
    // Counted in the job, not in one word all threads share: a locked add on a line others
    // keep reading waits for it to come back.
    job.triangles.fetch_add(stats.triangles, std::memory_order_relaxed);
    // Once the last piece counts as set up, the slot may be reused at once: nothing of the
    // job is read after that.
    const int pieces = job.pieces;
    job.pieceReady[size_t(piece)].store(true, std::memory_order_release);
    const int ready = job.ready.fetch_add(1, std::memory_order_seq_cst) + 1;
    // The queueing thread may wait for the set-up alone: bands that set the piece up again
    // are done with it.
    if (ready == pieces)
        WakeWaiter(number, true);
    return true;
}

bool BandQueue::SetUpNext(uint64_t limit) {
    const uint64_t published = std::min(published_.load(std::memory_order_acquire), limit);
    for (uint64_t j = SetUpStart(published); j < published; ++j) {
        if (SetUpPiece(Slot(j), j))
            return true;
        // Every piece of j is taken: later looks start after it, if none before is left.
        uint64_t expected = j;
        setUpFrom_.compare_exchange_strong(expected, j + 1, std::memory_order_acq_rel);
    }
    return false;
}

bool BandQueue::Help(int first, uint64_t limit) {
    bool took = false;
    while (SetUpNext(limit))
        took = true;
    for (int k = 0; k < bands_; ++k) {
        const int index = (first + k) % bands_;
        Band &b = band_[index];
        uint64_t published = std::min(published_.load(std::memory_order_acquire), limit);
        if (b.done.load(std::memory_order_acquire) >= published ||
            b.busy.load(std::memory_order_relaxed) ||
            b.busy.exchange(true, std::memory_order_acquire))
            continue;
        // One clock reading a job: each job's end starts the next one's time. The time is
        // added before the job counts as done, when a layout may read it.
        auto start = std::chrono::steady_clock::now();
        for (uint64_t d = b.done.load(std::memory_order_relaxed); d < published;
             published = std::min(published_.load(std::memory_order_acquire), limit)) {
            Replay(Slot(d), d, index);
            const auto end = std::chrono::steady_clock::now();
            b.nanoseconds +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
            start = end;
            b.done.store(++d, std::memory_order_seq_cst);
            WakeWaiter(d - 1, false);
        }
        b.busy.store(false, std::memory_order_seq_cst);
        took = true;
    }
    return took;
}

void BandQueue::WakeWaiter(uint64_t finished, bool setUp) {
    // Each wake costs system time: the queueing thread is woken only by the band that replays
    // the last job it waits for, or by the set-up of a piece that bands past it waited for.
    const uint64_t waited = waitingFor_.load(std::memory_order_seq_cst);
    if (waited == 0 || finished >= waited)
        return;
    if (setUp) {
        for (int i = 0; i < bands_; ++i)
            if (band_[i].done.load(std::memory_order_seq_cst) < waited)
                return;
    } else if (finished + 1 != waited) {
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    idle_.notify_all();
}

void BandQueue::WaitFor(uint64_t jobs) {
    // Draw bands here too, those jobs alone (the bands' threads take the later ones sooner);
    // sleep only when the rest are taken.
    HandOver();
    auto done = [this, jobs] { return Completed() >= jobs; };
    while (!done()) {
        if (Help(0, jobs))
            continue;
        std::unique_lock<std::mutex> hold(mutex_);
        waitingFor_.store(jobs, std::memory_order_seq_cst);
        while (!done() && !Claimable(jobs))
            idle_.wait(hold);
        waitingFor_.store(0, std::memory_order_seq_cst);
    }
}

void BandQueue::WaitAll() {
    if (done_ == queued_)
        return;
    WaitFor(queued_);
    seen_ = queued_;
    for (int i = 0; i < bands_; ++i) {
        pixels_ += band_[i].pixels;
        band_[i].pixels = 0;
    }
    done_ = queued_;
}

void BandQueue::Finish(uint64_t *triangles, uint64_t *pixels) {
    WaitAll();
    LayOut(height_, false);
    *triangles += triangles_;
    *pixels += pixels_;
    triangles_ = pixels_ = 0;
}

void BandQueue::Run(int index) {
    const int home = index * bands_ / threads_;
    for (;;) {
        if (Help(home, UINT64_MAX))
            continue;
        if (stop_.load(std::memory_order_acquire))
            return;
        std::unique_lock<std::mutex> hold(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        bool slept = false;
        while (!Claimable(UINT64_MAX) && !stop_.load(std::memory_order_seq_cst)) {
            wake_.wait(hold);
            slept = true;
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        hold.unlock();
        // Woken for work: the next sleeper is woken from here, not by the queueing thread.
        if (slept && !stop_.load(std::memory_order_acquire) && Claimable(UINT64_MAX))
            WakeOne();
    }
}

void BandQueue::LayOut(int height, bool even) {
    const int h = std::max(height, 0);
    double total = 0.0;
    bool measured = false;
    for (int i = 0; i < bands_; ++i)
        measured |= band_[i].nanoseconds > 0;
    if (!even && !measured)
        return;
    if (!even && height == height_ && costs_.size() == size_t(h)) {
        // Each band's time spread evenly over its rows, half and half with the old measure, so
        // that one frame's odd time does not move the bands too far.
        for (int i = 0; i < bands_; ++i) {
            const int r0 = rows_[size_t(i)], r1 = rows_[size_t(i) + 1];
            const double each = r1 > r0 ? double(band_[i].nanoseconds) / double(r1 - r0) : 0.0;
            for (int y = r0; y < r1; ++y)
                costs_[size_t(y)] = 0.5 * costs_[size_t(y)] + 0.5 * each;
        }
        for (double c : costs_)
            total += c;
    } else {
        costs_.assign(size_t(h), 0.0);
    }
    height_ = height;
    rows_.assign(size_t(bands_) + 1, h);
    rows_[0] = 0;
    double sum = 0.0;
    int y = 0;
    for (int i = 1; i < bands_; ++i) {
        if (total > 0.0) {
            const double goal = total * i / bands_;
            while (y < h && sum + costs_[size_t(y)] <= goal)
                sum += costs_[size_t(y++)];
            rows_[size_t(i)] = y;
        } else {
            rows_[size_t(i)] = int(int64_t(h) * i / bands_);
        }
    }
    for (int i = 0; i < bands_; ++i)
        band_[i].nanoseconds = 0;
}

// A job cut to one band: a draw's set-up pieces, once ready, filled within the band's rows.
void BandQueue::Replay(Job &job, uint64_t number, int index) {
    raster::Target t = job.target;
    const int b0 = rows_[size_t(index)], b1 = rows_[size_t(index) + 1];
    t.clipY0 = std::max(std::max(t.clipY0, 0), b0);
    t.clipY1 = std::min(std::min(t.clipY1, t.height), b1);
    if (t.clipY0 >= t.clipY1)
        return;
    if (job.kind == CLEAR) {
        raster::Clear(t, job.x0, job.y0, job.x1, job.y1, job.colour, job.argb, job.depth, job.z);
        return;
    }
    if (job.kind == PAINT) {
        if (job.y1 <= t.clipY0 || job.y0 >= t.clipY1)
            return;
        surface::PaintRuns(t.pixels, t.pitch, raster::BytesPerPixel(t.format), &runs_[job.first],
                           size_t(job.count), t.clipY0, t.clipY1);
        return;
    }
    if (job.kind == COPY) {
        const size_t bytes = size_t(std::max(t.width, 0)) * size_t(raster::BytesPerPixel(t.format));
        for (int y = t.clipY0; y < t.clipY1; ++y)
            std::memcpy(job.copyTo + size_t(y) * size_t(job.copyPitch),
                        t.pixels + size_t(y) * size_t(t.pitch), bytes);
        return;
    }
    raster::State s = job.state;
    s.texture = job.textured ? &job.texture : nullptr;
    raster::Stats stats;
    for (int piece = 0; piece < job.pieces; ++piece) {
        const raster::SetUpList *list = PieceFor(job, number, piece, &band_[index].redone);
        // Pieces wholly above or below the band draw nothing in it.
        if (!(list->Bottom() < float(t.clipY0) || list->Top() > float(t.clipY1)))
            raster::FillTriangles(s, t, *list, &stats);
    }
    band_[index].pixels += stats.pixels;
}

// Sets up pieces still to take, then, while others set up the one wanted, pieces of later
// draws; else waits, giving the core away soon. A piece another thread has taken but not set
// up for a while (that thread may have lost its core) is set up again into spare: the same
// input gives the same list.
const raster::SetUpList *BandQueue::PieceFor(Job &job, uint64_t number, int piece,
                                             raster::SetUpList *spare) {
    std::chrono::steady_clock::time_point since;
    for (int round = 0; !job.pieceReady[size_t(piece)].load(std::memory_order_acquire);) {
        if (SetUpPiece(job, number) || SetUpNext())
            continue;
        if (round == 0)
            since = std::chrono::steady_clock::now();
        if (++round % 16 == 0 && std::chrono::steady_clock::now() - since >= RedoAfter()) {
            const int first = piece * job.pieceTriangles,
                      end = std::min(job.count / 3, first + job.pieceTriangles);
            raster::State s = job.state;
            s.texture = job.textured ? &job.texture : nullptr;
            raster::Stats unused; // counted by the thread that took the piece
            raster::SetUpTriangles(s, job.target, &vertices_[job.first + 3 * size_t(first)],
                                   3 * (end - first), spare, &unused);
            return spare;
        }
        if (round < 64)
            Pause();
        else
            std::this_thread::yield();
    }
    return job.lists[size_t(piece)].get();
}

} // namespace device3d
