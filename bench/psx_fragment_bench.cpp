// The fragment cost of the PSX programs' filter modes: one 256 x 240 quad of a 16-bit page at one texel per
// pixel, drawn with nearest sampling (mode 0), edge-safe bilinear (1), trilinear (2) and both anisotropic
// variants (3, chosen when the programs are built), each finished with glFinish. The ratios against mode 0 are
// reported only: on llvmpipe a tap costs what the CPU pays for it, which says little about a GPU. Run a
// release build with SDL_VIDEODRIVER=offscreen.
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/draw/gr_vertex.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/temp_dir.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 240;

// The platform layer with a 256 x 240 target, the quad's page in VRAM and its vertex array, made once.
struct FragmentBench {
    std::unique_ptr<cx::test::TempDir> folder;
    bool ready = false;
    GLuint colour = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    bool trilinearDefine = false;
};

// Two triangles of a quad over the whole target, u 0..255 across and v 0..239 down.
std::array<GR_Vertex, 6> quad() {
    const auto corner = [](float x, float y) {
        GR_Vertex v{};
        v.x = x - 0.5f;
        v.y = y - 0.5f;
        v.page = 5;
        v.preciseU = x * 255.0f;
        v.preciseV = y * 239.0f;
        v.colourMultiplier = 2;
        v.colour = {128, 128, 128, 255};
        v.maxU = 255;
        v.maxV = 239;
        return v;
    };
    const GR_Vertex a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
    return {a, b, c, b, c, d};
}

FragmentBench* bench(benchmark::State& state) {
    static FragmentBench instance;
    if (instance.folder == nullptr) {
        instance.folder = std::make_unique<cx::test::TempDir>();
        std::filesystem::current_path(instance.folder->path());
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Hal_RenderSettings.interruptTimer = false;
        Hal_RenderSettings.displayReadback = false;
        instance.ready = Hal_Initialise("fragmentbench", 64, 48);
        if (instance.ready) {
            // A page of varied colours with a few transparent texels, 16-bit, at VRAM (320, 0).
            std::vector<std::uint16_t> texels(256 * 240);
            for (std::size_t i = 0; i < texels.size(); ++i) {
                texels[i] = (i % 37 == 0) ? 0 : static_cast<std::uint16_t>((i * 40503u) | 1u);
            }
            GR_CopyVRAMRect(texels.data(), 0, 0, 256, 240, 320, 0);
            GR_UploadDirtyVRAM();

            glGenTextures(1, &instance.colour);
            glBindTexture(GL_TEXTURE_2D, instance.colour);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers(1, &instance.framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, instance.framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, instance.colour, 0);

            glGenVertexArrays(1, &instance.vertexArray);
            glGenBuffers(1, &instance.buffer);
            glBindVertexArray(instance.vertexArray);
            glBindBuffer(GL_ARRAY_BUFFER, instance.buffer);
            const std::array<GR_Vertex, 6> vertices = quad();
            glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices.data(), GL_STATIC_DRAW);
            for (const GR_VertexAttribute& attribute : kGR_VertexAttributes) {
                const GLenum type = attribute.type == GR_AttributeType::Float          ? GL_FLOAT
                                    : attribute.type == GR_AttributeType::UnsignedByte ? GL_UNSIGNED_BYTE
                                                                                       : GL_BYTE;
                glVertexAttribPointer(attribute.location, attribute.components, type,
                                      attribute.normalised ? GL_TRUE : GL_FALSE, kGR_VertexStride,
                                      reinterpret_cast<const void*>(attribute.offset));
                glEnableVertexAttribArray(attribute.location);
            }
        }
    }
    if (!instance.ready) {
        state.SkipWithError("no OpenGL 3.x context");
        return nullptr;
    }
    return &instance;
}

// Builds the programs with or without the trilinear define when the variant asked differs from the built one.
void useVariant(FragmentBench& b, bool trilinearDefine) {
    if (b.trilinearDefine != trilinearDefine || GR_PSXProgram(GR_TextureFormat::Direct16).program == 0) {
        Hal_RenderSettings.trilinearFiltering = trilinearDefine;
        GR_CreatePSXPrograms();
        b.trilinearDefine = trilinearDefine;
    }
}

void BM_PsxQuad(benchmark::State& state) {
    FragmentBench* b = bench(state);
    if (b == nullptr) {
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    useVariant(*b, state.range(1) != 0);
    const GR_PrimitiveProgram& program = GR_PSXProgram(GR_TextureFormat::Direct16);
    glBindFramebuffer(GL_FRAMEBUFFER, b->framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glUseProgram(program.program);
    const GR_Matrix4 ortho = GR_OrthoMatrix(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 1.0f);
    const GR_Matrix4 perspective = GR_Projection3DMatrix();
    glUniformMatrix4fv(program.projection, 1, GL_FALSE, ortho.data());
    glUniformMatrix4fv(program.projection3D, 1, GL_FALSE, perspective.data());
    glUniform2f(program.presentationScale, 1.0f, 1.0f);
    glUniform1i(program.textureBlendMode, 0);
    glUniform1i(program.textureFilterMode, mode);
    glActiveTexture(GL_TEXTURE0 + kGR_AliasTextureUnit);
    glBindTexture(GL_TEXTURE_2D, GR_VRAMTextures().alias);
    glActiveTexture(GL_TEXTURE0 + kGR_ColourLookupUnit);
    glBindTexture(GL_TEXTURE_2D, GR_VRAMTextures().lookup);
    glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
    glBindTexture(GL_TEXTURE_2D, GR_SampledVRAMTexture());
    glBindVertexArray(b->vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
    }
    state.counters["pixels"] =
        benchmark::Counter(double(kWidth * kHeight), benchmark::Counter::kIsIterationInvariantRate);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
// Arguments: filter mode, trilinear define. Mode 3 without the define is the area variant, with it the lanes.
BENCHMARK(BM_PsxQuad)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
