#include "render/sky/mission_skybox.h"

#include "core/error.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/effects/gr_effect_gl.h"
#include "platform/hal/render/effects/gr_mission_skybox.h"
#include "platform/hal/render/gr_texture_upload.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "platform/os/executable_path.h"
#include "render/world/camera/camera_matrix.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstring>
#include <epoxy/gl.h>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

// The retail screen in which the camera's projection distance is measured.
constexpr std::int32_t kRetailScreenWidth = 384;
constexpr std::int32_t kRetailScreenHeight = 240;

// More anisotropy than this buys nothing on a panorama that is only ever seen from its centre.
constexpr float kSkyMaxAnisotropy = 8.0f;

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePointer = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A sky picture as GL takes it: rows from the top, four bytes R, G, B, A per pixel, no padding.
struct SkyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads and checks the picture, logging why when it cannot be used.
std::optional<SkyPicture> readSkyPicture(const std::string& path) {
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    // SDL_LoadBMP_RW closes the file whatever it finds in it.
    const SurfacePointer loaded(file != nullptr ? SDL_LoadBMP_RW(file, 1) : nullptr);
    if (!loaded) {
        Hal_Log_Warning("Mission skybox unavailable: %s (%s)\n", path.c_str(), SDL_GetError());
        return std::nullopt;
    }
    // ABGR8888 is a packed format: on a little-endian host its bytes lie in the order R, G, B, A.
    const SurfacePointer converted(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ABGR8888, 0));
    if (!converted || converted->w <= 0 || converted->h <= 0 || converted->w != 2 * converted->h) {
        Hal_Log_Warning("Mission skybox must be a valid 2:1 RGBA image: %s\n", path.c_str());
        return std::nullopt;
    }
    SkyPicture picture{converted->w, converted->h, {}};
    const std::size_t rowBytes = std::size_t(picture.width) * 4;
    picture.rgba.resize(rowBytes * std::size_t(picture.height));
    // The surface's rows may be padded beyond their pixels.
    const auto* source = static_cast<const std::uint8_t*>(converted->pixels);
    for (int row = 0; row < picture.height; ++row) {
        std::memcpy(picture.rgba.data() + rowBytes * std::size_t(row),
                    source + std::size_t(converted->pitch) * std::size_t(row), rowBytes);
    }
    return picture;
}

// The active texture unit and unit 0's binding, put back on every way out, so that the GL state cache's bound
// texture stays true.
class SavedTextureBinding {
public:
    SavedTextureBinding() : activeTexture_(GR_GlInteger(GL_ACTIVE_TEXTURE)) {
        glActiveTexture(GL_TEXTURE0);
        texture0_ = GR_GlInteger(GL_TEXTURE_BINDING_2D);
    }
    ~SavedTextureBinding() {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
    }
    SavedTextureBinding(const SavedTextureBinding&) = delete;
    SavedTextureBinding& operator=(const SavedTextureBinding&) = delete;

private:
    int activeTexture_;
    int texture0_ = 0;
};

// The picture as a mip-mapped texture that repeats around the vertical axis and stops at the poles; 0 when
// the skybox pass is unavailable, which could not draw it, or GL cannot hold a texture that wide.
unsigned uploadSkyPicture(const SkyPicture& picture) {
    if (!GR_Skybox().enabled || picture.width > GR_GlInteger(GL_MAX_TEXTURE_SIZE)) {
        return 0;
    }
    const SavedTextureBinding saved;
    const unsigned texture = GR_MakeClampedTexture(GL_LINEAR);
    // The panorama goes on round the vertical axis past its left and right edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // Mipmaps keep the distant, minified panorama from shimmering as the camera turns.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // A driver without the anisotropy extension reports 1: the trilinear mipmaps alone then.
    const float maxAnisotropy = GR_Window().maxAnisotropy;
    if (Hal_RenderSettings.anisotropicFiltering && maxAnisotropy > 1.0f) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(maxAnisotropy, kSkyMaxAnisotropy));
    }
    GR_UploadTexturePixels(GL_RGBA8, GL_RGBA, picture.width, picture.height, 1, picture.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    return texture;
}

} // namespace

MissionSkybox::~MissionSkybox() {
    GR_DestroyTexture(texture_); // 0 is nothing to release
}

