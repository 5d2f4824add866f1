/*
 * Draws triangles in software with double precision, as the expected image for tests of the
 * renderer, and records where a GL rasteriser could reasonably differ. Each pixel is a grid of
 * samples, and each sample keeps a colour and a doubt. Clearing sets both, and every draw then
 * tests the samples around a triangle, derives a 5-bit or toned colour and blends it into the
 * stored one, so the order of draws matters. Reading the image averages a pixel's samples and
 * reports the worst of their doubts.
 */
#include "support/render/psx_reference_rasteriser.h"

#include <algorithm>
#include <cmath>

namespace cx::test {

namespace {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Twice the signed area of (a, b, p); positive when p lies to the inside of the edge a -> b for a triangle
// wound clockwise on screen (y down).
double edgeFunction(const Point& a, const Point& b, const Point& p) {
    // For a (0,0), b (4,0) and p (0,3) this is 4 * 3 - 0 * 0 = 12, twice the area of 6. Divided by
    // the length of the edge it is the distance of p from the edge's line, here 12 / 4 = 3.
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A sample exactly on an edge belongs to the triangle when the edge is a top edge (horizontal, with the
// triangle below it) or a left edge (the triangle to its right).
bool isTopLeft(const Point& a, const Point& b) {
    // Valid only for edges followed clockwise, which draw ensures: a top edge then runs to the
    // right and a left edge upwards. Two triangles on either side of a shared edge follow it in
    // opposite directions, so a sample on it belongs to just one of them and is blended once.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return (dy == 0.0 && dx > 0.0) || dy < 0.0;
}

// Whether value lies within margin of a whole number without being one.
bool nearBoundary(double value, double margin) {
    // With a margin of 0.01, 4.995 is near a boundary and 5.2 is not. Exactly 5.0 is not either,
    // which keeps coordinates clamped to a whole number free of doubt.
    const double distance = std::abs(value - std::round(value));
    return distance > 0.0 && distance < margin;
}

// The declared order of the PixelDoubt enumerators is the ranking used here, so reordering them
// changes which doubt survives.
PixelDoubt worse(PixelDoubt a, PixelDoubt b) {
    return a > b ? a : b;
}

int clampInt(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

// The 5-bit result of one channel: texel x vertex / 128 for a textured primitive, the vertex's top 5 bits
// otherwise. colour is the interpolated 8-bit vertex colour.
int fiveBit(double colour, int texel5, bool textured) {
    // The clamp also serves draw, which probes slightly below and above a colour and may leave
    // 0..255. A vertex value of 128 is neutral: texel 16 gives (16 * 128) >> 7 = 16, while texel
    // 31 at 255 gives 61 and is held at 31. Untextured, 200 becomes 25.
    const int vertex = std::clamp(static_cast<int>(std::floor(colour)), 0, 255);
    return textured ? std::min(31, (texel5 * vertex) >> 7) : vertex >> 3;
}

// The renderer's tone of a precise surface's 8-bit shade (texel x vertex / 128, unquantised).
double preciselyToned(double shade8) {
    // A textured shade can exceed 255, so it is limited before the power curve. The next line adds
    // a tenth of a smoothstep contrast, which leaves 0, 0.5 and 1 where they are.
    double tone = std::pow(std::clamp(shade8 / 255.0, 0.0, 1.0), 1.14);
    tone += 0.1 * (tone * tone * (3.0 - 2.0 * tone) - tone);
    const double toned = tone * 255.0;
    // The small offset keeps a value that rounding left just under a multiple of 8 from dropping a
    // whole step. The result is a fifth the quantised shade and four fifths the smooth one.
    const double step = referenceExpand(std::clamp(static_cast<int>(std::floor(toned / 8.0 + 0.0001)), 0, 31));
    return 0.2 * step + 0.8 * toned;
}

// The clamp is what makes blends saturate: 200 + 100 is stored as 255 and 50 - 80 as 0. Halves
// round up, so 75.5 becomes 76.
std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

// Reads one texel, with u counted in texels, of which a 16-bit word holds one, two or four, lowest
// bits first. The indices come from the page image and the palette colours from the vram image. u
// must not be negative, since the division and the bit masks would then disagree about the word.
std::uint16_t referenceTexel(const ReferenceTexture& texture, int u, int v) {
    const int y = texture.pageY + v;
    switch (texture.format) {
    case ReferencePageFormat::Direct16:
        return texture.page.at(texture.pageX + u, y);
    case ReferencePageFormat::Clut8: {
        const std::uint16_t pair = texture.page.at(texture.pageX + u / 2, y);
        // For u = 5 the word is pageX + 2 and the index its high byte.
        const int index = (u & 1) == 0 ? (pair & 0xFF) : (pair >> 8);
        return texture.vram.at(texture.clutX + index, texture.clutY);
    }
    case ReferencePageFormat::Clut4: {
        const std::uint16_t quad = texture.page.at(texture.pageX + u / 4, y);
        // For u = 6 the word is pageX + 1 and the index its bits 8 to 11.
        const int index = (quad >> (4 * (u & 3))) & 0xF;
        return texture.vram.at(texture.clutX + index, texture.clutY);
    }
    }
    return 0;
}

// A negative size gives an empty buffer, and there is at least one sample per axis, so neither the
// sample spacing nor the average in image divides by zero. The cost grows with the square of
// samplesPerAxis: 320 x 240 with 4 needs 1,228,800 samples.
ReferenceRasteriser::ReferenceRasteriser(int width, int height, int samplesPerAxis)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , samples_(std::max(samplesPerAxis, 1))
    , buffer_(std::size_t(width_) * std::size_t(height_) * std::size_t(samples_) * std::size_t(samples_)) {}

// The samples of a pixel lie next to each other, row j by row j, and image relies on that. With a
// width of 10 and 4 samples per axis, pixel (3,2) is number 23 and its sample i = 1, j = 2 is at
// 23 * 16 + 9 = 377. The indices are not checked.
ReferenceRasteriser::Sample& ReferenceRasteriser::sampleAt(int x, int y, int i, int j) {
    const std::size_t pixel = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    return buffer_[(pixel * std::size_t(samples_) + std::size_t(j)) * std::size_t(samples_) + std::size_t(i)];
}

void ReferenceRasteriser::clear(Rgba8 colour) {
    std::fill(buffer_.begin(), buffer_.end(), Sample{colour, PixelDoubt::None});
}

// The vertices go in Z order: top left, top right, bottom left, bottom right. The two halves are
// wound in opposite directions, which draw evens out, and the edge they share is covered once.
void ReferenceRasteriser::drawQuad(const std::array<ReferenceVertex, 4>& vertices,
                                   const ReferenceTexture* texture, ReferenceBlend blend) {
    draw({{vertices[0], vertices[1], vertices[2]}, texture, blend});
    draw({{vertices[1], vertices[2], vertices[3]}, texture, blend});
}

void ReferenceRasteriser::draw(const ReferenceTriangle& triangle) {
    std::array<Point, 3> p;
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = {triangle.vertices[k].x, triangle.vertices[k].y};
    }
    double area = edgeFunction(p[0], p[1], p[2]);
    std::array<std::size_t, 3> order{0, 1, 2};
    // The weights are divided by the area further down, so a degenerate triangle has to leave
    // here.
    if (area == 0.0 || !std::isfinite(area)) {
        return;
    }
    if (area < 0.0) {
        // Swapping two vertices reverses the winding, so that inside is positive for every edge.
        // The attributes are fetched through the same order and stay with their positions.
        std::swap(order[1], order[2]);
        area = -area;
    }
    const Point& a = p[order[0]];
    const Point& b = p[order[1]];
    const Point& c = p[order[2]];
    const std::array<const ReferenceVertex*, 3> v{&triangle.vertices[order[0]], &triangle.vertices[order[1]],
                                                  &triangle.vertices[order[2]]};
    // Edge k lies opposite vertex k.
    const std::array<std::pair<const Point*, const Point*>, 3> edges{{{&b, &c}, {&c, &a}, {&a, &b}}};
    std::array<double, 3> lengths{};
    std::array<bool, 3> topLeft{};
    for (std::size_t k = 0; k < 3; ++k) {
        const Point& from = *edges[k].first;
        const Point& to = *edges[k].second;
        lengths[k] = std::hypot(to.x - from.x, to.y - from.y);
        topLeft[k] = isTopLeft(from, to);
    }

    const double step = 1.0 / samples_;
    // The box is a pixel wider than the triangle on each side, so that samples just outside it are
    // visited and can be marked doubtful. x1 and y1 are exclusive.
    const int x0 = clampInt(static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))) - 1, 0, width_);
    const int x1 = clampInt(static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))) + 1, 0, width_);
    const int y0 = clampInt(static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))) - 1, 0, height_);
    const int y1 = clampInt(static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))) + 1, 0, height_);
    const ReferenceTexture* texture = triangle.texture;
    const bool textured = texture != nullptr;
    // A single vertex without a positive depth makes the whole triangle interpolate linearly on
    // screen.
    const bool perspective =
        std::all_of(v.begin(), v.end(), [](const ReferenceVertex* q) { return q->depth > 0.0f; });
    const bool toned = preciseTone_ && perspective &&
                       (triangle.blend == ReferenceBlend::Opaque || triangle.blend == ReferenceBlend::HalfMix);

    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int j = 0; j < samples_; ++j) {
                for (int i = 0; i < samples_; ++i) {
                    // Samples sit at the centres of their cells: 0.5 for one per axis, and 0.125,
                    // 0.375, 0.625 and 0.875 for four.
                    const Point s{x + (i + 0.5) * step, y + (j + 0.5) * step};
                    std::array<double, 3> e{};
                    bool inside = true;
                    bool nearEdge = false;
                    for (std::size_t k = 0; k < 3; ++k) {
                        e[k] = edgeFunction(*edges[k].first, *edges[k].second, s);
                        inside = inside && (e[k] > 0.0 || (e[k] == 0.0 && topLeft[k]));
                        // A sample on an edge is the rule's; a GL rasteriser may apply it in its own row
                        // order.
                        nearEdge = nearEdge || std::abs(e[k]) / lengths[k] < kStepMargin;
                    }
                    Sample& sample = sampleAt(x, y, i, j);
                    if (!inside) {
                        // A sample just outside may be covered by a rasteriser that rounds the other way.
                        const bool close = std::all_of(e.begin(), e.end(), [&](double value) {
                            return value > -kStepMargin * *std::max_element(lengths.begin(), lengths.end());
                        });
                        // nearEdge alone would also mark samples beside an edge's line far beyond
                        // the triangle's corners, which the test against all three edges rules
                        // out. The colour stays as it was.
                        sample.doubt =
                            worse(sample.doubt, nearEdge && close ? PixelDoubt::Side : PixelDoubt::None);
                        continue;
                    }
                    // Each edge value belongs to the vertex opposite, and the three add up to the
                    // area, so the weights add up to 1.
                    std::array<double, 3> w{e[0] / area, e[1] / area, e[2] / area};
                    if (perspective) {
                        // Barycentric weights over the depths, normalised: attributes divided by depth
                        // interpolate linearly on screen.
                        for (std::size_t k = 0; k < 3; ++k) {
                            // Weights 0.5, 0.5 and 0 with depths 1 and 3 on the first two become
                            // 0.5 and 0.167, and after normalising 0.75 and 0.25: the nearer
                            // vertex counts for more.
                            w[k] /= v[k]->depth;
                        }
                        const double sum = w[0] + w[1] + w[2];
                        for (double& weight : w) {
                            weight /= sum;
                        }
                    }
                    const auto interpolate = [&](auto field) {
                        return w[0] * field(*v[0]) + w[1] * field(*v[1]) + w[2] * field(*v[2]);
                    };
                    PixelDoubt doubt = nearEdge ? PixelDoubt::Side : PixelDoubt::None;

                    std::uint16_t texel = 0x8000 | 0x7FFF; // untextured: white, semi-transparent
                    if (textured) {
                        // Both limits are inclusive and apply before rounding down, so with bounds
                        // of 0 to 63 a u of 63.7 samples texel 63.
                        const double u =
                            std::clamp(interpolate([](const ReferenceVertex& q) { return double(q.u); }),
                                       double(texture->bounds[0]), double(texture->bounds[2]));
                        const double tv =
                            std::clamp(interpolate([](const ReferenceVertex& q) { return double(q.v); }),
                                       double(texture->bounds[1]), double(texture->bounds[3]));
                        if (nearBoundary(u, kStepMargin) || nearBoundary(tv, kStepMargin)) {
                            doubt = PixelDoubt::Side; // either texel may be sampled
                        }
                        texel = referenceTexel(*texture, static_cast<int>(std::floor(u)),
                                               static_cast<int>(std::floor(tv)));
                        // Only the all-zero word is skipped; 0x8000, black with the top bit set,
                        // is drawn. The doubt is kept because a neighbouring texel might have been
                        // visible.
                        if (texel == 0) {
                            sample.doubt = worse(sample.doubt, doubt);
                            continue; // the transparent colour
                        }
                    }

                    Rgba8 source{0, 0, 0, 255};
                    for (int channel = 0; channel < 3; ++channel) {
                        const auto channelOf = [channel](const ReferenceVertex& q) {
                            return double(q.colour[std::size_t(channel)]);
                        };
                        // A flat colour is exact; a Gouraud one a hair away from the next 8-bit value may
                        // land on the next 5-bit step.
                        const bool flat =
                            channelOf(*v[0]) == channelOf(*v[1]) && channelOf(*v[0]) == channelOf(*v[2]);
                        const double colour = flat ? channelOf(*v[0]) : interpolate(channelOf);
                        // The first channel is in the lowest five bits: 0x7C1F gives 31, 0 and 31.
                        const int texel5 = (texel >> (5 * channel)) & 31;
                        const int c5 = fiveBit(colour, texel5, textured);
                        // In 8-bit units, of which an untextured 5-bit step spans eight.
                        const double margin = 8.0 * kStepMargin;
                        if (!flat && (fiveBit(colour - margin, texel5, textured) != c5 ||
                                      fiveBit(colour + margin, texel5, textured) != c5)) {
                            doubt = worse(doubt, PixelDoubt::Step);
                        }
                        source[std::size_t(channel)] = referenceExpand(c5);
                        if (toned) {
                            const int vertex = std::clamp(static_cast<int>(std::floor(colour)), 0, 255);
                            // The unquantised shade whose eighth is the console's texel x vertex / 128.
                            const double shade8 = textured ? vertex * (8.0 * texel5) / 128.0 : vertex;
                            source[std::size_t(channel)] = toByte(preciselyToned(shade8));
                        }
                    }

                    // Only HalfMix looks at this bit; the other blends treat all drawn texels
                    // alike. Untextured triangles have it set and so are always mixed.
                    const bool semiTransparent = (texel & 0x8000) != 0;
                    Rgba8& target = sample.colour;
                    for (std::size_t channel = 0; channel < 3; ++channel) {
                        // The sum is formed in double and rounded once, in toByte: a half mix of
                        // 100 and 51 is 75.5 and is stored as 76.
                        const double f = source[channel];
                        const double d = target[channel];
                        double out = f;
                        switch (triangle.blend) {
                        case ReferenceBlend::Opaque:
                            break;
                        case ReferenceBlend::HalfMix:
                            out = semiTransparent ? (d + f) / 2.0 : f;
                            break;
                        case ReferenceBlend::Add:
                            out = d + f;
                            break;
                        case ReferenceBlend::Subtract:
                            out = d - f;
                            break;
                        case ReferenceBlend::AddQuarter:
                            out = d + f / 4.0;
                            break;
                        }
                        target[channel] = toByte(out);
                    }
                    target[3] = 255;
                    // An opaque draw replaces what was there, doubts included; a blend keeps them.
                    sample.doubt =
                        triangle.blend == ReferenceBlend::Opaque ? doubt : worse(doubt, sample.doubt);
                }
            }
        }
    }
}

ReferenceImage ReferenceRasteriser::image() const {
    ReferenceImage result;
    result.image = Rgba8Image(width_, height_);
    result.doubts.assign(result.image.pixels.size(), PixelDoubt::None);
    const std::size_t perPixel = std::size_t(samples_) * std::size_t(samples_);
    for (std::size_t pixel = 0; pixel < result.image.pixels.size(); ++pixel) {
        std::array<double, 4> sum{};
        PixelDoubt doubt = PixelDoubt::None;
        for (std::size_t k = 0; k < perPixel; ++k) {
            // Steps through the samples in the layout of sampleAt; a change to one must be made in
            // the other.
            const Sample& sample = buffer_[pixel * perPixel + k];
            for (std::size_t channel = 0; channel < 4; ++channel) {
                sum[channel] += sample.colour[channel];
            }
            doubt = worse(doubt, sample.doubt);
        }
        for (std::size_t channel = 0; channel < 4; ++channel) {
            // A plain mean of the stored 8-bit values: of four samples, three at 255 and one at 0
            // give 191.
            result.image.pixels[pixel][channel] = toByte(sum[channel] / double(perPixel));
        }
        result.doubts[pixel] = doubt;
    }
    return result;
}

} // namespace cx::test
