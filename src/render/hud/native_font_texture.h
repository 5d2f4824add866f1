#pragma once

#include "formats/tim_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The game font as one square RGBA texture in GL: the three FONTA/FONTB/FONTC sheets copied, enlarged with the
// accented letters and pad-button glyphs, or replaced by an HD page from the replacements folder. The HUD atlas
// and the briefing page decide when one is worth building and own the texture. Main thread only.

namespace cx::game {

// A new GL texture of the native font atlas built from the three sheets, in that order, for the active
// language (native_font_atlas.h); with retail 1x sheets the HD font page is looked for. The caller releases it
// with GR_DestroyTexture. Throws cx::core::Error: the atlas's errors, or Io "Failed to create the native HD font
// texture".
std::uint32_t createNativeHdFontTexture(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC);

// Whether the replacements folder holds an HD font page; never throws.
bool hasReplacementFontTexture();

// The HD font page: the first regular file, in the recursive walk's order, of the replacements folder beside
// the program whose name is the HD replacement name of the 1x font page's glyph region ("texpage-", then
// "-0-0-106x192-" inside, ending "-P0-251.png"). Nothing while the HdTextures setting is off, without the
// program's folder, or when the walk fails or finds none.
std::optional<std::filesystem::path> findReplacementFontPage();
// The same in a given folder.
std::optional<std::filesystem::path> findReplacementFontPage(const std::filesystem::path& folder);
// Whether a file name is the HD font page's.
bool isReplacementFontPageName(std::string_view fileName) noexcept;

// The text drawers' binding of a native font texture: glyphs drawn while one is alive sample the texture over a
// 128 x 128 texel space (font units) instead of VRAM. A texture of 0 binds nothing. Ending the scope submits the
// unbinding through resetNativeTextureBinding, also when an error leaves it.
class NativeTextureBinding {
public:
    explicit NativeTextureBinding(std::uint32_t texture);
    ~NativeTextureBinding();
    NativeTextureBinding(const NativeTextureBinding&) = delete;
    NativeTextureBinding& operator=(const NativeTextureBinding&) = delete;

private:
    std::optional<std::uint32_t> bound_;
};

// Returns textured drawing to VRAM when the guard holds the texture that was bound; does nothing when it is
// empty.
void resetNativeTextureBinding(const std::optional<std::uint32_t>& guard);

} // namespace cx::game
