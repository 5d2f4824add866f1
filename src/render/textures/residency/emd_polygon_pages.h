#pragma once

#include "formats/emd_model.h"

#include <cstdint>
#include <optional>

namespace cx::game {

// Calls visit(page, clut) for every textured polygon of the model that is not degenerate, in section and polygon
// order, with the source page its selector resolves to (vlfPageMask: the level's stored pages) and its CLUT word.
// Stops and answers false at the first selector that resolves to no page; the scene's allocation refuses such a
// model and its lookahead stops at it.
template <typename Visit>
bool forEachDrawnPolygonPage(const EmdModel& model, std::uint32_t vlfPageMask, Visit&& visit) {
    for (const EmdSection& section : model.sections) {
        for (const EmdPolygon& polygon : section.polygons) {
            if (!polygon.textured || polygon.degenerate) {
                continue;
            }
            const std::optional<std::uint8_t> page =
                resolveEmdTextureSelector(static_cast<std::uint8_t>(polygon.selector), model.pageMask, vlfPageMask);
            if (!page) {
                return false;
            }
            visit(std::uint32_t{*page}, polygon.clut);
        }
    }
    return true;
}

} // namespace cx::game
