/*
 * Plain conversions from the records the bridge keeps to the views the guest-primitive passes
 * read: an effect record to a sprite, a marker record to a line, a view camera to a pose. Each
 * result is built from its argument alone and no state is shared, so the order of calls does not
 * matter. None of them rejects a record, so apart from the floor on the anchor slot an odd value
 * passes through to the result.
 */
#include "render/world/passes/guest_records.h"

#include "game/bridge/snapshot/legacy_camera_projection.h"

namespace cx::platform {

game::LegacyGuestSpriteRecord guestSpriteRecord(const game::LegacyEffectRecord& record) noexcept {
    game::LegacyGuestSpriteRecord sprite;
    sprite.guestAddress = record.guestAddress;
    sprite.attribute = record.word0;
    sprite.x = record.value4;
    sprite.y = record.value6;
    sprite.width = record.word8;
    sprite.height = record.word10;
    sprite.texturePage = record.kind;
    sprite.u = record.byte14;
    sprite.v = record.byte15;
    sprite.clutX = record.word16;
    sprite.clutY = record.word18;
    sprite.r = record.byte20;
    sprite.g = record.byte21;
    sprite.b = record.byte22;
    // Pivots and scales are signed in the sprite, so a 16-bit word of 0xFFF0 is read here as -16.
    sprite.pivotX = static_cast<std::int16_t>(record.word24);
    sprite.pivotY = static_cast<std::int16_t>(record.word26);
    sprite.scaleX = static_cast<std::int16_t>(record.word28);
    sprite.scaleY = static_cast<std::int16_t>(record.word30);
    sprite.rotation = static_cast<std::int32_t>(record.word32);
    sprite.orderingIndex = record.word36;
    sprite.plain = record.listFlag;
    sprite.thermalOnly = record.fromControllerTable;
    // Every slot below -1 becomes -1, so a sprite has one negative anchor value: -5 turns into -1,
    // while 0 and up pass unchanged.
    sprite.anchorId = record.slot < -1 ? std::int16_t{-1} : record.slot;
    sprite.spfxFamily = record.slotFamily;
    sprite.spfxFrame = record.slotFrame;
    sprite.world = record.slotPosition;
    sprite.untinted = record.sourceIsLamp;
    return sprite;
}

// Each packed word holds x in its low half and y in its high half, both signed: 0xFFF60014 gives x
// = 20 and y = -10.
GuestLineRecord guestLineRecord(const game::LegacyMarkerRecord& record) noexcept {
    return {.flags = record.word0,
            .x0 = static_cast<std::int16_t>(record.halves4 & 0xFFFFu),
            .y0 = static_cast<std::int16_t>(record.halves4 >> 16),
            .x1 = static_cast<std::int16_t>(record.halves8 & 0xFFFFu),
            .y1 = static_cast<std::int16_t>(record.halves8 >> 16),
            .colour0 = {record.bytes12[0], record.bytes12[1], record.bytes12[2]},
            .colour1 = {record.bytes12[3], record.bytes12[4], record.bytes12[5]}};
}

CameraPose cameraPoseOfView(const game::LegacyViewCamera& camera) noexcept {
    // Negated in 64 bits: the stored word may be INT_MIN.
    return {.eye = {static_cast<double>(camera.cameraEye[0]), static_cast<double>(camera.cameraEye[1]),
                    static_cast<double>(camera.cameraEye[2])},
            .target = {static_cast<double>(camera.cameraTarget[0]),
                       -static_cast<double>(camera.cameraTarget[1]),
                       static_cast<double>(camera.cameraTarget[2])},
            .projectionDistance =
                game::legacyCameraProjectionDistance(camera.projectionDistance, camera.fieldOfView)};
}

} // namespace cx::platform
