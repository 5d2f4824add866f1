#pragma once

#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_primitive_program.h"

#include <array>
#include <cstdint>
#include <epoxy/gl.h>
#include <span>
#include <vector>

namespace cx::test {

// One vertex as the vertex batch hands it to the GPU: 56 bytes, the attributes at their offsets and formats.
struct BatchVertex {
    float x = 0.0f; // -0.5..0.5 across the target, y down
    float y = 0.0f;
    float page = 0.0f;
    float clut = 0.0f;
    float z = 0.0f; // view depth of a precise vertex
    float w = 0.0f; // above 0: precise
    std::array<float, 2> zero{};
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint8_t multiplier = 1;
    std::uint8_t dither = 0;
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
    std::array<std::uint8_t, 4> bounds{};
    std::int8_t shiftX = 0;
    std::int8_t shiftY = 0;
    std::int8_t presentation = 0;
    std::int8_t preciseUvFlag = 0;
    float preciseU = 0.0f;
    float preciseV = 0.0f;
};
static_assert(sizeof(BatchVertex) == 56);

// The vertex batch's attributes by location.
inline constexpr std::array<const char*, 8> kBatchAttributeNames = {
    "a_position", "a_page_clut", "a_zw", "a_texcoord", "a_color", "a_extra", "a_texbounds", "a_precise_uv"};

using Texel = std::array<float, 4>;

// Draws batch vertices as single-pixel points with a primitive program into a small RGBA32F target and reads
// the target back, so a test can see what the program's stages computed. Needs a current GL context.
class PrimitiveProbe {
public:
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 8;
    // What the target holds where nothing was drawn.
    static constexpr Texel kUntouched{-7.0f, -7.0f, -7.0f, -7.0f};

    PrimitiveProbe() {
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &buffer_);
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
        constexpr GLsizei stride = sizeof(BatchVertex);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(BatchVertex, x)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(BatchVertex, page)));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(BatchVertex, z)));
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, at(offsetof(BatchVertex, u)));
        glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(BatchVertex, colour)));
        glVertexAttribPointer(5, 4, GL_BYTE, GL_FALSE, stride, at(offsetof(BatchVertex, shiftX)));
        glVertexAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, at(offsetof(BatchVertex, bounds)));
        glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(BatchVertex, preciseU)));
        for (GLuint location = 0; location < 8; ++location) {
            glEnableVertexAttribArray(location);
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    ~PrimitiveProbe() {
        glDeleteBuffers(1, &buffer_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
    }
    PrimitiveProbe(const PrimitiveProbe&) = delete;
    PrimitiveProbe& operator=(const PrimitiveProbe&) = delete;

    bool complete() const { return complete_; }

    // Makes program current with the projections of the display target and the given presentation scale.
    static void use(const GR_PrimitiveProgram& program, GR_Scale presentationScale = {}) {
        glUseProgram(program.program);
        const GR_Matrix4 ortho = GR_OrthoMatrix(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f);
        const GR_Matrix4 perspective = GR_Projection3DMatrix();
        glUniformMatrix4fv(program.projection, 1, GL_FALSE, ortho.data());
        glUniformMatrix4fv(program.projection3D, 1, GL_FALSE, perspective.data());
        glUniform2f(program.presentationScale, presentationScale.x, presentationScale.y);
    }

    // The position that lands a point on the centre of the pixel in column, row counted from the top.
    static float xOf(int column) { return (static_cast<float>(column) + 0.5f) / kWidth - 0.5f; }
    static float yOf(int row) { return (static_cast<float>(row) + 0.5f) / kHeight - 0.5f; }

    // Clears the target, draws the vertices as points with the current program and reads the target back.
    void draw(std::span<const BatchVertex> vertices) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glClearColor(kUntouched[0], kUntouched[1], kUntouched[2], kUntouched[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(vertices.size()));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        pixels_.assign(static_cast<std::size_t>(kWidth) * kHeight, Texel{});
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, pixels_.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The pixel in column, row counted from the top, after the last draw.
    const Texel& at(int column, int row) const {
        return pixels_[static_cast<std::size_t>(kHeight - 1 - row) * kWidth +
                       static_cast<std::size_t>(column)];
    }

    struct Hit {
        int column = -1;
        int row = -1;
        int count = 0; // pixels drawn
        Texel value{};
    };
    // Where the last draw wrote, when it wrote one pixel.
    Hit hit() const {
        Hit found;
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                if (at(column, row) != kUntouched) {
                    found = {column, row, found.count + 1, at(column, row)};
                }
            }
        }
        return found;
    }

private:
    GLuint target_ = 0;
    GLuint framebuffer_ = 0;
    GLuint vertexArray_ = 0;
    GLuint buffer_ = 0;
    bool complete_ = false;
    std::vector<Texel> pixels_;
};

} // namespace cx::test
