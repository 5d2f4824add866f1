// Scenes of the residency pass over the synthetic level: a plain step; a guest frame whose sprite shows a FIRE
// frame, with kept sprites over an environment image and mission pages, tinted and not; glass fragments kept in
// both banks and shards of both banks; shards asking for half the CLUT rows of both banks, then for every row and
// for the row the banks hold differently; a guest frame with the flashlight and SCRIM copies; the objects moved
// into bank 1 as actors holding a weapon; rooms looked ahead to, one the level does not have; and a sprite whose
// SPFX family matches no frame.
#include "formats/tim_image.h"
#include "scene_residency_input.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"

#include <string_view>
#include <vector>

namespace {

namespace sr = cx::fuzz::scene_residency;

cx::game::TimImage memberTim(std::string_view name) {
    for (const cx::test::ArchiveMember& member : cx::test::syntheticSpfxMembers()) {
        if (member.name == name) {
            return cx::game::parseTimImage(member.data);
        }
    }
    return {};
}

// A sprite over the top-left w x h texels of a TIM, where it lies and through its palette, as the guest draws
// one.
sr::Sprite spriteOver(const cx::game::TimImage& tim, std::uint16_t width, std::uint16_t height,
                      std::uint8_t family = 0) {
    const std::uint32_t page = tim.pixels.x / 64u + 16u * (tim.pixels.y / 256u);
    sr::Sprite s;
    s.attribute = std::uint32_t{tim.pixelMode} << 24;
    s.width = width;
    s.height = height;
    s.texturePage = static_cast<std::uint16_t>(page);
    s.u = static_cast<std::uint8_t>(2 * (tim.pixels.x - 64 * (page % 16)));
    s.v = static_cast<std::uint8_t>(tim.pixels.y % 256);
    s.clutX = tim.clut ? tim.clut->x : 0;
    s.clutY = tim.clut ? tim.clut->y : 0;
    s.spfxFamily = family;
    return s;
}

// A sprite of a mission page through mission CLUT row `row`.
sr::Sprite missionSprite(std::uint16_t page, std::uint8_t row) {
    sr::Sprite s;
    s.width = 16;
    s.height = 16;
    s.texturePage = page;
    s.clutX = 768;
    s.clutY = static_cast<std::uint16_t>(480 + row);
    return s;
}

// A retail glass fragment: a textured triangle whose CLUT word rides on its first texture coordinate and its
// page word on its second, kept at a world point (room r spans x from r * 4096).
sr::Primitive glassFragment(std::uint16_t page, std::uint8_t row, std::int32_t worldX) {
    sr::Primitive p;
    p.worldX = worldX;
    p.worldZ = 0;
    p.wordCount = 7;
    p.command = 0x24;
    p.words[0] = 0x24808080u;
    p.words[2] = std::uint32_t((480u + row) << 6 | 48u) << 16;
    p.words[4] = std::uint32_t(page) << 16;
    return p;
}

sr::Shard shard(std::uint16_t page, std::uint8_t row, std::uint8_t zone) {
    return {page, static_cast<std::uint16_t>((480u + row) << 6 | 48u), zone};
}

} // namespace

CX_FUZZ_SEEDS(scene_residency_fuzz) {
    seeds.add("plain", sr::encode({sr::Step{}}));

    sr::Step sprites;
    sprites.flags = sr::kNewGuestFrame;
    sprites.frameSprites = {spriteOver(memberTim("FIRE0000.TIM"), 8, 8, 1), spriteOver(memberTim("EXPL000.TIM"), 8, 8)};
    // Untinted sprites of a mission page, 8-bit and 4-bit: the flames drawn for them take the average colour of
    // their texels.
    sr::Sprite eightBit = missionSprite(13, 1);
    eightBit.attribute = 1u << 24;
    eightBit.untinted = 1;
    sr::Sprite fourBit = missionSprite(12, 0);
    fourBit.clutX = 768 + 32;
    fourBit.untinted = 1;
    sprites.keptSprites = {spriteOver(memberTim("STEAM000.TIM"), 16, 16), missionSprite(20, 5), eightBit, fourBit};
    seeds.add("fire-weather-mission-sprites", sr::encode({sprites}));

    sr::Step glass;
    glass.keptPrimitives = {glassFragment(20, 2, 1024),
                            glassFragment(0x100 | 22, 1, cx::test::kSyntheticRoomSize + 1024)};
    glass.shards = {shard(13, 1, 0), shard(13, 1, 1), shard(25, 7, 1)};
    sr::Step frameGlass;
    frameGlass.flags = sr::kNewGuestFrame;
    frameGlass.framePrimitives = {glassFragment(24, 9, 0)};
    seeds.add("glass", sr::encode({glass, frameGlass}));

    sr::Step rows;
    for (std::uint8_t row = 0; row < 16; ++row) {
        rows.shards.push_back(shard(20, row, row % 2));
    }
    sr::Step everyRow;
    for (std::uint8_t row = 0; row < 32; ++row) {
        everyRow.shards.push_back(shard(20, row, 0));
    }
    everyRow.shards.push_back(shard(20, cx::test::kSyntheticWallClutRow, 1));
    // Every row above 3 and the row the banks hold differently: the only free pool rows left are 2 and 3, and the
    // weapon crate's palette goes over row 3.
    sr::Step crateRow;
    for (std::uint8_t row = 4; row < 32; ++row) {
        crateRow.shards.push_back(shard(20, row, 0));
    }
    crateRow.shards.push_back(shard(20, cx::test::kSyntheticWallClutRow, 1));
    seeds.add("clut-rows", sr::encode({rows, everyRow, crateRow}));

    sr::Step scrim;
    scrim.flags = sr::kNewGuestFrame | sr::kFlashlight | sr::kScrimShown | sr::kScrimTransform;
    scrim.scrimCopies = {{12, 26, 0, 0, 15, 31}, {8, 9, 4, 8, 63, 255}};
    sr::Step flashlight;
    flashlight.flags = sr::kNewGuestFrame | sr::kFlashlight | sr::kSetWeapon | sr::kReset;
    flashlight.weapon = 21;
    seeds.add("scrim-and-flashlight", sr::encode({scrim, flashlight}));

    // Every object carried into room 1, in bank 1, as a bound actor holding weapon 1 with all its part poses.
    sr::Step moves;
    moves.flags = sr::kNewGuestFrame;
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        moves.moves.push_back(
            {slot, cx::test::kSyntheticRoomSize + 512 * (slot + 1), 0, 1, sr::kHoldsWeapon | sr::kRuntimeState, 15});
    }
    seeds.add("objects-moved", sr::encode({moves}));

    // Room 2, then room 1 of the other bank, then a room the level does not have, looked ahead to.
    sr::Step lookahead;
    lookahead.flags = sr::kNewGuestFrame;
    lookahead.lookahead = {2, 1, 9};
    seeds.add("lookahead", sr::encode({lookahead}));

    sr::Step scene;
    scene.keptSprites = {missionSprite(0x80 | 27, 30)};
    scene.shards = {shard(13, 1, 1)};
    sr::Step stray = scene;
    stray.keptSprites.insert(stray.keptSprites.begin(), missionSprite(20, 5));
    stray.keptSprites.front().spfxFamily = 2;
    seeds.add("stray-family", sr::encode({stray}));
}
