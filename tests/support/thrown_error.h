#pragma once

#include "core/error.h"

#include <optional>
#include <ostream>
#include <string>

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

// Runs the call; returns the Error it threw, or nothing when it returned normally.
template <typename Call>
std::optional<ThrownError> thrownError(Call&& call) {
    try {
        call();
    } catch (const core::Error& error) {
        return ThrownError{error.kind(), error.what()};
    }
    return std::nullopt;
}

inline ThrownError invalidData(std::string message) {
    return ThrownError{core::ErrorKind::InvalidData, std::move(message)};
}

} // namespace cx::test
