#include "platform/os/atomic_file.h"
#include "support/ended_process.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace cx::platform {
namespace {

std::string contentOf(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
    const test::TempDir folder;
    const std::filesystem::path target = folder / "launcher.ini";
    ASSERT_TRUE(writeFileAtomically(target, "first\n"));
    EXPECT_EQ(contentOf(target), "first\n");

    // The replacement keeps the old file's permissions.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string longer(100000, 'x');
    ASSERT_TRUE(writeFileAtomically(target, longer));
    EXPECT_EQ(contentOf(target), longer);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    ASSERT_TRUE(writeFileAtomically(target, ""));
    EXPECT_EQ(contentOf(target), "");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"launcher.ini"})
        << "a temporary file was left";
}

TEST(AtomicFile, FailsWithoutTouchingTheTargetWhenTheFolderCannotTakeAFile) {
    const test::TempDir folder;
    // The parent is a regular file: nothing can be made in it, even by root.
    test::writeFile(folder / "plain", "not a folder");
    std::error_code failure;
    EXPECT_FALSE(writeFileAtomically(folder / "plain" / "launcher.ini", "x", &failure));
    EXPECT_EQ(failure, std::errc::not_a_directory) << failure.message();
    EXPECT_EQ(contentOf(folder / "plain"), "not a folder");

    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(folder / "taken");
    test::writeFile(folder / "taken" / "inside", "kept");
    EXPECT_FALSE(writeFileAtomically(folder / "taken", "x", &failure));
    EXPECT_EQ(failure, std::errc::is_a_directory) << failure.message();
    EXPECT_EQ(contentOf(folder / "taken" / "inside"), "kept");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"plain", "taken"}));

    EXPECT_FALSE(writeFileAtomically(folder / "absent" / "launcher.ini", "x", &failure));
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory) << failure.message();

    // A success leaves the error as it was given.
    failure = std::make_error_code(std::errc::interrupted);
    EXPECT_TRUE(writeFileAtomically(folder / "fine", "x", &failure));
    EXPECT_EQ(failure, std::errc::interrupted);
}

TEST(AtomicFile, AWriteThatStopsHalfWayLeavesTheOldContent) {
    const test::TempDir folder;
    const std::filesystem::path target = folder / "launcher.ini";
    test::writeFile(target, "old content\n");

    // A file size limit makes the write fail part of the way through, for root as well.
    std::error_code failure;
    bool written = true;
    {
        const test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.limited());
        written = writeFileAtomically(target, std::string(256 * 1024, 'n'), &failure);
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(failure, std::errc::file_too_large) << failure.message();
    EXPECT_EQ(contentOf(target), "old content\n");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"launcher.ini"})
        << "a temporary file was left";
}

// Two temporaries of one target never share a name, and a link planted under the next name is passed over,
// not written through.
TEST(AtomicFile, EachTemporaryIsANewFileUnderANameOfItsOwn) {
    const test::TempDir folder;
    const std::filesystem::path target = folder / "launcher.ini";
    test::writeFile(folder / "elsewhere", "kept");
    const std::string prefix = ".launcher.ini.tmp-" + std::to_string(::getpid()) + "-";

    std::filesystem::path first;
    const int firstFd = createTemporaryBeside(target, first);
    ASSERT_GE(firstFd, 0);
    ASSERT_EQ(first.parent_path(), folder.path());
    const std::string name = first.filename().string();
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const unsigned count = static_cast<unsigned>(std::stoul(name.substr(prefix.size())));
    std::filesystem::create_symlink(folder / "elsewhere", folder / (prefix + std::to_string(count + 1)));

    std::filesystem::path second;
    const int secondFd = createTemporaryBeside(target, second);
    ASSERT_GE(secondFd, 0);
    EXPECT_EQ(second.filename().string(), prefix + std::to_string(count + 2));
    EXPECT_TRUE(writeAll(secondFd, "second"));
    EXPECT_EQ(::close(firstFd), 0);
    EXPECT_EQ(::close(secondFd), 0);
    EXPECT_EQ(contentOf(first), "");
    EXPECT_EQ(contentOf(second), "second");
    EXPECT_EQ(contentOf(folder / "elsewhere"), "kept");

    // A folder that cannot take a file: no name is set and the error is the system's.
    std::filesystem::path none;
    errno = 0;
    EXPECT_EQ(createTemporaryBeside(folder / "absent" / "launcher.ini", none), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(none.empty());
}

// Only what a crashed writer of this target left is removed: a temporary's name with the id of a process that
// has ended, last written over an hour ago. Anything else stays.
TEST(AtomicFile, OnlyTheAbandonedTemporariesOfTheTargetAreRemoved) {
    using namespace std::chrono_literals;
    const pid_t ended = test::endedProcessId();
    ASSERT_GT(ended, 0);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(::getpid());
    struct Case {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".launcher.ini.tmp-" + dead + "-0", 48h, true},
        {".launcher.ini.tmp-" + dead + "-1", 2h, true},
        {".launcher.ini.tmp-" + dead + "-2", 0h, false},      // the writer may run in another namespace
        {".launcher.ini.tmp-" + alive + "-3", 48h, false},    // a writer that still runs
        {".launcher.ini.tmp-" + dead + "-x", 48h, false},     // not a temporary's name
        {".launcher.ini.tmp-" + dead, 48h, false},            // no count
        {".launcher.ini.tmp-0-4", 48h, false},                // no process has id 0
        {".launcher.ini.tmp--" + dead + "-5", 48h, false},    // a sign is not a digit
        {"launcher.ini.tmp-" + dead + "-6", 48h, false},      // not hidden
        {".other.ini.tmp-" + dead + "-7", 48h, false},        // another target's
        {".launcher.ini.bak.tmp-" + dead + "-8", 48h, false}, // the temporary of launcher.ini.bak
        {"launcher.ini", 48h, false},
    };
    const test::TempDir folder;
    for (const Case& c : cases) {
        test::writeFile(folder / c.name, "x");
        std::filesystem::last_write_time(folder / c.name,
                                         std::filesystem::file_time_type::clock::now() - c.age);
    }
    // A folder under a removable name is no file of a writer.
    const std::filesystem::path nested = folder / (".launcher.ini.tmp-" + dead + "-9");
    std::filesystem::create_directory(nested);
    std::filesystem::last_write_time(nested, std::filesystem::file_time_type::clock::now() - 48h);

    removeAbandonedTemporaries(folder / "launcher.ini");
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    removeAbandonedTemporaries(folder / "absent" / "launcher.ini");
}

// A folder's flush reports the system's error, so that a file system that cannot flush folders is told from
// one that failed.
TEST(AtomicFile, AFolderFlushTellsAnUnsupportedFlushFromAFailedOne) {
    const test::TempDir folder;
    test::writeFile(folder / "plain", "x");
    EXPECT_EQ(syncFolder(folder.path()), std::error_code());
    EXPECT_EQ(syncFolder(folder / "plain"), std::errc::not_a_directory);
    EXPECT_EQ(syncFolder(folder / "absent"), std::errc::no_such_file_or_directory);

    for (const int unsupported : {EINVAL, ENOTSUP, EOPNOTSUPP}) {
        EXPECT_TRUE(folderSyncUnsupported(std::error_code(unsupported, std::generic_category())))
            << unsupported;
    }
    for (const int failed : {0, EIO, ENOSPC, EROFS, EBADF, ENOENT}) {
        EXPECT_FALSE(folderSyncUnsupported(std::error_code(failed, std::generic_category()))) << failed;
    }
}

} // namespace
} // namespace cx::platform
