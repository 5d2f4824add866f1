#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// Joins GLSL source parts into one NUL-terminated source at compile time, so that programs which differ in
// one part share the rest without a copy of it.
template <std::size_t... N>
constexpr auto GR_JoinGlsl(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> joined{};
    std::size_t at = 0;
    ((std::copy_n(parts, N - 1, joined.begin() + static_cast<std::ptrdiff_t>(at)), at += N - 1), ...);
    return joined;
}
