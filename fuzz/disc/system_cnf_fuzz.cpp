// Coverage: src/disc/retail_disc.cpp:parseSystemCnfBootPath,throwNoBootPath
// The BOOT line of SYSTEM.CNF.
#include "core/error.h"
#include "disc/retail_disc.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path;
    try {
        path = cx::game::parseSystemCnfBootPath(std::span(data, size));
    } catch (const cx::core::Error&) {
        return 0;
    }
    // A boot path is never empty, never starts with a slash and holds no lower-case letter or line break.
    if (path.empty() || path.front() == '\\' || path.front() == '/' || path.size() > size ||
        path.find_first_of("abcdefghijklmnopqrstuvwxyz\r\n;") != std::string::npos) {
        std::abort();
    }
    return 0;
}
