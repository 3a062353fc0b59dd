// The device registry.

#include "engine/device/device.h"

#include "base/core/osi_log.h"
#include "base/text/list.h"
#include "engine/render/ri.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gathers device names and device records from each render interface as it registers, and answers
// listing and selection from these two separate lists. Selection walks the names: the first match
// has its owner's SelectDevice called, and that owner becomes the default interface. Records serve
// the device list alone, so a position there need not match one among the names.
struct Entry {
    std::string name;
    RI *owner;
    std::int32_t index; // position of the name in the provider's answer
};

constexpr int kListSize = 64;

std::vector<Entry> &Entries() {
    static std::vector<Entry> entries;
    return entries;
}
std::vector<e3dDeviceRecord> &Records() {
    static std::vector<e3dDeviceRecord> records;
    return records;
}
// One more than the records it can hand out, for the empty-named record after the last.
e3dDeviceRecord gList[kListSize + 1];
char *gNames[kListSize];
RI *gDefault;

} // namespace

void e3dRegisterRI(RI *ri) {
    if (!ri) {
        Entries().clear();
        Records().clear();
        return;
    }
    std::int32_t count = 0;
    char **names = ri->QueryDevices(&count);
    if (names) {
        for (std::int32_t i = 0; i < count; ++i)
            if (names[i])
                Entries().push_back({names[i], ri, i});
        std::free(names);
    }
    if (e3dList *list = ri->GetDeviceRecords())
        for (e3dListNode *n = list->head; n; n = n->next)
            if (n->value)
                Records().push_back(*reinterpret_cast<e3dDeviceRecord *>(n->value));
}

e3dDeviceRecord *e3dGetDeviceList(std::int32_t *count) {
    std::int32_t n = 0;
    for (const e3dDeviceRecord &r : Records()) {
        if (n == kListSize)
            break;
        gList[n++] = r;
    }
    // n is at most 64 here and the array has 65 slots, so the end record fits even when the list
    // was cut short.
    gList[n].name[0] = 0;
    if (count)
        *count = n;
    return gList;
}

char **e3dGetDeviceNames(std::int32_t *count) {
    std::int32_t n = 0;
    for (Entry &e : Entries()) {
        if (n == kListSize)
            break;
        // These pointers lead into the registry's own strings, so they hold only until the
        // registry next changes.
        gNames[n++] = &e.name[0];
    }
    if (count)
        *count = n;
    return gNames;
}

RI *e3dSelectDevice(const char *name, std::int32_t index) {
    std::int32_t position = 0;
    for (Entry &e : Entries()) {
        // Positions run across all interfaces in registration order: if the first gave two names,
        // index 2 is the second interface's first name. A negative index other than -1 matches
        // nothing.
        bool match = index == -1 ? (name && !strcasecmp(e.name.c_str(), name)) : position == index;
        ++position;
        if (!match)
            continue;
        e.owner->SelectDevice(e.name.c_str(), -1);
        gDefault = e.owner;
        return e.owner;
    }
    gDefault = nullptr;
    return nullptr;
}

RI *e3dDefaultDeviceRI() { return gDefault; }

void dx_BuildModeStrings(e3dDeviceRecord *record, std::int32_t width[], std::int32_t height[],
                         std::int32_t bits[], std::int32_t modes) {
    if (!record)
        return;
    record->modeCount = 0;
    record->modes = nullptr;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < modes; ++i)
        if (bits[i] > 8)
            ++kept;
    // Three kept modes with 8-byte pointers take 3 x (8 + 64) = 216 bytes: pointers at 0 to 23,
    // the third text at 24 + 128 = 152.
    std::size_t bytes = std::size_t(kept) * (sizeof(char *) + E3D_DEVICE_MODE_TEXT_SIZE);
    // With no mode kept, one pointer's worth is still allocated, so modes is non-null while
    // modeCount is 0.
    char **block = static_cast<char **>(std::calloc(1, bytes ? bytes : sizeof(char *)));
    if (!block)
        return;
    char *texts = reinterpret_cast<char *>(block + kept);
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < modes; ++i) {
        if (bits[i] <= 8)
            continue;
        block[k] = texts + std::size_t(k) * E3D_DEVICE_MODE_TEXT_SIZE;
        std::snprintf(block[k], E3D_DEVICE_MODE_TEXT_SIZE, "%d %d %d", width[i], height[i],
                      bits[i]);
        ++k;
    }
    record->modes = block;
    record->modeCount = kept;
}
