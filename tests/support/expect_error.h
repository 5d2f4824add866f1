#pragma once

#include "core/error.h"

#include <gtest/gtest.h>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace cx::test {

// What a call threw as cx::core::Error, so that a table of cases can compare kind and message in one line.
struct ThrownError {
    core::ErrorKind kind;
    std::string message;
    bool operator==(const ThrownError&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ThrownError& error) {
    return out << "kind " << static_cast<int>(error.kind) << " \"" << error.message << '"';
}

inline ThrownError invalidData(std::string message) {
    return ThrownError{core::ErrorKind::InvalidData, std::move(message)};
}

// Runs the call; returns the Error it threw, or nothing when it returned normally. Any other exception
// propagates and fails the test.
template <typename Call>
std::optional<ThrownError> thrownError(Call&& call) {
    try {
        call();
    } catch (const core::Error& error) {
        return ThrownError{error.kind(), error.what()};
    }
    return std::nullopt;
}

// Success when the call throws cx::core::Error with exactly this kind and text; for EXPECT_TRUE in a table
// test, which streams the row that failed.
template <typename Call>
::testing::AssertionResult throwsError(Call&& call, core::ErrorKind kind, std::string_view message) {
    std::optional<ThrownError> thrown;
    try {
        thrown = thrownError(call);
    } catch (const std::exception& other) {
        return ::testing::AssertionFailure() << "threw a non-Error exception: " << other.what();
    }
    if (!thrown) {
        return ::testing::AssertionFailure() << "did not throw; expected \"" << message << "\"";
    }
    if (thrown->kind == kind && thrown->message == message) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "threw " << *thrown << ", expected "
                                         << ThrownError{kind, std::string(message)};
}

// The message of the InvalidData error a reader throws, or "" when it succeeds. Any other kind fails the
// calling test, so a table of cases can compare messages alone.
template <typename Reader>
std::string invalidDataMessage(Reader&& reader) {
    const std::optional<ThrownError> thrown = thrownError(reader);
    if (!thrown) {
        return "";
    }
    EXPECT_EQ(thrown->kind, core::ErrorKind::InvalidData) << thrown->message;
    return thrown->message;
}

} // namespace cx::test
