#pragma once

// The builders of the textured Gouraud packets that world geometry reaches the screen as: from clip vertices
// (models, effects, anything that went through the near-plane path) and from retail EMD polygons (terrain and
// EMD models). They fill colours, texture coordinates, the texture words and the tag's length and code; the
// caller writes the screen positions, links the packet and sets its precise reference. Retail texture words
// are redirected through the residency's remap tables, since the host keeps each page where its slot is.

#include "formats/emd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/emd_colour_override.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform {

// Triangle: tag length 9, code 0x34; quad: length 12, code 0x3C; 2 added to the code when the attributes mark
// the packet semi-transparent. Each colour channel and texture coordinate is rounded to the nearest whole
// number and held to 0..255 (a NaN gives 0). The CLUT and page words are stored as given when the attributes
// keep VRAM words, and remapped through gClutRowRemap and gTexturePageRemap otherwise.
void buildTrianglePacketFromClipVertices(GouraudTexturedTrianglePacket& packet, const ClipVertex& a,
                                         const ClipVertex& b, const ClipVertex& c,
                                         TexturedPacketAttributes attributes) noexcept;
void buildQuadPacketFromClipVertices(GouraudTexturedQuadPacket& packet, const ClipVertex& a,
                                     const ClipVertex& b, const ClipVertex& c, const ClipVertex& d,
                                     TexturedPacketAttributes attributes) noexcept;

// An EMD polygon of `section` as a triangle (its first three corners) or a quad (all four): each corner's
// colour from the override when present, else from the vertex's stored colour, widened as c << 3 per 5-bit
// channel; the texture coordinates from the polygon; its CLUT word and its selector as the page word, both
// always remapped, the page by `sourcePage` when below 32, else by the selector's page bits. Never
// semi-transparent. Throws cx::core::Error (InvalidData) when a corner's vertex index lies outside the
// section
// ("EMD polygon vertex index is out of range") or outside a present override ("EMD colour override does not
// cover the polygon's vertices"): the polygon may come from guest memory, and the packet is then left
// unwritten.
void buildEmdTrianglePacket(GouraudTexturedTrianglePacket& packet, const game::EmdSection& section,
                            const game::EmdPolygon& triangle, std::uint32_t bank, std::uint32_t sourcePage,
                            const EmdColourOverride& colours);
void buildEmdQuadPacket(GouraudTexturedQuadPacket& packet, const game::EmdSection& section,
                        const game::EmdPolygon& quad, std::uint32_t bank, std::uint32_t sourcePage,
                        const EmdColourOverride& colours);

// The colour an object is lit with when nothing better is known: (128, 128, 128) for a slot without ambient
// terms, else each term at 1/16 (rounded, (term + 8) >> 4) held to 0..255.
std::array<std::uint8_t, 3> objectAmbientColour(const game::MissionObjectSlot& slot) noexcept;

} // namespace cx::platform
