#include "render/sky/mission_skybox.h"
#include "render/sky/sky_gl_fixture.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

// The pictures the build paints beside the program: one for every picture the table names, each 2:1 and
// loaded by the program's own loader, each its own sky.

namespace cx::test {
namespace {

const std::filesystem::path kPictureFolder = CX_SKYBOX_PICTURE_FOLDER;

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// Mean colours of a picture: of its top rows (the zenith), of the rows just above its middle (the horizon),
// and the mean difference between its first and last columns (where the panorama wraps round).
struct PictureSummary {
    std::array<double, 3> zenith{};
    std::array<double, 3> horizon{};
    double seam = 0.0;
};

PictureSummary summarise(SDL_Surface* surface) {
    const std::unique_ptr<SDL_Surface, SurfaceFree> rgb(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0));
    PictureSummary summary;
    const auto at = [&](int x, int y, std::size_t c) {
        return double(static_cast<const std::uint8_t*>(rgb->pixels)[std::size_t(y) * std::size_t(rgb->pitch) +
                                                                    std::size_t(x) * 3 + c]);
    };
    const auto band = [&](int firstRow, int rows, std::array<double, 3>& mean) {
        for (int y = firstRow; y < firstRow + rows; ++y) {
            for (int x = 0; x < rgb->w; ++x) {
                for (std::size_t c = 0; c < 3; ++c) {
                    mean[c] += at(x, y, c) / (double(rows) * rgb->w);
                }
            }
        }
    };
    band(0, 16, summary.zenith);
    band(rgb->h / 2 - 16, 16, summary.horizon);
    for (int y = 0; y < rgb->h; ++y) {
        for (std::size_t c = 0; c < 3; ++c) {
            summary.seam += std::abs(at(0, y, c) - at(rgb->w - 1, y, c)) / (3.0 * rgb->h);
        }
    }
    return summary;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

TEST_F(SkyGlTest, TheBuildPaintsEveryPictureOfTheTableAsA2To1SkyThatLoads) {
    ASSERT_TRUE(initialise());
    // The loader looks under the current folder when the program's own has no pictures: the build folder,
    // where the program's pictures are, stands in for the program's.
    const std::filesystem::path buildFolder = kPictureFolder.parent_path().parent_path();
    std::map<std::string, PictureSummary> summaries;
    for (const game::MissionSkyboxEntry& entry : game::missionSkyboxEntries()) {
        const std::string name(entry.fileName);
        const std::filesystem::path path = kPictureFolder / name;
        if (!summaries.contains(name)) {
            const std::unique_ptr<SDL_Surface, SurfaceFree> surface(SDL_LoadBMP(path.c_str()));
            ASSERT_NE(surface, nullptr) << path << ": " << SDL_GetError();
            EXPECT_EQ(surface->w, 2048) << name;
            EXPECT_EQ(surface->h, 1024) << name;
            summaries[name] = summarise(surface.get());
        }
        std::filesystem::current_path(buildFolder);
        const game::MissionSkybox sky = game::loadMissionSkybox(entry.mission, true);
        std::filesystem::current_path(folderPath_);
        EXPECT_NE(sky.texture(), 0u) << name;
        EXPECT_NE(logText().find("Mission skybox: mission " + std::to_string(entry.mission + 1) + ", " +
                                 (std::filesystem::canonical(buildFolder) / "assets" / "skyboxes" / name).string() +
                                 "\n"),
                  std::string::npos)
            << logText();
    }
    ASSERT_EQ(summaries.size(), 5u);
    for (const auto& [name, summary] : summaries) {
        EXPECT_GT(distance(summary.zenith, summary.horizon), 40.0) << name << ": the horizon glows";
        EXPECT_LT(summary.seam, 6.0) << name << ": the panorama wraps without a seam";
        for (const auto& [otherName, other] : summaries) {
            if (otherName != name) {
                EXPECT_GT(distance(summary.horizon, other.horizon) + distance(summary.zenith, other.zenith), 30.0)
                    << name << " and " << otherName << " have their own palettes";
            }
        }
    }
}

} // namespace
} // namespace cx::test
