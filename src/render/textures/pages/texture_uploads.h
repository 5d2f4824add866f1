#pragma once

#include "formats/tim_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The few ways a texture reaches the host VRAM or the alias image: whole pages into a physical page slot
// (texture_page_slots.h), rectangular blocks into a slot, the read-back of a resident page, the mission CLUT
// block and free-standing TIM blocks. Texture data is retail disc data: every call checks the shape of what
// it is given before it writes anything, so a refused call leaves VRAM, the alias image and the VRAM journal
// as they were. None of them flushes VRAM to the GPU; the caller does after its batch of writes
// (Hal_FlushPrimitives). Main thread only.

namespace cx::game {

// Host pixel words from little-endian texel bytes: two texels a word, the earlier in the low half; an odd
// number of texels leaves the last word's high half zero. Throws InvalidData "VRAM payload has an odd byte
// count".
std::vector<std::uint32_t> vramPayloadFromBytes(std::span<const std::uint8_t> bytes);

// One page of texture data (32,768 bytes) into physical slot 0..94. Throws InvalidData "Mission texture page
// size is invalid" for another slot or size.
void uploadMissionTexturePage(std::uint32_t slot, std::span<const std::uint8_t> bytes);

// The 64 x 256 texels now held by the slot, row by row, into out (exactly 16,384 entries). Throws
// InvalidArgument "Resident texture-page read is invalid" for a slot above 94 or another size.
void readResidentTexturePage(std::uint32_t slot, std::span<std::uint16_t> out);

// A block's texels into the slot at texel (x, y) of its page; the rest of the page keeps its texels. The
// block must hold exactly width x height words and fit the page (x + width <= 64, y + height <= 256); its own
// x and y are not used. Throws InvalidArgument "Texture-page block upload is invalid".
void uploadTexturePageBlock(std::uint32_t slot, const TimBlock& block, std::uint32_t x, std::uint32_t y);

// The mission CLUT block (16,384 bytes) to VRAM (0, 192), 256 x 32. Throws InvalidData "Mission CLUT size is
// invalid" for another size.
void uploadMissionClut(std::span<const std::uint8_t> bytes);

// A block's width x height texels to VRAM at (x, y); its own x and y are not used. The block must lie wholly
// inside VRAM (the platform would clip it, and a clipped sprite sheet is silently wrong) and hold at least
// width x height words. Throws Unsupported "Effect TIM VRAM coordinate exceeds Desktop range".
void uploadEffectTim(const TimBlock& block, std::int32_t x, std::int32_t y);

// The member name of logical page n in a texture bank: "TP00.BIN" to "TP31.BIN".
std::string texturePageFileName(std::uint32_t n);

} // namespace cx::game
