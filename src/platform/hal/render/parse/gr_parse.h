#pragma once

#include "platform/hal/render/parse/packet_tag.h"

#include <cstdint>

// The primitive parser: host GPU packets (a PacketTag, then PlayStation GP0 words whose screen coordinates are
// half floats) become triangles of the vertex batch, environment words change the drawing environment, VRAM
// transfers go to the VRAM image and two host commands select a native texture (0xB1) and a debug label
// (0xB2). Packets come from host code and from guest primitives rebuilt by host code, so every read is bounded
// by the tag it belongs to: no packet is read past its tag, and a packet too short for its code is rejected.
// Main thread only. Nothing here calls GL except the flush of a full batch.

// Parses the list that starts at tag, or with singlePrimitive set the one packet tag heads: its precise-vertex
// reference is set to none first. The flag also tells the batch that the primitives are single ones. The walk
// stops at the terminator, at a null link and after kPacketListMaxTags tags; a tag longer than
// kPacketMaxWords words is logged and skipped.
void ParsePrimitivesLinkedList(PacketTag* tag, bool singlePrimitive);

// Parses the packet whose 12-byte tag starts at packet, reading at most `words` GP0 words after it. Returns the
// words it consumed, 0 when the packet is rejected (unknown code, or shorter than its code needs).
int ParsePrimitive(const PacketTag* packet, int words);

// Whether vertex `vertex` (0-based, packet order) of a polygon of vertexCount vertices has a perspective precise
// vertex: the list entry reference - vertexCount + vertex exists, matches the packet's xy word (or always
// matches), lies in front of the camera and has w above 0.
bool GR_HasPreciseVertex(std::uint16_t reference, int vertexCount, int vertex, std::uint32_t xyWord);
