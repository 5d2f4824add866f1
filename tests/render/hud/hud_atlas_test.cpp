/*
 * Checks that the HUD atlas accepts just the archives it can draw from and that it uploads to VRAM
 * what a frame needs and no more. Archive members are written as bytes, parsed back and handed to
 * HudAtlas; updateResidency or reuploadFontPages then runs, and the VRAM journal shows the loads
 * it made. The journal is shared by the whole program, so a test notes its count right before the
 * call it checks and reads on from there. Loads are compared in order, so the expected lists also
 * fix the upload sequence. The active language must be set before an atlas is built, because the
 * constructor picks the fonts by it.
 */
#include "disc/hog_archive.h"
#include "game/language/language.h"
#include "game/session/player/weapon_table.h"
#include "render/hud/embedded_pickups.h"
#include "render/hud/hud_atlas.h"
#include "render/textures/texture_vram_fixture.h"
#include "support/active_language.h"
#include "support/expect_error.h"
#include "support/render/vram_block.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_textures.h"
#include "support/temp_dir.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using core::ErrorKind;
using game::LegacyDroppedItem;
using game::PlayerInventoryState;
using test::ArchiveMember;
using test::throwsError;

// The TIM flag word: pixel mode 1 in the low bits is 8-bit, and bit 3 says that a CLUT block comes
// before the pixels.
constexpr std::uint32_t kTim8Bit = 0x09;

// The members pass through the archive writer and the parser, so the atlas gets its entries in the
// form a real archive gives them.
game::HogArchive archiveOf(const std::vector<ArchiveMember>& members) {
    return game::parseHogArchive(test::writeHogArchive(members));
}

// The synthetic HUD set with the crate faces behind it, as the test levels' INTRFACE.HOG holds them.
std::vector<ArchiveMember> interfaceMembers() {
    std::vector<ArchiveMember> members = test::syntheticHudImages();
    for (ArchiveMember& face : test::syntheticCrateImages()) {
        members.push_back(std::move(face));
    }
    return members;
}

// Takes the list by value, so the caller's good set stays whole for the next case. The name must
// match exactly; one that matches nothing returns the list unchanged.
std::vector<ArchiveMember> without(std::vector<ArchiveMember> members, std::string_view name) {
    std::erase_if(members, [&](const ArchiveMember& m) { return m.name == name; });
    return members;
}

// The member keeps its position and name and only its bytes change, so a refusal can come from
// nothing but the new picture.
std::vector<ArchiveMember> replaced(std::vector<ArchiveMember> members, std::string_view name,
                                    std::vector<std::uint8_t> data) {
    for (ArchiveMember& member : members) {
        if (member.name == name) {
            member.data = std::move(data);
        }
    }
    return members;
}

// An 8-bit picture with the HUD palette, or with the palette changed by `clut`.
std::vector<std::uint8_t> hudTim(std::uint16_t x, std::uint16_t y, std::uint16_t words, std::uint16_t rows,
                                 std::uint16_t first = 0x0505) {
    // The width is in 16-bit words: 4 words are a picture 8 texels wide.
    return test::writeTim(kTim8Bit, test::syntheticHudPalette(), test::timBlock(x, y, words, rows, first));
}

// The VRAM operations recorded after sequence `before`.
std::vector<GR_VRAMOp> journalSince(std::uint64_t before) {
    // Sequence numbers start at 1, so operation n lies in slot (n - 1) % kCapacity. With 3 before
    // and a count of 5, operations 4 and 5 are read from slots 3 and 4. The result holds only
    // while no more than kCapacity operations were recorded since then, as older slots are written
    // over.
    const GR_VRAMOpRing& ring = GR_VRAM().journal;
    std::vector<GR_VRAMOp> ops;
    for (std::uint64_t sequence = before + 1; sequence <= ring.count; ++sequence) {
        ops.push_back(ring.ops[(sequence - 1) % GR_VRAMOpRing::kCapacity]);
    }
    return ops;
}

// A load as the journal records it: destination and size.
struct Load {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Load&) const = default;
};

// GoogleTest prints a Load through this operator, so a failed comparison shows places and sizes
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Load& load) {
    return out << "(" << load.x << ", " << load.y << ") " << load.width << " x " << load.height;
}

std::vector<Load> loadsSince(std::uint64_t before) {
    std::vector<Load> loads;
    for (const GR_VRAMOp& op : journalSince(before)) {
        // The atlas is expected to do nothing but loads; another kind of operation fails the test
        // here, before its numbers are compared as if it were one.
        EXPECT_EQ(op.kind, GR_VRAMOpKind::Load);
        loads.push_back({op.destinationX, op.destinationY, op.width, op.height});
    }
    return loads;
}

using test::vramHoldsBlock;

