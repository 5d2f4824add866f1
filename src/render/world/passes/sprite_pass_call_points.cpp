/*
 * Fills three of the world build's call points with lambdas that unpack the build's inputs and
 * forward them to the drawing functions. The lambdas capture nothing, so whatever a pass draws
 * with comes from the context of that call, and no state is carried here from one build to the
 * next.
 */
#include "render/world/passes/sprite_pass_call_points.h"

#include "render/world/passes/guest_primitives.h"
#include "render/world/passes/pickup_sprites.h"
#include "render/world/passes/projectile_sprites.h"

namespace cx::platform {

void addSpriteAndGuestPasses(WorldPassCallPoints& passes) {
    passes.pickupSprites = [](const WorldPassContext& context) {
        const WorldBuildInputs& in = context.inputs;
        // The atlas is optional and held by pointer, while the draw function is handed the
        // dereferenced object, so the null test has to come first.
        if (in.hudAtlas != nullptr) {
            drawPickupSprites(*in.hudAtlas, in.session, in.snapshot, in.camera, in.tables.main.data(),
                              in.store, context.stats, context.drawing);
        }
    };
    passes.projectileSprites = [](const WorldPassContext& context) {
        const WorldBuildInputs& in = context.inputs;
        if (in.hudAtlas != nullptr) {
            drawProjectileSprites(*in.hudAtlas, in.session, in.snapshot, in.camera, in.tables.main.data(),
                                  in.store, context.stats);
        }
    };
    // Unlike the two sprite passes, this one runs without an atlas too, and it receives all the
    // ordering tables instead of the main one alone.
    passes.guestPrimitives = [](const WorldPassContext& context) {
        const WorldBuildInputs& in = context.inputs;
        drawRetailGuestPrimitives({.session = in.session,
                                   .residency = in.residency,
                                   .snapshot = in.snapshot,
                                   .catalogue = in.catalogue,
                                   .cameraSprites = in.cameraSprites,
                                   .cameraPrimitives = in.cameraPrimitives,
                                   .camera = in.camera,
                                   .tables = in.tables,
                                   .store = in.store,
                                   .stats = context.stats,
                                   .drawing = context.drawing});
    };
}

} // namespace cx::platform
