/*
 * Checks that environmentValue keeps a variable set to "" apart from one that is not set.
 */
#include "platform/os/environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace cx::platform {
namespace {

TEST(Environment, TellsAnEmptyValueFromAnUnsetOne) {
    constexpr const char* kName = "CX_ENVIRONMENT_TEST_VALUE";
    ASSERT_EQ(::setenv(kName, "", 1), 0);
    EXPECT_EQ(environmentValue(kName), "");
    ASSERT_EQ(::setenv(kName, "a b=c", 1), 0);
    // The view is cut to the name's 25 characters, with no NUL after them.
    EXPECT_EQ(environmentValue(std::string_view("CX_ENVIRONMENT_TEST_VALUE_AND_MORE").substr(0, 25)),
              "a b=c");
    ASSERT_EQ(::unsetenv(kName), 0);
    EXPECT_EQ(environmentValue(kName), std::nullopt);
}

} // namespace
} // namespace cx::platform
