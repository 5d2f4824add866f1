/*
 * Connects the world build's object and player call points to their drawing functions. Most of the
 * lambdas repack the build context into a WorldPassFrame at the moment they are called, and the
 * shadow pass takes its few inputs directly. One piece of state outlives a call: the room of the
 * last night-vision recording, which decides when the optic history is emptied.
 */
#include "render/world/passes/world_pass_call_points.h"

#include "game/session/gameplay_session.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/passes/object_model_passes.h"
#include "render/world/passes/object_shadow_pass.h"
#include "render/world/passes/player_model_pass.h"

#include <memory>
#include <optional>

namespace cx::platform {

// Only the two ticks and alpha are copied; the other members are references, so the frame must not
// outlive what the context refers to.
WorldPassFrame worldPassFrameOf(const WorldPassContext& context) noexcept {
    const WorldBuildInputs& in = context.inputs;
    return {.session = in.session,
            .catalogue = in.catalogue,
            .residency = in.residency,
            .animationTick = in.renderTick,
            .sessionTick = in.sessionTick,
            .alpha = in.alpha,
            .snapshot = in.snapshot,
            .camera = in.camera,
            .tables = in.tables,
            .groundColours = in.groundColours,
            .store = in.store,
            .drawing = context.drawing,
            .stats = context.stats};
}

WorldPassCallPoints makeWorldPassCallPoints() {
    WorldPassCallPoints points;
    points.objectShadows = [](const WorldPassContext& context) {
        const WorldBuildInputs& in = context.inputs;
        // The shadow casters are the object candidates held in the frame lighting, so these must
        // be in place before this call point runs.
        drawObjectShadows(in.session, in.snapshot, in.frameLighting.objectCandidates, in.camera, in.store);
    };
    points.objectModels = [](const WorldPassContext& context) {
        drawObjectModels(worldPassFrameOf(context));
    };
    // The trails must never show another room: the recording of the first guest frame in a new room empties
    // the history before that frame's silhouettes go in. (Leaving night vision empties it in the build.)
    auto recordedRoom = std::make_shared<std::optional<std::uint16_t>>();
    // The pointer is captured by value, so copies of this lambda share one remembered room, while
    // another call of makeWorldPassCallPoints starts with its own.
    points.opticSilhouettes = [recordedRoom](const WorldPassContext& context,
                                             const math::GteMatrix& latestCamera, OpticSilhouetteList& list) {
        const std::uint16_t room = context.inputs.session.currentRoom();
        // An empty optional differs from every room, so the first recording clears as well:
        // recordings in rooms 3, 3, 5 clear at the first and the third.
        if (*recordedRoom != room) {
            context.inputs.opticHistory.clear();
            *recordedRoom = room;
        }
        drawOpticSilhouettes(worldPassFrameOf(context), context.inputs.latestSnapshot, latestCamera, list);
    };
    points.virusScanner = [](const WorldPassContext& context) {
        drawVirusScannerTarget(worldPassFrameOf(context));
    };
    points.playerModel = [](const WorldPassContext& context) {
        drawPlayerModel(worldPassFrameOf(context), context.playerWeapon);
    };
    return points;
}

} // namespace cx::platform
