// Tests of runTool, the test support's way to start public tools (tests/support/run_tool.cpp).

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace cx::test {
namespace {

std::string textOf(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Sends standard error to a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(std::filesystem::path file)
        : file_(std::move(file)) {
        // Text still buffered belongs to the old destination and must leave before the descriptor
        // changes.
        std::fflush(stderr);
        // The duplicate keeps the original destination open for restore(). Redirecting the
        // descriptor, not the stream, also catches output written straight to descriptor 2.
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture before reading, so the buffered text is in the file; anything written to
    // standard error afterwards goes to the original destination.
    std::string text() {
        restore();
        return textOf(file_);
    }

private:
    void restore() {
        // text() and the destructor both come through here; -1 marks that the descriptor is
        // already back, which makes the second call harmless.
        if (saved_ < 0) {
            return;
        }
        // Has to happen while descriptor 2 still refers to the file, or the last buffered text
        // would miss the capture.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::filesystem::path file_;
    int saved_ = -1;
};

// A tool that counts its runs in a file and kills itself by SIGSEGV in its first `deaths` runs.
std::vector<std::string> toolThatDies(const std::filesystem::path& counter, int deaths) {
    // The new count is stored before the kill, so it survives the death. With deaths = 2, runs 1
    // and 2 print their number and die, and run 3 passes the test 3 > 2 and prints "done".
    const std::string script = "n=$(cat \"$1\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$1\"; "
                               "echo \"run $n\"; [ $n -gt $2 ] || kill -SEGV $$; echo done";
    // The "sh" after the script becomes $0, which makes the counter file $1 and the number of
    // deaths $2.
    return {"sh", "-c", script, "sh", counter.string(), std::to_string(deaths)};
}

TEST(RunTool, AToolThatDiesByASignalRunsAgainAtMostTwiceAndEachRetryIsNoted) {
    struct Case {
        int deaths;
        int runs;
        bool succeeds;
    };
    // Three runs are the limit: two deaths still end in success on run 3, while a third death uses
    // up the last retry and the call throws.
    const Case cases[] = {
        {0, 1, true},
        {1, 2, true},
        {2, 3, true},
        {3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("deaths " + std::to_string(c.deaths));
        TempDir folder;
        const std::vector<std::string> tool = toolThatDies(folder / "count", c.deaths);
        std::string thrown;
        StderrCapture notes(folder / "stderr.txt");
        try {
            runTool(tool, folder / "tool.log");
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        const std::string noted = notes.text();

        EXPECT_EQ(textOf(folder / "count"), std::to_string(c.runs) + "\n");
        // The first run is no retry, so a tool that never dies expects no note and the loop below
        // does nothing.
        const int retries = c.runs - 1;
        EXPECT_EQ(countOf(noted, "ended by signal 11 (Segmentation fault); running it again"), retries)
            << noted;
        for (int retry = 1; retry <= retries; ++retry) {
            // Each note names the retry and carries the output of the run that died.
            EXPECT_NE(noted.find("(retry " + std::to_string(retry) + " of 2). Its output:\nrun " +
                                 std::to_string(retry) + "\n"),
                      std::string::npos)
                << noted;
        }
        if (c.succeeds) {
            EXPECT_EQ(thrown, "");
            // The log holds just the successful run: after one death it reads "run 2" and "done",
            // without the "run 1" of the dead process.
            EXPECT_EQ(textOf(folder / "tool.log"), "run " + std::to_string(c.runs) + "\ndone\n");
        } else {
            // The message starts with all six words of the command joined by spaces and ends with
            // the output of the last run alone.
            EXPECT_EQ(thrown,
                      tool[0] + " " + tool[1] + " " + tool[2] + " " + tool[3] + " " + tool[4] + " " +
                          tool[5] +
                          ": ended by signal 11 (Segmentation fault); each of the 2 runs before ended by "
                          "a signal too\nrun 3\n");
        }
    }
}

// xorriso catches fault signals itself, says which in its output and exits with 1.
TEST(RunTool, AToolThatCatchesAFaultSignalAndSaysSoRunsAgainButOneStoppedFromOutsideDoesNot) {
    struct Case {
        const char* report; // what the first run writes before it exits with 1
        const char* note;   // the retry's note, or nullptr when the tool is not run again
    };
    // Only a report line naming a fault signal earns a retry, with one or two spaces before the
    // name. SIGINT and SIGTERM are requests to stop, and the last case shows that the signal's
    // name alone is not enough.
    const Case cases[] = {
        {"UNIX-SIGNAL:  SIGSEGV  errno= 0", "caught signal 11 (Segmentation fault) and exited with 1"},
        {"UNIX-SIGNAL: SIGBUS", "caught signal 7 (Bus error) and exited with 1"},
        {"UNIX-SIGNAL:  SIGINT  errno= 0", nullptr},
        {"UNIX-SIGNAL:  SIGTERM  errno= 0", nullptr},
        {"a SIGSEGV in the text, not a report", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        TempDir folder;
        // Run 1 writes the report, passed as $2, and exits with 1; a second run finds the count at
        // 2, skips that branch and succeeds. The final count therefore tells whether a retry took
        // place.
        const std::string script = "n=$(cat \"$1\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$1\"; "
                                   "[ $n -gt 1 ] || { echo \"$2\"; exit 1; }; echo done";
        std::string thrown;
        StderrCapture notes(folder / "stderr.txt");
        try {
            runTool({"sh", "-c", script, "sh", (folder / "count").string(), c.report}, folder / "tool.log");
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        const std::string noted = notes.text();
        if (c.note != nullptr) {
            EXPECT_EQ(thrown, "");
            EXPECT_EQ(textOf(folder / "count"), "2\n");
            EXPECT_NE(noted.find(std::string(c.note) + "; running it again (retry 1 of 2). Its output:\n" +
                                 c.report + "\n"),
                      std::string::npos)
                << noted;
        } else {
            EXPECT_TRUE(thrown.ends_with(std::string(": exited with 1\n") + c.report + "\n")) << thrown;
            EXPECT_EQ(textOf(folder / "count"), "1\n");
            EXPECT_EQ(noted, "");
        }
    }
}

TEST(RunTool, AToolThatExitsWithAnErrorIsNotRunAgain) {
    TempDir folder;
    // The script would fail the same way each time but raises the count per run, so a count of 1
    // proves there was a single run.
    const std::string script = "n=$(cat \"$1\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$1\"; "
                               "echo broken; exit 3";
    StderrCapture notes(folder / "stderr.txt");
    try {
        runTool({"sh", "-c", script, "sh", (folder / "count").string()}, folder / "tool.log");
        ADD_FAILURE() << "runTool returned";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).ends_with(": exited with 3\nbroken\n")) << error.what();
    }
    EXPECT_EQ(notes.text(), "");
    EXPECT_EQ(textOf(folder / "count"), "1\n");
}

// The masks of a process's status file ("SigBlk:\t0000000000000000"), as numbers.
std::uint64_t maskOf(const std::string& status, const std::string& name) {
    // The name is matched with its colon and tab; those two characters are then skipped and the 16
    // hexadecimal digits after them parsed.
    const std::size_t at = status.find(name + ":\t");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << name << " in " << status;
        // All bits set, so the caller's comparison with zero fails as well instead of passing on a
        // missing field.
        return ~std::uint64_t{0};
    }
    return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

TEST(RunTool, TheToolStartsWithNoSignalBlockedOrIgnoredByTheCaller) {
    TempDir folder;
    // A blocked mask and ignored signals both survive exec, unlike handlers, so the tool would
    // inherit this state if runTool did not reset it. SIGUSR1 covers blocking; SIGUSR2 and SIGPIPE
    // cover ignoring.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const auto previousUsr2 = std::signal(SIGUSR2, SIG_IGN);
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

    // /proc/self is resolved by the process that opens it, so cat reports its own masks and not
    // the test's.
    runTool({"cat", "/proc/self/status"}, folder / "status.txt");

    // The caller's state is put back before the checks, so a failed one cannot leave it changed
    // for later tests in this process.
    std::signal(SIGPIPE, previousPipe);
    std::signal(SIGUSR2, previousUsr2);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    const std::string status = textOf(folder / "status.txt");
    // Signal n occupies bit n - 1 of the mask: SIGPIPE, number 13, is 0x1000.
    const auto bit = [](int signalNumber) { return std::uint64_t{1} << (signalNumber - 1); };
    EXPECT_EQ(maskOf(status, "SigBlk"), 0u) << status;
    // The C library's spawn leaves its own two internal signals (from SIGRTMIN - 2 on) ignored; no others.
    EXPECT_EQ(maskOf(status, "SigIgn") & (bit(SIGUSR1) | bit(SIGUSR2) | bit(SIGPIPE)), 0u) << status;
}

} // namespace
} // namespace cx::test
