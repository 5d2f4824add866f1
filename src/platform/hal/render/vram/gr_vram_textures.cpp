/*
 * Keeps the GPU textures in step with the VRAM and alias images held in memory. Stores to the
 * images only mark what is dirty, and the upload functions later send those blocks and drop the
 * state cache's record of the bound texture. Texture names live in one shared record where 0 means
 * not created, a value the uploads test before taking any work. Creation therefore has to come
 * before the first useful upload, and deletion sets the names back to 0.
 */
#include "platform/hal/render/vram/gr_vram_textures.h"

#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_primitive_program.h"

#include <epoxy/gl.h>
#include <vector>

namespace {

GR_VRAMTextureState gTextures;

// A texture with nearest filtering, filled with pixels.
unsigned createNearestTexture(GLenum internalFormat, GLenum format, int width, int height, const void* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Two 32-bit float channels, filled with 16-bit texels as byte pairs.
unsigned createTexelTexture(int width, int height, const std::uint16_t* texels) {
    // The bytes are normalised on upload, so a shader reads byte / 255 in each channel. On a
    // little-endian host texel 0x7C1F arrives as 31/255 in red and 124/255 in green.
    return createNearestTexture(GL_RG32F, GL_RG, width, height, texels);
}

unsigned createRgbaTexture(int width, int height, const std::uint8_t* pixels) {
    return createNearestTexture(GL_RGBA8, GL_RGBA, width, height, pixels);
}

void deleteTexture(unsigned& name) {
    // GL ignores the name 0, so a texture that was never created can be passed too.
    glDeleteTextures(1, &name);
    name = 0;
}

} // namespace

GR_VRAMTextureState& GR_VRAMTextures() { return gTextures; }

void GR_BuildColourLookup(std::span<std::uint8_t, kGR_LookupBytes> rgba) {
    for (unsigned colour = 0; colour < 0x10000; ++colour) {
        std::uint8_t* texel = rgba.data() + std::size_t(colour) * 4;
        // Colour 0x8210 has red 16, green 16, blue 0 and bit 15 set, so its texel is 132, 132, 0,
        // 128, at row 130, column 16.
        texel[0] = GR_ExpandColourComponent(colour & 31);
        texel[1] = GR_ExpandColourComponent((colour >> 5) & 31);
        texel[2] = GR_ExpandColourComponent((colour >> 10) & 31);
        texel[3] = (colour & 0x8000) != 0 ? 128 : 0;
    }
}

void GR_CreateLookupTextures() {
    const std::uint8_t white[4] = {255, 255, 255, 255};
    gTextures.white = createRgbaTexture(1, 1, white);
    std::vector<std::uint8_t> table(kGR_LookupBytes);
    // The span has a fixed extent, so the vector must hold exactly kGR_LookupBytes.
    GR_BuildColourLookup(std::span<std::uint8_t, kGR_LookupBytes>(table));
    gTextures.lookup = createRgbaTexture(kGR_LookupSide, kGR_LookupSide, table.data());
}

void GR_CreateVRAMTextures() {
    for (unsigned& texture : gTextures.vram) {
        texture = createTexelTexture(kGR_VRAMWidth, kGR_VRAMHeight, GR_VRAM().image.texels.data());
    }
    // The first is sampled; the first upload goes to the other, so that an upload never rewrites the texture
    // draws may still be reading.
    GR_VRAM().dirtyRows.sampledTexture = 0;
    GR_VRAM().dirtyRows.nextTexture = 1;
}

void GR_CreateAliasTexture() {
    gTextures.alias = createTexelTexture(kGR_AliasWidth, kGR_AliasHeight, GR_VRAM().alias.texels.data());
    // Filled from the image: nothing stored before is left to send.
    GR_VRAM().aliasDirtyPages = 0;
}

// An upload can make the other copy the sampled one, so ask again after GR_UploadDirtyVRAM instead
// of keeping the name.
unsigned GR_SampledVRAMTexture() { return gTextures.vram[GR_VRAM().dirtyRows.sampledTexture]; }

void GR_UploadDirtyVRAM() {
    // Comes before the early returns, so alias pages go out even when VRAM itself has nothing to
    // send.
    GR_UploadDirtyAliasPages();
    if (gTextures.vram[0] == 0) {
        return;
    }
    // One object reused by every call, which relies on the main thread being the only caller.
    static GR_VRAMUpload upload;
    if (!GR_TakeVRAMUpload(upload)) {
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gTextures.vram[upload.texture]);
    // Blocks can be narrower than the image, so GL must step a whole image row between their rows.
    // For a block 64 texels wide it reads 64 and skips the other 960.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kGR_VRAMWidth);
    const GR_VRAMImage& image = GR_VRAM().image;
    for (int i = 0; i < upload.blockCount; ++i) {
        const GR_VRAMBlock& block = upload.blocks[i];
        glTexSubImage2D(GL_TEXTURE_2D, 0, block.x, block.y, block.width, block.height, GL_RG, GL_UNSIGNED_BYTE,
                        image.row(block.y) + block.x);
    }
    // The row length applies to every later upload. createNearestTexture, for one, expects rows
    // packed to its own width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Unit 0 was rebound without going through the state cache, so the cached binding no longer
    // holds.
    GR_State().boundTexture = -1;
}

void GR_UploadDirtyAliasPages() {
    // Before the texture exists the pages stay dirty; its creation takes the whole image.
    if (gTextures.alias == 0 || GR_VRAM().aliasDirtyPages == 0) {
        return;
    }
    static GR_AliasUpload upload;
    GR_TakeAliasUpload(upload);
    glActiveTexture(GL_TEXTURE0 + kGR_AliasTextureUnit);
    glBindTexture(GL_TEXTURE_2D, gTextures.alias);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kGR_AliasWidth);
    const GR_AliasImage& alias = GR_VRAM().alias;
    for (int i = 0; i < upload.blockCount; ++i) {
        const GR_VRAMBlock& block = upload.blocks[std::size_t(i)];
        glTexSubImage2D(GL_TEXTURE_2D, 0, block.x, block.y, block.width, block.height, GL_RG, GL_UNSIGNED_BYTE,
                        alias.row(block.y) + block.x);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // createNearestTexture binds on whichever unit is active and leaves 0 bound there. Staying on
    // the alias unit would let it unbind the alias texture.
    glActiveTexture(GL_TEXTURE0);
    GR_State().boundTexture = -1;
}

void GR_UploadAliasPage(int page, std::span<const std::uint16_t> texels) { GR_StoreAliasPage(page, texels); }

void GR_UploadAliasPage(int page, std::span<const std::uint8_t> texelBytes) { GR_StoreAliasPage(page, texelBytes); }

void GR_CompleteVRAMReadback() { GR_VRAM().readbackPending = false; }

void GR_DeleteVRAMTextures() {
    for (unsigned& texture : gTextures.vram) {
        deleteTexture(texture);
    }
    deleteTexture(gTextures.alias);
    deleteTexture(gTextures.lookup);
    deleteTexture(gTextures.white);
}
