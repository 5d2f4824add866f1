#pragma once

#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Any bytes either parse into an archive whose every member span lies inside its buffer (the sum reads each
// byte, so a span outside it is a sanitizer report), or fail with Error. No member has an empty name, so
// looking one up fails with NotFound.
template <typename Parse>
void fuzzArchive(Parse parse, const std::uint8_t* data, std::size_t size) {
    try {
        const auto archive = parse(std::vector<std::uint8_t>(data, data + size));
        std::uint64_t sum = 0;
        for (const auto& entry : archive.entries) {
            for (const std::uint8_t byte : archive.find(entry.name)) {
                sum += byte;
            }
        }
        volatile std::uint64_t sink = sum;
        (void)sink;
        try {
            archive.find("");
            std::abort();
        } catch (const cx::core::Error& error) {
            if (error.kind() != cx::core::ErrorKind::NotFound) {
                std::abort();
            }
        }
    } catch (const cx::core::Error&) {
    }
}
