#pragma once

#include <cstdlib>

namespace cx::fuzz {

// A property a fuzz target asserts of every input; a broken one aborts, so libFuzzer keeps the input as a crash.
inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace cx::fuzz
