#pragma once

#include "platform/hal/render/draw/gr_vertex.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/render/rgba_image.h"

#include <array>
#include <cmath>
#include <epoxy/gl.h>
#include <span>
#include <vector>

namespace cx::test {

// Draws GR_Vertex triangles with the primitive programs into a target of its own (8-bit or float colour) and
// reads it back, binding the VRAM, lookup and alias textures and setting the split's uniforms and blend as
// the split drawing does, without the batch around it. Needs the renderer initialised. Header only: its users
// link the platform layer, which the rest of the render support does not need.
class PsxDrawTarget {
public:
    PsxDrawTarget(int width, int height, GLenum internalFormat = GL_RGBA8)
        : width_(width)
        , height_(height) {
        glGenTextures(1, &colour_);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
                     GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &buffer_);
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        for (const GR_VertexAttribute& attribute : kGR_VertexAttributes) {
            const void* offset = reinterpret_cast<const void*>(attribute.offset);
            const GLenum type = attribute.type == GR_AttributeType::Float          ? GL_FLOAT
                                : attribute.type == GR_AttributeType::UnsignedByte ? GL_UNSIGNED_BYTE
                                                                                   : GL_BYTE;
            glVertexAttribPointer(attribute.location, attribute.components, type,
                                  attribute.normalised ? GL_TRUE : GL_FALSE, kGR_VertexStride, offset);
            glEnableVertexAttribArray(attribute.location);
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    ~PsxDrawTarget() {
        glDeleteBuffers(1, &buffer_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &colour_);
    }
    PsxDrawTarget(const PsxDrawTarget&) = delete;
    PsxDrawTarget& operator=(const PsxDrawTarget&) = delete;

    bool complete() const { return complete_; }

    // Off: draws write the fragment stage's output as it is, whatever the blend mode uniform says.
    bool blending = true;
    int width() const { return width_; }
    int height() const { return height_; }

    // The normalised position of a point given in pixels from the target's top-left corner.
    float xOf(float pixels) const { return pixels / static_cast<float>(width_) - 0.5f; }
    float yOf(float pixels) const { return pixels / static_cast<float>(height_) - 0.5f; }

    void clear(const std::array<float, 4>& colour) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Draws the vertices as triangles with the program of format, sampling texture (the sampled VRAM copy
    // when 0) with the split's blend and filter modes.
    void draw(std::span<const GR_Vertex> vertices, GR_TextureFormat format, int blendMode, int filterMode,
              unsigned texture = 0) {
        const GR_PrimitiveProgram& program = GR_PSXProgram(format);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width_, height_);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        applyBlend(blending ? blendMode : 0);

        glUseProgram(program.program);
        const GR_Matrix4 ortho = GR_OrthoMatrix(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f);
        const GR_Matrix4 perspective = GR_Projection3DMatrix();
        glUniformMatrix4fv(program.projection, 1, GL_FALSE, ortho.data());
        glUniformMatrix4fv(program.projection3D, 1, GL_FALSE, perspective.data());
        glUniform2f(program.presentationScale, 1.0f, 1.0f);
        glUniform1i(program.textureBlendMode, blendMode);
        glUniform1i(program.textureFilterMode, filterMode);
        glActiveTexture(GL_TEXTURE0 + kGR_AliasTextureUnit);
        glBindTexture(GL_TEXTURE_2D, GR_VRAMTextures().alias);
        glActiveTexture(GL_TEXTURE0 + kGR_ColourLookupUnit);
        glBindTexture(GL_TEXTURE_2D, GR_VRAMTextures().lookup);
        glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
        glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : GR_SampledVRAMTexture());

        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The target as floats, rows from the top.
    std::vector<std::array<float, 4>> pixels() const {
        std::vector<std::array<float, 4>> bottomUp(std::size_t(width_) * std::size_t(height_));
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, bottomUp.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<std::array<float, 4>> rows(bottomUp.size());
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                rows[std::size_t(y) * std::size_t(width_) + std::size_t(x)] =
                    bottomUp[std::size_t(height_ - 1 - y) * std::size_t(width_) + std::size_t(x)];
            }
        }
        return rows;
    }

    // The target as 8-bit colour, rows from the top.
    Rgba8Image image() const {
        const std::vector<std::array<float, 4>> values = pixels();
        Rgba8Image result(width_, height_);
        for (std::size_t i = 0; i < values.size(); ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                result.pixels[i][c] = static_cast<std::uint8_t>(
                    std::lround(std::fmin(std::fmax(values[i][c], 0.0f), 1.0f) * 255.0f));
            }
        }
        return result;
    }

    // The blend of a split's mode: 1 the half mix through the texel's alpha, 2 add, 3 subtract from the
    // target, 4 add a quarter through the blend colour.
    static void applyBlend(int mode) {
        if (mode == 0) {
            glDisable(GL_BLEND);
            return;
        }
        glEnable(GL_BLEND);
        glBlendColor(0.25f, 0.25f, 0.25f, 0.5f);
        glBlendEquationSeparate(mode == 3 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
        switch (mode) {
        case 1:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case 4:
            glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
            break;
        default:
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        }
    }

private:
    int width_;
    int height_;
    GLuint colour_ = 0;
    GLuint framebuffer_ = 0;
    GLuint vertexArray_ = 0;
    GLuint buffer_ = 0;
    bool complete_ = false;
};

} // namespace cx::test
