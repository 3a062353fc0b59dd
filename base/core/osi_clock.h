#pragma once
// The cycle timer and the frame clock of the OS interface. The timer reads the os layer's
// cycle counter, calibrated once against its millisecond tick count; both come from the os
// layer's time source, so tests can drive them. One state per deliverable, used by one thread
// (the game thread in the game, the caller of the frame operations in the engine).

// The cycle counter as a floating value.
double osi_ReadCycles();
// Busy-waits until the tick count has moved more than 2000 ms, then sets and returns the
// cycles per second (a tick count that wraps during the wait is measured across the wrap).
// Logs "CPU Freq: %f mhz" as a debug line.
double osi_MeasureCpuFrequency();
// The last measured cycles per second; 0 before calibration.
double osi_CpuFrequency();
// Calibrates without waiting, for callers that know the counter's rate (the os layer's cycle
// counter counts nanoseconds, so 1e9). Rates of 0 or less are refused and change nothing.
void osi_SetCpuFrequency(double cyclesPerSecond);

// Sets the frame limiter's target rate. Rates of 1.0 or less (and any rate before the
// calibration) mean unlimited. The next tick starts afresh.
void osi_SetFrameRate(double framesPerSecond);
// Frames of the target rate since the last tick (2.5: two and a half frames). 1.0 for the first
// tick after a rate change and for every unlimited tick. Never waits.
double osi_FrameTick();
// 1 / the seconds between the last two ticks (1 after a first or unlimited tick); 0 when the
// last two ticks had no time between them.
double osi_GetFps();

// Restarts the frame clock's interval and the stopwatch; always 0.
int osi_StartStopwatch();
// Seconds since the last tick or stopwatch start; 0 before the calibration.
double osi_StopwatchSeconds();