class HudAtlasTest : public test::TextureVramTest {
protected:
    // The load of an entry's pixels at its retail place less 768 words.
    Load nativeLoad(const HudAtlas& atlas, std::string_view name) const {
        // The HUD pages move left by 768 words and keep their row: FONTA, at 832 in the file, is
        // loaded at 64.
        const game::TimBlock& pixels = atlas.find(name).pixels;
        return {pixels.x - 768, pixels.y, pixels.width, pixels.height};
    }
    Load paletteLoad(const HudAtlas& atlas, std::string_view name, int row) const {
        // A palette is loaded at column 0 of the given row, wherever the file places it. The entry
        // must have a CLUT, as it is read without a check.
        const game::TimBlock& clut = *atlas.find(name).clut;
        return {0, row, clut.width, clut.height};
    }
    std::vector<Load> weaponLoads(const HudAtlas& atlas, game::WeaponId id) const {
        std::vector<Load> loads;
        // The loads follow the order of the weapon's texture list; an empty name is an unused
        // place in it and uploads nothing.
        for (const std::string_view name : game::weaponDefinition(id).textureNames) {
            if (!name.empty()) {
                loads.push_back(nativeLoad(atlas, name));
            }
        }
        return loads;
    }
    static PlayerInventoryState inventoryWith(game::WeaponId current) {
        PlayerInventoryState inventory;
        inventory.currentWeapon = current;
        // A timer of 0 keeps the switch display hidden, so the carousel adds no loads unless a
        // test sets the timer itself.
        inventory.switchDisplayTimer = 0;
        return inventory;
    }
    // Settles the residency for a plain frame of `inventory`, then returns the loads of the next call.
    std::vector<Load> loadsOfChange(HudAtlas& atlas, const PlayerInventoryState& before,
                                    const PlayerInventoryState& after, bool opticView = false,
                                    std::span<const LegacyDroppedItem> items = {}, bool keycard = false) {
        // This first call takes the first frame's fonts and palette out of the result. It runs
        // without optic view, keycard or items, so asking for any of them in the second call
        // counts as a change.
        atlas.updateResidency(before, false, false, {});
        // The count has to be taken between the two calls: earlier, the settling loads would be in
        // the result; later, the loads under test would be lost.
        const std::uint64_t sequence = GR_VRAM().journal.count;
        atlas.updateResidency(after, opticView, keycard, items);
        return loadsSince(sequence);
    }

    test::ActiveLanguage english_{game::Language::English};
};

TEST_F(HudAtlasTest, KeepsTheHudPicturesInArchiveOrderThenTheTwoPickupsAndFindsThemByExactName) {
    std::vector<ArchiveMember> members = interfaceMembers();
    // A second member of a name: the first one counts. A lower-case name is not a HUD name.
    members.push_back({"ARMOR.TIM", hudTim(1000, 180, 4, 4)});
    members.push_back({"armor.tim", hudTim(1000, 170, 4, 4)});
    const HudAtlas atlas(archiveOf(members));

    std::vector<std::string> expected;
    for (const ArchiveMember& member : test::syntheticHudImages()) {
        expected.push_back(member.name);
    }
    // The atlas keeps the second ARMOR as an entry of its own, after the whole synthetic set; only
    // the lookup by name prefers the first.
    expected.push_back("ARMOR.TIM");
    expected.push_back("VEST_PICKUP.TIM");
    expected.push_back("CHNGUN_PICKUP.TIM");
    std::vector<std::string> names;
    for (const HudAtlasEntry& entry : atlas.entries()) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, expected); // the crate faces and "armor.tim" are not HUD pictures
    EXPECT_EQ(atlas.find("ARMOR.TIM").pixels.y, 8) << "the synthetic ARMOR, not the later one";
    EXPECT_EQ(atlas.find("VEST_PICKUP.TIM").pixels.width, 16);
    EXPECT_TRUE(throwsError([&] { atlas.find("fonta.tim"); }, ErrorKind::NotFound,
                            "HUD texture is missing from the retail atlases: fonta.tim"));
    // The fixture names every weapon texture the frames may ask for, so a frame never misses one here.
    for (std::uint16_t id = 0; id < game::kWeaponSlotCount; ++id) {
        // A missing name throws in the middle of a frame, so each slot's textures are looked up
        // here once, before the tests that draw frames rely on them.
        for (const std::string_view name : game::weaponTextureNames(id)) {
            EXPECT_NO_THROW(atlas.find(name)) << name;
        }
    }
    EXPECT_EQ(atlas.nativeFontTexture(), 0u) << "English without an HD font page draws the retail fonts";
    EXPECT_EQ(atlas.retailFontTexture(), 0u);
}

