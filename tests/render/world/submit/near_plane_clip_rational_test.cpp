// The near-plane clipper against an exact model: 2,000 seeded triangles under several cameras, clipped by the
// clipper in doubles and by a Python program in exact rationals (fractions.Fraction), which the test writes
// and runs. The two must keep the same number of vertices, and every position must agree within the 1/4096
// grid the clipper snaps to; the texture coordinate checks that each cut was made at the right fraction of
// its edge.

#include "render/world/camera/camera_matrix.h"
#include "render/world/submit/near_plane_clip.h"
#include "submit_fixture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

// Reads the cameras' depth rows and the triangles, one a line, as hexadecimal floats: m20 m21 m22 tz near,
// then x y z u of three vertices. Writes per triangle the vertex count, then x y z u of each kept vertex.
// The depth is the integer camera's, (m20 x + m21 y + m22 z) / 4096 + tz, and a cut lies at
// t = dp / (dp - dc) along the edge from the previous vertex, as the clipper defines them.
constexpr const char* kExactClipper = R"py(
import sys
from fractions import Fraction as F

def clip(row, near, polygon):
    m20, m21, m22, tz = row
    def depth(p):
        return (m20 * p[0] + m21 * p[1] + m22 * p[2]) / 4096 + tz - near
    out = []
    prev = polygon[-1]
    dp = depth(prev)
    for cur in polygon:
        dc = depth(cur)
        if (dc >= 0) != (dp >= 0) and dc != 0 and dp != 0:
            t = dp / (dp - dc)
            t = min(max(t, F(0)), F(1))
            out.append([a + t * (b - a) for a, b in zip(prev, cur)])
        if dc >= 0:
            out.append(cur)
        prev, dp = cur, dc
    return out

with open(sys.argv[1]) as source, open(sys.argv[2], "w") as target:
    for line in source:
        values = [F(float.fromhex(word)) for word in line.split()]
        row, near, flat = values[0:4], values[4], values[5:]
        polygon = [flat[i:i + 4] for i in range(0, 12, 4)]
        kept = clip(row, near, polygon)
        words = [str(len(kept))]
        for vertex in kept:
            words += [float(value).hex() for value in vertex]
        target.write(" ".join(words) + "\n")
)py";

std::string hexFloat(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

class NearPlaneClipRational : public SubmitTest {};

TEST_F(NearPlaneClipRational, TheClipperAgreesWithExactArithmeticOverTwoThousandTriangles) {
    std::mt19937 random(0x5EED104u);
    std::uniform_real_distribution<double> across(-400.0, 400.0);
    std::uniform_real_distribution<double> deep(-150.0, 250.0);
    std::uniform_real_distribution<double> texel(0.0, 255.0);

    // Cameras that look along +z, at an angle, from above and from below; the unregistered matrices make the
    // clipper use the integer depth row, which the exact model reads the same way.
    const std::array<CameraPose, 4> poses{
        CameraPose{.eye = {0, 0, 0}, .target = {0, 0, 100}},
        CameraPose{.eye = {10.5, -3, 7}, .target = {80, 20, 90}},
        CameraPose{.eye = {-20, -60, 5}, .target = {-10, 30, 120}},
        CameraPose{.eye = {3, 40, -9}, .target = {-70, -25, 60}},
    };
    std::vector<math::GteMatrix> cameras;
    for (const CameraPose& pose : poses) {
        cameras.push_back(buildGteCameraMatrix(pose));
    }
    PGXP_ResetFrame(); // no precise camera: viewDepth reads the integers

    constexpr int kTriangles = 2000;
    std::vector<std::array<ClipVertex, 3>> triangles;
    std::vector<std::size_t> cameraOf;
    std::ostringstream input;
    for (int i = 0; i < kTriangles; ++i) {
        const std::size_t c = static_cast<std::size_t>(i) % cameras.size();
        std::array<ClipVertex, 3> triangle{};
        for (ClipVertex& v : triangle) {
            v = {across(random), across(random), deep(random), texel(random), 0.0, 0.0, 0.0, 0.0};
        }
        // Every second triangle under the straight camera has a vertex on the plane, and every sixth an edge
        // on it: no cut may be added there.
        if (i % 8 == 0) {
            triangle[static_cast<std::size_t>(i / 8) % 3].z = worldNearDistance;
        }
        if (i % 24 == 0) {
            triangle[(static_cast<std::size_t>(i / 8) + 1) % 3].z = worldNearDistance;
        }
        const math::GteMatrix& m = cameras[c];
        input << hexFloat(m.m[2][0]) << ' ' << hexFloat(m.m[2][1]) << ' ' << hexFloat(m.m[2][2]) << ' '
              << hexFloat(m.t[2]) << ' ' << hexFloat(worldNearDistance);
        for (const ClipVertex& v : triangle) {
            input << ' ' << hexFloat(v.x) << ' ' << hexFloat(v.y) << ' ' << hexFloat(v.z) << ' '
                  << hexFloat(v.u);
        }
        input << '\n';
        triangles.push_back(triangle);
        cameraOf.push_back(c);
    }

    cx::test::TempDir folder;
    cx::test::writeFile(folder / "clip.py", std::string_view(kExactClipper));
    cx::test::writeFile(folder / "triangles.txt", input.str());
    cx::test::runTool({"python3", (folder / "clip.py").string(), (folder / "triangles.txt").string(),
                       (folder / "clipped.txt").string()},
                      folder / "python.log");
    const std::vector<std::uint8_t> bytes = cx::test::readFile(folder / "clipped.txt");
    std::istringstream output(std::string(bytes.begin(), bytes.end()));

    int counts[5] = {};
    int mismatches = 0;
    for (int i = 0; i < kTriangles && mismatches < 10; ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(output, line)) << "the exact model stopped at triangle " << i;
        std::istringstream words(line);
        std::size_t expectedCount = 0;
        words >> expectedCount;
        const ClippedPolygon<4> clipped = clipTriangleToNearPlane(
            triangles[static_cast<std::size_t>(i)], cameras[cameraOf[static_cast<std::size_t>(i)]]);
        if (clipped.count != expectedCount) {
            ADD_FAILURE() << "triangle " << i << ": " << clipped.count << " vertices, exactly "
                          << expectedCount;
            ++mismatches;
            continue;
        }
        ++counts[clipped.count];
        for (std::size_t k = 0; k < clipped.count; ++k) {
            std::array<double, 4> exact{};
            for (double& value : exact) {
                std::string word;
                words >> word;
                value = std::strtod(word.c_str(), nullptr);
            }
            const ClipVertex& v = clipped.vertices[k];
            const std::array<double, 3> position{v.x, v.y, v.z};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (std::fabs(position[axis] - exact[axis]) > 1.0 / 4096.0) {
                    ADD_FAILURE() << "triangle " << i << " vertex " << k << " axis " << axis << ": "
                                  << position[axis] << ", exactly " << exact[axis];
                    ++mismatches;
                }
            }
            if (std::fabs(v.u - exact[3]) > 1e-9) {
                ADD_FAILURE() << "triangle " << i << " vertex " << k << " u: " << v.u << ", exactly "
                              << exact[3];
                ++mismatches;
            }
        }
    }
    // The seeds cover every outcome: clipped away, cut to a triangle, kept whole and cut to a quad.
    EXPECT_GT(counts[0], 100);
    EXPECT_GT(counts[3], 100);
    EXPECT_GT(counts[4], 100);
}

} // namespace
} // namespace cx::platform::test
