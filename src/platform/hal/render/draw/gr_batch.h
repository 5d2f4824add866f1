#pragma once

#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_vertex.h"

#include <array>
#include <cstdint>

// The vertex batch: parsed primitives land here as triangles. Consecutive primitives that draw with the same
// GL state share a draw split; a flush uploads the whole batch into one of eight rotating vertex buffers and
// draws it split by split, each split in runs of triangles that share a depth-test decision. Main thread only,
// with the GL context current for the flush.

inline constexpr int kGR_MaxBatchVertices = 65536;
// Split 0 is a sentinel that is never drawn, so a batch draws at most 4095 splits.
inline constexpr int kGR_MaxDrawSplits = 4096;
inline constexpr int kGR_VertexBufferCount = 8;
// The parser flushes before a primitive once this many vertices are queued (the largest primitive adds 6).
inline constexpr int kGR_BatchFlushThreshold = 65518;

// The texture format of the sentinel, which no primitive has, so that every batch opens split 1.
inline constexpr int kGR_SentinelTextureFormat = 0xFFFF;

// Filter requests of a primitive: none (untextured), flat 2D, and perspective (every vertex precise).
inline constexpr int kGR_FilterNone = 0;
inline constexpr int kGR_FilterFlat = 1;
inline constexpr int kGR_FilterPerspective = 3;

// Stencil modes of a split: primitives of an ordering table, and single primitives, whose pixels the ordering
// tables of the same frame never draw over.
inline constexpr int kGR_StencilOrderingTable = 0;
inline constexpr int kGR_StencilSinglePrimitive = 1;

struct GR_Split {
    // The drawing environment when the split started (its label is the split's debug label); its
    // texture-window mask fields hold the native texture override's width and height instead.
    GR_DrawEnvState drawEnv;
    int blendMode = 0;     // 0 opaque, 1..4 the PlayStation semi-transparency mode + 1
    int textureFormat = 0; // GR_TextureFormat, or the sentinel's
    unsigned texture = 0;  // GL texture name
    int filterRequest = kGR_FilterNone;
    int stencilMode = kGR_StencilOrderingTable;
    // Wider than a batch index needs 16 bits for: a split may hold all 65,536 vertices of a batch.
    int firstVertex = 0;
    int vertexCount = 0;
};

struct GR_VertexBatch {
    std::array<GR_Vertex, kGR_MaxBatchVertices> vertices{};
    int vertexCount = 0;
    std::array<GR_Split, kGR_MaxDrawSplits> splits{};
    int splitCount = 0; // index of the current split, 0 while the batch is empty
    // Set by the submission entry point for the packets that follow: they are single primitives.
    int singlePrimitive = 0;
    // The rotating vertex buffers and their vertex arrays, made by GR_InitialisePSX; the next pair to use.
    std::array<unsigned, kGR_VertexBufferCount> buffers{};
    std::array<unsigned, kGR_VertexBufferCount> arrays{};
    int nextBuffer = 0;
    // Whether the context has debug groups, to bracket each labelled split.
    bool debugGroups = false;
};

namespace gr_batch_detail {
// The one batch. Reach it through GR_Batch(): inline, because the parser asks for it for every primitive.
extern GR_VertexBatch gBatch;
} // namespace gr_batch_detail

inline GR_VertexBatch& GR_Batch() { return gr_batch_detail::gBatch; }

// Empties the batch: no split, no vertex, no label; the sentinel's format marks it as matching nothing.
void GR_ResetBatch();

// Called before a primitive's vertices are written: the primitive joins the current split when it draws with
// the same state (blend, texture format, texture, filter request, stencil mode, drawing area, display-area flag
// and label), else a new split starts. When the split table is full the batch is flushed first and the
// primitive opens split 1 of a fresh batch.
void AddSplit(bool semiTransparent, bool textured, int filterRequest);

// Makes room for count vertices at the end of the batch, zeroed, and counts them into the current split. When
// they would pass the batch's capacity the batch is flushed first and the current split's state carries on in
// split 1 of the fresh batch. Null for a count outside 1..kGR_MaxBatchVertices.
GR_Vertex* GR_AddVertices(int count);

namespace gr_batch_detail {
GR_Vertex* reserveVerticesAfterFlush(int count);
} // namespace gr_batch_detail

// GR_AddVertices without the zeroing, for callers that write every byte of every vertex (the primitive parser
// builds each vertex in registers and stores it whole). Inline: the parser reserves for every primitive, and the
// batch is flushed (out of line) only when it is full.
inline GR_Vertex* GR_ReserveVertices(int count) {
    GR_VertexBatch& batch = GR_Batch();
    if (count < 1 || count > kGR_MaxBatchVertices - batch.vertexCount) {
        return gr_batch_detail::reserveVerticesAfterFlush(count);
    }
    GR_Vertex* const first = batch.vertices.data() + batch.vertexCount;
    batch.vertexCount += count;
    if (batch.splitCount > 0) {
        GR_Split& split = batch.splits[static_cast<std::size_t>(batch.splitCount)];
        split.vertexCount = batch.vertexCount - split.firstVertex;
    }
    return first;
}

// Uploads the batch into the next vertex buffer, draws splits 1.. in order and empties the batch. The vertex
// array stays bound.
void GR_UpdateVertexBuffer();

// Draws one split of the uploaded batch.
void GR_DrawSplit(const GR_Split& split);

// Selects the program and the textures of a split: the program of the texture format, the texture on unit 0
// with the colour lookup and alias textures beside it, and the filter mode the request and the filtering
// settings allow.
void GR_BindSplitProgram(unsigned texture, int textureFormat, int filterRequest);

// Whether a split's texture format has a program (the sentinel's has none); GR_BindSplitProgram and
// GR_DrawSplit do nothing for one that has not.
bool GR_IsSplitTextureFormat(int textureFormat);

// The filter mode a request gets under the filtering settings: 3 anisotropic, 2 trilinear, 1 bilinear, 0
// nearest. Only a perspective request can be filtered anisotropically or trilinearly.
int GR_EffectiveFilterMode(int filterRequest);

// The scissor of a split that draws into the displayed area: off unless forced or its drawing area is
// smaller than the display, else the drawing area mapped onto the native target's presentation rectangle.
void GR_SetScissorForSplit(const GR_Split& split);

// The scissor box of a drawing area inside display on a target whose presentation rectangle is presented.
GR_Rect GR_ScissorBox(const GR_DrawArea& area, const GR_DrawArea& display, const GR_Rect& presented);

// Binds the cached bound texture on unit 0 again, after a pass that bound its own there.
void GR_RebindCachedTexture();

// Forgets the native textures' filter states that GR_BindSplitProgram recorded for texture (after deleting it).
void GR_ForgetTextureFilterState(unsigned texture);

// Forgets every native texture's filter state: the textures go with their context, and a later context hands
// out the same names again.
void GR_ForgetAllTextureFilterStates();

// The vertex buffers and arrays (GR_InitialisePSX, GR_Shutdown); deleting them also forgets every native
// texture's filter state.
void GR_CreateVertexBuffers();
void GR_DeleteVertexBuffers();