TEST_F(HudAtlasTest, RefusesArchivesThatLackTheHudPicturesOrMoveThemWithTheirMessages) {
    const std::vector<ArchiveMember> good = interfaceMembers();
    std::vector<std::uint8_t> otherPalette = hudTim(1000, 100, 4, 4);
    // Flipping the lowest bit of a single colour must be enough for a refusal: one palette is
    // uploaded for all HUD pictures, so a picture with another would show wrong colours.
    otherPalette[20 + 2 * 7] ^= 1; // entry 7 of the CLUT, behind the 8-byte header and the block's 12
    std::vector<std::uint8_t> movedClut = test::writeTim(
        kTim8Bit,
        [] {
            test::TimBlockSpec clut = test::syntheticHudPalette();
            // The colours stay the same and only the row changes, so this case fails for its place
            // and not for its content.
            clut.y = 484;
            return clut;
        }(),
        test::timBlock(1000, 100, 4, 4));
    const std::string layout = "INTERFACE HUD atlas uses an unexpected VRAM layout";
    struct Case {
        std::string what;
        std::vector<ArchiveMember> members;
        ErrorKind kind;
        std::string message;
    };
    // Each case spoils one thing in a set that is otherwise good. The layout cases lie close to
    // their limits: ARMOR's rows 185 to 192 reach just one row too far, DANGER at 767 starts one
    // word too early, and TARGET ends at 1020 + 8 = 1028, past the 1024 words of VRAM.
    const std::vector<Case> cases = {
        {"only other members", test::syntheticCrateImages(), ErrorKind::NotFound,
         "INTERFACE HUD atlas is empty"},
        {"no SCP225", without(good, "SCP225.TIM"), ErrorKind::NotFound,
         "HUD texture is missing from the retail atlases: SCP225.TIM"},
        {"no INFRAC", without(good, "INFRAC.TIM"), ErrorKind::NotFound,
         "HUD texture is missing from the retail atlases: INFRAC.TIM"},
        {"no FONTB", without(good, "FONTB.TIM"), ErrorKind::NotFound,
         "HUD texture is missing from the retail atlases: FONTB.TIM"},
        {"ARMOR reaching row 192", replaced(good, "ARMOR.TIM", hudTim(1000, 185, 4, 8)),
         ErrorKind::InvalidData, layout},
        {"DANGER left of x 768", replaced(good, "DANGER.TIM", hudTim(767, 0, 4, 4)), ErrorKind::InvalidData,
         layout},
        {"TARGET past the right edge", replaced(good, "TARGET.TIM", hudTim(1020, 0, 8, 4)),
         ErrorKind::InvalidData, layout},
        {"INFRA past the infrared area", replaced(good, "INFRA.TIM", hudTim(570, 384, 8, 4)),
         ErrorKind::InvalidData, layout},
        {"a weapon texture in the infrared area", replaced(good, "AS1A.TIM", hudTim(512, 400, 4, 4)),
         ErrorKind::InvalidData, layout},
        {"a 4-bit SYMBOL",
         replaced(good, "SYMBOL.TIM",
                  test::writeTim(0x08, test::timBlock(768, 483, 16, 1), test::timBlock(1000, 0, 4, 4))),
         ErrorKind::InvalidData, layout},
        {"the palette a row lower", replaced(good, "SCOPED.TIM", movedClut), ErrorKind::InvalidData, layout},
        {"one colour of the palette changed", replaced(good, "SCP90.TIM", otherPalette),
         ErrorKind::InvalidData, "INTERFACE HUD assets do not share the original palette"},
    };
    for (const Case& c : cases) {
        // Building the atlas is what throws, so it happens inside the callable; both the kind and
        // the message have to match.
        EXPECT_TRUE(throwsError([&] { HudAtlas atlas(archiveOf(c.members)); }, c.kind, c.message)) << c.what;
    }
    // An archive assembled past the reader, whose member runs beyond its bytes, is refused before any read.
    game::HogArchive overlong = archiveOf(good);
    // A size equal to all of the archive's bytes leaves no room for what stands before the member,
    // so its end must lie outside them. The field is set after parsing because the case is about
    // the atlas's own check.
    overlong.entries.front().byteSize = overlong.bytes.size();
    EXPECT_TRUE(throwsError([&] { HudAtlas atlas(overlong); }, ErrorKind::InvalidData, "HOG data offsets are invalid"));
    // A member that is no TIM at all fails as the TIM reader fails.
    EXPECT_THROW(HudAtlas(archiveOf(replaced(good, "SCP0.TIM", {1, 2, 3}))), core::Error);
}

