/*
 * Drives the log through its free functions and compares the exact text that reaches the log file,
 * the console and standard error. The log is state shared by the whole process: Hal_Log_Initialise
 * opens a file named after the application, lines then wait in its buffer or go out at once
 * depending on their level, and Hal_Log_Close ends the file with a closing line. Outside that span
 * ordinary lines reach only the console, while early lines are kept for the next file. A test that
 * checks the console puts its StdoutCapture in place before the first log call.
 */
#include "log_capture.h"
#include "platform/hal/hal_log.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using cx::test::LogFolderTest;
using cx::test::StdoutCapture;

// Only Hal_Log_Close writes this line. A file that ends through a second initialisation or the
// exit of the process lacks it.
constexpr const char* kClosed = "---- LOG CLOSED ----\n";

using HalLog = LogFolderTest;

TEST_F(HalLog, EveryLevelWritesTheSameTextToConsoleAndFileWithPercentSignsInArguments) {
    StdoutCapture console(folder_ / "console.txt");
    Hal_Log_Initialise("app");
    // A file name with percent signs and conversions in it must come out as it is, not formatted twice.
    const char* name = "100%d%s%n%%.cue";
    // The "%%" of the format becomes a single percent sign, while the "%%" inside name stays
    // doubled because it is only an argument.
    Hal_Log("[Corvane] plain '%s' %d%%\n", name, 1);
    Hal_Log_Info("[Corvane] info '%s' %d%%\n", name, 2);
    Hal_Log_Warning("[Corvane] warning '%s' %d%%\n", name, 3);
    Hal_Log_Error("[Corvane] [%s] - error '%s' %d%%\n", "Hal_Test", name, 4);
    Hal_Log_Close();

    const std::string expected = std::string("[Corvane] plain '100%d%s%n%%.cue' 1%\n") +
                                 "[Corvane] info '100%d%s%n%%.cue' 2%\n" +
                                 "[Corvane] warning '100%d%s%n%%.cue' 3%\n" +
                                 "[Corvane] [Hal_Test] - error '100%d%s%n%%.cue' 4%\n" + kClosed;
    EXPECT_EQ(fileText("app.log"), expected);
    EXPECT_EQ(console.text(), expected);
}

TEST_F(HalLog, OnlyLinesBetweenInitialiseAndCloseReachTheFileAndTheCloseLineIsLast) {
    StdoutCapture console(folder_ / "console.txt");
    // Unlike a line from Hal_Log_Early, this one is not kept for the file that opens next.
    Hal_Log_Info("[Corvane] before\n");
    Hal_Log_Initialise("app");
    Hal_Log_Info("[Corvane] during\n");
    Hal_Log_Close();
    Hal_Log_Info("[Corvane] after\n");

    EXPECT_EQ(fileText("app.log"), std::string("[Corvane] during\n") + kClosed);
    EXPECT_EQ(console.text(),
              std::string("[Corvane] before\n[Corvane] during\n") + kClosed + "[Corvane] after\n");
    // -1 is the descriptor's value while no file is open.
    EXPECT_EQ(Hal_Log_FileDescriptor(), -1);
}

// The settings are read before the log file exists: what that start-up says reaches the standard error
// stream at once and stands first in the file when it opens; with a file open such lines are ordinary ones.
TEST_F(HalLog, EarlyLinesGoToStandardErrorAtOnceAndFirstIntoTheFileWhenItOpens) {
    StdoutCapture console(folder_ / "console.txt");
    ::testing::internal::CaptureStderr();
    Hal_Log_Early(Hal_LogLevel::Warning, "[Corvane] early %d\n", 1);
    // Logged between the two early lines to show that it goes to standard output alone and does
    // not turn up in the file.
    Hal_Log_Info("[Corvane] before\n");
    Hal_Log_Early(Hal_LogLevel::Info, "[Corvane] early %s\n", "two");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Corvane] early 1\n[Corvane] early two\n");

    ::testing::internal::CaptureStderr();
    // The second capture is already running, so opening the file must write the kept lines to it
    // without repeating them on standard error.
    Hal_Log_Initialise("app");
    Hal_Log_Early(Hal_LogLevel::Warning, "[Corvane] early 3\n");
    Hal_Log_Info("[Corvane] during\n");
    Hal_Log_Close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fileText("app.log"),
              std::string("[Corvane] early 1\n[Corvane] early two\n[Corvane] early 3\n[Corvane] during\n") +
                  kClosed);
    // Of the early lines only the third appears on the console, since it was logged with a file
    // open.
    EXPECT_EQ(console.text(),
              std::string("[Corvane] before\n[Corvane] early 3\n[Corvane] during\n") + kClosed);

    // They went to the first file; the next one starts without them.
    Hal_Log_Initialise("second");
    Hal_Log_Close();
    EXPECT_EQ(fileText("second.log"), kClosed);
}

