/*
 * Both classifiers decide by object class first and look at the model name only where the class
 * alone does not settle the answer, always through namesModel.
 */
#include "game/session/models/fire_model_class.h"

#include "game/bridge/snapshot/lamp_object_class.h"

namespace cx::game {
namespace {

// True when the name is the stem itself or the stem followed by exactly ".TMD".
bool namesModel(std::string_view modelName, std::string_view stem) noexcept {
    if (!modelName.starts_with(stem)) {
        return false;
    }
    const std::string_view rest = modelName.substr(stem.size());
    // "CFIREA" leaves nothing and "CFIREA.TMD" leaves ".TMD", so both match, while "CFIREA2"
    // leaves "2" and does not.
    return rest.empty() || rest == ".TMD";
}

} // namespace

bool isAuthoredFireModel(std::int16_t objectClass, std::string_view modelName) noexcept {
    switch (objectClass) {
    case '0':
        return namesModel(modelName, "CFIREA");
    case '%':
        return namesModel(modelName, "CFIREB");
    case '\'':
        return namesModel(modelName, "CFIREC");
    default:
        return false;
    }
}

std::uint8_t classifyEffectModelSlot(std::int16_t objectClass, std::string_view modelName) noexcept {
    // Class 17 is settled before the lamp test and the switch because its result also depends on
    // the name: HLITE gives 2, any other name 4.
    if (objectClass == 17) {
        return namesModel(modelName, "HLITE") ? 2 : 4;
    }
    // The lamps are the light-cone class.
    if (isLampObjectClass(objectClass)) {
        // Same result as HLITE under class 17, so lamps and that model share one effect class.
        return 2;
    }
    switch (objectClass) {
    case 20:
    case 32:
    case 49:
    case 55:
    case 77:
    case 81:
    case 86:
        return 1;
    case 5:
    case 58:
    case 111:
        return 3;
    case 46:
    case 88:
        return 4;
    case 44:
    case 56:
        return 5;
    default:
        return 0;
    }
}

} // namespace cx::game
