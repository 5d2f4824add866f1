/*
 * Serialises both language pack files in the same way: an 8-byte magic, a count, then the entries
 * one after another with no offsets or padding. A reader can find an entry only by walking the
 * lengths and counts before it.
 */
#include "support/writers/language_pack_writer.h"

#include "support/writers/le_bytes.h"

namespace cx::test {

namespace {

// A string_view does not include the literal's terminator, so the zero that completes the 8 bytes
// is added here.
void appendMagic(std::vector<std::uint8_t>& out, std::string_view magic) {
    for (const char c : magic) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(0);
}

} // namespace

// "abc" becomes 03 00 00 00 61 62 63, with no terminator.
void appendPackString(std::vector<std::uint8_t>& out, std::string_view text) {
    appendLe32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> writeMissionMenu(const std::vector<PackPairs>& missions,
                                           std::optional<std::uint32_t> declaredMissions) {
    std::vector<std::uint8_t> out;
    appendMagic(out, "CXLMNU2");
    // An override changes this field alone; the loop still writes every mission given.
    appendLe32(out, declaredMissions.value_or(static_cast<std::uint32_t>(missions.size())));
    for (const PackPairs& pairs : missions) {
        appendLe32(out, static_cast<std::uint32_t>(pairs.size()));
        for (const auto& [english, russian] : pairs) {
            appendPackString(out, english);
            appendPackString(out, russian);
        }
    }
    return out;
}

std::vector<std::uint8_t> writeBriefings(const std::vector<PackBriefing>& briefings,
                                         std::optional<std::uint32_t> declaredBriefings) {
    std::vector<std::uint8_t> out;
    appendMagic(out, "CXLBRF1");
    appendLe32(out, declaredBriefings.value_or(static_cast<std::uint32_t>(briefings.size())));
    for (const PackBriefing& briefing : briefings) {
        for (const std::string& text : briefing) {
            appendPackString(out, text);
        }
    }
    return out;
}

} // namespace cx::test