TEST_F(HalLog, EarlyLinesPastTheirRoomReachOnlyStandardError) {
    // 1,024 characters with its line end, well below the cut at 4,095, so each line counts in
    // full.
    const std::string line = std::string(1023, 'e') + "\n";
    const std::size_t fitting = Hal_LogEarlyCapacity / line.size();
    ::testing::internal::CaptureStderr();
    // The <= is deliberate: it logs one line more than the room holds.
    for (std::size_t i = 0; i <= fitting; ++i) {
        Hal_Log_Early(Hal_LogLevel::Warning, "%s", line.c_str());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr().size(), (fitting + 1) * line.size());
    Hal_Log_Initialise("app");
    Hal_Log_Close();
    // The extra line leaves no trace in the file, not even a part of it.
    EXPECT_EQ(fileText("app.log").size(), fitting * line.size() + std::string_view(kClosed).size());
}

TEST_F(HalLog, TheLogAddsNothingToTheText) {
    Hal_Log_Initialise("app");
    Hal_Log_Warning("no line end");
    // An empty message must add neither a character nor a line end, so "|" follows the first text
    // directly.
    Hal_Log_Error("%s", "");
    Hal_Log("|\n");
    Hal_Log_Close();
    EXPECT_EQ(fileText("app.log"), std::string("no line end|\n") + kClosed);
}

TEST_F(HalLog, MessagesLongerThanTheLineBufferAreCutTo4095Characters) {
    struct Case {
        std::string message;
        std::string logged;
    };
    // The limit counts the line end too. 4,094 characters and a line end just fit; with 4,095
    // characters the line end is the 4,096th and is lost, so the closing line continues on the
    // same line of the file.
    const Case cases[] = {
        {std::string(4094, 'a') + "\n", std::string(4094, 'a') + "\n"},
        {std::string(4095, 'b'), std::string(4095, 'b')},
        {std::string(4095, 'c') + "\n", std::string(4095, 'c')},
        {std::string(5000, 'd') + "\n", std::string(4095, 'd')},
    };
    for (const Case& c : cases) {
        StdoutCapture console(folder_ / "console.txt");
        // Opening app.log again empties it, so the cases do not add up.
        Hal_Log_Initialise("app");
        Hal_Log_Info("%s", c.message.c_str());
        Hal_Log_Close();
        EXPECT_EQ(fileText("app.log"), c.logged + kClosed) << c.message.size();
        EXPECT_EQ(console.text(), c.logged + kClosed) << c.message.size();
    }
}

TEST_F(HalLog, FlushWritesTheLinesOfTheFrameAndOnlyWhenThereAreAny) {
    Hal_Log_Initialise("app");
    // A flush before any line must leave the file empty.
    Hal_Log_Flush();
    EXPECT_EQ(fileText("app.log"), "");
    Hal_Log_Info("[Corvane] frame 1\n");
    EXPECT_EQ(fileText("app.log"), "") << "lines wait in the file's buffer until the frame flushes them";
    Hal_Log_Flush();
    EXPECT_EQ(fileText("app.log"), "[Corvane] frame 1\n");
    Hal_Log_Info("[Corvane] frame 2\n");
    Hal_Log_Flush();
    EXPECT_EQ(fileText("app.log"), "[Corvane] frame 1\n[Corvane] frame 2\n");
}