MissionSkybox::MissionSkybox(MissionSkybox&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr))
    , texture_(std::exchange(other.texture_, 0u)) {}

MissionSkybox& MissionSkybox::operator=(MissionSkybox&& other) noexcept {
    if (this != &other) {
        GR_DestroyTexture(texture_);
        entry_ = std::exchange(other.entry_, nullptr);
        texture_ = std::exchange(other.texture_, 0u);
    }
    return *this;
}

void MissionSkybox::draw(const platform::CameraPose& camera, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) const {
    if (texture_ == 0 || entry_ == nullptr) {
        return;
    }
    const std::optional<GR_MissionSkyboxParams> view = missionSkyboxView(camera, *entry_, red, green, blue);
    if (view) {
        GR_DrawMissionSkybox(texture_, &*view);
    }
}

MissionSkybox loadMissionSkybox(std::uint32_t missionIndex, bool missionSkyboxes) {
    if (!missionSkyboxes) {
        return {};
    }
    const MissionSkyboxEntry* entry = findMissionSkyboxEntry(missionIndex);
    if (entry == nullptr) {
        return {};
    }
    const std::string path = missionSkyboxPath(entry->fileName).string();
    const std::optional<SkyPicture> picture = readSkyPicture(path);
    if (!picture) {
        return MissionSkybox(entry, 0);
    }
    const unsigned texture = uploadSkyPicture(*picture);
    if (texture == 0) {
        Hal_Log_Warning("Mission skybox upload failed: %s\n", path.c_str());
        return MissionSkybox(entry, 0);
    }
    Hal_Log_Info("Mission skybox: mission %u, %s\n", static_cast<unsigned>(missionIndex) + 1u, path.c_str());
    return MissionSkybox(entry, texture);
}

std::filesystem::path missionSkyboxPath(std::string_view fileName) {
    const std::filesystem::path relative = std::filesystem::path("assets") / "skyboxes" / fileName;
    std::filesystem::path folder = platform::executableDirectory();
    std::error_code error;
    if (folder.empty()) {
        folder = std::filesystem::current_path(error);
    }
    const std::filesystem::path beside = folder / relative;
    if (std::filesystem::is_regular_file(beside, error)) {
        return beside;
    }
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? beside : current / relative;
}

std::optional<GR_MissionSkyboxParams> missionSkyboxView(const platform::CameraPose& camera,
                                                        const MissionSkyboxEntry& entry, std::uint8_t red,
                                                        std::uint8_t green, std::uint8_t blue) {
    if (camera.projectionDistance <= 0) {
        return std::nullopt;
    }
    platform::CameraBasis basis;
    try {
        basis = platform::buildLookAtBasis(camera);
    } catch (const core::Error&) {
        // Straight up or down, or the eye on the target: that frame has no sky.
        return std::nullopt;
    }
    const auto vector = [](const math::PrecisePoint& v) {
        return GR_Float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    GR_MissionSkyboxParams params;
    params.right = vector(basis.right);
    // The camera basis's second row is forward x right, which points down the screen: world y grows
    // downwards.
    params.down = vector(basis.up);
    params.forward = vector(basis.forward);
    params.projectionDistance = camera.projectionDistance;
    params.screenWidth = kRetailScreenWidth;
    params.screenHeight = kRetailScreenHeight;
    params.horizonColour = {red / 255.0f, green / 255.0f, blue / 255.0f};
    params.longitudeOffset = entry.longitudeOffset;
    params.tint = {entry.tint[0], entry.tint[1], entry.tint[2]};
    params.exposure = entry.exposure;
    params.horizonBand = entry.horizonBand;
    params.horizonStrength = entry.horizonStrength;
    return params;
}

bool drawsRetailScrim(const platform::RenderSnapshot& snapshot, bool skyDrawn, const MissionSkyboxEntry* entry) {
    const bool skyReplacesScrim =
        snapshot.hasGuestFrame && skyDrawn && entry != nullptr && entry->replacesRetailScrim;
    return snapshot.scrim.hasTransform && !skyReplacesScrim;
}

LegacyRgb skyHorizonColour(const LegacyScreenFadeState& fade) noexcept {
    return fade.levelA != 0 ? fade.colourC : fade.colourA;
}

} // namespace cx::game
