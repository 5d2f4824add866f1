/*
 * Checks that executablePath gives the absolute path of the running test binary and that
 * executableDirectory is its parent; renaming the test program breaks the name check.
 */
#include "platform/os/executable_path.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
    const std::filesystem::path path = executablePath();
    ASSERT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "cx_platform_os_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(executableDirectory(), path.parent_path());
    EXPECT_TRUE(std::filesystem::is_directory(executableDirectory()));
}

} // namespace
} // namespace cx::platform
