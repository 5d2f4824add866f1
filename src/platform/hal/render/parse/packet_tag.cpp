/*
 * Defines the one end tag that packet lists share.
 */
#include "platform/hal/render/parse/packet_tag.h"

// Its link is non-null, so a null test misses it.
const PacketTag Hal_PacketTerminator = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    0,
    0,
    0,
};
