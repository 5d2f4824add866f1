// The native font texture in GL, the HD font page it may be built from, and the binding the text drawers
// bracket their glyphs with.
#include "render/hud/native_font_texture.h"

#include "core/error.h"
#include "game/language/language.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "render/hud/native_font_atlas.h"
#include "render/textures/replacement/png_decoder.h"
#include "render/textures/replacement/tex_replace_state.h"

#include <string>
#include <system_error>

namespace cx::game {
namespace {

constexpr std::string_view kPagePrefix = "texpage-";
constexpr std::string_view kPageRegion = "-0-0-106x192-";
constexpr std::string_view kPageSuffix = "-P0-251.png";
constexpr std::size_t kShortestPageName = 13;

// The command sits in the top byte and the texture name in the 24 bits below it. The mask keeps a
// larger name from changing the command.
constexpr std::uint32_t kNativeTextureCommand = 0xB1000000u;
constexpr std::uint32_t kTextureNameMask = 0x00FFFFFFu;
// Texel space of a bound font: 128 x 128, the font units the glyph metrics use.
constexpr std::uint32_t kFontTexelSpace = (kFontUnitSide << 16) | kFontUnitSide;

struct NativeTexturePacket {
    PacketTag tag;
    std::uint32_t words[2];
};
// The two words must follow the tag without padding, because the tag's length of 2 counts them as
// the packet's payload.
static_assert(sizeof(NativeTexturePacket) == sizeof(PacketTag) + 8);

void submitNativeTexture(std::uint32_t texture, std::uint32_t texelSpace) {
    NativeTexturePacket packet{};
    packet.tag.length = 2;
    packet.tag.preciseReference = kPacketNoPreciseVertex;
    // The packet is a list of its own with a single entry, so it ends in the terminator. It lives
    // on the stack for the length of this call.
    setNextTag(packet.tag, &Hal_PacketTerminator);
    packet.words[0] = kNativeTextureCommand | (texture & kTextureNameMask);
    packet.words[1] = texelSpace;
    Hal_DrawPrimitive(&packet.tag);
}

// Handed to buildNativeFontAtlas as its page source, which catches whatever the search or the
// decoder throws and builds the font without a page.
std::optional<DecodedImage> loadHdFontPage() {
    const std::optional<std::filesystem::path> page = findReplacementFontPage();
    return page ? decodePngRgba8(*page) : std::nullopt;
}

} // namespace

bool isReplacementFontPageName(std::string_view name) noexcept {
    return name.size() >= kShortestPageName && name.starts_with(kPagePrefix) &&
           name.find(kPageRegion) != std::string_view::npos && name.ends_with(kPageSuffix);
}

std::optional<std::filesystem::path> findReplacementFontPage(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    std::filesystem::recursive_directory_iterator walk(folder, error);
    if (error) {
        return std::nullopt;
    }
    // The first match wins, in whatever order the file system lists the entries, so with several
    // matching pages the choice is not fixed.
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        // A separate error code, so that an entry whose kind cannot be read is passed over instead
        // of ending the walk.
        std::error_code kindError;
        // A folder of that name is no picture, and would make the font look for a page it cannot decode.
        if (walk->is_regular_file(kindError) && isReplacementFontPageName(walk->path().filename().string())) {
            return walk->path();
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> findReplacementFontPage() {
    if (!TexReplace_SettingOn()) {
        return std::nullopt;
    }
    return findReplacementFontPage(TexReplace_DefaultFolder());
}

// Tells that a file of the right name exists, not that it decodes; the atlas may still be built
// without it.
bool hasReplacementFontTexture() {
    try {
        return findReplacementFontPage().has_value();
    } catch (...) {
        return false;
    }
}

std::uint32_t createNativeHdFontTexture(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC) {
    const NativeFontAtlas atlas = buildNativeFontAtlas(fontA, fontB, fontC, currentLanguage(), loadHdFontPage);
    const unsigned texture = GR_CreateRGBATexture(atlas.size, atlas.size, atlas.rgba.data());
    // Zero means failure here, and NativeTextureBinding treats it as no texture.
    if (texture == 0) {
        throw core::Error(core::ErrorKind::Io, "Failed to create the native HD font texture");
    }
    return texture;
}

NativeTextureBinding::NativeTextureBinding(std::uint32_t texture) {
    // For texture 0 nothing is submitted and bound_ stays empty, so the destructor submits nothing
    // either.
    if (texture != 0) {
        submitNativeTexture(texture, kFontTexelSpace);
        bound_ = texture;
    }
}

NativeTextureBinding::~NativeTextureBinding() {
    // This goes back to texture 0, not to an earlier binding, so an inner binding that ends also
    // ends the outer one's effect.
    resetNativeTextureBinding(bound_);
}

void resetNativeTextureBinding(const std::optional<std::uint32_t>& guard) {
    if (guard) {
        submitNativeTexture(0, 0);
    }
}

} // namespace cx::game
