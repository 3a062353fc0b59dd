/*
 * Checks the logging layer: three logs with their own switches, the remembered last error and
 * warning lines, the cause lines kept since a mark, and the fatal path that joins the last lines
 * into a message box. The layer's state is global, so the fixture resets switches, folder,
 * handler, callback and causes before each test. A hook records message boxes as strings, and the
 * log files go to a temporary folder where the tests read them back. A last test covers the
 * allocation tag and counters.
 */
#include "base/core/osi_log.h"

#include "base/core/omm.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> boxes;
// Title and text are joined with "|" so that one comparison covers both.
void RecordBox(const char *title, const char *text, uint32_t flags) {
    boxes.push_back(std::string(title) + "|" + text);
}

class OsiLog : public testing::Test {
protected:
    void SetUp() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        osi_EnableDebugLog(0);
        osi_SetLogDirectory(dir.Path().c_str());
        osi_ErrorHandler = osi_DefaultErrorHandler;
        // Setting a callback writes a debug line when that log is on; with the logs already off,
        // no file appears in the folder.
        osi_SetShutDownCallback(nullptr);
        boxes.clear();
        os::SetMessageBoxHook(RecordBox);
        osi_MarkCauses();
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        osi_EnableDebugLog(0);
        osi_ErrorHandler = osi_DefaultErrorHandler;
        os::SetMessageBoxHook(nullptr);
        osi_MarkCauses();
    }
    std::string Log(const char *name) { return test::ReadFile(dir.File(name)); }
    // GoogleTest builds a new fixture object for each test, so each has its own TempDir.
    test::TempDir dir;
};

TEST_F(OsiLog, ClearLogsDeletesTheThreeFilesOfTheWorkingDirectory) {
    for (const char *n : {"error.txt", "warning.txt", "debug.txt", "other.txt"})
        test::WriteFile(dir.File(n), "old\n");
    osi_ClearLogs();
    EXPECT_STREQ(osi_GetLogDirectory(), dir.Path().c_str());
    EXPECT_FALSE(test::FileExists(dir.File("error.txt")));
    EXPECT_FALSE(test::FileExists(dir.File("warning.txt")));
    EXPECT_FALSE(test::FileExists(dir.File("debug.txt")));
    // A file that is not one of the three logs must survive.
    EXPECT_TRUE(test::FileExists(dir.File("other.txt")));
}

// What the fatal box shows after some log calls, "|"-joined: the box text, the last error line,
// the last warning line before the box, and the log files made. The last lines are emptied
// first, with the layer's own calls, and the logs are deleted, as at the start of a process.
std::string BoxAfter(void (*lines)(), const std::string &dir) {
    // A log that is off keeps its last line, so each log has to be on while its line is emptied.
    osi_EnableErrorLog(1);
    osi_ErrorLog("%s", "");
    osi_EnableErrorLog(0);
    osi_EnableWarningLog(1);
    osi_WarningLog("%s", "");
    osi_EnableWarningLog(0);
    // This comes after the emptying, which itself creates error.txt and warning.txt. Setting the
    // folder removes them, so the file names gathered below come from lines() alone.
    osi_SetLogDirectory(dir.c_str());
    lines();
    // Gathered before osi_FatalError, whose own debug line can replace the last warning line.
    std::string seen = std::string("|") + osi_LastErrorLine() + "|" + osi_LastWarningLine() + "|";
    for (const char *name : {"error.txt", "warning.txt", "debug.txt"})
        if (test::FileExists(dir + "/" + name))
            seen += std::string(name) + " ";
    // The default handler ends the process; with none set, osi_FatalError returns and the box text
    // can be read.
    osi_ErrorHandler = nullptr;
    osi_FatalError("m%s", "!");
    osi_EnableErrorLog(0);
    osi_EnableWarningLog(0);
    osi_EnableDebugLog(0);
    return osi_BoxText() + seen;
}

