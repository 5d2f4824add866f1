// Commands that change the drawing state: the environment words E1-E6, the native texture override (0xB1) and
// the debug label (0xB2).
#include "platform/hal/hal_log.h"
#include "platform/hal/render/parse/gr_parse_packet.h"

namespace gr_parse {

namespace {

// The command number of an environment word, bits 24-27.
enum class EnvironmentCommand : std::uint32_t {
    Stop = 0,
    DrawMode = 1,
    TextureWindow = 2,
    AreaTopLeft = 3,
    AreaBottomRight = 4,
    Offset = 5,
    MaskBits = 6,
};

std::uint16_t bits(std::uint32_t word, int shift, int count) {
    return static_cast<std::uint16_t>((word >> shift) & ((1u << count) - 1u));
}

} // namespace

// The packet's 16-bit tag length counts its environment words. The count must fit in the packet, so the words
// are checked before any takes effect. A zero command (or any word of bits 24-27 = 0) ends the packet early.
int parseEnvironment(const PacketView& packet) {
    const int count = packet.tagLength();
    if (count > packet.words) {
        return 0;
    }
    GR_DrawEnvState& env = GR_DrawEnv();
    int handled = 0;
    for (; handled < count; ++handled) {
        const std::uint32_t word = packet.word(12 + 4 * handled);
        const auto command = static_cast<EnvironmentCommand>((word >> 24) & 0xF);
        switch (command) {
        case EnvironmentCommand::Stop:
            return handled;
        case EnvironmentCommand::DrawMode:
            env.texturePage = bits(word, 0, 9);
            env.dither = static_cast<std::uint8_t>(bits(word, 9, 1));
            env.drawsToDisplay = static_cast<std::uint8_t>(bits(word, 10, 1));
            break;
        case EnvironmentCommand::TextureWindow:
            env.textureWindowMaskX = bits(word, 0, 5);
            env.textureWindowMaskY = bits(word, 5, 5);
            env.textureWindowOffsetX = bits(word, 10, 5);
            env.textureWindowOffsetY = bits(word, 15, 5);
            break;
        case EnvironmentCommand::AreaTopLeft:
            env.drawArea.x = static_cast<std::int16_t>(bits(word, 0, 10));
            env.drawArea.y = static_cast<std::int16_t>(bits(word, 10, 10));
            break;
        case EnvironmentCommand::AreaBottomRight:
            env.drawArea.width = static_cast<std::int16_t>(bits(word, 0, 10) - env.drawArea.x);
            env.drawArea.height = static_cast<std::int16_t>(bits(word, 10, 10) - env.drawArea.y);
            break;
        case EnvironmentCommand::Offset:
            env.offsetX = bits(word, 0, 11);
            env.offsetY = bits(word, 11, 11);
            break;
        case EnvironmentCommand::MaskBits:
            // The mask bits are not emulated.
            Hal_Log("[Corvane] Mask setting: %08x\n", word);
            break;
        default: // 7-15: no such command
            break;
        }
    }
    return handled;
}

void parseTextureOverride(const PacketView& packet) {
    GR_DrawEnvState& env = GR_DrawEnv();
    const std::uint32_t size = packet.word(16);
    env.overrideTexture = packet.word(12) & 0xFFFFFF;
    env.overrideWidth = bits(size, 0, 12);
    env.overrideHeight = bits(size, 16, 12);
}

void parseDebugLabel(const PacketView& packet) {
    const char* label = nullptr;
    std::memcpy(&label, packet.bytes + 16, sizeof label);
    GR_DrawEnv().label = label;
}

} // namespace gr_parse
