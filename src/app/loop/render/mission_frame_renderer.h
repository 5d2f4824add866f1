#pragma once

// The mission's frame renderer: owns what a running mission draws with (texture residency, HUD atlas,
// animated lights, SCRIM copies, sky, packet store, the eight world ordering tables and the model drawing)
// and draws each presented frame in a fixed order: the sky, the SCRIM backdrop, the world, the optic views,
// the shadows, the translucent and additive tables, the volumetric effects, the tint and the scanner, the
// anti-aliasing, the guest's own primitives, and the 2D layers over all of it.

#include "app/loop/mission_renderer.h"
#include "app/loop/render/frame_overlays.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/model_drawing.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace cx::platform {

struct WorldPassCallPoints;

// The eight world tables in the order the world build fills them.
enum class FrameTable : std::uint8_t {
    Main = 0,
    OpticTrail = 1,
    OpticSubject = 2,
    Shadow = 3,
    Scrim = 4,
    Scanner = 5,
    GuestPrimitive = 6,
    Effect = 7,
    Player = 8, // the packet store's own table of the translucent player
};

// The frame's drawing steps that are not table draws.
enum class FrameStep : std::uint8_t {
    Sky,
    Volumetric,
    Smaa,
};

// Sees each draw of a frame just before it is issued, with the GL state it is issued under: how a test learns
// the order the frame drew in and what each table held. Null (the default) watches nothing.
class FrameWatch {
public:
    virtual ~FrameWatch() = default;
    // `entries` is the table's first entry; it is drawn from its last.
    virtual void table(FrameTable table, const PacketTag* entries) = 0;
    virtual void step(FrameStep step) = 0;
};

struct MissionFrameRendererParts {
    // Makes the mission's model drawing once its texture residency stands, with the mission's stored VLF
    // pages (the fallback of EMD texture selectors); none: the stand-in.
    std::function<std::unique_ptr<ModelDrawing>(std::uint32_t vlfPageMask)> makeModelDrawing;
    // The 2D layers; none: layers that draw nothing.
    std::unique_ptr<FrameOverlays> overlays;
    FrameWatch* watch = nullptr;
    // The world passes other drawers fill; none draws only what the world build draws itself.
    const WorldPassCallPoints* passes = nullptr;
    // Makes the world passes afresh for each mission (they remember things from frame to frame, such as the
    // night-vision recording's room), kept by the renderer; when given, `passes` is not used.
    std::function<WorldPassCallPoints()> makePasses;
};

std::unique_ptr<MissionRenderer> makeMissionFrameRenderer(MissionFrameRendererParts parts = {});

// The program's frame renderer: its own model drawing, and the object, player, sprite and guest-primitive
// passes made once per mission.
std::unique_ptr<MissionRenderer> makeProgramFrameRenderer();

// The fade to black a frame ends with: 255 for a faulted session, else the session's own fade level.
std::uint8_t fadeToBlackLevel(bool faulted, std::uint8_t sessionLevel) noexcept;

} // namespace cx::platform
