/*
 * Assembles texture pages and colour tables into the two containers that hold them, a map file and
 * a bank archive, and paints pages whose texels identify them. Both containers rely on the page
 * map being ordered by number: it sets the storage order and decides which page gives up its first
 * bytes to the mask. A painted page carries a tag that the reader can recover from a stored copy.
 */
#include "support/writers/texture_bank_writer.h"

#include "support/writers/le_bytes.h"

#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::size_t kArchiveSector = 2048;

// Besides rejecting bad numbers, this keeps the mask's shift within 32 bits and page names at two
// digits.
void requirePage(std::uint32_t page) {
    if (page >= kTexturePageCount) {
        throw std::invalid_argument("texture page " + std::to_string(page) + " is not 0..31");
    }
}

} // namespace

std::string texturePageName(std::uint32_t page) {
    requirePage(page);
    return std::string("TP") + static_cast<char>('0' + page / 10) + static_cast<char>('0' + page % 10) +
           ".BIN";
}

std::uint32_t vlfPageMask(const VlfTextureMap& map) {
    std::uint32_t mask = 0;
    for (const auto& [page, bytes] : map.pages) {
        requirePage(page);
        // Pages 0 and 5 give 0x21.
        mask |= 1u << page;
    }
    return mask;
}

std::vector<std::uint8_t> vlfStoredPage(const VlfTextureMap& map, std::uint32_t page) {
    // Works on a copy, so the map keeps its painted bytes. The lookup throws before begin() is
    // dereferenced, so an empty map is not a problem here.
    std::vector<std::uint8_t> bytes = map.pages.at(page);
    if (page == map.pages.begin()->first) {
        putLe32(bytes, 0, vlfPageMask(map));
    }
    return bytes;
}

std::vector<std::uint8_t> writeVlfTextureMap(const VlfTextureMap& map) {
    if (map.clutBlock.size() != kClutBlockBytes) {
        throw std::invalid_argument("VLF texture map: the CLUT block is not 16,384 bytes");
    }
    std::vector<std::uint8_t> out;
    out.reserve(map.pages.size() * kTexturePageBytes + kClutBlockBytes);
    for (const auto& [page, bytes] : map.pages) {
        requirePage(page);
        if (bytes.size() != kTexturePageBytes) {
            throw std::invalid_argument("VLF texture map: page " + std::to_string(page) +
                                        " is not 32,768 bytes");
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), map.clutBlock.begin(), map.clutBlock.end());
    // Written last, because offset 0 exists only once the pages and the CLUT block are in place.
    putLe32(out, 0, vlfPageMask(map));
    return out;
}

std::vector<std::uint8_t> writeTextureBank(const TexturePages& pages,
                                           const std::vector<ArchiveMember>& extra) {
    std::vector<ArchiveMember> members;
    for (const auto& [page, bytes] : pages) {
        members.push_back({texturePageName(page), bytes});
    }
    members.insert(members.end(), extra.begin(), extra.end());
    std::vector<std::uint8_t> hog = writeHogArchive(members);
    // A package takes a bank from the whole sectors of its level archive member, so a last member that ended
    // short of a sector boundary would grow by the sector's padding. Zero bytes after the names, which the
    // name table may hold, move the data area so that the data ends on a boundary: every page keeps its size.
    const std::size_t padding = (kArchiveSector - hog.size() % kArchiveSector) % kArchiveSector;
    const std::uint32_t dataArea = getLe32(hog, 16);
    hog.insert(hog.begin() + dataArea, padding, 0);
    // Byte 16 holds where the data area starts; the insertion pushed the data back by `padding`,
    // so the stored start must grow by the same amount.
    putLe32(hog, 16, static_cast<std::uint32_t>(dataArea + padding));
    return hog;
}

std::vector<std::uint8_t> writeClutBlock(std::span<const ClutRowColours> rows) {
    if (rows.size() > kClutRowCount) {
        throw std::invalid_argument("CLUT block: more than 32 rows");
    }
    std::vector<std::uint8_t> block(kClutBlockBytes);
    for (std::size_t row = 0; row < kClutRowCount; ++row) {
        const ClutRowColours colours = row < rows.size() ? rows[row] : ClutRowColours{};
        const std::size_t start = row * kClutRowEntries * 2;
        // The neutral fill must come before the three painted entries, which it would otherwise
        // overwrite. Row 1 starts at byte 512, so its stripe entry is at 518.
        for (std::size_t entry = 0; entry < kClutRowEntries; ++entry) {
            putLe16(block, start + 2 * entry, kClutNeutral);
        }
        putLe16(block, start + 2 * kCheckerIndexA, colours.checkerA);
        putLe16(block, start + 2 * kCheckerIndexB, colours.checkerB);
        putLe16(block, start + 2 * kStripeIndex, colours.stripe);
    }
    return block;
}

std::vector<std::uint8_t> paintTexturePage(const TexturePagePaint& paint) {
    std::vector<std::uint8_t> page(kTexturePageBytes);
    for (std::size_t v = 0; v < kTexturePageHeight; ++v) {
        for (std::size_t u = 0; u < kTexturePageWidth; ++u) {
            std::uint8_t& texel = page[v * kTexturePageWidth + u];
            if (v < kTexturePageCheckerRows) {
                // Texel (8, 0) gives 1 + 0, which is odd, so it takes checkerB; (8, 8) gives 2 and
                // takes checkerA again.
                const bool even = (u / kTexturePageCheckerSquare + v / kTexturePageCheckerSquare) % 2 == 0;
                texel = even ? paint.checkerA : paint.checkerB;
            } else {
                // With a shift of 4, texel 0 falls in stripe 1, which is odd, and becomes a gap.
                texel = ((u + paint.stripeShift) / kTexturePageStripeWidth) % 2 == 0 ? paint.stripe : 0;
            }
        }
    }
    // The tag goes in after the painting because it replaces four checker texels of row 0.
    page[kTexturePageTagOffset] = kTexturePageTagMark;
    page[kTexturePageTagOffset + 1] = paint.page;
    page[kTexturePageTagOffset + 2] = paint.bank;
    page[kTexturePageTagOffset + 3] = kTexturePageTagEnd;
    return page;
}

std::optional<TexturePageTag> readTexturePageTag(std::span<const std::uint8_t> page) {
    // The length test comes first, so a short span is rejected before its bytes are read. Only the
    // two marker bytes are compared; the page and bank are returned as found, with no range check.
    if (page.size() < kTexturePageTagOffset + 4 || page[kTexturePageTagOffset] != kTexturePageTagMark ||
        page[kTexturePageTagOffset + 3] != kTexturePageTagEnd) {
        return std::nullopt;
    }
    return TexturePageTag{page[kTexturePageTagOffset + 1], page[kTexturePageTagOffset + 2]};
}

} // namespace cx::test
