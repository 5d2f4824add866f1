/*
 * Reads a texture back to the CPU through a ring of pixel-pack buffers. PBO_Init must come first;
 * each PBO_Download then collects the old contents of the current buffer, issues a new read into
 * it and advances the ring. The calls need a current GL context.
 */
#include "platform/hal/render/vram/gr_pixel_pack.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <cstring>
#include <epoxy/gl.h>

int PBO_Init(GR_PixelPackSet& set) {
    if (set.bufferCount != 0) {
        Hal_Log_Error("[Corvane] [%s] - Already initialized. Not necessary to initialize again; or shutdown "
                      "first.\n",
                      "PBO_Init");
        return -1;
    }
    set.format = GL_RGBA;
    set.bufferCount = static_cast<int>(set.buffers.size());
    set.width = kGR_VRAMWidth;
    set.height = kGR_VRAMHeight;
    set.bufferSize = std::size_t(set.width) * std::size_t(set.height) * 4;
    set.index = 0;
    set.reads = 0;
    // Zeroed so that the copy has defined contents before the first read arrives.
    set.copy.assign(set.bufferSize, 0);
    glGenBuffers(set.bufferCount, set.buffers.data());
    for (const unsigned buffer : set.buffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(set.bufferSize), nullptr, GL_STREAM_READ);
    }
    // Left bound, it would make later texture reads treat their pointers as buffer offsets.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return 0;
}

void PBO_Download(GR_PixelPackSet& set) {
    if (set.bufferCount == 0) {
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, set.buffers[set.index]);
    // Calls one and two only fill buffers 0 and 1; call three maps buffer 0, holding the first
    // read, before refilling it.
    if (set.reads >= set.bufferCount) {
        const void* mapped =
            glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(set.bufferSize), GL_MAP_READ_BIT);
        if (mapped != nullptr) {
            std::memcpy(set.copy.data(), mapped, set.bufferSize);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        } else {
            Hal_Log_Warning("[Corvane] Failed to map the buffer\n");
        }
    }
    // With a pack buffer bound, the null pointer means offset 0 in it. The buffer must be unmapped
    // by now.
    glGetTexImage(GL_TEXTURE_2D, 0, set.format, GL_UNSIGNED_BYTE, nullptr);
    set.index = (set.index + 1) % set.bufferCount;
    // Stops at 3, so the counter can't overflow.
    if (set.reads <= set.bufferCount) {
        ++set.reads;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void PBO_Shutdown(GR_PixelPackSet& set) {
    if (set.bufferCount != 0) {
        glDeleteBuffers(set.bufferCount, set.buffers.data());
    }
    // Resetting bufferCount to 0 lets PBO_Init accept the set again.
    set = GR_PixelPackSet{};
}
