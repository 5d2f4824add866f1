#include "render/world/passes/world_pass_call_points.h"

#include "render/world/lighting/frame_lighting.h"
#include "render/world/passes/object_model_passes.h"
#include "render/world/passes/object_shadow_pass.h"
#include "render/world/passes/player_model_pass.h"

namespace cx::platform {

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
        drawObjectShadows(in.session, in.snapshot, in.frameLighting.objectCandidates, in.camera, in.store);
    };
    points.objectModels = [](const WorldPassContext& context) { drawObjectModels(worldPassFrameOf(context)); };
    points.opticSilhouettes = [](const WorldPassContext& context, const math::GteMatrix& latestCamera,
                                 OpticSilhouetteList& list) {
        drawOpticSilhouettes(worldPassFrameOf(context), context.inputs.latestSnapshot, latestCamera, list);
    };
    points.virusScanner = [](const WorldPassContext& context) { drawVirusScannerTarget(worldPassFrameOf(context)); };
    points.playerModel = [](const WorldPassContext& context) {
        drawPlayerModel(worldPassFrameOf(context), context.playerWeapon);
    };
    return points;
}

} // namespace cx::platform
