#pragma once

#include "render/world/submit/near_plane_submit.h"

#include <span>

namespace cx::platform::reference_submit {

// submitNearClippedTriangle with every piece projected whole: the straightforward form that the submission's
// shortcuts must agree with exactly.
void submit(std::span<const ClipVertex> triangle, TexturedPacketAttributes attributes, bool doubleSided,
            bool culledFacing, const math::GteMatrix& camera,
            std::span<PacketTag, kOrderingTableEntries> orderingTable,
            PacketBuffer<GouraudTexturedTrianglePacket>& buffer, WorldFrameStats& stats,
            OrderingDepthFunction depthFunction, bool useNativeFog, bool depthCue, std::int32_t minimumFog,
            bool cueTranslucent);

} // namespace cx::platform::reference_submit
