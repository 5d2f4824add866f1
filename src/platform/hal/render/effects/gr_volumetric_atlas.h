#pragma once

#include <cstdint>
#include <vector>

// The density atlas built into the program: 512 x 384 RGBA8 pixels, rows in upload order, in the cells the
// volumetric pass reads (gr_volumetric_pass.h). The generic cells of fire, explosion, smoke and pale smoke
// and the halo's hold four density slices through the volume (local z -0.75, -0.25, 0.25, 0.75) in red,
// green, blue and alpha; the retail explosion and fire frames hold one flat shape per channel, four frames to
// a cell. Authored by formula, so the program carries no image; the same bytes on every run. The host set-up
// hands it to GR_SetVolumetricDensityAtlas when volumetric effects are on.
std::vector<std::uint8_t> GR_BuildVolumetricDensityAtlas();
