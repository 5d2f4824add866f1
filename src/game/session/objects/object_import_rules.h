#pragma once

// Small rules that the object import and the special-actor import share: how a guest record counts as present,
// as a skinned actor, and how world coordinates become the 32-bit pose values.

#include "game/session/guest_fields.h"
#include "game/session/models/mission_models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cx::game::object_import {

// The record takes part in the frame: its present flag is set and it is not waiting on an action that has
// not started (action-active with action code 0).
constexpr bool isPresent(const LegacyActorRecord& record) noexcept {
    return guest_fields::present(record) &&
           !(guest_fields::actionActiveWord(record) != 0 && guest_fields::actionCode(record) == 0);
}

// The guest animates the record as a skinned actor and the slot can draw one.
inline bool isSkinnedActor(const MissionModelEntry* model, const LegacyActorRecord& record) noexcept {
    return model != nullptr && model->kind() == MissionModelKind::Hmd && guest_fields::isSkinnedActor(record) &&
           guest_fields::actorWord(record) != 0;
}

// The part count of an HMD model; 0 for any other model.
inline std::size_t hmdPartCount(const MissionModelEntry* model) noexcept {
    const auto* hmd = model != nullptr ? std::get_if<HmdModel>(&model->model) : nullptr;
    return hmd != nullptr ? hmd->parts.size() : 0;
}

// Nearest integer, halves away from zero, held to the 32-bit range (a non-number gives 0).
inline std::int32_t roundedCoordinate(double value) noexcept {
    if (!(value == value)) {
        return 0;
    }
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::round(std::clamp(value, kLow, kHigh)));
}

} // namespace cx::game::object_import
