#include "platform/hal/render/draw/gr_batch.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace gr_batch_detail {
GR_VertexBatch gBatch;
} // namespace gr_batch_detail

namespace {

using gr_batch_detail::gBatch;

constexpr GLsizeiptr kVertexBufferBytes = GLsizeiptr{kGR_MaxBatchVertices} * GLsizeiptr{kGR_VertexStride};

GLenum glTypeOf(GR_AttributeType type) {
    switch (type) {
    case GR_AttributeType::UnsignedByte:
        return GL_UNSIGNED_BYTE;
    case GR_AttributeType::Byte:
        return GL_BYTE;
    case GR_AttributeType::Float:
        break;
    }
    return GL_FLOAT;
}

GR_Split& currentSplit() { return gBatch.splits[static_cast<std::size_t>(gBatch.splitCount)]; }

// The current split's count from the vertices queued since it started.
void closeCurrentSplit() {
    if (gBatch.splitCount > 0) {
        GR_Split& split = currentSplit();
        split.vertexCount = gBatch.vertexCount - split.firstVertex;
    }
}

// What a primitive's properties and the drawing environment decide of its split, besides the environment's
// own fields.
struct SplitState {
    int blendMode = 0;
    int textureFormat = 0;
    unsigned texture = 0;
    int stencilMode = kGR_StencilOrderingTable;
};

SplitState splitStateOf(const GR_DrawEnvState& env, bool semiTransparent, bool textured) {
    SplitState state;
    state.blendMode = semiTransparent ? ((env.texturePage >> 5) & 3) + 1 : 0;
    // Colour depth 3 is reserved on the console, which reads it as 16-bit; only an override selects RGBA.
    state.textureFormat = std::min((env.texturePage >> 7) & 3, static_cast<int>(GR_TextureFormat::Direct16));
    state.texture = textured ? GR_SampledVRAMTexture() : GR_VRAMTextures().white;
    if (textured && env.overrideTexture != 0) {
        state.texture = env.overrideTexture;
        state.textureFormat = static_cast<int>(GR_TextureFormat::Rgba);
    }
    state.stencilMode = gBatch.singlePrimitive != 0 ? kGR_StencilSinglePrimitive : kGR_StencilOrderingTable;
    return state;
}

// Whether a primitive draws with the state of split, compared field by field: most primitives join the
// current split, and this runs for every one of them, so it copies nothing.
bool joins(const GR_Split& split, const SplitState& state, int filterRequest, const GR_DrawEnvState& env) {
    return split.blendMode == state.blendMode && split.textureFormat == state.textureFormat &&
           split.texture == state.texture && split.filterRequest == filterRequest &&
           split.stencilMode == state.stencilMode && split.drawEnv.drawArea == env.drawArea &&
           split.drawEnv.drawsToDisplay == env.drawsToDisplay && split.drawEnv.label == env.label;
}

// The split a primitive with this state opens under the drawing environment.
GR_Split splitFor(const SplitState& state, int filterRequest, const GR_DrawEnvState& env) {
    GR_Split split;
    split.drawEnv = env;
    split.drawEnv.textureWindowMaskX = env.overrideWidth;
    split.drawEnv.textureWindowMaskY = env.overrideHeight;
    split.blendMode = state.blendMode;
    split.textureFormat = state.textureFormat;
    split.texture = state.texture;
    split.filterRequest = filterRequest;
    split.stencilMode = state.stencilMode;
    return split;
}

// Flushes the batch; the label of the drawing environment, which a flush clears, goes on for the primitive
// that caused the flush.
void flushKeepingLabel() {
    const char* label = GR_DrawEnv().label;
    GR_UpdateVertexBuffer();
    GR_DrawEnv().label = label;
}

void openSplit(GR_Split split) {
    ++gBatch.splitCount;
    split.firstVertex = gBatch.vertexCount;
    split.vertexCount = 0;
    currentSplit() = split;
}

} // namespace

void GR_ResetBatch() {
    gBatch.splitCount = 0;
    gBatch.vertexCount = 0;
    GR_DrawEnv().label = nullptr;
    gBatch.splits[0].textureFormat = kGR_SentinelTextureFormat;
}

