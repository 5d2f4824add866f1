/*
 * Stateless rules that the model code applies to names, object classes and vertices: the stem used
 * as a key, the crate test, the box around an EMD and the light kind. The light kind depends on
 * the order of its tests, since the first match wins.
 */
#include "game/session/models/mission_models.h"

#include "core/ascii.h"
#include "core/error.h"
#include "game/bridge/snapshot/lamp_object_class.h"

#include <algorithm>
#include <array>

namespace cx::game {

std::string upperCaseStem(std::string_view fileName) {
    // Without a full stop find returns npos and substr keeps the whole name; a name that starts
    // with one gives an empty stem.
    return core::upperAsciiCopy(fileName.substr(0, fileName.find('.')));
}

bool isRetailCrateModel(std::uint32_t objectClass, std::string_view modelName) noexcept {
    static constexpr std::array<std::string_view, 4> kWeaponCrates = {"WEPCRATE.GMD", "WEPCRATX.GMD",
                                                                      "WEPCRABE.GMD", "WEPCRABX.GMD"};
    static constexpr std::array<std::string_view, 2> kTntCrates = {"TNTCRATE.GMD", "TNTCRATX.GMD"};
    const auto named = [&](const auto& names) {
        return std::find(names.begin(), names.end(), modelName) != names.end();
    };
    // The class selects the list, so a TNT crate name under class 79 is no match.
    if (objectClass == 79 || objectClass == 80) {
        return named(kWeaponCrates);
    }
    return objectClass == 87 && named(kTntCrates);
}

Box16 worldModelBounds(const EmdModel& model) {
    bool any = false;
    Box16 box;
    for (const EmdSection& section : model.sections) {
        for (const EmdVertex& v : section.vertices) {
            // The first vertex seeds both corners. Starting from zero would stretch the box to the
            // origin: x values 5 and 9 must give 5..9, not 0..9. The flag spans all sections, so
            // empty ones do no harm.
            if (!any) {
                box = {v.x, v.y, v.z, v.x, v.y, v.z};
                any = true;
                continue;
            }
            box.minX = std::min(box.minX, v.x);
            box.minY = std::min(box.minY, v.y);
            box.minZ = std::min(box.minZ, v.z);
            box.maxX = std::max(box.maxX, v.x);
            box.maxY = std::max(box.maxY, v.y);
            box.maxZ = std::max(box.maxZ, v.z);
        }
    }
    if (!any) {
        throw core::Error(core::ErrorKind::InvalidData, "World model has no vertices");
    }
    return box;
}

std::uint8_t lightKindOfObjectModel(MissionModelKind kind, std::uint32_t objectClass, std::string_view stem,
                                    std::string_view entryName) noexcept {
    const bool gmd = kind == MissionModelKind::Gmd;
    if (gmd && objectClass == 90 && stem == "FIRE") {
        return 5;
    }
    // Tested on the full entry name, whatever the class, and ahead of the class 21 rule:
    // "SMOKE.GMD" of class 21 gives 4, not 2.
    if (entryName == "SMOKE.GMD") {
        return 4;
    }
    if (gmd && objectClass == 83 && stem == "VAPOR") {
        return 6;
    }
    if (objectClass == 52 && stem == "LIGHT") {
        return 1;
    }
    // Comes before the lamp test, so a GMD with stem GLIT gives 2 even when its class is a lamp's.
    if (gmd && (objectClass == 21 || stem == "GLIT" || stem == "YLIT")) {
        return 2;
    }
    // Classes beyond the signed 16-bit range are no lamp's.
    if (objectClass <= 0x7FFF && isLampObjectClass(static_cast<std::int16_t>(objectClass))) {
        return 3;
    }
    if (objectClass == 17 && stem == "HLITE") {
        return 3;
    }
    return 0;
}

} // namespace cx::game
