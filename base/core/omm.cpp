/*
 * Keeps two growing tables, one row for each recorded allocation and one for each recorded
 * release, beside a current tag that is stamped on allocation rows. No row is removed or matched
 * with its counterpart, so both counts only rise. The lock guards the tables while rows are added
 * or counted.
 */
#include "base/core/omm.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct AllocRow {
    const void *ptr;
    int serial;
    const char *tag;
};

struct FreeRow {
    const void *ptr;
    int serial;
    int unused;
};

struct OmmState {
    // A borrowed pointer, which the rows copy as it is: the text has to outlive them for their
    // tags to stay readable.
    const char *tag = nullptr;
    std::vector<AllocRow> allocs;
    std::vector<FreeRow> frees;
    int serial = 0;
    int bytesInUse = 0;
    std::mutex lock;
};

OmmState &State() {
    // Built on the first call, so the recorders also work during the static initialisation of
    // other files.
    static OmmState s;
    return s;
}

// The report keeps its Windows location; on Linux it is a relative name whose folder does not
// exist, so the line is dropped as when the folder is missing.
const char *const ReportFile = "c:/work_code/debug/omm_allocations.txt";

} // namespace

void omm_SetTag(const char *text) { State().tag = text; }

const char *omm_GetTag() { return State().tag; }

void omm_Report(const char *fileName) {}

void omm_RecordAlloc(const void *ptr) {
    OmmState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.allocs.push_back({ptr, s.serial - 1, s.tag});
}

void omm_RecordFree(const void *ptr) {
    OmmState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.frees.push_back({ptr, s.serial + 1, 0});
}

void omm_LogAllocation(const void *ptr, const char *tag, int size) {
    OmmState &s = State();
    FILE *f = fopen(ReportFile, "a");
    if (!f)
        return;
    // The tag printed is the argument, not the current tag, and null prints as empty text.
    fprintf(f, "%s (%04d) ptr[%08llx] size: %d\t\t used: %d/%d\n", tag ? tag : "", s.serial,
            (unsigned long long)(uintptr_t)ptr, size, s.bytesInUse, (int)s.allocs.size());
    fclose(f);
}

int omm_AllocCount() {
    std::lock_guard<std::mutex> g(State().lock);
    return (int)State().allocs.size();
}

int omm_FreeCount() {
    std::lock_guard<std::mutex> g(State().lock);
    return (int)State().frees.size();
}