TEST_F(HudAtlasTest, TheEmbeddedPickupsAreEightBitWithAClearFirstColourAtTheirStoredPlaces) {
    struct Pickup {
        std::span<const std::uint8_t> bytes;
        std::string_view name;
        int width;
        int height;
        game::TimBlock pixelsPlace;
        game::TimBlock clutPlace;
    };
    // Width and height are in texels and the places in words, so 32 texels are 16 words and 64 are
    // 32.
    const Pickup pickups[] = {
        {vestPickupTim(), kVestPickupName, 32, 32, {800, 224, 16, 32, {}}, {768, 511, 256, 1, {}}},
        {chopperGunPickupTim(),
         kChopperGunPickupName,
         64,
         16,
         {352, 240, 32, 16, {}},
         {768, 509, 256, 1, {}}},
    };
    for (const Pickup& pickup : pickups) {
        std::vector<HudAtlasEntry> atlas;
        game::addEmbeddedPickupTim(atlas, pickup.name, pickup.bytes, pickup.width, pickup.height);
        ASSERT_EQ(atlas.size(), 1u);
        const game::TimImage& image = atlas[0].image;
        EXPECT_EQ(image.pixelMode, 1);
        EXPECT_EQ(image.pixels.x, pickup.pixelsPlace.x);
        EXPECT_EQ(image.pixels.y, pickup.pixelsPlace.y);
        EXPECT_EQ(image.pixels.width, pickup.pixelsPlace.width);
        EXPECT_EQ(image.pixels.height, pickup.pixelsPlace.height);
        // An ASSERT and not an EXPECT: the lines below read through the optional and must not run
        // without a CLUT.
        ASSERT_TRUE(image.clut);
        EXPECT_EQ(image.clut->x, pickup.clutPlace.x);
        EXPECT_EQ(image.clut->y, pickup.clutPlace.y);
        // Index 0 is the clear colour around the picture, so its entry has to be 0x0000.
        EXPECT_EQ(image.clut->words.front(), 0);
        // A picture, not a blank: clear texels around some inked ones.
        std::set<std::uint8_t> indices;
        // Each word holds two 8-bit indices, the left texel in the low byte. Three different
        // indices at least means the clear one and two with ink.
        for (const std::uint16_t word : image.pixels.words) {
            indices.insert(static_cast<std::uint8_t>(word));
            indices.insert(static_cast<std::uint8_t>(word >> 8));
        }
        EXPECT_TRUE(indices.contains(0));
        EXPECT_GE(indices.size(), 3u) << pickup.name;

        const std::string refusal =
            "Embedded pickup uses an unexpected TIM layout: " + std::string(pickup.name);
        EXPECT_TRUE(throwsError(
            [&] {
                // The bytes are good here and the expected size is wrong: the picture must have
                // exactly the size its caller names.
                game::addEmbeddedPickupTim(atlas, pickup.name, pickup.bytes, pickup.width + 2, pickup.height);
            },
            ErrorKind::InvalidData, refusal));
        EXPECT_TRUE(throwsError(
            [&] {
                game::addEmbeddedPickupTim(atlas, pickup.name, pickup.bytes, pickup.width, pickup.height / 2);
            },
            ErrorKind::InvalidData, refusal));
        std::vector<std::uint8_t> firstColourSet(pickup.bytes.begin(), pickup.bytes.end());
        // Byte 20 is the first after the 8-byte file header and the 12-byte block header. Setting
        // it turns the first colour from 0x0000 into 0x0001, which is no longer clear.
        firstColourSet[20] = 1; // CLUT entry 0
        EXPECT_TRUE(throwsError(
            [&] {
                game::addEmbeddedPickupTim(atlas, pickup.name, firstColourSet, pickup.width, pickup.height);
            },
            ErrorKind::InvalidData, refusal));
        // The list still holds the one pickup added at the start, so each check comes before the
        // append.
        EXPECT_EQ(atlas.size(), 1u) << "a refused pickup is not appended";
    }
}

TEST_F(HudAtlasTest, TheFirstFrameUploadsFontsWeaponAndPaletteAndAnUnchangedFrameNothing) {
    HudAtlas atlas(archiveOf(interfaceMembers()));
    const std::uint64_t before = GR_VRAM().journal.count;
    atlas.updateResidency(inventoryWith(game::kSilenced9mm), false, false, {});
    // The order is part of the check: the three font pages, then the current weapon's textures,
    // and the palette last.
    std::vector<Load> expected = {nativeLoad(atlas, "FONTA.TIM"), nativeLoad(atlas, "FONTB.TIM"),
                                  nativeLoad(atlas, "FONTC.TIM")};
    for (const Load& load : weaponLoads(atlas, game::kSilenced9mm)) {
        expected.push_back(load);
    }
    // FONTA's CLUT stands for all of them, since the atlas refuses pictures whose palettes differ.
    expected.push_back(paletteLoad(atlas, "FONTA.TIM", kHudPaletteRow));
    EXPECT_EQ(loadsSince(before), expected);
    // The journal shows where a load went, not what it wrote, so the words in VRAM are compared
    // with the picture as well.
    EXPECT_TRUE(vramHoldsBlock(atlas.find("PISTOL1B.TIM").pixels, atlas.find("PISTOL1B.TIM").pixels.x - 768,
                               atlas.find("PISTOL1B.TIM").pixels.y));
    EXPECT_TRUE(vramHoldsBlock(*atlas.find("FONTA.TIM").clut, 0, kHudPaletteRow));

    const std::uint64_t settled = GR_VRAM().journal.count;
    // The same need as before must leave the journal untouched, or every call would upload the
    // whole set again.
    atlas.updateResidency(inventoryWith(game::kSilenced9mm), false, false, {});
    EXPECT_EQ(GR_VRAM().journal.count, settled) << "the second call of a frame uploads nothing";

    // Another weapon uploads its row alone: the fonts and the palette are resident.
    const std::uint64_t switched = GR_VRAM().journal.count;
    atlas.updateResidency(inventoryWith(game::kTaser), false, false, {});
    EXPECT_EQ(loadsSince(switched), weaponLoads(atlas, game::kTaser));
}

