#pragma once

#include "core/error.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace cx::test {

// Runs `action` and checks that it throws cx::core::Error with exactly this kind and text. Returns true when
// it did, so a table test can stream the row that failed.
template <typename Action>
::testing::AssertionResult throwsError(Action&& action, core::ErrorKind kind, std::string_view message) {
    try {
        action();
    } catch (const core::Error& error) {
        if (error.kind() == kind && error.what() == message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "threw kind " << static_cast<int>(error.kind()) << " \"" << error.what()
               << "\", expected kind " << static_cast<int>(kind) << " \"" << message << "\"";
    } catch (const std::exception& other) {
        return ::testing::AssertionFailure() << "threw a non-Error exception: " << other.what();
    }
    return ::testing::AssertionFailure() << "did not throw; expected \"" << message << "\"";
}

} // namespace cx::test
