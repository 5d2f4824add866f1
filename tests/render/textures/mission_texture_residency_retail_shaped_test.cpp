// The mission texture residency over the retail-shaped disc, read as the program reads it: the disc image
// that the fixture writes, opened and turned into mission 0's package by the real disc and package readers,
// so that VLF.RFF, both texture banks and ZCLUT.BIN reach the residency as they come out of the level archive
// (whole sectors, padding and all), not as a test hands them over.

#include "core/byte_reader.h"
#include "formats/emd_model.h"
#include "game/mission/mission_package.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/synthetic_textures.h"
#include "support/temp_dir.h"
#include "texture_vram_fixture.h"

#include <array>
#include <bit>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using cx::game::MissionPackage;
using cx::game::MissionTextureResidency;
using cx::game::SlotPage;
using Bytes = std::vector<std::uint8_t>;
using RetailShapedTextureResidency = cx::test::TextureVramTest;

// Mission 0 of the retail-shaped disc that boots the retail-shaped guest program, built once for the program.
const MissionPackage& retailShapedMission() {
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    return mission.package();
}

// The page a slot holds now, as the little-endian bytes a page is authored in.
Bytes residentPageBytes(std::uint32_t slot) {
    std::vector<std::uint16_t> texels(cx::game::kTexturePageBytes / 2);
    cx::game::readResidentTexturePage(slot, texels);
    Bytes bytes;
    for (const std::uint16_t texel : texels) {
        bytes.push_back(static_cast<std::uint8_t>(texel));
        bytes.push_back(static_cast<std::uint8_t>(texel >> 8));
    }
    return bytes;
}

Bytes copyOfSpan(std::span<const std::uint8_t> span) {
    return Bytes(span.begin(), span.end());
}

// The k-th stored page of VLF.RFF, found by the mask bits below it, read here without the product's reader.
Bytes vlfStoredPageOf(std::span<const std::uint8_t> vlf, std::uint32_t page) {
    const std::uint32_t mask = cx::core::loadLe32(vlf.data());
    const std::size_t at =
        std::size_t(std::popcount(mask & ((1u << page) - 1))) * cx::game::kTexturePageBytes;
    return copyOfSpan(vlf.subspan(at, cx::game::kTexturePageBytes));
}

TEST_F(RetailShapedTextureResidency, ConstructionPutsVlfsPagesOnTheirRetailVramPagesAndItsClutInThePool) {
    const MissionPackage& package = retailShapedMission();
    const std::span<const std::uint8_t> vlf = package.levelArchive.find("VLF.RFF");
    // Logical page 3 sits in a display column, so the retail layout puts it six pages right; the floor page
    // keeps its own number.
    const struct {
        std::uint32_t page;
        std::uint32_t vramPage;
    } kStored[] = {{3, 9}, {cx::test::kSyntheticFloorPage, 12}};
    std::uint32_t storedMask = 0;
    for (const auto& stored : kStored) {
        storedMask |= 1u << stored.page;
    }
    ASSERT_EQ(cx::core::loadLe32(vlf.data()), storedMask) << "the table names every page VLF.RFF stores";

    const MissionTextureResidency residency(package);
    EXPECT_EQ(residency.vlfPageMask, storedMask);
    EXPECT_EQ(cx::game::gVlfTexturePageMask, storedMask);
    std::array<SlotPage, 95> loaded{};
    for (const auto& stored : kStored) {
        SCOPED_TRACE(stored.page);
        EXPECT_TRUE(residentPageBytes(stored.vramPage) == vlfStoredPageOf(vlf, stored.page));
        loaded[stored.vramPage] = {std::int32_t(stored.page), cx::game::kPageSourceVlf};
        // VLF.RFF's copy is byte for byte the page of both banks, mask bytes included.
        EXPECT_TRUE(residency.bankMatchesVlf[0][stored.page]);
        EXPECT_TRUE(residency.bankMatchesVlf[1][stored.page]);
    }
    EXPECT_EQ(residency.slotLoaded, loaded) << "no other slot is taken for loaded";

    // The CLUT block at (0, 192), 256 x 32, as the file's last 16,384 bytes.
    const std::span<const std::uint8_t> clut = vlf.last(cx::game::kMissionClutBytes);
    Bytes pool;
    for (int y = 192; y < 224; ++y) {
        for (int x = 0; x < 256; ++x) {
            const std::uint16_t texel =
                GR_VRAM().image.texels[std::size_t(y) * kGR_VRAMWidth + std::size_t(x)];
            pool.push_back(static_cast<std::uint8_t>(texel));
            pool.push_back(static_cast<std::uint8_t>(texel >> 8));
        }
    }
    EXPECT_TRUE(pool == copyOfSpan(clut));
    EXPECT_TRUE(residency.uploadedClutBlock == copyOfSpan(clut));

    // Only the wall page differs between the banks; bank 1's CLUT block is its ZCLUT.BIN.
    for (std::uint32_t page = 0; page < 32; ++page) {
        EXPECT_EQ(residency.bank1MatchesBank0[page], page != cx::test::kSyntheticWallPage) << "page " << page;
    }
    EXPECT_TRUE(copyOfSpan(residency.clutSource(1)) ==
                copyOfSpan(package.missionTextureBank(1).find("ZCLUT.BIN")));
}

// One texture page of one bank that a room draws.
struct RoomPage {
    std::uint32_t page = 0;
    std::uint32_t bank = 0;
    auto operator<=>(const RoomPage&) const = default;
};

