// fuzz_seeds <target> <folder>: writes the seed corpus of one fuzz target into the folder, replacing what was
// there. The build runs it once per target that has a fuzz/<target>_seeds.cpp; tools/fuzz.sh and test.sh
// start the target from that folder.
#include "seeds.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace cx::fuzz {
namespace {

// Makers register from other source files during static initialisation, in no fixed order across
// files. A function-local static is built on its first use, so the map exists whichever file comes
// first.
std::map<std::string, SeedMaker>& makers() {
    static std::map<std::string, SeedMaker> registered;
    return registered;
}

} // namespace

SeedFolder::SeedFolder(std::filesystem::path folder)
    : folder_(std::move(folder)) {
    // Everything under the folder goes, so seeds that a maker no longer writes cannot linger. Pass
    // a path that holds nothing else.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

void SeedFolder::add(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path path = folder_ / name;
    // The folder started empty, so a file already there means that this run used the name twice.
    if (std::filesystem::exists(path)) {
        throw std::runtime_error("two seeds are named " + std::string(name));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers it too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    ++count_;
}

void SeedFolder::add(std::string_view name, std::string_view text) {
    add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SeedFolder::addFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    add(file.filename().string(), bytes);
}

bool registerSeedMaker(const char* target, SeedMaker maker) {
    // emplace leaves an existing entry alone: the first maker registered under a name stays.
    makers().emplace(target, maker);
    return true;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Lowest byte first: 0x1234 with bytes = 2 appends 0x34, 0x12. Keep bytes at 8 or below, as a
// shift by 64 is undefined.
void appendLe(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace cx::fuzz

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <target> <folder>\n");
        return 2;
    }
    // The target is looked up before the SeedFolder is made, so a mistyped name exits with 2 and
    // deletes nothing.
    const auto found = cx::fuzz::makers().find(argv[1]);
    if (found == cx::fuzz::makers().end()) {
        std::fprintf(stderr, "fuzz_seeds: no seeds for %s\n", argv[1]);
        return 2;
    }
    try {
        cx::fuzz::SeedFolder seeds(argv[2]);
        found->second(seeds);
        if (seeds.count() == 0) {
            std::fprintf(stderr, "fuzz_seeds: %s made no seeds\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_seeds: %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
