#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "support/writers/archive_writers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// Members of a synthetic level whose archives hold real retail-format files, written by the format writers of
// this folder: world rooms, object models, the effect frames, the player's animations and the interface
// images. SyntheticMission builds a mission package of them; the retail-shaped disc carries the same members.

// World geometry, in guest world units with y growing downwards (the floor at y = 0 lies below whatever
// stands on it at negative y). Room i is world model i: a square kSyntheticRoomSize on a side, from x = i *
// size to (i + 1) * size and from z = -size / 2 to size / 2, so the rooms stand side by side along x, each
// open onto the next. Its EMD has two sections of textured quads (synthetic_textures.h), each over 32 x 64
// texels from u = 0 and the row named below:
// - section 0, the floor: one quad at y = 0 whose two triangles face up (their normals (B - A) x (C - A) have
//   a y share of +1, as a floor query asks of a floor), on the checker of kSyntheticFloorPage through CLUT
//   row kSyntheticFloorClutRow;
// - section 1, the walls: vertical quads kSyntheticWallHeight high (y from -height to 0) along both z edges,
//   and across x at the first room's low edge and at the last room's high edge, which close the level, on the
//   stripes of kSyntheticWallPage through CLUT row kSyntheticWallClutRow.
// Each section's bounds enclose its vertices; the header's page mask names the floor and wall pages, and its
// zone bits (4-7, the texture bank the room draws from) are the room's zone.
inline constexpr std::int32_t kSyntheticRoomSize = 4096;
inline constexpr std::int32_t kSyntheticWallHeight = 1024;
// The most rooms that fit side by side in signed 16-bit coordinates.
inline constexpr std::uint32_t kSyntheticMaxRooms = 7;
inline constexpr std::size_t kSyntheticFloorSection = 0;
inline constexpr std::size_t kSyntheticWallSection = 1;
inline constexpr std::uint8_t kSyntheticRoomFloorTexelRow = 64; // rows 64..127: only the checker
inline constexpr std::uint8_t kSyntheticRoomWallTexelRow = 128; // rows 128..191: only the stripes

// The EMD of room `room` of a level of `rooms` rooms (1..kSyntheticMaxRooms) in zone `zone` (0..15); throws
// std::invalid_argument outside that.
std::vector<std::uint8_t> syntheticRoomEmd(std::uint32_t room, std::uint32_t rooms, std::uint8_t zone = 0);
// "ROOM0.EMD", "ROOM1.EMD", ... in room order: the members of WLDEMD.HOG; room i in zone zones[i] (0 past
// the span's end).
std::vector<ArchiveMember> syntheticWorldModels(std::uint32_t rooms,
                                                std::span<const std::uint8_t> zones = {});

// Skinned models (KIRV.HMD and the level's actors): a figure of kSyntheticSkinnedParts parts, each a closed
// box of 12 triangles wound to face outward: 0 "Hips" (the root), 1 "Legs" and 2 "Chest" (children of the
// hips), 3 "Head" and 4 "RightHand" (children of the chest). Each part rests at the negated offset from its
// parent that the clips key (kSyntheticPartOffsets), so the rest pose and every clip stand the figure
// upright, legs down (y grows downwards), about 500 units tall. Every face samples the checker rows of
// kSyntheticActorPage through CLUT row kSyntheticActorClutRow, whose checker is kSyntheticActorGreen in both
// of its squares, a green that no room or object texture of the fixture uses. The lower body is parts 0 and
// 1, the upper body parts 2 to 4.
inline constexpr std::uint32_t kSyntheticSkinnedParts = 5;
inline constexpr std::uint16_t kSyntheticLowerBody = 0x03;
inline constexpr std::uint16_t kSyntheticUpperBody = 0x1C;
// Page 0, which the objects' boxes draw from too: the figures keep the same pages resident as before they
// were figures, and their CLUT row alone makes them green.
inline constexpr std::uint32_t kSyntheticActorPage = 0;
inline constexpr std::uint8_t kSyntheticActorClutRow = 4;
inline constexpr std::uint16_t kSyntheticActorGreen = 0x0AA0; // red 0, green 21, blue 2
// Each part's place under its parent (model units, y down), as the clips key it and the rest pose gives it.
inline constexpr std::int16_t kSyntheticPartOffsets[kSyntheticSkinnedParts][3] = {
    {0, 0, 0}, {0, 25, 0}, {0, -25, 0}, {0, -120, 0}, {-90, -100, 0}};
