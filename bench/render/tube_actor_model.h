/*
 * Builds a fixed model in memory, so it needs no asset file. Each pass of the part loop appends
 * one part, its vertices with their normals and part numbers in step, and then the faces that
 * index them.
 */
#pragma once

// The skinned actor model the render benchmarks draw: 15 parts of 16 vertices and 28 triangles each.

#include "formats/hmd_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cx::bench {

inline constexpr std::size_t kTubeParts = 15;
inline constexpr std::size_t kTubeRing = 8;

// A chain of 15 parts, each a closed eight-sided tube (two rings of 8 vertices, 16 sides, 6 triangles on
// each end), hanging 40 below its parent.
inline cx::game::HmdModel tubeModel() {
    cx::game::HmdModel model;
    for (std::size_t p = 0; p < kTubeParts; ++p) {
        cx::game::HmdPart part;
        part.name = "P" + std::to_string(p);
        // Each part hangs from the one before it, so a parent always precedes its child; -1 marks
        // the root.
        part.parent = static_cast<std::int16_t>(p == 0 ? -1 : static_cast<int>(p) - 1);
        // Identity rotation, with 4096 standing for 1.0.
        part.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        part.translation = {0, -40, 0};
        model.parts.push_back(part);
        // Taken before this part's vertices go in, so its faces index from there: part 2 starts at
        // 32 and uses 32 to 47.
        const auto first = static_cast<std::uint16_t>(model.vertices.size());
        for (int ring = 0; ring < 2; ++ring) {
            for (std::size_t k = 0; k < kTubeRing; ++k) {
                const double angle = 2.0 * 3.14159265358979 * static_cast<double>(k) / kTubeRing;
                model.vertices.push_back({static_cast<std::int16_t>(std::lround(20 * std::cos(angle))),
                                          static_cast<std::int16_t>(ring * 36),
                                          static_cast<std::int16_t>(std::lround(20 * std::sin(angle)))});
                // Normals point straight out from the axis; the end triangles share these vertices
                // and so have no normals of their own.
                model.normals.push_back({static_cast<std::int16_t>(std::lround(4096 * std::cos(angle))), 0,
                                         static_cast<std::int16_t>(std::lround(4096 * std::sin(angle)))});
                model.vertexParts.push_back(static_cast<std::uint16_t>(p));
            }
        }
        const auto add = [&](std::size_t a, std::size_t b, std::size_t c) {
            cx::game::HmdFace face;
            face.vertexIndices = {static_cast<std::uint16_t>(first + a),
                                  static_cast<std::uint16_t>(first + b),
                                  static_cast<std::uint16_t>(first + c)};
            face.uv = {{{0, 0}, {31, 0}, {0, 31}}};
            face.clut = 0x7830;
            face.texturePage = 0x0085;
            model.faces.push_back(face);
        };
        for (std::size_t k = 0; k < kTubeRing; ++k) {
            // Wraps so that the last side, k = 7, joins back to vertex 0.
            const std::size_t next = (k + 1) % kTubeRing;
            add(k, next, kTubeRing + k);
            add(next, kTubeRing + next, kTubeRing + k);
        }
        // Each end is a fan from its ring's first vertex, k running from 1 to 6. The ends list
        // their corners in opposite order, which keeps one winding over the closed tube.
        for (std::size_t k = 1; k + 1 < kTubeRing; ++k) {
            add(0, k + 1, k);
            add(kTubeRing, kTubeRing + k, kTubeRing + k + 1);
        }
    }
    return model;
}

} // namespace cx::bench
