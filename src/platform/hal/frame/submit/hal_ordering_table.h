#pragma once

#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/parse/packet_tag.h"

// The two doors through which host drawing reaches the GPU: ordering tables of kOrderingTableEntries tags,
// drawn at once, and single packets, queued in the vertex batch until the next flush. Both begin the frame
// when none is begun, and a new frame empties the batch: single packets not flushed before the frame ends are
// dropped. Tables and packets belong to their callers. Main thread only.

// Links entry 0 to the terminator and every other entry to the one before it, all lengths 0 (the precise
// references are left alone), so that the table drawn from its last entry draws high entries first. A packet
// is inserted behind an entry by taking over the entry's link and pointing the entry at the packet.
void Hal_ClearOrderingTableReverse(PacketTag* table);

// Parses the list that starts at tag (normally a table's last entry) and draws the whole batch, single
// packets queued before it included, before returning.
void Hal_DrawOrderingTable(PacketTag* tag);

// Queues one packet as a single primitive; its precise reference is set to none, so it never uses precise
// vertices. A null packet is ignored after the frame check. Nothing is drawn until the next flush.
void Hal_DrawPrimitive(PacketTag* packet);

// Something that sees every packet Hal_DrawPrimitive is given, before it is parsed: how a test learns what a
// drawing routine submitted, packet by packet. One at a time; null (the default) removes it.
using Hal_PrimitiveObserver = void (*)(const PacketTag* packet, void* context);
void Hal_SetPrimitiveObserver(Hal_PrimitiveObserver observer, void* context);
