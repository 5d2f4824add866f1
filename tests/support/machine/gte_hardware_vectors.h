#pragma once

// The hardware-captured GTE vectors of tests/data/gte-vectors, and the console's procedure around each: the
// registers cleared, 64 words written (data by MTC2, control by CTC2), one command, 64 words read back (MFC2,
// CFC2). The guest's GTE and the host's run the same vectors through the guest's transfer rules.

#include "psx/cpu/gte.h"
#include "support/temp_dir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace cx::test {

using GteWords = std::array<std::uint32_t, psx::kGteRegisterCount>;

struct GteHardwareVector {
    int number = 0;
    std::uint32_t opcode = 0; // the 25-bit command, or kGteNoCommand
    GteWords input{};
    GteWords expected{};
};

// The opcode of the vectors that check the transfer rules alone.
inline constexpr std::uint32_t kGteNoCommand = 0xFFFFFFFF;

inline GteWords parseGteWords(const std::string& field) {
    GteWords words{};
    std::istringstream in(field);
    std::string word;
    std::size_t count = 0;
    while (std::getline(in, word, ',')) {
        if (count < words.size()) {
            words[count] = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        }
        ++count;
    }
    EXPECT_EQ(count, words.size()) << field;
    return words;
}

inline std::vector<GteHardwareVector> loadGteHardwareVectors() {
    std::ifstream in(testDataDir() / "gte-vectors" / "gte-hardware-vectors-a.tsv");
    EXPECT_TRUE(in.is_open());
    std::vector<GteHardwareVector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string number, opcode, input, expected;
        std::getline(fields, number, '\t');
        std::getline(fields, opcode, '\t');
        std::getline(fields, input, '\t');
        std::getline(fields, expected, '\t');
        vectors.push_back({std::stoi(number), static_cast<std::uint32_t>(std::stoul(opcode, nullptr, 16)),
                           parseGteWords(input), parseGteWords(expected)});
    }
    return vectors;
}

// The 64 words written as a program writes them: MTC2 for the data registers, CTC2 for the control registers.
inline void writeGteWords(GteWords& gte, const GteWords& words) {
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        psx::writeGteData(gte, reg, words[reg]);
    }
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        psx::writeGteControl(gte, reg, words[32 + reg]);
    }
}

// The 64 words as a program reads them: MFC2 and CFC2.
inline GteWords readGteWords(const GteWords& gte) {
    GteWords words{};
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        words[reg] = psx::readGteData(gte, reg);
        words[32 + reg] = psx::readGteControl(gte, reg);
    }
    return words;
}

// A register block after the console's procedure up to the command: cleared, then the vector's input written.
inline GteWords gteVectorInput(const GteHardwareVector& vector) {
    GteWords gte{};
    writeGteWords(gte, GteWords{});
    writeGteWords(gte, vector.input);
    return gte;
}

} // namespace cx::test
