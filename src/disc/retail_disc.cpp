#include "disc/retail_disc.h"

#include "core/error.h"

#include <string_view>

namespace cx::game {
namespace {

// C-locale classification, whatever the process locale.
constexpr bool isCSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char toCUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

[[noreturn]] void throwNoBootPath() {
    throw core::Error(core::ErrorKind::InvalidData, "SYSTEM.CNF has no BOOT path");
}

} // namespace

std::string parseSystemCnfBootPath(std::span<const std::uint8_t> systemCnf) {
    const std::string_view text(reinterpret_cast<const char*>(systemCnf.data()), systemCnf.size());
    if (text.size() < 4) {
        throwNoBootPath();
    }
    const std::size_t boot = text.find("BOOT");
    if (boot == std::string_view::npos) {
        throwNoBootPath();
    }
    const std::size_t equals = text.find('=', boot + 4);
    if (equals == std::string_view::npos) {
        throwNoBootPath();
    }
    const std::size_t colon = text.find(':', equals + 1);
    if (colon == std::string_view::npos) {
        throwNoBootPath();
    }
    std::string_view value = text.substr(colon + 1);
    value = value.substr(0, value.find_first_of("\r\n"));

    while (!value.empty() && isCSpace(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isCSpace(value.back())) {
        value.remove_suffix(1);
    }
    while (!value.empty() && (value.front() == '\\' || value.front() == '/')) {
        value.remove_prefix(1);
    }
    value = value.substr(0, value.find(';'));
    if (value.empty()) {
        throw core::Error(core::ErrorKind::InvalidData, "SYSTEM.CNF BOOT path is empty");
    }
    std::string path(value);
    for (char& c : path) {
        c = toCUpper(c);
    }
    return path;
}

} // namespace cx::game
