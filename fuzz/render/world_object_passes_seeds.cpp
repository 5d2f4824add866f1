// Frames for the object passes: the booted scene as it is; every object active and in view with actors that
// the guest animates and a weapon in hand; night vision; the scanner view with the marker and target; the
// player near the camera and in the scope, dead; a player object with its near-mode bit; pose blocks past 15;
// indices past every table; and the object shadows switched on over the whole scene.
#include "seeds.h"
#include "world_object_passes_input.h"

#include <vector>

namespace {

namespace wp = cx::fuzz::world_object_passes;

std::vector<std::uint8_t> encode(wp::Frame frame) {
    std::vector<std::uint8_t> bytes;
    cx::fuzz::ListWalkWriter writer{bytes};
    frame.walk(writer);
    return bytes;
}

// The synthetic level's eight object slots (guard, crate, lift, lamp, pad, marker, fire, target) with their
// registered models (1, 2, 4, 5, 6, 8, 10, 11), all in view and active.
wp::Frame wholeScene() {
    wp::Frame frame;
    const std::uint16_t models[] = {1, 2, 4, 5, 6, 8, 10, 11};
    const std::uint32_t classes[] = {1, 79, 11, 19, 99, 111, 48, 89};
    for (std::uint16_t i = 0; i < 8; ++i) {
        wp::Object object;
        object.modelIndex = models[i];
        object.objectClass = classes[i];
        object.translation = {1024 + 200 * i, 0, 500};
        if (i == 1 || i == 4 || i == 5) {
            object.replacementModelIndex = static_cast<std::uint16_t>(models[i] + 1);
            object.hasReplacement = 1;
        }
        frame.objects.push_back(object);
        frame.active.push_back(i);
    }
    frame.objects[0].runtimeActive = 1;
    frame.objects[0].animated = 1;
    frame.objects[0].partCount = 4;
    frame.objects[0].heldValid = 1;
    frame.objects[1].scale = {2048, 1024, 512};
    frame.objects[1].scaleByte = 1;
    frame.flags = wp::Frame::kFrameImported;
    return frame;
}

} // namespace

CX_FUZZ_SEEDS(world_object_passes_fuzz) {
    seeds.add("booted", encode({}));
    seeds.add("whole-scene", encode(wholeScene()));

    wp::Frame night = wholeScene();
    night.flags |= wp::Frame::kOpticView;
    night.opticMode = 3;
    seeds.add("night-vision", encode(night));

    wp::Frame scanner = wholeScene();
    scanner.flags |= wp::Frame::kScannerView;
    scanner.objects[5].swapped = 0;
    seeds.add("scanner-view", encode(scanner));

    wp::Frame near = wholeScene();
    near.playerPosition = {2048, -300, -1440};
    seeds.add("player-near", encode(near));

    wp::Frame dead = wholeScene();
    dead.health = 0;
    dead.flags |= wp::Frame::kOpticView;
    dead.opticMode = 2;
    seeds.add("dead-in-the-scope", encode(dead));

    wp::Frame playerObject = wholeScene();
    playerObject.flags |= wp::Frame::kPlayerObject | wp::Frame::kFlashlight;
    wp::Object slot;
    slot.translation = {2048, 0, -1460};
    slot.flagsWord = 0x20000000;
    playerObject.playerObject.push_back(slot);
    seeds.add("player-object-exempt", encode(playerObject));

    wp::Frame blocks = wholeScene();
    blocks.objects[0].partCount = 200;
    blocks.objects[0].withoutPartPoses = 1;
    blocks.active = {0, 0xFFFF, 12, 7, 7};
    blocks.objects[2].modelIndex = 0xFFFF;
    seeds.add("indices-past-the-tables", encode(blocks));

    wp::Frame shadows = wholeScene();
    shadows.flags |= wp::Frame::kShadowsOn;
    seeds.add("object-shadows", encode(shadows));

    wp::Frame fire = wholeScene();
    fire.flags = 0;
    seeds.add("fire-before-import", encode(fire));
}
