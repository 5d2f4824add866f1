/*
 * Checks the SHA-256 function in two ways: against fixed digests, and against the sha256sum
 * command run through a shell. Both tests turn digests into lower-case hex text, so they can be
 * compared with printed ones. The command test hashes bytes in memory while it writes the same
 * bytes to files, then runs one command over the files and compares two maps keyed by file name.
 */
#include "core/sha256.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace cx::core {
namespace {

// High four bits first, with zeros kept: byte 0x0a gives "0a", so a 32-byte digest gives 64
// characters.
std::string hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string hashOf(const std::string& message) {
    return hex(sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
}

TEST(Sha256, PublishedExampleVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pq"
         "rstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Around the block boundary: from 56 bytes of remainder on, the length moves into a second block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hashOf(c.message), c.digest) << c.message.size() << " bytes";
    }
}

// Random files of every length through three blocks and a few large ones, against the sha256sum command.
TEST(Sha256, MatchesTheSha256sumCommandOnRandomFiles) {
    test::TempDir dir;
    // The fixed seed gives the same bytes on each run, so a failing length can be repeated.
    std::mt19937 random(20240611);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : {1000u, 4095u, 65536u, 1048577u}) {
        lengths.push_back(n);
    }
    std::map<std::string, std::string> expected; // file name -> our digest
    // The cd lets sha256sum print bare names, which are the keys of the expected map. If the cd
    // fails, the && passes its status on to the pclose check.
    std::string command = "cd '" + dir.path().string() + "' && sha256sum";
    for (const std::size_t n : lengths) {
        std::vector<std::uint8_t> bytes(n);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        // Appended, not "r" + ...: g++ 12 at -O3 reports a false -Wrestrict on that form here.
        const std::string name = std::string("r").append(std::to_string(n));
        test::writeFile(dir / name, bytes);
        expected[name] = hex(sha256(bytes));
        command += " " + name;
    }

    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> actual;
    char digest[65] = {};
    char name[64] = {};
    // The widths leave room for the ending NUL in arrays of 65 and 64. The loop stops at the end
    // of the output or at a line that lacks two fields.
    while (std::fscanf(pipe, "%64s %63s", digest, name) == 2) {
        actual[name] = digest;
    }
    // pclose waits for the command and gives its status, which is not zero when a file could not
    // be read.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(actual, expected);
}

} // namespace
} // namespace cx::core
