// Paints the program's five sky panoramas and writes them as BMP files into the folder named by its one
// argument. Each picture is an equirectangular 2:1 panorama (left to right once around the vertical axis, top
// row straight up, bottom row straight down): a gradient from the zenith to a glowing horizon, then stars or
// clouds, each in a palette of its own. Everything is computed from fixed seeds, so every build writes the
// same bytes. The clouds repeat across the left and right edges, where the panorama wraps.

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1024;

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb operator+(const Rgb& a, const Rgb& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

Rgb operator*(const Rgb& a, float f) {
    return {a.r * f, a.g * f, a.b * f};
}

float smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// One picture's palette and weather. Heights are the up component of the view direction: 0 at the horizon,
// 1 straight up.
struct SkyStyle {
    const char* fileName;
    std::array<Rgb, 4> sky; // at heights 0, 0.15, 0.45 and 1
    Rgb ground;             // what the panorama shows well below the horizon
    Rgb glow;               // added along the horizon
    float glowHeight;       // how high the glow reaches
    float glowAzimuth;      // where around the horizon it is brightest, in turns
    float glowSpread;       // 0: the same all around; 1: only towards the azimuth
    float starDensity;      // share of pixels that hold a star
    float cloudCover;       // 0: none; towards 1 the sky is overcast
    Rgb cloudLit;           // cloud undersides facing the glow
    Rgb cloudShade;
    std::uint32_t seed;
};

constexpr std::array<SkyStyle, 5> kStyles = {{
    // A city at night: sodium light from below on thin cloud, few stars through the haze.
    {"dc_night.bmp",
     {{{150, 92, 62}, {62, 46, 74}, {20, 24, 56}, {6, 8, 24}}},
     {18, 14, 14},
     {120, 60, 22},
     0.14f,
     0.30f,
     0.5f,
     0.0012f,
     0.22f,
     {120, 80, 62},
     {30, 26, 40},
     11u},
    // A storm over a park: low heavy cloud, a pale band where the rain thins at the horizon.
    {"park_storm.bmp",
     {{{128, 138, 128}, {82, 92, 90}, {50, 58, 60}, {28, 32, 34}}},
     {26, 32, 26},
     {40, 46, 36},
     0.10f,
     0.65f,
     0.3f,
     0.0f,
     0.85f,
     {150, 158, 148},
     {34, 40, 42},
     23u},
    // The steppe at night: a clear black sky full of stars over a faint blue horizon.
    {"kazakhstan_night.bmp",
     {{{42, 62, 100}, {14, 24, 56}, {5, 10, 30}, {1, 2, 10}}},
     {8, 10, 14},
     {30, 44, 70},
     0.08f,
     0.10f,
     0.2f,
     0.0045f,
     0.0f,
     {0, 0, 0},
     {0, 0, 0},
     37u},
    // Dawn over a mountain stronghold: gold at the horizon, pink-lit cloud, blue above.
    {"stronghold_dawn.bmp",
     {{{255, 196, 120}, {224, 148, 132}, {108, 118, 168}, {38, 68, 128}}},
     {46, 40, 44},
     {110, 70, 20},
     0.22f,
     0.25f,
     0.8f,
     0.0f,
     0.35f,
     {255, 176, 146},
     {88, 78, 110},
     41u},
    // An industrial city under smog: brown haze, orange furnace light low on one side.
    {"almaty_industrial.bmp",
     {{{172, 122, 72}, {120, 96, 72}, {80, 70, 60}, {40, 36, 34}}},
     {30, 26, 22},
     {110, 56, 16},
     0.12f,
     0.70f,
     0.6f,
     0.0f,
     0.55f,
     {132, 108, 84},
     {52, 46, 40},
     53u},
}};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float unit(std::uint32_t h) {
    return static_cast<float>(h >> 8) / 16777216.0f;
}

// Value noise on a lattice that repeats every `period` cells across x.
float latticeNoise(float x, float y, int period, std::uint32_t seed) {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = smooth(x - fx);
    const float ty = smooth(y - fy);
    const auto at = [&](int cx, int cy) {
        const int wrapped = ((cx % period) + period) % period;
        return unit(hash(static_cast<std::uint32_t>(wrapped), static_cast<std::uint32_t>(cy), seed));
    };
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// Four octaves, 0..1, repeating across u.
float cloudNoise(float u, float v, std::uint32_t seed) {
    float sum = 0.0f;
    float weight = 0.5f;
    int period = 8;
    for (int octave = 0; octave < 4; ++octave) {
        sum += weight * latticeNoise(u * float(period), v * float(period) * 0.5f, period, seed + octave);
        weight *= 0.5f;
        period *= 2;
    }
    return sum / 0.9375f;
}

Rgb skyGradient(const SkyStyle& style, float height) {
    constexpr std::array<float, 4> kHeights = {0.0f, 0.15f, 0.45f, 1.0f};
    for (std::size_t i = 1; i < kHeights.size(); ++i) {
        if (height <= kHeights[i]) {
            return mix(style.sky[i - 1], style.sky[i],
                       smooth((height - kHeights[i - 1]) / (kHeights[i] - kHeights[i - 1])));
        }
    }
    return style.sky.back();
}

Rgb pixel(const SkyStyle& style, int x, int y) {
    const float u = (float(x) + 0.5f) / float(kWidth);
    const float v = (float(y) + 0.5f) / float(kHeight);
    const float height = std::cos(v * std::numbers::pi_v<float>); // the view direction's up component
    if (height < 0.0f) {
        return mix(style.sky[0], style.ground, smooth(-height / 0.2f));
    }
    Rgb colour = skyGradient(style, height);

    const float towards = 0.5f + 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * (u - style.glowAzimuth));
    const float glow = std::exp(-height / style.glowHeight) * (1.0f - style.glowSpread + style.glowSpread * towards);
    colour = colour + style.glow * glow;

    float cloud = 0.0f;
    if (style.cloudCover > 0.0f) {
        // Clouds thin out towards the zenith, where the panorama's rows crowd together.
        const float density = cloudNoise(u, v, style.seed) * (1.0f - 0.5f * height);
        cloud = smooth((density - (1.0f - style.cloudCover)) / 0.25f);
        const Rgb underside = mix(style.cloudShade, style.cloudLit, std::clamp(glow * 1.5f + 0.2f, 0.0f, 1.0f));
        colour = mix(colour, underside, cloud * 0.9f);
    }

    if (style.starDensity > 0.0f && height > 0.04f) {
        const std::uint32_t h = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), style.seed ^ 0x5EEDu);
        if (unit(h) < style.starDensity) {
            const float brightness = (0.35f + 0.65f * unit(hash(h, 1u, style.seed))) * smooth(height / 0.25f) *
                                     (1.0f - cloud);
            const Rgb star = mix(Rgb{255, 214, 180}, Rgb{190, 210, 255}, unit(hash(h, 2u, style.seed)));
            colour = mix(colour, star, brightness);
        }
    }
    return colour;
}

std::uint8_t byteOf(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

bool writePicture(const SkyStyle& style, const std::filesystem::path& folder) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 24, SDL_PIXELFORMAT_RGB24);
    if (surface == nullptr) {
        std::fprintf(stderr, "skybox_picture_generator: no surface: %s\n", SDL_GetError());
        return false;
    }
    auto* rows = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* out = rows + std::size_t(surface->pitch) * std::size_t(y);
        for (int x = 0; x < kWidth; ++x) {
            const Rgb colour = pixel(style, x, y);
            *out++ = byteOf(colour.r);
            *out++ = byteOf(colour.g);
            *out++ = byteOf(colour.b);
        }
    }
    const std::string path = (folder / style.fileName).string();
    const bool written = SDL_SaveBMP(surface, path.c_str()) == 0;
    if (!written) {
        std::fprintf(stderr, "skybox_picture_generator: cannot write %s: %s\n", path.c_str(), SDL_GetError());
    }
    SDL_FreeSurface(surface);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skybox_picture_generator <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "skybox_picture_generator: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    for (const SkyStyle& style : kStyles) {
        if (!writePicture(style, folder)) {
            return 1;
        }
    }
    return 0;
}
