#pragma once

#include "core/error.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::test {

// Runs a reader and returns the message of the InvalidData error it throws, or "" when it succeeds. Any
// other kind of error fails the calling test, so a table of cases can compare messages alone.
template <typename Reader>
std::string invalidDataMessage(Reader&& reader) {
    try {
        reader();
    } catch (const core::Error& error) {
        EXPECT_EQ(error.kind(), core::ErrorKind::InvalidData) << error.what();
        return error.what();
    }
    return "";
}

} // namespace cx::test
