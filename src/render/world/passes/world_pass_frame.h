#pragma once

// What the object, actor and player passes draw with for one world build: the session and snapshot they read,
// the camera, the tables and store they fill, and the model drawing that emits the packets. The call points
// make one from the world build's pass context; tests make their own.

#include "math/gte_matrix.h"
#include "render/models/model_drawing.h"
#include "render/world/build/world_build.h"

#include <cstdint>

namespace cx::game {
class ActorAnimationCatalog;
class GameplaySession;
class MissionTextureResidency;
} // namespace cx::game

namespace cx::platform {

class ObjectGroundColourCache;
struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

struct WorldPassFrame {
    const game::GameplaySession& session;
    const game::ActorAnimationCatalog& catalogue;
    const game::MissionTextureResidency& residency; // the fire frames' atlas
    std::uint64_t animationTick = 0;                // the presented-frame count: clocks the idle clip
    std::uint64_t sessionTick = 0;                  // the player's first tick counter
    double alpha = 1.0;
    const RenderSnapshot& snapshot; // the blended snapshot
    const math::GteMatrix& camera;  // its camera matrix, loaded into the GTE
    WorldOrderingTables& tables;
    ObjectGroundColourCache& groundColours;
    WorldPacketStore& store;
    ModelDrawing& drawing;
    WorldFrameStats& stats;
};

} // namespace cx::platform