// The box is "FatalError: " and the message, the last error line and the last warning line;
// a log that is off leaves its last line as it was.
TEST_F(OsiLog, TheFatalBoxIsTheFatalTextAndTheLastLines) {
    // The expected text is the box, the error line, the warning line and the file names, each name
    // followed by a space. "FatalError: m!, e1, |e1||error.txt " means error line e1, an empty
    // warning line and error.txt as the one file.
    struct Case {
        const char *what;
        void (*lines)();
        const char *seen;
    } cases[] = {
        {"every log off",
         [] {
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
             osi_DebugLog("d1");
         },
         "FatalError: m!, , |||"},
        {"every log off, a message shown", [] { osi_ShowMessage("x%d", 1); },
         "FatalError: m!, E3D: x1, |E3D: x1||"},
        {"error and warning logs on",
         [] {
             osi_EnableErrorLog(1);
             osi_EnableWarningLog(1);
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
             osi_DebugLog("d1");
         },
         "FatalError: m!, e1, w1|e1|w1|error.txt warning.txt "},
        {"a log switched off after its line",
         [] {
             osi_EnableErrorLog(1);
             osi_ErrorLog("e1");
             osi_EnableErrorLog(0);
             osi_ErrorLog("e2");
         },
         "FatalError: m!, e1, |e1||error.txt "},
        {"the debug log on: its fatal line stands last",
         [] {
             // The fatal path logs its own debug line before it builds the box, and debug lines
             // share the last line with warnings. So the box shows that line, while the text
             // gathered earlier still shows d1.
             osi_EnableDebugLog(1);
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
             osi_DebugLog("d1");
         },
         "FatalError: m!, , osi:FatalError: Call to ShutDown Callback!||d1|debug.txt "},
        {"a debug line after the warning",
         [] {
             osi_EnableWarningLog(1);
             osi_EnableDebugLog(1);
             osi_WarningLog("w1");
             osi_DebugLog("d1");
             // Switched off again so that the fatal path's own debug line cannot take the place of
             // d1.
             osi_EnableDebugLog(0);
         },
         "FatalError: m!, , d1||d1|warning.txt debug.txt "},
        {"a warning line after the debug line",
         [] {
             osi_EnableWarningLog(1);
             osi_EnableDebugLog(1);
             osi_DebugLog("d1");
             osi_WarningLog("w1");
             osi_EnableDebugLog(0);
         },
         "FatalError: m!, , w1||w1|warning.txt debug.txt "},
        {"a debug line with the debug log off",
         [] {
             osi_EnableWarningLog(1);
             osi_WarningLog("w1");
             osi_DebugLog("d1");
         },
         "FatalError: m!, , w1||w1|warning.txt "},
        {"a message shown with the warning log on",
         [] {
             // osi_ShowMessage sets the error line although the error log is off, and logs the
             // same text as a warning with "ShowMessage: " in front.
             osi_EnableWarningLog(1);
             osi_ShowMessage("x");
         },
         "FatalError: m!, E3D: x, ShowMessage: E3D: x|E3D: x|ShowMessage: E3D: x|warning.txt "},
        {"a message shown, then an error line",
         [] {
             osi_EnableErrorLog(1);
             osi_ShowMessage("x");
             // This replaces the "E3D: x" that osi_ShowMessage left as the error line.
             osi_ErrorLog("e1");
         },
         "FatalError: m!, e1, |e1||error.txt "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BoxAfter(c.lines, dir.Path()), c.seen);
    }
}

