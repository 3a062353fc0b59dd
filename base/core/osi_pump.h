#pragma once
// The message pump of the OS interface, the quit test, and the code unprotection. The pump
// serves every window of the main thread (the thread that owns the engine window).

#include <cstdint>

// Waits for the next message and dispatches it. 0 when the quit message arrives (or the wait
// fails); otherwise 1 while the quit flag is clear, 0 once it is set. Main thread.
int osi_WaitMessage();
// As osi_WaitMessage, but with no message waiting returns at once: 1 while the quit flag is
// clear, else 0. Main thread.
int osi_PollMessages();
// 1 while the quit flag is clear. Any thread.
int osi_IsRunning();

// Kept for callers that once patched their own code: records that it ran (again only when
// force is set) and changes no memory protection, since nothing here writes to code.
void osi_UnprotectCode(void *module, int32_t force);
// How many times osi_UnprotectCode has done its work (tests).
int osi_UnprotectCodeRuns();
