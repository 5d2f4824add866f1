#pragma once

// The small records the world's model passes and the model drawing hand each other about one posed model: the
// weapon in an actor's hand, the guest's red vertex marks (their own header), and the colour a model is drawn in.

#include "math/gte_matrix.h"
#include "render/models/guest_vertex_marks.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {
struct GmdModel;
}

namespace cx::platform {

// Red, green, blue.
using ModelColour = std::array<std::uint8_t, 3>;

// The weapon an actor holds, placed at its "RightHan" node under the actor's pose. `present` is false when
// the actor holds no drawable weapon; the mesh then is not looked at.
struct HeldWeaponPose {
    const game::GmdModel* weaponModel = nullptr;
    math::GteMatrix placement;
    bool present = false;

    bool operator==(const HeldWeaponPose&) const = default;
};
static_assert(std::is_trivially_copyable_v<HeldWeaponPose>);

// The key the ground shadow of the player is kept under; actors use their object index.
inline constexpr std::uint64_t kPlayerShadowKey = ~std::uint64_t{0};

} // namespace cx::platform