TEST_F(OsiLog, FirstLinesOnEachSwitchingOnAndLinesAsFormatted) {
    struct Case {
        void (*enable)(int32_t);
        int (*log)(const char *, ...);
        const char *file;
        const char *first;
    } cases[] = {
        {osi_EnableErrorLog, osi_ErrorLog, "error.txt", "FIRST ERROR LINE! "},
        {osi_EnableWarningLog, osi_WarningLog, "warning.txt", "FIRST WARNING LINE! "},
        {osi_EnableDebugLog, osi_DebugLog, "debug.txt", "FIRST DEBUG LINE! "},
    };
    // The build's date and time as the compiler spells them ("Dec 25 2026 // 23:59:59"); the
    // library may have been compiled on another day than this test.
    const std::regex firstTail(
        R"( [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} // [0-9]{2}:[0-9]{2}:[0-9]{2} )");
    for (const Case &c : cases) {
        c.enable(1);
        // The second call finds the log already on and must still write another first line.
        c.enable(1);
        c.log("value %d and %s", 42, "text");
        c.enable(0);
        c.log("not written");
        std::string log = Log(c.file);
        std::string line1 = log.substr(0, log.find('\n'));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(line1.rfind(c.first, 0), 0u) << line1;
        EXPECT_TRUE(std::regex_search(line1, firstTail)) << line1;
        EXPECT_NE(line1.find(" ................"), std::string::npos) << line1;
        // Starting at 1 skips the match at position 0, so a hit here is the second first line.
        size_t second = log.find(c.first, 1);
        EXPECT_NE(second, std::string::npos) << "switching on twice writes two first lines";
        EXPECT_NE(log.find("\nvalue 42 and text\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("not written"), std::string::npos);
    }
}

TEST_F(OsiLog, PercentInDataTextPrintsAsItStands) {
    osi_EnableErrorLog(1);
    // The text is full of conversion specifications; used as a format it would read arguments that
    // were never passed.
    const char *fromFile = "100% of %s and %n";
    osi_ErrorLog("%s", fromFile);
    EXPECT_STREQ(osi_LastErrorLine(), fromFile);
    EXPECT_NE(Log("error.txt").find(std::string(fromFile) + "\n"), std::string::npos);
    // The box text is not a format either and must reach the hook unchanged.
    os::MessageBox("t", fromFile, 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), std::string("t|") + fromFile);
}

TEST_F(OsiLog, WarningAndDebugShareOneLastLine) {
    osi_EnableWarningLog(1);
    osi_EnableDebugLog(1);
    osi_WarningLog("warn");
    EXPECT_STREQ(osi_LastWarningLine(), "warn");
    osi_DebugLog("debug");
    EXPECT_STREQ(osi_LastWarningLine(), "debug");
}

TEST_F(OsiLog, ShowMessageSetsErrorLineAndWritesWarning) {
    osi_EnableWarningLog(1);
    osi_ShowMessage("hello %d", 5);
    // The error log is off in this test, so the error line is set regardless of the switch.
    EXPECT_STREQ(osi_LastErrorLine(), "E3D: hello 5");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D Message:|E3D: hello 5");
    EXPECT_NE(Log("warning.txt").find("ShowMessage: E3D: hello 5\n"), std::string::npos);
}

// Callback and handler append to one list, which makes their relative order visible.
std::vector<std::string> order;
void OrderShutdown() { order.push_back("shutdown"); }
// The 0 in the attribute says the arguments arrive as a va_list, so the compiler checks the format
// string alone.
__attribute__((format(printf, 1, 0))) int OrderHandler(const char *fmt, va_list ap) {
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, ap);
    order.push_back(std::string("handler:") + buf);
    // A value unlike the usual 0 or 1, so that it can be recognised as the result of
    // osi_FatalError.
    return 17;
}

TEST_F(OsiLog, FatalErrorRunsItsStepsInOrderAndReturnsHandlerResult) {
    osi_EnableDebugLog(1);
    // This supplies the error line "E3D: shown" for the box below and also records the first of
    // the two boxes.
    osi_ShowMessage("shown");
    order.clear();
    osi_SetShutDownCallback(OrderShutdown);
    osi_ErrorHandler = OrderHandler;
    // Cleared so that the 1 checked later must come from the fatal path.
    osi_SetQuitFlag(0);
    EXPECT_EQ(osi_FatalError("broken %s %d", "mesh", 3), 17);
    EXPECT_STREQ(osi_FatalText(), "FatalError: broken mesh 3");
    // The path's own debug line is logged before the box is built.
    EXPECT_STREQ(
        osi_BoxText(),
        "FatalError: broken mesh 3, E3D: shown, osi:FatalError: Call to ShutDown Callback!");
    EXPECT_STREQ(osi_LastWarningLine(), "osi:FatalError: Call to ShutDown Callback!");
    EXPECT_NE(Log("debug.txt").find("\nosi:FatalError: Call to ShutDown Callback!\n"),
              std::string::npos);
    EXPECT_EQ(osi_QuitFlag(), 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], std::string("e3d:|") + osi_BoxText());
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "shutdown");
    // The handler gets the formatted message without the "FatalError: " prefix.
    EXPECT_EQ(order[1], "handler:broken mesh 3");
    EXPECT_NE(Log("debug.txt").find("osi: Set ShutDown Callback!\n"), std::string::npos);
}