void AddSplit(bool semiTransparent, bool textured, int filterRequest) {
    const GR_DrawEnvState& env = GR_DrawEnv();
    const SplitState state = splitStateOf(env, semiTransparent, textured);
    if (gBatch.splitCount > 0 && joins(currentSplit(), state, filterRequest, env)) {
        return;
    }
    const GR_Split wanted = splitFor(state, filterRequest, env);
    closeCurrentSplit();
    if (gBatch.splitCount + 1 >= kGR_MaxDrawSplits) {
        Hal_Log_Error("[Corvane] [%s] - MAX_DRAW_SPLITS reached (too many blend modes, texture formats, drawEnv "
                      "clip rects, dfe switches), expect rendering errors\n",
                      "AddSplit");
        // Drawing the rest of the batch with the last split's state would be wrong; start a fresh batch.
        flushKeepingLabel();
    }
    openSplit(wanted);
}

// The slow path of GR_ReserveVertices: a count out of range, or a batch too full for it.
GR_Vertex* gr_batch_detail::reserveVerticesAfterFlush(int count) {
    if (count < 1 || count > kGR_MaxBatchVertices) {
        return nullptr;
    }
    if (gBatch.vertexCount + count > kGR_MaxBatchVertices) {
        const bool hadSplit = gBatch.splitCount > 0;
        const GR_Split carried = currentSplit();
        flushKeepingLabel();
        if (hadSplit) {
            openSplit(carried);
        }
    }
    GR_Vertex* const first = gBatch.vertices.data() + gBatch.vertexCount;
    gBatch.vertexCount += count;
    closeCurrentSplit();
    return first;
}

GR_Vertex* GR_AddVertices(int count) {
    GR_Vertex* const first = GR_ReserveVertices(count);
    if (first != nullptr) {
        std::fill_n(first, count, GR_Vertex{});
    }
    return first;
}

void GR_UpdateVertexBuffer() {
    const std::size_t pair = static_cast<std::size_t>(gBatch.nextBuffer);
    if (gBatch.vertexCount == 0 || gBatch.buffers[pair] == 0) {
        GR_ResetBatch();
        return;
    }
    closeCurrentSplit();
    // Alias pages are stored without their texture and sent at a flush; a draw between the two must still see
    // them, as each split binds the alias texture.
    GR_UploadDirtyAliasPages();
    glBindVertexArray(gBatch.arrays[pair]);
    glBindBuffer(GL_ARRAY_BUFFER, gBatch.buffers[pair]);
    gBatch.nextBuffer = (gBatch.nextBuffer + 1) % kGR_VertexBufferCount;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr{gBatch.vertexCount} * GLsizeiptr{kGR_VertexStride},
                 gBatch.vertices.data(), GL_STREAM_DRAW);
    for (int index = 1; index <= gBatch.splitCount; ++index) {
        GR_DrawSplit(gBatch.splits[static_cast<std::size_t>(index)]);
    }
    GR_ResetBatch();
}

void GR_CreateVertexBuffers() {
    glGenBuffers(kGR_VertexBufferCount, gBatch.buffers.data());
    glGenVertexArrays(kGR_VertexBufferCount, gBatch.arrays.data());
    for (std::size_t pair = 0; pair < gBatch.buffers.size(); ++pair) {
        glBindVertexArray(gBatch.arrays[pair]);
        glBindBuffer(GL_ARRAY_BUFFER, gBatch.buffers[pair]);
        glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_STREAM_DRAW);
        for (const GR_VertexAttribute& attribute : kGR_VertexAttributes) {
            glVertexAttribPointer(attribute.location, attribute.components, glTypeOf(attribute.type),
                                  attribute.normalised ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(kGR_VertexStride),
                                  reinterpret_cast<const void*>(attribute.offset));
            glEnableVertexAttribArray(attribute.location);
        }
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gBatch.nextBuffer = 0;
    gBatch.debugGroups = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    GR_ResetBatch();
}

void GR_DeleteVertexBuffers() {
    glDeleteVertexArrays(kGR_VertexBufferCount, gBatch.arrays.data());
    glDeleteBuffers(kGR_VertexBufferCount, gBatch.buffers.data());
    gBatch.arrays.fill(0);
    gBatch.buffers.fill(0);
    gBatch.nextBuffer = 0;
    GR_ResetBatch();
    GR_ForgetAllTextureFilterStates();
}
