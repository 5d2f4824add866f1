#include "platform/os/atomic_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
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

} // namespace
} // namespace cx::platform
