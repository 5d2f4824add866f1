#pragma once

#include "core/error.h"

#include <gtest/gtest.h>
#include <string_view>

namespace cx::test {

// Success when call throws cx::core::Error with exactly this kind and message; use as
// EXPECT_TRUE(throwsError(...)) << case name.
template <typename Call>
::testing::AssertionResult throwsError(Call&& call, core::ErrorKind kind, std::string_view message) {
    try {
        call();
    } catch (const core::Error& error) {
        if (error.kind() == kind && error.what() == message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "threw kind " << static_cast<int>(error.kind()) << " \"" << error.what()
               << "\", expected kind " << static_cast<int>(kind) << " \"" << message << "\"";
    }
    return ::testing::AssertionFailure() << "no error, expected \"" << message << "\"";
}

} // namespace cx::test