// The cause lines are the last error and warning lines since the last mark, with the logs on
// or off; the logs' first lines, trace lines, debug lines and the layer's own lines are none.
// They change neither the last lines nor the box.
TEST_F(OsiLog, TheCauseLinesAreTheLastLinesSinceTheMark) {
    struct Case {
        const char *what;
        void (*lines)();
        const char *error, *warning;
    } cases[] = {
        {"error and warning, the logs off",
         [] {
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
         },
         "e1", "w1"},
        {"a debug line after the warning",
         [] {
             osi_EnableDebugLog(1);
             osi_WarningLog("w1");
             // The debug line becomes the last warning line but not the cause, which stays w1.
             osi_DebugLog("d1");
         },
         "", "w1"},
        {"logs switched on after the cause",
         [] {
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
             // Switching on writes a first line to each log; none of these may replace e1 or w1.
             osi_EnableErrorLog(1);
             osi_EnableWarningLog(1);
             osi_EnableDebugLog(1);
         },
         "e1", "w1"},
        {"lines before a mark",
         [] {
             osi_ErrorLog("e1");
             osi_WarningLog("w1");
             osi_MarkCauses();
         },
         "", ""},
        {"a line after the mark",
         [] {
             osi_ErrorLog("e1");
             osi_MarkCauses();
             osi_WarningLog("w2");
         },
         "", "w2"},
        {"a message box", [] { osi_ShowMessage("shown"); }, "E3D: shown", ""},
        {"a trace line after the error",
         [] {
             osi_ErrorLog("e1");
             // The trace replaces the last error line when the error log is on, but the cause
             // stays e1.
             osi_ErrorTrace("step done");
         },
         "e1", ""},
        {"a fatal stop",
         [] {
             osi_WarningLog("w1");
             // Neither the fatal message nor the debug line of the fatal path counts as a cause,
             // so w1 remains.
             osi_FatalError("m");
         },
         "", "w1"},
    };
    // The fatal case below would end the process under the default handler.
    osi_ErrorHandler = nullptr;
    osi_EnableErrorLog(1);
    osi_ErrorTrace("trace");
    EXPECT_STREQ(osi_LastErrorLine(), "trace"); // the last error line all the same
    osi_EnableErrorLog(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the causes of the previous case, so an expected "" means that this case logged
        // none.
        osi_MarkCauses();
        c.lines();
        osi_CauseLine error, warning;
        osi_GetCauses(&error, &warning);
        EXPECT_STREQ(error.text, c.error);
        EXPECT_STREQ(warning.text, c.warning);
        EXPECT_FALSE(error.shown || warning.shown);
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        osi_EnableDebugLog(0);
    }
}

// A cause line noted as shown on standard error is marked so until a line of the same text is
// logged again; the box on standard error is the box's text as it stands.
TEST_F(OsiLog, ACauseLineShownOnStandardErrorIsMarked) {
    ASSERT_TRUE(os::IsHeadless());
    // Without the hook the headless message box goes to standard error, where the test captures
    // it.
    os::SetMessageBoxHook(nullptr);
    osi_ErrorHandler = nullptr;
    osi_EnableWarningLog(1);
    // The error log is off, so this line becomes a cause but not the last error line. That is why
    // the box must not contain it.
    osi_ErrorLog("the error");
    osi_WarningLog("file line 3: the mistake");
    // The note is matched by text: it marks the warning, leaves the error alone, and the unmatched
    // text after it changes nothing.
    osi_NoteShown("file line 3: the mistake");
    osi_NoteShown("a line that is no cause");
    osi_CauseLine error, warning;
    osi_GetCauses(&error, &warning);
    EXPECT_FALSE(error.shown);
    EXPECT_TRUE(warning.shown);
    testing::internal::CaptureStderr();
    osi_FatalError("it stops");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("e3d: ") + osi_BoxText() + "\n");
    EXPECT_EQ(std::string(osi_BoxText()).find("the error"), std::string::npos);
    EXPECT_NE(std::string(osi_BoxText()).find(", file line 3: the mistake"), std::string::npos);
    // Logging the same text again makes a new, unshown cause.
    osi_WarningLog("file line 3: the mistake");
    osi_GetCauses(&error, &warning);
    EXPECT_FALSE(warning.shown);
}

