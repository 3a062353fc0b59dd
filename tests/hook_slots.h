#pragma once
// The hooks a deliverable declares, read from its headers: every hook table (an extern record
// of type XxxHooksT named XxxHooks) and every single function pointer, and which of their slots
// the comment at the declaration calls "Optional", for the tests that check what start-up
// leaves null; and the folders whose sources set or call each of them, for the tests that
// check that a hook crosses from one folder to another.

#include "test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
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

// Whether the comment that documents the declaration beginning at line i (the comment lines
// just above it, or above the run of declarations it ends) has one of the texts (in any case
// of letters when anyCase).
inline bool CommentAboveSays(const std::vector<std::string> &lines, std::size_t i,
                             std::initializer_list<const char *> texts, bool anyCase = false) {
    auto lower = [](std::string s) {
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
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
        for (const char *text : texts)
            if ((anyCase ? lower(lines[j - 1]).find(lower(text)) : lines[j - 1].find(text)) !=
                std::string::npos)
                return true;
    return false;
}

inline bool OptionalAbove(const std::vector<std::string> &lines, std::size_t i) {
    return CommentAboveSays(lines, i, {"Optional"});
}

// Every hook declared in the headers below the folders, in no particular order.
inline std::vector<DeclaredHook> DeclaredHooks(std::initializer_list<const char *> folders) {
    const std::regex table(R"(^extern\s+(\w*Hooks\w*)\s+(\w+)\s*;)");
    const std::regex pointer(R"(^extern\s+[^;(]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    const std::regex named(R"(^extern\s+(?:const\s+)?\w+(?:Fn|Callback|HookT)\s+(\w+)\s*;)");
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

// The words (in any case) that mark a hook that may be set and called within one folder: one
// that tests stand in through, or one whose routine changes while the program runs.
inline const std::initializer_list<const char *> kOneFolderMarks = {"test seam",
                                                                    "switched at run time"};

// The function-pointer members of the table's type (name + "T") in its header, in order; a
// slot is kept to one folder when its own comment or the type's says so.
inline std::vector<HookSlot> HookTableSlots(const DeclaredHook &hook,
                                            std::vector<bool> *oneFolder = nullptr) {
    const std::vector<std::string> lines = HeaderLines(hook.header);
    const std::regex slot(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
    std::vector<HookSlot> slots;
    bool inside = false, tableMarked = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!inside) {
            inside = lines[i].rfind("struct " + hook.name + "T {", 0) == 0;
            tableMarked = inside && CommentAboveSays(lines, i, kOneFolderMarks, true);
            continue;
        }
        if (lines[i].rfind("};", 0) == 0)
            break;
        std::smatch m;
        if (std::regex_search(lines[i], m, slot) && lines[i].find("//") == std::string::npos) {
            slots.push_back({m[1].str(), OptionalAbove(lines, i)});
            if (oneFolder)
                oneFolder->push_back(tableMarked ||
                                     CommentAboveSays(lines, i, kOneFolderMarks, true));
        }
    }
    return slots;
}

// Whether the comment at the single hook's declaration has one of the texts (in any case of
// letters when anyCase).
inline bool HookCommentSays(const DeclaredHook &hook, std::initializer_list<const char *> texts,
                            bool anyCase = false) {
    const std::vector<std::string> lines = HeaderLines(hook.header);
    const std::regex declaration("^extern\\b.*\\b" + hook.name + "\\b");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::regex_search(lines[i], declaration))
            return CommentAboveSays(lines, i, texts, anyCase);
    return false;
}

// Whether the comment at the single hook's declaration calls it optional.
inline bool HookOptional(const DeclaredHook &hook) { return HookCommentSays(hook, {"Optional"}); }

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

// One line of the deliverables' sources (the .h and .cpp files below base, platform, engine and
// game), its "//" comment cut off, with its folder: the first two parts of its path, as
// engine/render.
struct SourceLine {
    std::string folder;
    std::string code;
};

inline const std::vector<SourceLine> &SourceLines() {
    static const std::vector<SourceLine> lines = [] {
        std::vector<SourceLine> read;
        for (const char *top : {"base", "platform", "engine", "game"})
            for (const auto &entry :
                 std::filesystem::recursive_directory_iterator(SourceDir() + "/" + top)) {
                const std::string ext = entry.path().extension().string();
                if (ext != ".h" && ext != ".cpp")
                    continue;
                const std::string file =
                    std::filesystem::relative(entry.path(), SourceDir()).generic_string();
                const std::size_t second = file.find('/', file.find('/') + 1);
                const std::string folder = second == std::string::npos
                                               ? file.substr(0, file.find('/'))
                                               : file.substr(0, second);
                for (std::string line : HeaderLines(file)) {
                    const std::size_t comment = line.find("//");
                    if (comment != std::string::npos)
                        line.erase(comment);
                    if (line.find_first_not_of(" \t") != std::string::npos)
                        read.push_back({folder, line});
                }
            }
        return read;
    }();
    return lines;
}

// The folders whose sources name the hook as a pattern matches it (a setting or a call, never
// its declaration or definition). A line is looked at only when it holds key.
inline std::set<std::string> FoldersNaming(const std::string &key, const std::regex &use,
                                           const std::regex &definition) {
    std::set<std::string> folders;
    for (const SourceLine &line : SourceLines())
        if (line.code.find(key) != std::string::npos && std::regex_search(line.code, use) &&
            !std::regex_search(line.code, definition))
            folders.insert(line.folder);
    return folders;
}

// A name as the sources use it: not a member of something else, not part of a longer name.
inline std::string UsePattern(const std::string &name) {
    return "(?:^|[^\\w.>])" + name + "(?!\\w)";
}

// A declaration or definition of name: after a type (`T name;`, `T name = ...`, `T (*name)(`).
inline std::regex DefinitionOf(const std::string &name) {
    const std::string type = R"(^\s*(?:extern\s+|static\s+)*(?:const\s+)?)"
                             R"((?!return\b|else\b|case\b|delete\b)[\w:<>]+(?:\s*[*&]\s*|\s+))";
    return std::regex(type + name + R"(\s*(?:=|;|\{)|\(\s*\*\s*)" + name + R"(\s*\)\s*\()");
}

// Every hook declared below the folders, each single hook and each slot of a table, must be set
// or called in two folders or more, unless its declaration says it is a test seam or switched at
// run time: a hook that one folder alone sets and calls is a plain call made roundabout. A
// table assigned whole counts as a setting of each of its slots.
inline void ExpectHooksCrossFolders(std::initializer_list<const char *> folders) {
    std::size_t seen = 0;
    for (const DeclaredHook &hook : DeclaredHooks(folders)) {
        const std::regex definition = DefinitionOf(hook.name);
        std::vector<std::pair<std::string, std::set<std::string>>> uses;
        std::vector<bool> marked;
        if (!hook.table) {
            uses.push_back({hook.name, FoldersNaming(hook.name, std::regex(UsePattern(hook.name)),
                                                     definition)});
            marked.push_back(HookCommentSays(hook, kOneFolderMarks, true));
        } else {
            const std::set<std::string> whole = FoldersNaming(
                hook.name, std::regex(UsePattern(hook.name) + R"(\s*=(?!=))"), definition);
            for (const HookSlot &slot : HookTableSlots(hook, &marked)) {
                std::set<std::string> at = FoldersNaming(
                    hook.name,
                    std::regex(UsePattern(hook.name) + R"(\s*\.\s*)" + slot.name + "(?!\\w)"),
                    definition);
                at.insert(whole.begin(), whole.end());
                uses.push_back({hook.name + "." + slot.name, at});
            }
        }
        for (std::size_t i = 0; i < uses.size(); ++i) {
            ++seen;
            EXPECT_TRUE(uses[i].second.size() != 1 || marked[i])
                << uses[i].first << " (" << hook.header << ") is set and called only in "
                << *uses[i].second.begin()
                << ": call it plainly there, or say at its declaration that it is a test seam"
                   " or switched at run time";
        }
    }
    EXPECT_GT(seen, 0u) << "no hook declared below the folders";
}

} // namespace test
