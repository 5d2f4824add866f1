#pragma once

// The input of world_object_passes_fuzz: one frame's view flags, the player, the active object list and, per
// snapshot object, the members of its slot that the object, actor, player and shadow passes read, laid out
// as a walk over fields (ListWalkReader and ListWalkWriter).

#include <array>
#include <cstdint>
#include <vector>

namespace cx::fuzz::world_object_passes {

struct Object {
    std::uint16_t modelIndex = 0;
    std::uint16_t replacementModelIndex = 0;
    std::uint8_t hasReplacement = 0;
    std::uint8_t swapped = 0;
    std::uint32_t objectClass = 0;
    std::array<std::int16_t, 9> rotation{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    std::array<std::int32_t, 3> translation{2048, 0, 500};
    std::uint8_t partCount = 0; // taken as it is, even past 15
    std::uint8_t withoutPartPoses = 0;
    std::array<std::int16_t, 3> scale{};
    std::uint8_t scaleByte = 0;
    std::uint32_t flagsWord = 0;
    std::uint8_t runtimeActive = 0;
    std::uint8_t animated = 0;
    std::uint8_t heldWeapon = 0;
    std::uint8_t heldValid = 0;

    template <typename Io>
    void walk(Io& io) {
        io.field(modelIndex);
        io.field(replacementModelIndex);
        io.field(hasReplacement);
        io.field(swapped);
        io.field(objectClass);
        for (std::int16_t& term : rotation) {
            io.field(term);
        }
        for (std::int32_t& t : translation) {
            io.field(t);
        }
        io.field(partCount);
        io.field(withoutPartPoses);
        for (std::int16_t& s : scale) {
            io.field(s);
        }
        io.field(scaleByte);
        io.field(flagsWord);
        io.field(runtimeActive);
        io.field(animated);
        io.field(heldWeapon);
        io.field(heldValid);
    }
};

struct Frame {
    static constexpr std::uint8_t kOpticView = 1;
    static constexpr std::uint8_t kScannerView = 2;
    static constexpr std::uint8_t kFrameImported = 4;
    static constexpr std::uint8_t kPlayerObject = 8;
    static constexpr std::uint8_t kFlashlight = 16;
    static constexpr std::uint8_t kShadowsOn = 32;

    std::uint8_t flags = 0;
    std::uint8_t opticMode = 0;
    std::uint64_t guestFrame = 7;
    std::uint16_t health = 100;
    std::uint8_t currentWeapon = 0;
    std::array<std::int32_t, 3> playerPosition{2048, 0, -600};
    std::int32_t playerHeading = 0;
    std::uint16_t currentRoom = 0;
    std::vector<std::uint16_t> active; // indices, any value
    std::vector<Object> objects;       // the snapshot's table (the session's slots take the same values)
    std::vector<Object> playerObject;  // the player's slot while kPlayerObject is set (the first one)

    template <typename Io>
    void walk(Io& io) {
        io.field(flags);
        io.field(opticMode);
        io.field(guestFrame);
        io.field(health);
        io.field(currentWeapon);
        for (std::int32_t& p : playerPosition) {
            io.field(p);
        }
        io.field(playerHeading);
        io.field(currentRoom);
        io.list(active, 24, [&](std::uint16_t& index) { io.field(index); });
        io.list(objects, 16, [&](Object& object) { object.walk(io); });
        io.list(playerObject, 1, [&](Object& object) { object.walk(io); });
    }
};

} // namespace cx::fuzz::world_object_passes
