#pragma once

// Questions the world build asks about objects before it draws them: whether a pickup is a keycard (drawn as
// a pickup sprite, not as its mesh), and which fire objects the native fire drawing draws.

#include "game/session/gameplay_session.h"
#include "game/session/objects/mission_object_slot.h"

#include <cstddef>
#include <string_view>

namespace cx::platform {

// The slot's class is 99 (a pickup) and its model is exactly "KEYCARD.GMD".
bool isKeycardPickup(const game::MissionObjectSlot& slot, std::string_view modelName) noexcept;

// The CFIRE frame family of the fire object `objectIndex` that the native fire drawing draws, or null: only
// once the session imported a guest frame, for an object of the table (below 65536) that is still there,
// whose own model is an SPFX frame family, authored in an active room, on the active object list, bound to a
// guest object, and not claimed by a guest fire effect (family 1 or 2) of that object. Throws what
// GameplaySession::objectRooms throws.
const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession& session,
                                                std::size_t objectIndex);

} // namespace cx::platform