std::vector<std::uint8_t> syntheticSkinnedHmd(std::string_view name);
// A closed box of 12 triangles standing on y = 0 (up to y = -height), its bounds those of its corners, every
// face drawn from the texture page.
std::vector<std::uint8_t> syntheticBoxGmd(std::int16_t halfWidth, std::int16_t height, std::uint8_t texturePage = 0);
// The light fixture LIGHT.GMD (class 52 makes it the lamp whose texture the retail program animates) is a box
// drawn from the page the animation copies inside, so that the scene keeps that page resident.
inline constexpr std::uint8_t kSyntheticLightPage = 10;

// The SCRIM backdrop's copy ring: 13 moves of 16 x 8 words, most of them inside bank page 13 (the rooms' wall
// page, which the scene keeps resident), some overlapping their own source, one reading page 12 (the rooms'
// floor page). The SCRIM state of a frame in a copy phase with the ring pending.
std::vector<game::LegacyVramMove> syntheticScrimRing();
game::LegacyScrimState syntheticScrimPhase();
// A slab EMD standing on y = 0 with its top face at y = -height (a platform): one section, top and sides.
std::vector<std::uint8_t> syntheticSlabEmd(std::int16_t halfWidth, std::int16_t height);
// PLINTH.EMD: a block 320 units square and 240 high standing on y = 0, its top and four outward sides
// textured from the rooms' wall page (kSyntheticWallPage, CLUT row kSyntheticWallClutRow), which the scene
// keeps resident.
std::vector<std::uint8_t> syntheticPlinthEmd();
// The muzzle-flash model CFIREA.GMD: its vertex table, the emitter volume, holds exactly
// kSyntheticCfireVertices packed vertices (48 bytes): two hexagons, one behind the other.
inline constexpr std::size_t kSyntheticCfireVertices = 12;
std::vector<std::uint8_t> syntheticCfireGmd();

// The object-model member that a model file name stands for, by its suffix: ".HMD" a skinned model, ".EMD" a
// slab, ".GMD" a box, ".TMD" its stem's ".GMD" box (a TMD name resolves to the GMD entry); none for an empty
// name or any other suffix.
std::optional<ArchiveMember> syntheticModelMember(std::string_view modelName);
// The object-model archive: KIRV.HMD, VEST.GMD, CFIREA.GMD, "<stem>.GMD" of every weapon stem, then the
// member of each model name (each member once, in first-named order; names without a member are skipped).
std::vector<ArchiveMember> syntheticObjectModels(const std::vector<std::string>& modelNames,
                                                 const std::vector<std::string>& weaponStems);

// The CFIRE frames of COMMON/SPFX.HOG: EXPL000-011 (32 x 32 pixels), FIRE0000-0015 (32 x 64), BRETH00-15
// (16 x 16) and VAPOR000-007 (32 x 32), in that order: 8-bit TIMs with a 256-colour CLUT at (0, 480) that is
// byte-identical in every frame (its words numbered from kSyntheticEffectClutFirst), and pixels that differ
// from frame to frame. Each family's frames lie side by side, as many to a row as fit a 64-word page: FIRE
// from (512, 0), filling page 8; EXPL from (576, 0), VAPOR from (576, 96) and BRETH from (576, 160) in page 9.
// synthetic_textures.h adds the rest of the archive.
inline constexpr std::uint32_t kSyntheticEffectFrameCount = 12 + 16 + 16 + 8;
inline constexpr std::uint16_t kSyntheticEffectClutFirst = 0x0400;
std::vector<ArchiveMember> syntheticEffectFrames();

// COMMON/PCHAN.HOG, clips of kSyntheticClipFrames frames for kSyntheticSkinnedParts parts: the locomotion
// clips WK0.LWR, RN0.LWR, CW0.LWR, STEPL0.LWR, STEPR0.LWR, STROL0.HAN, STROL2.HAN, KNROL0.HAN, KNROL1.HAN and
// KNROL2.HAN with a root-motion track (one record per frame, its x and z displacement in bytes 0 and 2), then
// ST0.LWR, ST02.UPR, WK0.UPR, RN0.UPR and IDLE13.HAN without one. A ".LWR" clip keys the lower body, ".UPR"
// the upper body and ".HAN" every part, so each lower clip and its upper partner cover the body between them.
inline constexpr std::size_t kSyntheticClipFrames = 8;
std::vector<ArchiveMember> syntheticPlayerAnimations();

// A small 4-bit TIM (16 x 8 pixels, a 16-colour CLUT); pictures of different `index` differ.
std::vector<std::uint8_t> syntheticSmallTim(std::uint16_t index);
// COMMON/INTRFACE.HOG: the HUD pictures (synthetic_hud.h), among them the nine a mission package requires.
std::vector<ArchiveMember> syntheticInterfaceImages();
// MENU.HOG: the weapon pictures, maps and weapon descriptions that the first mission's menu requires.
std::vector<ArchiveMember> syntheticMenuMembers();

} // namespace cx::test
