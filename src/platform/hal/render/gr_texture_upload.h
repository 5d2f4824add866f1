#pragma once

// Making and filling the renderer's own 2D textures (lookup tables, work textures, atlases). Main thread only,
// with the GL context current.

// A new 2D texture, left bound, filtered by `filter` (GL_LINEAR or GL_NEAREST) both ways, its edges clamped.
unsigned GR_MakeClampedTexture(int filter);

// Fills level 0 of the bound 2D texture with width x height unsigned-byte pixels of `format` whose rows are
// padded to `alignment` bytes (1, 2, 4 or 8), stored as internalFormat. The unpack alignment is put back as it
// was, so the VRAM uploads that rely on theirs never see this one.
void GR_UploadTexturePixels(int internalFormat, unsigned format, int width, int height, int alignment,
                            const void* pixels);
