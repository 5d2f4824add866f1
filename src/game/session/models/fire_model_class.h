#pragma once

#include <cstdint>
#include <string_view>

namespace cx::game {

// Two classifiers of the models that mission objects name, shared by the session (which registers the fire
// models as one animated frame family and keeps hit points for effect objects) and by the effect drawing.
// Both are pure functions of the object class and the model's name; the caller passes the name as the session
// stores it (the upper-case stem, with or without ".TMD"), and the comparisons are exact and case-sensitive.

// The three burning-object models: class 48 ('0') with CFIREA, class 37 ('%') with CFIREB, class 39 (''')
// with CFIREC, each with or without ".TMD". Any other class, or any other name, is not a fire model.
[[nodiscard]] bool isAuthoredFireModel(std::int16_t objectClass, std::string_view modelName) noexcept;

// The effect class kept with an object slot, 0..5 (0: no effect; a non-zero class makes the session keep hit
// points for the slot). Class 17 is a light cone (2) when its model is HLITE, a plain effect model (4)
// otherwise.
[[nodiscard]] std::uint8_t classifyEffectModelSlot(std::int16_t objectClass,
                                                   std::string_view modelName) noexcept;

} // namespace cx::game