// Lines that tell of trouble must be on disk whatever ends the process next, an abort or a kill included.
TEST_F(HalLog, WarningAndErrorLinesReachTheFileAtOnceWithTheLinesBeforeThem) {
    struct Case {
        // All four log functions share this signature, so one table can call them in turn.
        void (*log)(const char*, ...);
        bool atOnce;
    };
    const Case cases[] = {
        {Hal_Log, false},
        {Hal_Log_Info, false},
        {Hal_Log_Warning, true},
        {Hal_Log_Error, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        StdoutCapture console(folder_ / "console.txt");
        Hal_Log_Initialise("app");
        // Waits in the buffer. A warning or an error must carry it to disk ahead of itself, which
        // keeps the order of the lines.
        Hal_Log_Info("[Corvane] earlier\n");
        cases[i].log("[Corvane] level %zu\n", i);
        const std::string lines = "[Corvane] earlier\n[Corvane] level " + std::to_string(i) + "\n";
        // Read before any flush: the two lower levels must have written nothing yet.
        EXPECT_EQ(fileText("app.log"), cases[i].atOnce ? lines : "");
        Hal_Log_Flush();
        EXPECT_EQ(fileText("app.log"), lines);
        Hal_Log_Close();
    }
}

using HalLogDeathTest = HalLog;

TEST_F(HalLogDeathTest, AProcessThatExitsWithoutClosingTheLogKeepsItsLastLines) {
    // The block runs in a child process, so the log of the test itself is never opened. The parent
    // then reads the file that the child left behind.
    EXPECT_EXIT(
        {
            Hal_Log_Initialise("app");
            Hal_Log_Info("[Corvane] the last frame\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(fileText("app.log"), "[Corvane] the last frame\n");
}

TEST_F(HalLog, AnOlderFileIsTruncated) {
    cx::test::writeFile(folder_ / "app.log", "an older run\n");
    Hal_Log_Initialise("app");
    Hal_Log_Close();
    EXPECT_EQ(fileText("app.log"), kClosed);
}

TEST_F(HalLog, ALogFileThatCannotBeCreatedIsReportedAndTheLogGoesOnWithoutIt) {
    StdoutCapture console(folder_ / "console.txt");
    // The folder "missing" does not exist and the log does not create it, so opening the file
    // fails.
    Hal_Log_Initialise("missing/app");
    Hal_Log_Info("[Corvane] still here\n");

    EXPECT_EQ(Hal_Log_FileDescriptor(), -1);
    // The name is kept even though the file could not be opened.
    EXPECT_STREQ(Hal_Log_ApplicationName(), "missing/app");
    EXPECT_EQ(console.text(),
              "[Corvane] [Hal_Log_Initialise] - Error - cannot create log file 'missing/app.log'\n"
              "[Corvane] still here\n");
}

// A second initialisation used to drop the first file's handle with its unflushed lines.
TEST_F(HalLog, ASecondInitialiseClosesTheFirstFileWithItsLines) {
    Hal_Log_Initialise("first");
    Hal_Log_Info("[Corvane] one\n");
    Hal_Log_Initialise("second");
    Hal_Log_Info("[Corvane] two\n");
    Hal_Log_Close();

    // No closing line here: the second initialisation writes out the waiting line and closes the
    // file without one.
    EXPECT_EQ(fileText("first.log"), "[Corvane] one\n");
    EXPECT_EQ(fileText("second.log"), std::string("[Corvane] two\n") + kClosed);
    EXPECT_STREQ(Hal_Log_ApplicationName(), "second");
}

TEST_F(HalLog, TheApplicationNameIsKeptToItsCapacity) {
    const std::string name(200, 'n');
    Hal_Log_Initialise(name.c_str());
    Hal_Log_Close();
    // The capacity counts characters without a terminator. The name of 200 must be longer than
    // that for the cut to show.
    const std::string kept(Hal_ApplicationNameCapacity, 'n');
    EXPECT_EQ(Hal_Log_ApplicationName(), kept);
    // The file is named after the shortened name, not the one passed in.
    EXPECT_EQ(fileText((kept + ".log").c_str()), kClosed);
}

} // namespace