TEST_F(HudAtlasTest, TheCarouselUploadsOnlyWhileTheSwitchDisplayShows) {
    HudAtlas atlas(archiveOf(interfaceMembers()));
    PlayerInventoryState inventory = inventoryWith(game::kSilenced9mm);
    inventory.resetLoadout();
    // Set again after resetLoadout, so that the display is hidden whatever that call left in the
    // timer.
    inventory.switchDisplayTimer = 0;
    PlayerInventoryState moreWeapons = inventory;
    moreWeapons.setWeaponAmmo(9, 30, 0); // the M-16 joins the carousel
    moreWeapons.setWeaponAmmo(6, 8, 0);
    // Without this check the next one would prove nothing: an unchanged carousel uploads nothing
    // in any case.
    ASSERT_NE(game::weaponCarousel(moreWeapons), game::weaponCarousel(inventory));

    EXPECT_EQ(loadsOfChange(atlas, inventory, moreWeapons), std::vector<Load>{})
        << "hidden, a changed carousel needs nothing";

    PlayerInventoryState shown = moreWeapons;
    // Only the timer differs from moreWeapons, so the loads that follow come from the display
    // being shown and not from a change of weapons.
    shown.switchDisplayTimer = PlayerInventoryState::kDisplayTicks;
    const game::WeaponCarousel carousel = game::weaponCarousel(shown);
    // A changed need uploads the current weapon again and then walks the carousel: the first
    // weapon, the five that follow and the next selectable one. The list is not thinned out, so a
    // weapon that stands in two of these places is expected twice.
    std::vector<Load> expected = weaponLoads(atlas, shown.currentWeapon);
    for (const game::WeaponId id :
         {carousel.first, carousel.following[0], carousel.following[1], carousel.following[2],
          carousel.following[3], carousel.following[4], carousel.nextSelectable}) {
        for (const Load& load : weaponLoads(atlas, id)) {
            expected.push_back(load);
        }
    }
    EXPECT_EQ(loadsOfChange(atlas, moreWeapons, shown), expected);

    // Shown, a weapon picked up changes the carousel, which is walked again.
    PlayerInventoryState picked = shown;
    // The current weapon and the timer stay as they are, so the changed carousel is the only
    // reason for new loads.
    picked.setWeaponAmmo(17, 20, 0);
    const game::WeaponCarousel after = game::weaponCarousel(picked);
    ASSERT_NE(after, carousel);
    // The list is built anew and in full: weapons uploaded for the previous carousel are expected
    // again, not just the one that joined.
    expected = weaponLoads(atlas, picked.currentWeapon);
    for (const game::WeaponId id : {after.first, after.following[0], after.following[1], after.following[2],
                                    after.following[3], after.following[4], after.nextSelectable}) {
        for (const Load& load : weaponLoads(atlas, id)) {
            expected.push_back(load);
        }
    }
    EXPECT_EQ(loadsOfChange(atlas, shown, picked), expected);
}

TEST_F(HudAtlasTest, ScopingUploadsTheInfraredSetOrTheScopeWithTheRimAndOtherWeaponsNothingExtra) {
    HudAtlas atlas(archiveOf(interfaceMembers()));
    // The rim's eight pieces are named by their angle in steps of 45 degrees, and they are
    // uploaded in this order.
    std::vector<Load> rim;
    for (const char* name : {"SCP0.TIM", "SCP45.TIM", "SCP90.TIM", "SCP135.TIM", "SCP180.TIM", "SCP225.TIM",
                             "SCP270.TIM", "SCP315.TIM"}) {
        rim.push_back(nativeLoad(atlas, name));
    }
    // The infrared pictures go to fixed columns in row 0, not to their own place less 768 words,
    // so the caller gives the column.
    const auto fixed = [&](const char* name, int x) {
        const game::TimBlock& pixels = atlas.find(name).pixels;
        return Load{x, 0, pixels.width, pixels.height};
    };
    // Weapon 12 brings the infrared set and weapon 13 the single scope picture. In both lists the
    // weapon's own textures come first and the rim last.
    std::vector<Load> infrared = weaponLoads(atlas, 12);
    for (const Load& load : {fixed("INFRA.TIM", 128), fixed("INFRA_R.TIM", 144), fixed("INFRAA.TIM", 160),
                             fixed("INFRAB.TIM", 174), fixed("INFRAC.TIM", 189)}) {
        infrared.push_back(load);
    }
    infrared.insert(infrared.end(), rim.begin(), rim.end());
    std::vector<Load> scope = weaponLoads(atlas, 13);
    scope.push_back(nativeLoad(atlas, "SCOPED.TIM"));
    scope.insert(scope.end(), rim.begin(), rim.end());

    struct Case {
        game::WeaponId weapon;
        std::vector<Load> loads;
    };
    // Weapon 5 has no scope, so the optic view adds nothing to its textures. Each case starts from
    // the Taser without the view, which drops the rim from the need; that is why weapon 13 uploads
    // it again although weapon 12 had just done so.
    for (const Case& c : {Case{12, infrared}, Case{13, scope}, Case{5, weaponLoads(atlas, 5)}}) {
        EXPECT_EQ(loadsOfChange(atlas, inventoryWith(game::kTaser), inventoryWith(c.weapon), true), c.loads)
            << "weapon " << int(c.weapon);
    }
    // The infrared pictures were loaded two cases ago, and the uploads since then must not have
    // written over them.
    EXPECT_TRUE(vramHoldsBlock(atlas.find("INFRAB.TIM").pixels, 174, 0));
    // The scope goes with the optic view: the same weapon without it needs only its row.
    EXPECT_EQ(loadsOfChange(atlas, inventoryWith(game::kTaser), inventoryWith(12), false),
              weaponLoads(atlas, 12));
}

