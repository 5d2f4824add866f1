#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The primitive programs: the GL programs that draw the vertex batch, one per texture format of a split. They
// share the vertex stage of the shader compiler and differ in their fragment stage. Main thread only, with
// the GL context current.

// The texture format of a split, which picks its program: the three PlayStation page formats, decoded from
// the GPU copy of VRAM, and native RGBA textures (the port's own images and HD replacements).
enum class GR_TextureFormat : std::uint8_t {
    Clut4 = 0,
    Clut8 = 1,
    Direct16 = 2,
    Rgba = 3,
};
inline constexpr std::size_t kGR_TextureFormatCount = 4;

// One primitive program and where its uniforms are (-1 when the program has no such uniform).
struct GR_PrimitiveProgram {
    unsigned program = 0;
    int projection = -1;
    int projection3D = -1;
    int presentationScale = -1;
    int textureFilterMode = -1;
    int textureBlendMode = -1;
    int texelSize = -1;
    int sTexture = -1;      // the texture of the split, unit 0
    int sRgLut = -1;        // the colour lookup texture, unit 1
    int sAliasTexture = -1; // the alias texture, unit 2
    // The textureFilterMode value last given to the program; -1 before the first.
    int filterMode = -1;
};

// Texture units of the primitive programs' samplers.
inline constexpr int kGR_TextureUnit = 0;
inline constexpr int kGR_ColourLookupUnit = 1;
inline constexpr int kGR_AliasTextureUnit = 2;

// Builds a primitive program from its fragment stage and fills record; binds the samplers to their units.
// Returns whether the program linked (a program that did not is kept in record all the same, as the compiler
// hands it back).
bool GR_CreatePrimitiveProgram(GR_PrimitiveProgram& record, const char* fragmentSource);

// Deletes the record's program and resets the record.
void GR_DestroyPrimitiveProgram(GR_PrimitiveProgram& record);

// The four primitive programs, indexed by texture format.
using GR_PrimitivePrograms = std::array<GR_PrimitiveProgram, kGR_TextureFormatCount>;
GR_PrimitivePrograms& GR_PSXPrograms();
GR_PrimitiveProgram& GR_PSXProgram(GR_TextureFormat format);

// The unfiltered variants of the three page programs (the RGBA entry stays empty): built beside them from the
// built-in sources, with no filter in their code and no filter-mode uniform. An entry is empty while its
// format's source is not the built-in one.
GR_PrimitivePrograms& GR_PSXNearestPrograms();

// The program a split of `format` draws with under the effective filter mode `filterMode`: the unfiltered
// variant for mode 0 where it was built, else the format's program.
GR_PrimitiveProgram& GR_PSXProgramForFilter(GR_TextureFormat format, int filterMode);

// The fragment stage each primitive program is built from, indexed by texture format. The table starts as the
// built-in one; a test may put another source in an entry (and put the built-in table back) to see how
// GR_CreatePSXPrograms, and the initialisation that calls it, handle a program that does not build.
using GR_PrimitiveFragmentSources = std::array<const char*, kGR_TextureFormatCount>;
GR_PrimitiveFragmentSources& GR_PSXProgramSources();
const GR_PrimitiveFragmentSources& GR_BuiltInPSXProgramSources();

// Creates the programs for 4-bit, 8-bit and 16-bit pages and the RGBA program from GR_PSXProgramSources(),
// and the unfiltered variants, deleting any built before. False when one of them did not compile or link: a
// renderer that cannot draw primitives does not start.
bool GR_CreatePSXPrograms();

// Deletes the four programs and the unfiltered variants.
void GR_DestroyPSXPrograms();
