#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cx::fuzz {

// The seed corpus of one fuzz target, written by fuzz_seeds into a folder of the fuzz build. Each seed is one
// file; its name says what shape of input it is, so a finding's closest seed is easy to tell.
class SeedFolder {
public:
    explicit SeedFolder(std::filesystem::path folder);

    void add(std::string_view name, std::span<const std::uint8_t> bytes);
    void add(std::string_view name, std::string_view text);
    // Public sample files copied as they are.
    void addFile(const std::filesystem::path& file);

    std::size_t count() const { return count_; }

private:
    std::filesystem::path folder_;
    std::size_t count_ = 0;
};

using SeedMaker = void (*)(SeedFolder&);

// Called through CX_FUZZ_SEEDS at static initialisation; returns true so that it can initialise a constant.
bool registerSeedMaker(const char* target, SeedMaker maker);

// Bytes and little-endian words for seeds of input layouts that no writer makes (a fuzz target's own
// framing).
std::vector<std::uint8_t> concat(std::initializer_list<std::span<const std::uint8_t>> parts);
void appendLe(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned bytes);

// The encoding side of a walk over a record's fields (ListWalkReader of fuzz_input.h): each number
// little-endian, each list as its count byte (cut to its limit first) and its elements.
struct ListWalkWriter {
    std::vector<std::uint8_t>& out;

    template <typename T>
    void field(T& value) {
        appendLe(out, static_cast<std::make_unsigned_t<T>>(value), sizeof(T));
    }
    template <typename T, typename Element>
    void list(std::vector<T>& items, std::size_t limit, Element element) {
        if (items.size() > limit) {
            items.resize(limit);
        }
        auto count = static_cast<std::uint8_t>(items.size());
        field(count);
        for (T& item : items) {
            element(item);
        }
    }
};

} // namespace cx::fuzz

// CX_FUZZ_SEEDS(hmd_model_fuzz) { seeds.add("one-part", cx::test::writeHmd(...)); } defines the seeds of the
// target of that name. Each target's seeds live in fuzz/<target>_seeds.cpp.
#define CX_FUZZ_SEEDS(target)                                                                                \
    static void target##Seeds(cx::fuzz::SeedFolder& seeds);                                                  \
    [[maybe_unused]] static const bool target##Registered =                                                  \
        cx::fuzz::registerSeedMaker(#target, target##Seeds);                                                 \
    static void target##Seeds(cx::fuzz::SeedFolder& seeds)
