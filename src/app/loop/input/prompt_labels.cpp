/*
 * Chooses a label style once per call, then looks up button names in that style. The setting is
 * read anew each time, so a changed PromptStyle shows at the next call, but names already built
 * keep their old style until they are rebuilt.
 */
#include "app/loop/input/prompt_labels.h"

#include "app/settings/launcher_settings.h"
#include "game/bindings/pad_buttons.h"

namespace cx::platform {
namespace {

// Positions in the options' nine masks; they must match kUseZoomIn and kShoot in the input pass,
// or prompts name the wrong button.
constexpr std::size_t kUseZoomInAction = 7;
constexpr std::size_t kShootAction = 1;

// A mask that is not a button of the word gets the label of no button.
std::uint16_t buttonOf(std::uint32_t mask, std::uint16_t fallback) noexcept {
    // An empty mask takes the fallback, 0x8000 passes unchanged, and 0x10000 lies outside the
    // 16-bit word and becomes 0.
    if (mask == 0) {
        return fallback;
    }
    return mask <= 0xFFFF ? static_cast<std::uint16_t>(mask) : 0;
}

} // namespace

int promptLabelStyle(const Hal_PadState& pad) noexcept {
    switch (settingsFlags.PromptStyle) {
    case kPromptStyleXbox:
        return static_cast<int>(PadLabelStyle::Xbox);
    case kPromptStylePlayStation:
        return static_cast<int>(PadLabelStyle::PlayStation);
    // Any other setting, including a keyboard style, leaves the choice to the controller's family.
    default:
        break;
    }
    switch (pad.family) {
    case Hal_PadFamily::Xbox:
        return static_cast<int>(PadLabelStyle::Xbox);
    case Hal_PadFamily::PlayStation:
        return static_cast<int>(PadLabelStyle::PlayStation);
    case Hal_PadFamily::Nintendo:
        return static_cast<int>(PadLabelStyle::Nintendo);
    default:
        return static_cast<int>(PadLabelStyle::Generic);
    }
}

PromptBindingNames makeGameplayControllerPromptNames(const Hal_PadState& pad,
                                                     const game::InGameMenuOptions& options) {
    const int style = promptLabelStyle(pad);
    // The order is the slot order that makeControllerPromptNames receives, so entries can't be
    // swapped freely.
    const std::array<std::string_view, kPromptSlotCount> labels = {
        padButtonDisplayName(style, game::kPadCross),
        padButtonDisplayName(style, game::kPadTriangle),
        padButtonDisplayName(style, game::kPadStart),
        padButtonDisplayName(style, buttonOf(options.buttons.masks[kUseZoomInAction], game::kPadTriangle)),
        padButtonDisplayName(style, buttonOf(options.buttons.masks[kShootAction], game::kPadSquare)),
    };
    return makeControllerPromptNames(labels);
}

std::array<std::string_view, 16> padBitGlyphLabels(const Hal_PadState& pad) noexcept {
    const int style = promptLabelStyle(pad);
    std::array<std::string_view, 16> labels{};
    for (std::size_t bit = 0; bit < labels.size(); ++bit) {
        // One bit per lookup: index 3 asks for the label of 0x0008.
        labels[bit] = padButtonDisplayName(style, static_cast<std::uint16_t>(1u << bit));
    }
    return labels;
}

bool promptStyleForcesController() noexcept {
    return promptStyleIsController(settingsFlags.PromptStyle);
}

} // namespace cx::platform