TEST_F(HudAtlasTest, PickupsInTheSceneUploadTheirTexturesAndTheEmbeddedOnesTheirPalettes) {
    HudAtlas atlas(archiveOf(interfaceMembers()));
    // Only the item id is set; the rest of the record keeps its defaults.
    const auto item = [](std::uint16_t id) {
        LegacyDroppedItem record;
        record.itemId = id;
        return record;
    };
    // No weapon: a changed need uploads the current weapon's row too, and this one has none.
    const PlayerInventoryState plain = inventoryWith(game::kNoWeapon);

    const std::vector<LegacyDroppedItem> vest = {item(128), item(200)}; // 200 is no pickup the HUD knows
    const game::TimImage& vestImage = atlas.find("VEST_PICKUP.TIM");
    // The vest's file places its pixels at column 800, but they go to 336 and not to 800 - 768 =
    // 32. Its palette is not the shared one and gets a row of its own, 248.
    EXPECT_EQ(loadsOfChange(atlas, plain, plain, false, vest),
              (std::vector<Load>{{336, 224, 16, 32}, {0, 248, 256, 1}}));
    EXPECT_TRUE(vramHoldsBlock(vestImage.pixels, 336, 224));
    EXPECT_TRUE(vramHoldsBlock(*vestImage.clut, 0, 248));

    const std::vector<LegacyDroppedItem> chopper = {item(22)};
    // The chopper gun's pixels go where the file places them, (352, 240); its palette moves from
    // row 509 to 249, next to the vest's, so both pickups can be in the scene together.
    EXPECT_EQ(loadsOfChange(atlas, plain, plain, false, chopper),
              (std::vector<Load>{{352, 240, 32, 16}, {0, 249, 256, 1}}));
    EXPECT_TRUE(vramHoldsBlock(atlas.find("CHNGUN_PICKUP.TIM").pixels, 352, 240));

    // The same item twice asks for its textures once, unlike the carousel, which is walked place
    // by place.
    const std::vector<LegacyDroppedItem> shotgun = {item(7), item(7)};
    EXPECT_EQ(loadsOfChange(atlas, plain, plain, false, shotgun), weaponLoads(atlas, 7));
    EXPECT_EQ(loadsOfChange(atlas, plain, plain, false, {}, true), weaponLoads(atlas, 23))
        << "an active keycard pickup asks for the keycard's textures";
}

TEST_F(HudAtlasTest, AWeaponOutsideTheTableEndsTheFrameWithTheTablesError) {
    // The table has 26 slots, so 25 is the last valid id and 26 the first one outside. The error
    // must reach the caller unchanged.
    HudAtlas atlas(archiveOf(interfaceMembers()));
    EXPECT_TRUE(throwsError([&] { atlas.updateResidency(inventoryWith(26), false, false, {}); },
                            ErrorKind::InvalidArgument, "WeaponId is outside the original 26-slot table"));
}

TEST_F(HudAtlasTest, ReuploadingTheFontPagesSkipsTheFontsThatANativeTextureDraws) {
    {
        HudAtlas atlas(archiveOf(interfaceMembers()));
        const std::uint64_t before = GR_VRAM().journal.count;
        // This works on a fresh atlas, without a frame before it: the font pages, SYMBOL and the
        // palette are uploaded without asking what is already resident.
        atlas.reuploadFontPages();
        EXPECT_EQ(loadsSince(before),
                  (std::vector<Load>{nativeLoad(atlas, "FONTA.TIM"), nativeLoad(atlas, "FONTB.TIM"),
                                     nativeLoad(atlas, "FONTC.TIM"), nativeLoad(atlas, "SYMBOL.TIM"),
                                     paletteLoad(atlas, "FONTA.TIM", kHudPaletteRow)}));
        EXPECT_TRUE(vramHoldsBlock(atlas.find("FONTC.TIM").pixels, 864 - 768, 0));
    }
    // Portuguese draws its text with the native font texture.
    test::ActiveLanguage portuguese(game::Language::Portuguese);
    // The atlas is built after the language is set, as its constructor decides then whether to
    // make a native font texture.
    HudAtlas atlas(archiveOf(interfaceMembers()));
    EXPECT_NE(atlas.nativeFontTexture(), 0u);
    EXPECT_EQ(atlas.retailFontTexture(), 0u);
    std::uint64_t before = GR_VRAM().journal.count;
    // SYMBOL has no counterpart in the native font, so its page and the palette are still needed.
    atlas.reuploadFontPages();
    EXPECT_EQ(loadsSince(before), (std::vector<Load>{nativeLoad(atlas, "SYMBOL.TIM"),
                                                     paletteLoad(atlas, "FONTA.TIM", kHudPaletteRow)}));
    before = GR_VRAM().journal.count;
    // The palette was loaded a moment ago by reuploadFontPages, yet the first frame loads it
    // again: that call does not count as having made it resident.
    atlas.updateResidency(inventoryWith(0), false, false, {});
    EXPECT_EQ(loadsSince(before), (std::vector<Load>{paletteLoad(atlas, "FONTA.TIM", kHudPaletteRow)}))
        << "no weapon, and no font pages while the native font draws the text";
}

