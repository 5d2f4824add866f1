#include "core/error.h"
#include "disc/fog_archive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes either parse into an archive whose every member span lies inside its buffer, or fail with Error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto archive = cx::game::parseFogArchive(std::vector<std::uint8_t>(data, data + size));
        std::uint64_t sum = 0;
        for (const auto& entry : archive.entries) {
            for (const std::uint8_t byte : archive.find(entry.name)) {
                sum += byte;
            }
        }
        volatile std::uint64_t sink = sum;
        (void)sink;
    } catch (const cx::core::Error&) {
    }
    return 0;
}
