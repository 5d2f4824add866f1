#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel-pack sets: two GL pixel-pack buffers that take turns receiving asynchronous reads of a 1024 x 512 RGBA8
// texture, and a CPU copy that receives the read issued two downloads earlier, so that mapping a buffer never
// waits for the read just issued. Main thread only.

struct GR_PixelPackSet {
    unsigned format = 0; // GL_RGBA once initialised
    int bufferCount = 0; // 0: not initialised
    std::array<unsigned, 2> buffers{};
    std::size_t bufferSize = 0;
    int width = 0;
    int height = 0;
    int index = 0; // the buffer the next download fills
    int reads = 0; // downloads issued; stops growing once past bufferCount
    std::vector<std::uint8_t> copy;
};

// Creates the buffers (2 MB each, stream-read) and the CPU copy: 0. A set that already has buffers is left
// alone: an error line and -1.
int PBO_Init(GR_PixelPackSet& set);

// Reads level 0 of the texture bound to GL_TEXTURE_2D into the next buffer; once two reads were issued before,
// the buffer's earlier contents go to the CPU copy first (a failed map leaves the copy as it was, with a
// warning line).
void PBO_Download(GR_PixelPackSet& set);

// Deletes the buffers and frees the CPU copy; the set can be initialised again.
void PBO_Shutdown(GR_PixelPackSet& set);
