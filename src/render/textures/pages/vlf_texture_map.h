#pragma once

#include <bit>
#include <cstdint>
#include <span>

// The level's texture map VLF.RFF: the texture pages the retail game loads with the level, and the mission
// CLUT block. Its first four bytes are the little-endian page mask (bit i: logical page i is stored); they
// are also the first two texels of the first stored page. The stored pages follow one another in ascending
// page order, 32,768 bytes each, and the CLUT block of 16,384 bytes ends the file.

namespace cx::game {

class MissionPackage;

// The page mask of the current mission's VLF.RFF, written by uploadVlfTextureMap. Main thread only.
extern std::uint32_t gVlfTexturePageMask;

// The pages stored before logical page i (0..31): its place among the stored pages.
constexpr std::uint64_t storedPagesBelow(std::uint32_t mask, std::uint32_t logicalPage) {
    return static_cast<std::uint64_t>(std::popcount(mask & ((std::uint32_t{1} << logicalPage) - 1)));
}

// A checked view of VLF.RFF's bytes; the spans point into them.
struct VlfTextureMap {
    std::uint32_t pageMask = 0;
    std::span<const std::uint8_t> pages; // popcount(pageMask) pages
    std::span<const std::uint8_t> clut;

    // The stored bytes of logical page i (0..31), which must be in the mask.
    std::span<const std::uint8_t> page(std::uint32_t logicalPage) const;
};

// Checks the file's shape. Throws InvalidData "VLF texture map is truncated" below four bytes and "VLF
// texture map size is inconsistent" when the size is not exactly the mask's pages and the CLUT block.
VlfTextureMap readVlfTextureMap(std::span<const std::uint8_t> bytes);

// Reads the package's VLF.RFF (NotFound from the level archive when missing) and, once its shape is checked,
// stores its mask in gVlfTexturePageMask, writes each stored page at its retail VRAM page (retailVramPage) in
// ascending page order, writes the CLUT block, flushes VRAM to the GPU and returns the mask. A refused file
// writes nothing and leaves the mask as it was.
std::uint32_t uploadVlfTextureMap(const MissionPackage& package);

} // namespace cx::game
