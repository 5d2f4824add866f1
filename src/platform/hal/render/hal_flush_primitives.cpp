/*
 * Uploads changed VRAM first, so that the batch, drawn last, samples current texels.
 */
#include "platform/hal/render/hal_flush_primitives.h"

#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

void Hal_FlushPrimitives() {
    GR_UploadDirtyVRAM();
    GR_CompleteVRAMReadback();
    if (GR_Batch().splitCount > 0) {
        GR_UpdateVertexBuffer();
    }
}