// A language pack whose "fonts/" folder holds replacement sheets, for Russian or Portuguese.
class HudFontPackTest : public HudAtlasTest {
protected:
    std::filesystem::path packFolder(game::Language language) const {
        // Any language but Portuguese gets the Russian folder, so the helper is meant for these
        // two alone.
        return language == game::Language::Portuguese ? root_.path() / "pt-br" : root_.path() / "ru-zem";
    }
    void writeFont(game::Language language, std::string_view name, const std::vector<std::uint8_t>& bytes) {
        // The folder is created on the first sheet; for the later ones the call finds it there and
        // does nothing.
        const std::filesystem::path fonts = packFolder(language) / "fonts";
        std::filesystem::create_directories(fonts);
        test::writeFile(fonts / name, bytes);
    }
    test::TempDir root_;
};

TEST_F(HudFontPackTest, AReplacementFontSheetMustLieAtItsRetailFontPage) {
    struct Case {
        std::uint16_t x;
        bool accepted;
    };
    for (const Case c : {Case{896, true}, Case{900, false}}) {
        // The language is given the Russian folder even for Portuguese, whose sheets are then
        // found in "pt-br" beside it.
        test::ActiveLanguage portuguese(game::Language::Portuguese, root_.path() / "ru-zem");
        // A native 2x set, whose FONTC of 84 x 246 texels (42 words, far below row 192) is allowed only at its
        // retail page.
        writeFont(game::Language::Portuguese, "FONTA.TIM", hudTim(832, 0, 32, 128, 0x0707));
        writeFont(game::Language::Portuguese, "FONTB.TIM", hudTim(864, 0, 32, 128, 0x0707));
        // At 900 the sheet would end at column 942, still inside VRAM, so it is its place alone
        // that has it refused. At 896 the same 246 rows are accepted although they pass the limit
        // that holds for other pictures.
        writeFont(game::Language::Portuguese, "FONTC.TIM", hudTim(c.x, 0, 42, 246, 0x0707));
        // Building is put off into a callable, so that throwsError can catch what the constructor
        // throws.
        const auto build = [&] { return HudAtlas(archiveOf(interfaceMembers())); };
        if (c.accepted) {
            const HudAtlas atlas = build();
            EXPECT_EQ(atlas.find("FONTC.TIM").pixels.x, 896);
            EXPECT_EQ(atlas.find("FONTC.TIM").pixels.height, 246);
            EXPECT_NE(atlas.nativeFontTexture(), 0u);
        } else {
            EXPECT_TRUE(throwsError(build, ErrorKind::InvalidData,
                                    "INTERFACE HUD atlas uses an unexpected VRAM layout"));
        }
    }
}

TEST_F(HudFontPackTest, RussianKeepsASecondFontTextureOfTheRetailSheets) {
    test::ActiveLanguage russian(game::Language::Russian, root_.path() / "ru-zem");
    // A native 2x set: the native font is built from it, the retail one from the archive's 1x sheets.
    writeFont(game::Language::Russian, "FONTA.TIM", hudTim(832, 0, 32, 128, 0x0909));
    writeFont(game::Language::Russian, "FONTB.TIM", hudTim(864, 0, 32, 128, 0x0909));
    writeFont(game::Language::Russian, "FONTC.TIM", hudTim(896, 0, 42, 246, 0x0909));
    // The pack and the archive both hold a FONTA, FONTB and FONTC. The entries take the pack's,
    // while the archive's own go into the second texture.
    const HudAtlas atlas(archiveOf(interfaceMembers()));
    EXPECT_EQ(atlas.find("FONTA.TIM").pixels.height, 128) << "the pack's sheet";
    EXPECT_NE(atlas.nativeFontTexture(), 0u);
    EXPECT_NE(atlas.retailFontTexture(), 0u);
    // Two handles that are set but equal would mean that one texture serves both fonts.
    EXPECT_NE(atlas.retailFontTexture(), atlas.nativeFontTexture());

    // The retail fonts come from the archive: the pack's FONTB cannot stand in for a missing retail one.
    std::vector<ArchiveMember> members = interfaceMembers();
    // The pack's three sheets are still in place here, so the error can only come from the search
    // in the archive.
    EXPECT_TRUE(throwsError([&] { HudAtlas(archiveOf(without(members, "FONTB.TIM"))); }, ErrorKind::NotFound,
                            "HUD texture is missing from the retail atlases: FONTB.TIM"));
}

