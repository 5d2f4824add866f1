#include "render/textures/replacement/tex_replace_state.h"

#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/os/executable_path.h"
#include "render/textures/replacement/tex_replace_name.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace cx::game {
namespace {

// Kept apart from the state, which each indexing starts anew. Main thread only, as the state.
bool gSettingOn = false;

// Adds 1, wrapping past the largest value instead of overflowing.
void bumpCounter(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

void addEntry(TexReplaceState& state, const TexReplaceName& name, const std::filesystem::path& path) {
    const TexReplaceLayout layout{name.x, name.y, name.width, name.height};
    const auto found = std::find(state.layouts.begin(), state.layouts.end(), layout);
    const auto layoutIndex = static_cast<std::int32_t>(found - state.layouts.begin());
    if (found == state.layouts.end()) {
        state.layouts.push_back(layout);
    }
    state.entriesByRegionKey[name.regionKey].push_back(static_cast<std::uint32_t>(state.entries.size()));
    TexReplaceEntry& entry = state.entries.emplace_back();
    static_cast<TexReplaceName&>(entry) = name;
    entry.layoutIndex = layoutIndex;
    entry.path = path;
}

// Every regular file under the folder whose name is a replacement's, in the walk's order. A walk that cannot
// start finds nothing; one that fails on the way keeps what it found so far.
void indexFolder(TexReplaceState& state, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(folder, error);
    if (error) {
        return;
    }
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            return;
        }
        std::error_code kindError;
        if (!walk->is_regular_file(kindError)) {
            continue;
        }
        const std::filesystem::path& path = walk->path();
        if (const std::optional<TexReplaceName> name = TexReplace_ParseName(path.filename().string())) {
            addEntry(state, *name, path);
        }
    }
}

} // namespace

void TexReplaceState::vramWritten(const GR_TexturePageRange& pages) {
    if (!enabled) {
        return;
    }
    bumpCounter(vramWriteSequence);
    for (int row = pages.firstRow; row <= pages.lastRow; ++row) {
        for (int column = pages.firstColumn; column <= pages.lastColumn; ++column) {
            bumpCounter(pageWriteCounts[std::size_t(column + kGR_TexturePageColumns * row)]);
        }
    }
}

void TexReplaceState::aliasPageWritten(int texturePage) {
    if (!enabled) {
        return;
    }
    bumpCounter(vramWriteSequence);
    if (texturePage >= kGR_FirstAliasTexturePage && texturePage < kTexReplacePageCount) {
        bumpCounter(pageWriteCounts[std::size_t(texturePage)]);
    }
}

TexReplaceState& TexReplace_GetState() {
    static TexReplaceState state;
    return state;
}

bool TexReplace_SettingOn() noexcept {
    return gSettingOn;
}

std::filesystem::path TexReplace_DefaultFolder() {
    const std::filesystem::path folder = cx::platform::executableDirectory();
    return folder.empty() ? folder : folder / "replacements";
}

void TexReplace_Init(const std::filesystem::path& folder, bool on) {
    TexReplaceState& state = TexReplace_GetState();
    // Replacing the state would drop the names of the textures the old index made without deleting them.
    for (TexReplaceEntry& entry : state.entries) {
        if (entry.texture != 0) {
            GR_DestroyTexture(entry.texture);
        }
    }
    state = TexReplaceState{};
    gSettingOn = on;
    GR_SetTextureReplacementHook(on && !folder.empty() ? &state : nullptr);
    if (!on || folder.empty()) {
        return;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    indexFolder(state, folder);
    state.enabled = !state.entries.empty();
    std::printf("[TexReplace] %zu HD textures indexed (%zu layouts) from %s\n", state.entries.size(),
                state.layouts.size(), folder.c_str());
    std::fflush(stdout);
}

} // namespace cx::game