TEST_F(OsiLog, FatalErrorWithoutHandlerReturnsZero) {
    osi_ErrorHandler = nullptr;
    EXPECT_EQ(osi_FatalError("x"), 0);
    EXPECT_EQ(osi_QuitFlag(), 1);
}

// Runs in the child process, whose memory the parent cannot see, so it leaves a file as evidence.
// The relative name lands in the working directory, which must be the test's folder for the parent
// to find it.
void ChildShutdown() {
    FILE *f = fopen("shutdown.txt", "w");
    if (f) {
        fputs("ran\n", f);
        fclose(f);
    }
}

TEST_F(OsiLog, FatalErrorInChildExitsWithOneAfterCallback) {
    // The statement runs in a child process under the default handler, which exits with code 1.
    // Its switches and callback do not reach the parent; only the files do.
    EXPECT_EXIT(
        {
            osi_EnableErrorLog(1);
            osi_SetShutDownCallback(ChildShutdown);
            osi_ErrorLog("before");
            osi_FatalError("the end %d", 9);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(test::ReadFile(dir.File("shutdown.txt")), "ran\n");
    std::string log = Log("error.txt");
    // The line breaks on both sides make sure that a whole line is matched.
    size_t before = log.find("\nbefore\n");
    size_t handler = log.find("\nosi: Default Error Handler\n");
    ASSERT_NE(before, std::string::npos) << log;
    ASSERT_NE(handler, std::string::npos) << log;
    EXPECT_LT(before, handler);
}

TEST_F(OsiLog, UnwritableLogFolderLosesLinesWithoutCrash) {
    osi_SetLogDirectory("/nonexistent/veskar/logs");
    osi_EnableErrorLog(1);
    EXPECT_EQ(osi_ErrorLog("lost"), 0);
    // The line is remembered even though it could not be written to a file.
    EXPECT_STREQ(osi_LastErrorLine(), "lost");
    osi_SetLogDirectory(dir.Path().c_str());
}

TEST_F(OsiLog, LongTextsAreCutToTheBuffer) {
    // The text must be longer than OSI_TEXT_MAX, or the cut would not be reached.
    std::string big(10000, 'x');
    osi_EnableErrorLog(1);
    osi_ErrorLog("%s", big.c_str());
    EXPECT_EQ(std::string(osi_LastErrorLine()).size(), size_t(OSI_TEXT_MAX - 1));
    osi_ShowMessage("%s", big.c_str());
    osi_ErrorHandler = nullptr;
    // The box joins the fatal text with the last lines, several of them already at full length,
    // and the joined text must still fit one buffer with its terminating zero.
    osi_FatalError("%s", big.c_str());
    EXPECT_EQ(std::string(osi_BoxText()).size(), size_t(OSI_TEXT_MAX - 1));
}

TEST(Omm, TagAndTables) {
    const char *tag = "e3dSet: Sort";
    omm_SetTag(tag);
    // This compares pointers, not characters: the tag is kept as the caller's pointer, so the
    // string must live as long as it is the tag.
    EXPECT_EQ(omm_GetTag(), tag);
    // The counters run for the whole process, so the test checks differences instead of totals.
    int a = omm_AllocCount(), f = omm_FreeCount();
    int x;
    omm_RecordAlloc(&x);
    omm_RecordFree(&x);
    EXPECT_EQ(omm_AllocCount(), a + 1);
    EXPECT_EQ(omm_FreeCount(), f + 1);
    omm_Report("report.txt");
    omm_LogAllocation(&x, "t", 4); // its folder does not exist: nothing happens
    omm_SetTag(nullptr);
    EXPECT_EQ(omm_GetTag(), nullptr);
}

} // namespace
