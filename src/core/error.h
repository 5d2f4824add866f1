#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace cx::core {

// What kind of rule a failure broke. The values are stable: they are part of what callers may log.
enum class ErrorKind : std::int32_t {
    InvalidArgument = 0, // the caller asked for something outside the data or in a wrong state
    Io = 1,              // the host could not open, size, seek or read a file, or a host device failed
    InvalidData = 2,     // retail or user data is malformed, truncated or inconsistent
    NotFound = 3,        // a named file, archive member or required asset is absent
    Unsupported = 4,     // well-formed input outside what the system supports, or a capacity exceeded
};

// The one exception type of the program. The message names the broken rule in plain English; the kind
// classifies it. Handlers use the text; the kind is there for the few that need to tell failures apart.
class Error : public std::runtime_error {
public:
    // Only the characters before the first NUL of the message become the exception text.
    Error(ErrorKind kind, std::string message);

    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

} // namespace cx::core
