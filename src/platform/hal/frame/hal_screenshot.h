#pragma once

// F12's screenshot: Hal_EndFrame takes it from the presented picture before the buffers are swapped (after
// the swap the back buffer's contents are undefined).

// Reads the bound framebuffer over width x height and saves it upright as "SCREENSHOT.BMP" in the current
// directory, replacing an older file. Skipped when a side is not positive; false when nothing was saved.
bool Hal_SaveScreenshot(int width, int height);
