/*
 * Pins down what callers may rely on in Error: its text and kind, copies that stand alone, its
 * standard base classes and the numeric values of the kinds.
 */
#include "core/error.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace cx::core {
namespace {

TEST(Error, TextStopsAtTheFirstNul) {
    // The length 25 counts 20 characters, the NUL and "tail"; without it the string constructor
    // itself would stop at the NUL and the test would prove nothing.
    const Error error(ErrorKind::InvalidData, std::string("Truncated DLF header\0tail", 25));
    EXPECT_STREQ(error.what(), "Truncated DLF header");
    EXPECT_EQ(error.kind(), ErrorKind::InvalidData);
}

TEST(Error, CopyOutlivesTheOriginal) {
    auto original =
        std::make_unique<Error>(ErrorKind::NotFound, "File not found in HOG: " + std::string("A.TIM"));
    const Error copy = *original;
    // Destroys the source first, so a copy that merely pointed into it would be caught out.
    original.reset();
    EXPECT_STREQ(copy.what(), "File not found in HOG: A.TIM");
    EXPECT_EQ(copy.kind(), ErrorKind::NotFound);
}

TEST(Error, IsCaughtAsAStandardException) {
    // A handler whose type did not match would let the exception escape and fail the test.
    try {
        throw Error(ErrorKind::Io, "Cannot open CUE file: x.cue");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot open CUE file: x.cue");
    }
    try {
        throw Error(ErrorKind::Unsupported, "Track contains too many sectors");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Track contains too many sectors");
    }
}

TEST(Error, KindsKeepTheirNumbers) {
    // Inserting or reordering enumerators shifts these values, so a new kind belongs at the end.
    EXPECT_EQ(static_cast<int>(ErrorKind::InvalidArgument), 0);
    EXPECT_EQ(static_cast<int>(ErrorKind::Io), 1);
    EXPECT_EQ(static_cast<int>(ErrorKind::InvalidData), 2);
    EXPECT_EQ(static_cast<int>(ErrorKind::NotFound), 3);
    EXPECT_EQ(static_cast<int>(ErrorKind::Unsupported), 4);
}

} // namespace
} // namespace cx::core
