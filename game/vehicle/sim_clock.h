#pragma once
// The racing model's fixed-step clock. ge_Stopwatch counts real milliseconds from the os layer's
// tick count (so the os layer's injectable time source drives it); ge_SimClock pairs it with
// the simulated time, the sum of the fixed steps taken. Game thread only.

#include <cstdint>

// A millisecond stopwatch. The difference of two readings is taken unsigned, so the wrap of the
// 32-bit tick count is harmless.
class ge_Stopwatch {
public:
    // Reset.
    ge_Stopwatch();

    // Back to zero, stopped.
    void Reset();
    // Starts counting; a running stopwatch keeps its start.
    void Start();
    // Counts up to now and stops; nothing while stopped.
    void Stop();
    // Adds the time since the last reading while running.
    void Update();
    // Update, then the milliseconds counted.
    int32_t ElapsedMs();
    // Update, then the whole seconds counted (truncated).
    int32_t ElapsedSeconds();
    // Adds ms to the count.
    void AddMs(int32_t ms) { accumulatedMs = int32_t(uint32_t(accumulatedMs) + uint32_t(ms)); }

    int32_t accumulatedMs = 0; // milliseconds counted while running
    uint32_t lastTime = 0;     // tick count of the last reading
    uint8_t running = 0;       // 0 or 1
};

// Simulated time against real time: the stepping loop advances the simulated time by one fixed
// step after each dynamics step until it reaches the real time read at the start of the tick.
class ge_SimClock {
public:
    // A step of 10 ms, a new stopwatch, then Reset.
    ge_SimClock();
    ~ge_SimClock();
    ge_SimClock(const ge_SimClock &) = delete;
    ge_SimClock &operator=(const ge_SimClock &) = delete;

    // The fixed step, in milliseconds.
    void SetStep(int32_t ms);
    // Adds ms to the simulated time.
    void Advance(int32_t ms) { simulatedMs = int32_t(uint32_t(simulatedMs) + uint32_t(ms)); }
    void Start();
    void Stop();
    // Resets the stopwatch; real, simulated and frame-start time become 0.
    void Reset();
    // Reads the stopwatch into realMs and returns it; while following ticks, the ticks
    // counted x 1000 / fps instead (truncated), so runs repeat whatever the machine's speed.
    int32_t UpdateReal();
    // Real time from the ticks counted (fps above 0) instead of the stopwatch; 0 or less goes
    // back to the stopwatch. The count starts at 0.
    void FollowTicks(float fps);
    // One more tick while following ticks; nothing otherwise.
    void CountTick() {
        if (tickFps > 0.0f)
            ++ticks;
    }

    float stepSeconds = 0.01f;
    int32_t stepMs = 10;
    ge_Stopwatch *stopwatch = nullptr; // owned
    int32_t realMs = 0;                // real milliseconds on the stopwatch when last read
    int32_t simulatedMs = 0;           // sum of all steps taken
    int32_t frameStartMs = 0;          // simulated time at the end of the previous tick's stepping
    float tickFps = 0.0f;              // above 0: real time follows the ticks counted at this rate
    int64_t ticks = 0;                 // ticks counted while following ticks
};