TEST(HudAtlasNames, TheHudNamesAreTheFixedPicturesAndTheWeaponTexturesExactly) {
    // Slot by slot, the weapon table and the name filter have to agree; a texture left out of the
    // filter would be dropped while the atlas is built and then missed by a frame.
    for (std::uint16_t id = 0; id < game::kWeaponSlotCount; ++id) {
        for (const std::string_view name : game::weaponTextureNames(id)) {
            EXPECT_TRUE(game::isInterfaceHudAsset(name)) << name;
        }
    }
    for (const char* name : {"FONTA.TIM", "SYMBOL.TIM", "SCOPED.TIM", "SCP315.TIM", "DANGER.TIM",
                             "TARGET.TIM", "ARMOR.TIM", "INFRA_R.TIM", "INFRAC.TIM", "CHNGUN_PICKUP.TIM"}) {
        EXPECT_TRUE(game::isInterfaceHudAsset(name)) << name;
    }
    // The match is exact in case and length. VEST_PICKUP.TIM is refused although the atlas holds
    // an entry of that name, because that one is added from the embedded bytes and not taken from
    // the archive.
    for (const char* name : {"fonta.tim", "FONTD.TIM", "SCP30.TIM", "WEPTRIM.TIM", "VEST_PICKUP.TIM", "",
                             "TIM", "GLOKSIL.TIM"}) {
        EXPECT_FALSE(game::isInterfaceHudAsset(name)) << name;
    }
}

TEST(HudAtlasNames, ARetailFontPageIsOneOfTheThreeSheetShapesAtRowZero) {
    // Builds an 8-bit image with a 256-colour CLUT, which a font page must have; place and size
    // are left to the case.
    const auto image = [](std::uint16_t x, std::uint16_t y, std::uint16_t words, std::uint16_t rows) {
        game::TimImage tim;
        tim.pixelMode = 1;
        tim.clut = game::TimBlock{768, 483, 256, 1, std::vector<std::uint16_t>(256)};
        tim.pixels = {x, y, words, rows, std::vector<std::uint16_t>(std::size_t(words) * rows)};
        return tim;
    };
    struct Case {
        std::string_view name;
        game::TimImage tim;
        bool page;
    };
    // These two have a font page's name, place and size, so only the absent CLUT or the 4-bit mode
    // can have them refused.
    game::TimImage noClut = image(832, 0, 32, 128);
    noClut.clut.reset();
    game::TimImage fourBit = image(864, 0, 32, 128);
    fourBit.pixelMode = 0;
    // Three good pages come first; each one after them differs from a good page in a single point.
    // FONTA at 864 lies where FONTB belongs, so a place counts only together with its name.
    const Case cases[] = {
        {"FONTA.TIM", image(832, 0, 32, 128), true},
        {"FONTB.TIM", image(864, 0, 32, 128), true},
        {"FONTC.TIM", image(896, 0, 42, 246), true},
        {"FONTA.TIM", image(864, 0, 32, 128), false},
        {"FONTC.TIM", image(900, 0, 42, 246), false},
        {"FONTC.TIM", image(896, 1, 42, 246), false},
        {"FONTB.TIM", image(864, 0, 32, 127), false},
        {"FONTB.TIM", image(864, 0, 33, 128), false},
        {"FONTA.TIM", noClut, false},
        {"FONTB.TIM", fourBit, false},
        {"SYMBOL.TIM", image(832, 0, 32, 128), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game::isRetailFontPage(c.name, c.tim), c.page)
            << c.name << " at (" << c.tim.pixels.x << ", " << c.tim.pixels.y << ") " << c.tim.pixels.width
            << " x " << c.tim.pixels.height;
    }
}

// The atlas over the retail-shaped disc's INTRFACE.HOG as the package reader delivers it: every HUD picture
// of the fixture passes the layout checks, and a frame uploads what the HUD draws.
TEST_F(HudAtlasTest, BuildsFromTheRetailShapedDiscsInterfaceArchive) {
    // The package is static, so it is read once and lives until the program ends, longer than the
    // atlas built from it.
    static const test::RetailShapedPackage mission(test::readFile(CX_GUEST_RETAIL_MISSION));
    HudAtlas atlas(mission.package());
    // The two more are the embedded pickups, which the atlas adds itself.
    EXPECT_EQ(atlas.entries().size(), test::syntheticHudImages().size() + 2);
    const std::uint64_t before = GR_VRAM().journal.count;
    // The optic view is on, but the silenced 9mm has no scope, so nothing is added for it.
    atlas.updateResidency(inventoryWith(game::kSilenced9mm), true, false, {});
    // Three font pages, the weapon's two textures and the palette.
    EXPECT_EQ(loadsSince(before).size(), 3u + 2u + 1u);
    EXPECT_TRUE(vramHoldsBlock(atlas.find("FONTA.TIM").pixels, 832 - 768, 0));
}

} // namespace
} // namespace cx::platform
