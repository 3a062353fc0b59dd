#pragma once
// Allocation accounting: a tag names what the next allocations are for. A debugging hook;
// the report writes nothing.

// Makes text the current tag (not copied) or clears it with null. Any thread; tags set on two
// threads at once overwrite each other.
void omm_SetTag(const char *text);
const char *omm_GetTag();
// Writes nothing; kept for the callers that ask for a report.
void omm_Report(const char *fileName);
// Appends {ptr, serial - 1, tag} to the allocation table.
void omm_RecordAlloc(const void *ptr);
// Appends {ptr, serial + 1} to the release table.
void omm_RecordFree(const void *ptr);
// Appends one line to the allocation report file; nothing when it does not open.
void omm_LogAllocation(const void *ptr, const char *tag, int size);

// Rows used in each table.
int omm_AllocCount();
int omm_FreeCount();
