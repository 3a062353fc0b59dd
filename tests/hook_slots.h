#pragma once
// The hooks a deliverable declares, read from its headers: every hook table (an extern record
// of type XxxHooksT named XxxHooks) and every single function pointer, and which of their slots
// the comment at the declaration calls "Optional", for the tests that check what start-up
// leaves null.

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace test {

// A hook as a header declares it: its name, the header (below the source folder), and whether
// it is a table.
struct DeclaredHook {
    std::string name;
    std::string header;
    bool table;
};

// One slot of a table, in declaration order.
struct HookSlot {
    std::string name;
    bool optional;
};

inline std::vector<std::string> HeaderLines(const std::string &header) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(SourceDir() + "/" + header));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The comment that documents the declaration beginning at line i: the comment lines just above
// it, or above the run of declarations it ends.
inline bool OptionalAbove(const std::vector<std::string> &lines, std::size_t i) {
    auto trimmed = [](const std::string &l) {
        const std::size_t b = l.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : l.substr(b);
    };
    auto isComment = [&](const std::string &l) { return trimmed(l).rfind("//", 0) == 0; };
    auto isCode = [&](const std::string &l) {
        const std::string t = trimmed(l);
        return !t.empty() && !isComment(l) && t.back() != '{' && t[0] != '}';
    };
    std::size_t j = i;
    while (j > 0 && isCode(lines[j - 1]))
        --j;
    for (; j > 0 && isComment(lines[j - 1]); --j)
        if (lines[j - 1].find("Optional") != std::string::npos)
            return true;
    return false;
}

// Every hook declared in the headers below the folders, in no particular order.
inline std::vector<DeclaredHook> DeclaredHooks(std::initializer_list<const char *> folders) {
    const std::regex table(R"(^extern\s+(\w*Hooks\w*)\s+(\w+)\s*;)");
    const std::regex pointer(R"(^extern\s+[^;(]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    const std::regex named(R"(^extern\s+(?:const\s+)?\w+(?:Fn|Callback)\s+(\w+)\s*;)");
    std::vector<DeclaredHook> found;
    for (const char *folder : folders)
        for (const auto &entry :
             std::filesystem::recursive_directory_iterator(SourceDir() + "/" + folder)) {
            if (entry.path().extension() != ".h")
                continue;
            const std::string header =
                std::filesystem::relative(entry.path(), SourceDir()).generic_string();
            for (const std::string &line : HeaderLines(header)) {
                std::smatch m;
                if (std::regex_search(line, m, table))
                    // A table and its type share a name: XxxHooks of type XxxHooksT.
                    found.push_back({m[1].str() == m[2].str() + "T"
                                         ? m[2].str()
                                         : m[2].str() + " of type " + m[1].str(),
                                     header, true});
                else if (std::regex_search(line, m, pointer) || std::regex_search(line, m, named))
                    found.push_back({m[1].str(), header, false});
            }
        }
    return found;
}

// The function-pointer members of the table's type (name + "T") in its header, in order.
inline std::vector<HookSlot> HookTableSlots(const DeclaredHook &hook) {
    const std::vector<std::string> lines = HeaderLines(hook.header);
    const std::regex slot(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
    std::vector<HookSlot> slots;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!inside) {
            inside = lines[i].rfind("struct " + hook.name + "T {", 0) == 0;
            continue;
        }
        if (lines[i].rfind("};", 0) == 0)
            break;
        std::smatch m;
        if (std::regex_search(lines[i], m, slot) && lines[i].find("//") == std::string::npos)
            slots.push_back({m[1].str(), OptionalAbove(lines, i)});
    }
    return slots;
}

// Whether the comment at the single hook's declaration calls it optional.
inline bool HookOptional(const DeclaredHook &hook) {
    const std::vector<std::string> lines = HeaderLines(hook.header);
    const std::regex declaration("^extern\\b.*\\b" + hook.name + "\\b");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::regex_search(lines[i], declaration))
            return OptionalAbove(lines, i);
    return false;
}

// The numbers of the null slots of a table of size bytes of function pointers.
inline std::vector<std::size_t> NullSlots(const void *table, std::size_t size) {
    using Slot = void (*)();
    std::vector<std::size_t> nulls;
    for (std::size_t i = 0; i < size / sizeof(Slot); ++i) {
        Slot slot;
        std::memcpy(&slot, static_cast<const char *>(table) + i * sizeof(Slot), sizeof slot);
        if (!slot)
            nulls.push_back(i);
    }
    return nulls;
}

// What a test read of a table: its address and size.
struct HookTable {
    const void *address;
    std::size_t size;
};
// clang-format off
#define TEST_HOOK_TABLE(table) {#table, test::HookTable{&table, sizeof table}}
// What a test read of a single hook: whether it is set.
#define TEST_HOOK(hook) {#hook, hook != nullptr}
// clang-format on

// Every hook declared below the folders must be one the test read, in tables or singles, and
// each null slot of a table and each null single hook must be called optional where it is
// declared.
inline void ExpectHooksSetUnlessOptional(std::initializer_list<const char *> folders,
                                         const std::map<std::string, HookTable> &tables,
                                         const std::map<std::string, bool> &singles) {
    std::size_t seen = 0;
    for (const DeclaredHook &hook : DeclaredHooks(folders)) {
        ++seen;
        if (!hook.table) {
            auto single = singles.find(hook.name);
            ASSERT_NE(single, singles.end())
                << hook.name << " (" << hook.header << ") is not read here";
            EXPECT_TRUE(single->second || HookOptional(hook))
                << hook.name << " (" << hook.header << ") is left null";
            continue;
        }
        auto table = tables.find(hook.name);
        ASSERT_NE(table, tables.end()) << hook.name << " (" << hook.header << ") is not read here";
        const std::vector<HookSlot> slots = HookTableSlots(hook);
        ASSERT_EQ(slots.size() * sizeof(void (*)()), table->second.size)
            << hook.name << ": its header's slots";
        for (std::size_t i : NullSlots(table->second.address, table->second.size))
            EXPECT_TRUE(slots[i].optional)
                << hook.name << "." << slots[i].name << " (" << hook.header << ") is left null";
    }
    EXPECT_EQ(seen, tables.size() + singles.size()) << "a hook read here is declared nowhere";
}

} // namespace test