// Collects the pages of every room of the level for one scene, as the scene pass does: each room's EMD with
// its zone as its texture bank, in room order. Returns the pages the rooms draw.
std::set<RoomPage> collectRoomPages(MissionTextureResidency& residency, const MissionPackage& package) {
    std::set<RoomPage> pages;
    for (const cx::game::HogEntry& entry : package.worldModelArchive.entries) {
        const cx::game::EmdModel room = cx::game::parseEmdModel(package.worldModelArchive.find(entry.name));
        const std::uint32_t bank = (room.flagWord >> 4) & 0xF;
        residency.ownerLabel = "room-" + entry.name;
        residency.addEmdModelPages(room, bank);
        const std::uint32_t mask = room.texturePageMask(residency.vlfPageMask).value_or(0);
        for (std::uint32_t page = 0; page < 32; ++page) {
            if ((mask >> page & 1u) != 0) {
                pages.insert({page, bank});
            }
        }
    }
    return pages;
}

TEST_F(RetailShapedTextureResidency, EveryRoomPageReadsBackFromItsVramOrAliasSlotAsAuthored) {
    const MissionPackage& package = retailShapedMission();
    constexpr std::uint32_t kFloor = cx::test::kSyntheticFloorPage;
    constexpr std::uint32_t kWall = cx::test::kSyntheticWallPage;
    std::vector<std::uint32_t> allVram;
    std::vector<std::uint32_t> vramButRoomPages;
    for (std::uint32_t slot = 6; slot < 32; ++slot) {
        allVram.push_back(slot);
        if (slot != kFloor && slot != kWall) {
            vramButRoomPages.push_back(slot);
        }
    }
    // The rooms alone reach VRAM slots only; other owners holding VRAM slots push the rooms' pages out to
    // alias slots, and a free slot that still holds a page from an earlier scene is taken before the rest.
    struct Scene {
        const char* name;
        std::vector<std::uint32_t> heldByOthers;
        std::optional<std::uint32_t> bank1WallLeftIn;
        std::uint32_t floor;     // the floor page, one copy for both banks and VLF.RFF
        std::uint32_t bank0Wall; // the wall page of bank 0
        std::uint32_t bank1Wall; // the wall page of bank 1, which differs
    };
    const Scene scenes[] = {
        {"the rooms alone: retail pages, bank 1's wall on the first free candidate",
         {},
         std::nullopt,
         kFloor,
         kWall,
         16},
        {"VRAM full but for the rooms' retail pages: bank 1's wall on the first alias slot", vramButRoomPages,
         std::nullopt, kFloor, kWall, 32},
        {"VRAM full: every page on an alias slot", allVram, std::nullopt, 32, 33, 34},
        {"bank 1's wall still in the last alias slot", allVram, 94, 32, 33, 94},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        MissionTextureResidency residency(package);
        residency.clearSceneState();
        for (const std::uint32_t slot : scene.heldByOthers) {
            // Pages of other owners that this scene does not upload.
            residency.slotPage[slot] = std::int32_t(200 + slot);
            residency.slotSource[slot] = 0;
        }
        if (scene.bank1WallLeftIn) {
            residency.slotLoaded[*scene.bank1WallLeftIn] = {std::int32_t(kWall), 1};
        }
        const std::set<RoomPage> used = collectRoomPages(residency, package);
        const std::map<RoomPage, std::uint32_t> expected{{{kFloor, 0}, scene.floor},
                                                         {{kFloor, 1}, scene.floor},
                                                         {{kWall, 0}, scene.bank0Wall},
                                                         {{kWall, 1}, scene.bank1Wall}};
        ASSERT_EQ(used.size(), expected.size());
        for (const RoomPage& room : used) {
            ASSERT_TRUE(expected.contains(room)) << "page " << room.page << " of bank " << room.bank;
        }

        // The floor is one pair (VLF.RFF's copy serves both banks); the walls are a pair per bank.
        EXPECT_EQ((SlotPage{residency.slotPage[scene.floor], residency.slotSource[scene.floor]}),
                  (SlotPage{std::int32_t(kFloor), cx::game::kPageSourceVlf}));
        EXPECT_EQ((SlotPage{residency.slotPage[scene.bank0Wall], residency.slotSource[scene.bank0Wall]}),
                  (SlotPage{std::int32_t(kWall), 0}));
        EXPECT_EQ((SlotPage{residency.slotPage[scene.bank1Wall], residency.slotSource[scene.bank1Wall]}),
                  (SlotPage{std::int32_t(kWall), 1}));
        for (const auto& [room, slot] : expected) {
            EXPECT_EQ(residency.pageRemap[room.bank][room.page], std::int32_t(slot))
                << "page " << room.page << " of bank " << room.bank;
            cx::game::uploadMissionTexturePage(slot, residency.readAuthoredPage(room.page, room.bank));
        }
        // Read back once every page is in, so that two pairs written to one slot would show.
        for (const auto& [room, slot] : expected) {
            SCOPED_TRACE("page " + std::to_string(room.page) + " of bank " + std::to_string(room.bank));
            const Bytes authored = copyOfSpan(residency.readAuthoredPage(room.page, room.bank));
            EXPECT_TRUE(authored == copyOfSpan(package.missionTextureBank(room.bank)
                                                   .find(cx::game::texturePageFileName(room.page))
                                                   .first(cx::game::kTexturePageBytes)));
            EXPECT_TRUE(residentPageBytes(slot) == authored);
        }
        EXPECT_FALSE(residentPageBytes(scene.bank0Wall) == residentPageBytes(scene.bank1Wall));
    }
}

} // namespace
